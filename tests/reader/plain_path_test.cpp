// The plain reading: every edge once, at its place, on clean and mildly
// degraded LTC across sample rates, frame rates, encoders and play speeds.
#include "reader/plain_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "edge_truth.h"
#include "path_cases.h"
#include "path_runner.h"

namespace tessera::test {
namespace {

using reader::PlainPath;

// Holds no state of its own: each row builds its own signal and path, so rows can run alone or in
// any order.
class PlainEdges : public ::testing::TestWithParam<PathCase> {};

// The truth in the signal already includes the delay of a low-pass row, so found edges are
// compared with where the channel put them.
TEST_P(PlainEdges, EveryEdgeOnceAtItsPlace) {
    PathCase const& c = GetParam();
    PathSignal const signal = MakeCaseSignal(c);
    PlainPath path(c.request.sampleRate);
    // The hint is the exact bit period as played, given before the first sample: 24 samples for 25
    // fps at 48 kHz, 240 at a tenth of that speed.
    path.SetBitPeriodHint(signal.bitPeriod);
    PathRun const run = RunPath(path, signal.samples, {4096});
    ExpectEveryEdge(run, signal, c);
}

// Every row keeps the default share of 1, which leaves no room for a missing or extra edge. The
// tolerance is half a sample, widened to one for the noise, hum and low-pass rows. The tightest
// row is 5000 Hz at 30 fps, with about 2.08 samples to a bit, so the two halves of a 1 bit are
// barely a sample each. Row names become test names, which have to be unique and take no point or
// minus sign, hence 0p1 for 0.1.
INSTANTIATE_TEST_SUITE_P(
    Signals, PlainEdges,
    ::testing::Values(
        PathCase{"Tessera48k25", Request(Encoder::kTessera, 48000, LtcFps::k25)},
        PathCase{"Libltc48k30", Request(Encoder::kLibltc, 48000, LtcFps::k30)},
        PathCase{"Tessera44k2997", Request(Encoder::kTessera, 44100, LtcFps::k2997Drop)},
        PathCase{"Tessera96k24", Request(Encoder::kTessera, 96000, LtcFps::k24)},
        PathCase{"Tessera192k30", Request(Encoder::kTessera, 192000, LtcFps::k30)},
        PathCase{"Tessera8k30", Request(Encoder::kTessera, 8000, LtcFps::k30)},
        PathCase{"Libltc8k2997", Request(Encoder::kLibltc, 8000, LtcFps::k2997Drop)},
        PathCase{"Tessera5k30", Request(Encoder::kTessera, 5000, LtcFps::k30)},
        PathCase{"Speed0p1", Request(Encoder::kLibltc, 48000, LtcFps::k25, 0.1)},
        PathCase{"Speed0p5", Request(Encoder::kLibltc, 48000, LtcFps::k25, 0.5)},
        PathCase{"Speed2p3", Request(Encoder::kLibltc, 48000, LtcFps::k25, 2.3)},
        PathCase{"Speed5At48k", Request(Encoder::kLibltc, 48000, LtcFps::k30, 5.0)},
        PathCase{"Speed10At96k", Request(Encoder::kLibltc, 96000, LtcFps::k30, 10.0)},
        PathCase{"Reverse", Request(Encoder::kLibltc, 48000, LtcFps::k25, -1.0)},
        PathCase{"Reverse0p7", Request(Encoder::kTessera, 44100, LtcFps::k24, -0.7)},
        PathCase{"Minus60dBFS", Request(Encoder::kTessera, 48000, LtcFps::k25), Degrade::kMinus60dBFS},
        PathCase{"Dc0p5", Request(Encoder::kTessera, 48000, LtcFps::k25), Degrade::kDc0p5},
        PathCase{"Inverted", Request(Encoder::kLibltc, 48000, LtcFps::k25), Degrade::kInverted},
        PathCase{"Snr20", Request(Encoder::kTessera, 48000, LtcFps::k25), Degrade::kSnr20, 1.0},
        PathCase{"Hum50At48k", Request(Encoder::kTessera, 48000, LtcFps::k25), Degrade::kHum50, 1.0},
        PathCase{"LowPass4k", Request(Encoder::kTessera, 48000, LtcFps::k25), Degrade::kLowPass4k, 1.0}),
    [](::testing::TestParamInfo<PathCase> const& inInfo) { return std::string(inInfo.param.name); });

}  // namespace
}  // namespace tessera::test
