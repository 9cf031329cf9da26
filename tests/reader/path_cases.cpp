#include "path_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/degrade.h"

namespace tessera::test {

PathSignalRequest Request(Encoder inEncoder, double inSampleRate, LtcFps inFps, double inSpeed) {
    PathSignalRequest request;
    request.encoder = inEncoder;
    request.sampleRate = inSampleRate;
    request.fps = inFps;
    request.speed = inSpeed;
    request.frames = std::fabs(inSpeed) < 0.5 ? 6 : 20;
    return request;
}

PathSignal MakeCaseSignal(PathCase const& inCase) {
    PathSignal signal = MakePathSignal(inCase.request);
    std::vector<float>& s = signal.samples;
    double const rate = inCase.request.sampleRate;
    double shift = 0.0;
    switch (inCase.degrade) {
        case Degrade::kNone:
            break;
        case Degrade::kMinus60dBFS:
            ScaleToPeak(s, -60.0);
            break;
        case Degrade::kMinus100dBFS:
            ScaleToPeak(s, -100.0);
            break;
        case Degrade::kMinus108dBFSNoisy:
            ScaleToPeak(s, -108.0);
            AddWhiteNoise(s, 20.0 * std::log10(8.0 / 3.0), 5);
            break;
        case Degrade::kDc0p5:
            AddDcOffset(s, 0.5);
            break;
        case Degrade::kDc2:
            AddDcOffset(s, 2.0);
            break;
        case Degrade::kInverted:
            InvertPolarity(s);
            break;
        case Degrade::kHum50:
            AddHum(s, rate, 50.0, 0.5);
            break;
        case Degrade::kHum50Full:
            AddHum(s, rate, 50.0, 1.0);
            break;
        case Degrade::kHum60:
            AddHum(s, rate, 60.0, 0.5);
            break;
        case Degrade::kSnr20:
            AddWhiteNoise(s, 20.0, 3);
            break;
        case Degrade::kSnr10:
            AddWhiteNoise(s, 10.0, 7);
            break;
        case Degrade::kSnr6:
            AddWhiteNoise(s, 6.0, 9);
            break;
        case Degrade::kSnr3:
            AddWhiteNoise(s, 3.0, 11);
            break;
        case Degrade::kLowPass4k:
            // The filter itself delays the edges by about 5.2 samples at 48 kHz (11 at 2 kHz).
            LowPass(s, rate, 4000.0);
            shift = 5.2 * rate / 48000.0;
            break;
        case Degrade::kLowPass2k:
            LowPass(s, rate, 2000.0);
            shift = 11.0 * rate / 48000.0;
            break;
    }
    for (double& edge : signal.edges) edge += shift;
    for (WarpedFrame& frame : signal.frames) {
        frame.position += shift;
        frame.spanBegin += shift;
        frame.spanEnd += shift;
    }
    // A frame whose end the channel delays past the end of the stream (by more than the sample after it) is
    // not in it whole.
    double const end = static_cast<double>(s.size()) + 0.5;
    signal.frames.erase(std::remove_if(signal.frames.begin(), signal.frames.end(),
                                       [end](WarpedFrame const& inFrame) { return inFrame.spanEnd > end; }),
                        signal.frames.end());
    return signal;
}

void ExpectEveryEdge(PathRun const& inRun, PathSignal const& inSignal, PathCase const& inCase) {
    EXPECT_EQ(inRun.horizonViolations, 0u);
    EXPECT_EQ(inRun.disorder, 0u);
    ASSERT_FALSE(inSignal.edges.empty());
    double const from = inSignal.edges.front() + 8 * inSignal.bitPeriod;
    double const to = inSignal.edges.back() - 4 * inSignal.bitPeriod;
    EdgeMatch const m = MatchEdges(inRun.records, inSignal.edges, from, to, inCase.tolerance);
    EXPECT_GT(m.expected, 500u);
    auto const missing = static_cast<double>(m.expected - m.matched);
    double const allowed = (1.0 - inCase.share) * static_cast<double>(m.expected);
    EXPECT_LE(missing, allowed) << m.matched << " of " << m.expected << "; " << m.firstMiss;
    EXPECT_LE(static_cast<double>(m.extra), allowed) << m.extra << " extra; " << m.firstMiss;
    // No bias: the mean error stays within a small fraction of a sample (of the channel's delay, filtered).
    EXPECT_LT(std::fabs(m.meanError), inCase.degrade == Degrade::kLowPass2k ? 0.6 : 0.1);
    for (reader::Edge const& edge : inRun.records) {
        bool const inside = edge.position > from && edge.position < to;
        EXPECT_FALSE(inside && edge.kind == reader::EdgeKind::kSilence)
            << "a silence record at " << edge.position;
    }
}

}  // namespace tessera::test
