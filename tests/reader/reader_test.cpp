// The reader as a host gets it: every frame of clean and degraded LTC, at low
// sample rates and off speed, in each conditioning mode, at the place it was
// sent, and no false frame.
#include <gtest/gtest.h>
#include <tessera/reader.h>

#include <string>

#include "path_cases.h"
#include "reader_run.h"

namespace tessera::test {
namespace {

struct ReaderCase {
    PathCase signal;
    ConditioningMode mode = ConditioningMode::kAuto;
    /// Of the frames played whole, those that must be read right: below 1 only where the conditioned reading
    /// alone has to find the play speed by trying (kAlways far off nominal speed).
    double share = 1.0;
};

class ReaderReads : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderReads, EveryFrameAtItsPlace) {
    ReaderCase const& c = GetParam();
    PathSignal const signal = MakeCaseSignal(c.signal);
    ReaderSettings settings;
    settings.sampleRate = c.signal.spec.sampleRate;
    settings.conditioning = c.mode;
    ReaderRun const run = RunReader(settings, signal.samples, {1024});
    FrameScore const score = ScoreFrames(run, signal, c.signal.tolerance);
    EXPECT_GE(static_cast<double>(score.right), c.share * static_cast<double>(score.expected))
        << score.right << " of " << score.expected << "; " << score.firstProblem;
    EXPECT_EQ(score.falseGood, 0u) << score.firstProblem;
}

PathSignalSpec Longer(PathSignalSpec inSpec, std::size_t inFrames) {
    inSpec.frames = inFrames;
    return inSpec;
}

constexpr ConditioningMode kAlways = ConditioningMode::kAlways;
constexpr ConditioningMode kNever = ConditioningMode::kNever;

INSTANTIATE_TEST_SUITE_P(
    Signals, ReaderReads,
    ::testing::Values(
        ReaderCase{{"Clean48k25", Spec(Encoder::kTessera, 48000, LtcFps::k25)}},
        ReaderCase{{"CleanNever", Spec(Encoder::kLibltc, 48000, LtcFps::k30)}, kNever},
        ReaderCase{{"CleanAlways", Spec(Encoder::kLibltc, 44100, LtcFps::k2997Drop)}, kAlways},
        ReaderCase{{"Snr6", Spec(Encoder::kTessera, 48000, LtcFps::k25), Degrade::kSnr6, 3.0}},
        ReaderCase{{"Snr10At30", Spec(Encoder::kLibltc, 48000, LtcFps::k30), Degrade::kSnr10, 2.0}},
        ReaderCase{{"Hum50", Spec(Encoder::kTessera, 48000, LtcFps::k25), Degrade::kHum50Full, 1.0}},
        ReaderCase{{"Minus60dBFS", Spec(Encoder::kTessera, 48000, LtcFps::k24), Degrade::kMinus60dBFS}},
        ReaderCase{{"Dc2", Spec(Encoder::kTessera, 48000, LtcFps::k25), Degrade::kDc2}},
        ReaderCase{{"LowPass2k", Spec(Encoder::kTessera, 48000, LtcFps::k30), Degrade::kLowPass2k, 3.0}},
        ReaderCase{{"Rate8k30", Spec(Encoder::kTessera, 8000, LtcFps::k30)}},
        ReaderCase{{"Rate8k2997", Spec(Encoder::kLibltc, 8000, LtcFps::k2997Drop)}},
        ReaderCase{{"Rate5k30", Spec(Encoder::kTessera, 5000, LtcFps::k30)}},
        ReaderCase{{"Speed0p1", Spec(Encoder::kLibltc, 48000, LtcFps::k25, 0.1)}},
        ReaderCase{{"Speed10At96k", Spec(Encoder::kLibltc, 96000, LtcFps::k30, 10.0)}},
        ReaderCase{
            {"Speed10Always", Longer(Spec(Encoder::kLibltc, 96000, LtcFps::k30, 10.0), 100)}, kAlways, 0.6},
        ReaderCase{
            {"Speed0p2Always", Longer(Spec(Encoder::kLibltc, 48000, LtcFps::k25, 0.2), 10)}, kAlways, 0.75},
        ReaderCase{{"Reverse", Spec(Encoder::kLibltc, 48000, LtcFps::k25, -1.0)}},
        ReaderCase{{"Snr6Speed0p5", Spec(Encoder::kTessera, 48000, LtcFps::k25, 0.5), Degrade::kSnr6, 3.0}}),
    [](::testing::TestParamInfo<ReaderCase> const& inInfo) { return std::string(inInfo.param.signal.name); });

}  // namespace
}  // namespace tessera::test
