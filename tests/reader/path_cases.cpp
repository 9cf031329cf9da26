#include "path_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/degrade.h"

namespace tessera::test {

namespace {

// Speech leaking in from a neighbouring track, inLevel dB (RMS) against the signal, without pauses: twelve
// harmonics of a pitch gliding between 110 and 170 Hz, shaped by a formant around 500 Hz (a quarter of LTC's
// bit rate), so that the interferer moves the signal's middle level by a good part of its swing within a few
// bits. Deterministic.
void AddVoice(std::vector<float>& ioSamples, double inSampleRate, double inLevel) {
    constexpr double kPi = 3.14159265358979323846;
    std::vector<double> voice(ioSamples.size());
    double phase = 0.0;
    double power = 0.0;
    for (std::size_t i = 0; i < voice.size(); ++i) {
        double const t = static_cast<double>(i) / inSampleRate;
        double const pitch = 140.0 + 30.0 * std::sin(2.0 * kPi * 0.9 * t);
        phase += 2.0 * kPi * pitch / inSampleRate;
        double sum = 0.0;
        for (int k = 1; k <= 12; ++k) {
            double const f = k * pitch;
            double const weight = std::exp(-std::pow((f - 500.0) / 250.0, 2.0)) + 0.05 / k;
            sum += weight * std::sin(k * phase + 0.37 * k * k);
        }
        voice[i] = sum;
        power += sum * sum;
    }
    if (!(power > 0.0)) return;
    double const gain = std::sqrt(MeanPower(ioSamples) * static_cast<double>(voice.size()) / power) *
                        std::pow(10.0, inLevel / 20.0);
    for (std::size_t i = 0; i < voice.size(); ++i) ioSamples[i] += static_cast<float>(gain * voice[i]);
}

}  // namespace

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
        case Degrade::kVoice:
            AddVoice(s, rate, -8.0);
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
