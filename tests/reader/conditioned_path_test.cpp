// The conditioned reading: every edge once, at its place, on degraded LTC
// (noise down to an SNR of 3 dB, hum, DC, low levels, channel low-passes) and
// across sample rates and play speeds; re-tuning and engaging mid-stream.
#include "reader/conditioned_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "edge_truth.h"
#include "path_cases.h"
#include "path_runner.h"

namespace tessera::test {
namespace {

using reader::ConditionedPath;

// Each PathCase in the table below becomes one test. A case carries the request for the signal,
// its degradation and its tolerance, so a new condition is a new row and needs no new test code.
class ConditionedEdges : public ::testing::TestWithParam<PathCase> {};

TEST_P(ConditionedEdges, EveryEdgeOnceAtItsPlace) {
    PathCase const& c = GetParam();
    PathSignal const signal = MakeCaseSignal(c);
    ConditionedPath path(c.request.sampleRate);
    // The second argument is the stream position from which records are wanted. Minus 1e300 lies
    // before any sample, so nothing is held back, and the path is engaged before it gets its first
    // sample.
    path.Engage(signal.bitPeriod, -1.0e300);
    path.SetBitPeriodHint(signal.bitPeriod);
    PathRun const run = RunPath(path, signal.samples, {4096});
    ExpectEveryEdge(run, signal, c);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ConditionedEdges,
    ::testing::Values(
        PathCase{"Tessera48k25", Request(Encoder::kTessera, 48000, LtcFps::k25)},
        PathCase{"Libltc48k30", Request(Encoder::kLibltc, 48000, LtcFps::k30)},
        PathCase{"Tessera192k30", Request(Encoder::kTessera, 192000, LtcFps::k30)},
        PathCase{"Tessera8k30", Request(Encoder::kTessera, 8000, LtcFps::k30)},
        PathCase{"Tessera5k30", Request(Encoder::kTessera, 5000, LtcFps::k30)},
        PathCase{"Speed0p1", Request(Encoder::kLibltc, 48000, LtcFps::k25, 0.1)},
        PathCase{"Speed10At96k", Request(Encoder::kLibltc, 96000, LtcFps::k30, 10.0)},
        PathCase{"Reverse2", Request(Encoder::kLibltc, 48000, LtcFps::k25, -2.0)},
        PathCase{"Minus60dBFS", Request(Encoder::kTessera, 48000, LtcFps::k25), Degrade::kMinus60dBFS},
        PathCase{"Minus100dBFS", Request(Encoder::kTessera, 48000, LtcFps::k25), Degrade::kMinus100dBFS},
        PathCase{"Minus108dBFSNoisy", Request(Encoder::kLibltc, 48000, LtcFps::k30, 1.2),
                 Degrade::kMinus108dBFSNoisy, 2.0},
        PathCase{"Dc2", Request(Encoder::kTessera, 48000, LtcFps::k25), Degrade::kDc2},
        PathCase{"Hum50", Request(Encoder::kTessera, 48000, LtcFps::k25), Degrade::kHum50Full, 1.0},
        PathCase{"Hum60At8k", Request(Encoder::kTessera, 8000, LtcFps::k25), Degrade::kHum60, 1.0},
        PathCase{"Snr10", Request(Encoder::kTessera, 48000, LtcFps::k25), Degrade::kSnr10, 2.0},
        PathCase{"Snr6", Request(Encoder::kTessera, 48000, LtcFps::k25), Degrade::kSnr6, 3.0},
        PathCase{"Snr6At44k30", Request(Encoder::kLibltc, 44100, LtcFps::k30), Degrade::kSnr6, 3.0},
        PathCase{"Snr3", Request(Encoder::kTessera, 48000, LtcFps::k25), Degrade::kSnr3, 4.0, 0.995},
        PathCase{"LowPass4k", Request(Encoder::kTessera, 48000, LtcFps::k25), Degrade::kLowPass4k, 1.0},
        PathCase{"LowPass2k", Request(Encoder::kTessera, 48000, LtcFps::k30), Degrade::kLowPass2k, 3.0}),
    [](::testing::TestParamInfo<PathCase> const& inInfo) { return std::string(inInfo.param.name); });

// Re-tuned mid-stream (to the wrong period and back) and engaged late from the history, the path still gives
// every edge once, in order, from where its records resume.
TEST(ConditionedPath, RetuningAndEngagingLoseNothing) {
    // These are the values of the Snr10 row above, which runs without any re-tuning. If that row
    // passes and this test fails, the cause lies in the events below and not in the signal.
    PathCase const c{"Snr10", Request(Encoder::kTessera, 48000, LtcFps::k25), Degrade::kSnr10, 2.0};
    PathSignal const signal = MakeCaseSignal(c);
    double const bit = signal.bitPeriod;
    // Builds an event that holds its period by value, because the event runs long after this call
    // has returned. After Retune the path has stretches to read again: CatchUp is called until it
    // returns false, and inCollect takes the records between two rounds.
    auto const retune = [](double inPeriod) {
        return [inPeriod](ConditionedPath& ioPath, reader::EdgeBuffer& ioEdges,
                          std::function<void()> const& inCollect) {
            ioPath.Retune(inPeriod);
            while (ioPath.CatchUp(ioEdges, 1024)) inCollect();
        };
    };
    ConditionedPath path(48000);
    path.SetBitPeriodHint(bit);
    // Keys are sample positions. A bit lasts 48000 / 25 / 80 = 24 samples, so the detour from 6000
    // to 9001 reads with a period of 31.2 samples, long enough to lose edges if the path did not
    // read back after tuning.
    std::vector<PathEvent<ConditionedPath>> const events = {
        {0, [bit](ConditionedPath& p, reader::EdgeBuffer&,
                  std::function<void()> const&) { p.Engage(bit, -1.0e300); }},
        {6000, retune(bit * 1.3)},
        {9001, retune(bit)},
        {12000,
         [](ConditionedPath& p, reader::EdgeBuffer& e, std::function<void()> const&) { p.Disengage(e); }},
        // Engaged again a frame and a half later, its records resume half a frame before it stopped.
        {14880, [bit](ConditionedPath& p, reader::EdgeBuffer& e, std::function<void()> const& collect) {
             // 12000 - 40 * 24 = 11040, so the history must still hold the 3840 samples, two
             // frames, from there to 14880. The overlap with the records given before Disengage
             // must not produce an edge twice.
             p.Engage(bit, 12000.0 - 40 * bit);
             while (p.CatchUp(e, 1024)) collect();
         }}};
    PathRun const run = RunPath(path, signal.samples, {256}, events);
    EXPECT_EQ(run.disorder, 0u);
    EXPECT_EQ(run.horizonViolations, 0u);
    // The first 8 bits (192 samples) after the first edge and the last 4 bits (96 samples) before
    // the last are left out, so edges at the rims of the signal are neither demanded nor counted
    // as extra.
    EdgeMatch const m = MatchEdges(run.records, signal.edges, signal.edges.front() + 8 * bit,
                                   signal.edges.back() - 4 * bit, c.tolerance);
    EXPECT_EQ(m.matched, m.expected) << m.firstMiss;
    EXPECT_EQ(m.extra, 0u) << m.firstMiss;
}

}  // namespace
}  // namespace tessera::test
