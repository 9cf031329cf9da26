// The timeline on rendered LTC read by the Reader: the generator's signal
// played through a time warp that puts sample 0 at a known fractional place and
// runs the clock off by a known factor, so that every frame's true place is
// known exactly. The truth for the start is the least-squares line through the
// frames' true places (the encoder puts each frame start on a whole sample, so
// single frames sit up to a sample off the line; the line is what a timeline
// measures).
#include <gtest/gtest.h>
#include <tessera/generator.h>
#include <tessera/reader.h>
#include <tessera/timeline.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <vector>

#include "support/degrade.h"
#include "support/warp.h"
#include "timeline/synthetic_frames.h"

namespace {

using tessera::LtcRate;
using tessera::TimecodeLabel;
using tessera::test::LabelAfter;

#if defined(TESSERA_SANITIZE)
constexpr double kDriftSeconds = 6.0;
#else
constexpr double kDriftSeconds = 12.0;
#endif

struct Source {
    std::vector<float> samples;
    std::vector<double> edges;  // each frame's bit-0 edge, and the end of the last frame
};

Source RenderSource(LtcRate inRate, double inSampleRate, TimecodeLabel inFirst, std::int64_t inFrames) {
    tessera::GeneratorSettings settings;
    settings.sampleRate = inSampleRate;
    settings.rate = inRate;
    settings.start = inFirst;
    settings.peakLevel = 0.5f;
    tessera::Generator generator(settings);
    EXPECT_TRUE(generator.IsValid());
    Source source;
    source.samples.resize(static_cast<std::size_t>(generator.GetFrameStart(inFrames)));
    generator.Render(source.samples.data(), source.samples.size());
    // The encoder changes level between two samples: an edge lies half a sample before its bit's first
    // sample.
    for (std::int64_t n = 0; n <= inFrames; ++n) source.edges.push_back(generator.GetFrameStart(n) - 0.5);
    return source;
}

// The timeline of a stream as the reader reads it.
tessera::Timeline ReadTimeline(std::vector<float> const& inSamples, double inSampleRate) {
    tessera::ReaderSettings settings;
    settings.sampleRate = inSampleRate;
    tessera::Reader reader(settings);
    tessera::TimelineSettings timelineSettings;
    timelineSettings.sampleRate = inSampleRate;
    tessera::Timeline timeline(timelineSettings);
    tessera::ReaderFrame frame;
    constexpr std::size_t kBlock = 4096;
    for (std::size_t at = 0; at < inSamples.size(); at += kBlock) {
        reader.Feed(inSamples.data() + at, std::min(kBlock, inSamples.size() - at));
        while (reader.NextFrame(frame)) timeline.Add(frame);
    }
    reader.Finish();
    while (reader.NextFrame(frame)) timeline.Add(frame);
    return timeline;
}

// The least-squares line through the true places of the frames that play whole in the output, and where it
// puts output sample 0: the source frame that holds it and how far into it it lies.
struct TrueStart {
    std::int64_t frame = 0;
    double offset = 0.0;
    double period = 0.0;
};

TrueStart TrueStartOf(tessera::test::TimeWarp const& inWarp, std::vector<double> const& inEdges,
                      double inOutputLength) {
    double sumX = 0, sumY = 0, sumXX = 0, sumXY = 0, n = 0;
    for (tessera::test::WarpedFrame const& f : tessera::test::MapFrames(inWarp, inEdges)) {
        if (f.spanBegin < 0.0 || f.spanEnd > inOutputLength) continue;
        double const x = static_cast<double>(f.frame);
        sumX += x;
        sumY += f.position;
        sumXX += x * x;
        sumXY += x * f.position;
        n += 1;
    }
    double const slope = (n * sumXY - sumX * sumY) / (n * sumXX - sumX * sumX);
    double const intercept = (sumY - slope * sumX) / n;
    double const count = -intercept / slope;
    TrueStart truth;
    truth.frame = static_cast<std::int64_t>(std::floor(count));
    truth.offset = (count - std::floor(count)) * slope;
    truth.period = slope;
    return truth;
}

// ---- The start, exact at every rate ---------------------------------------------------------------------

struct StartCase {
    LtcRate rate;
    TimecodeLabel first;  // the source's first label
    int zeroFrame;        // the source frame that holds output sample 0
    double into;          // how far into it sample 0 lies, in samples
};

std::ostream& operator<<(std::ostream& os, StartCase const& c) {
    return os << tessera::GetLtcRateName(c.rate) << " "
              << tessera::FormatLabel(c.first, tessera::IsDropFrame(c.rate)) << " +" << c.zeroFrame << " +"
              << c.into;
}

class ReaderStart : public testing::TestWithParam<std::tuple<StartCase, double>> {};

TEST_P(ReaderStart, LabelExactAndOffsetWithinTheTarget) {
    StartCase const& c = std::get<0>(GetParam());
    double const snr = std::get<1>(GetParam());
    constexpr double kSampleRate = 48000.0;
    constexpr std::int64_t kFrames = 75;
    Source const source = RenderSource(c.rate, kSampleRate, c.first, kFrames);
    // The head starts inside frame zeroFrame, `into` samples past its bit-0 edge.
    double const startPosition = source.edges[static_cast<std::size_t>(c.zeroFrame)] + c.into;
    tessera::test::TimeWarp warp(kSampleRate, 1.0, startPosition);
    warp.Hold((source.samples.size() - startPosition) / kSampleRate);
    std::vector<float> played = tessera::test::RenderWarped(source.samples, warp);
    if (snr > 0) tessera::test::AddWhiteNoise(played, snr, 17);
    TrueStart const truth = TrueStartOf(warp, source.edges, static_cast<double>(played.size()));
    tessera::Timeline const timeline = ReadTimeline(played, kSampleRate);
    ASSERT_GE(timeline.GetSegmentCount(), 1u);
    tessera::TimecodePlace const start = timeline.GetStart();
    ASSERT_TRUE(start.valid);
    EXPECT_EQ(start.rate, c.rate);
    EXPECT_EQ(start.label, LabelAfter(c.first, c.rate, truth.frame));
    double const tolerance = snr > 0 ? 1.0 : 0.1;
    EXPECT_NEAR(start.offsetSamples, truth.offset, tolerance);
    EXPECT_EQ(timeline.GetSegmentCount(), 1u);
    RecordProperty("offset_error_samples", std::to_string(start.offsetSamples - truth.offset));
    std::printf("%s snr %g: start %s + %.4f samples, truth %.4f (error %+.4f)\n",
                tessera::GetLtcRateName(c.rate), snr,
                tessera::FormatLabel(start.label, tessera::IsDropFrame(c.rate)).c_str(), start.offsetSamples,
                truth.offset, start.offsetSamples - truth.offset);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, ReaderStart,
    testing::Combine(
        testing::Values(StartCase{LtcRate::k24, {1, 0, 0, 0}, 2, 700.3},
                        StartCase{LtcRate::k23976, {0, 0, 59, 20}, 3, 1500.25},
                        StartCase{LtcRate::k25, {10, 0, 0, 0}, 1, 0.6},
                        StartCase{LtcRate::k2997, {0, 0, 59, 25}, 4, 1000.4},
                        // Drop-frame: sample 0 lies in 00:00:59;29 and the frames read begin at 00:01:00;02.
                        StartCase{LtcRate::k2997Drop, {0, 0, 59, 28}, 1, 800.7},
                        // ... and in 00:00:59;28, two labels before the minute's skipped ones.
                        StartCase{LtcRate::k2997Drop, {0, 0, 59, 26}, 2, 33.3},
                        StartCase{LtcRate::k30, {23, 59, 59, 0}, 2, 1234.5},
                        StartCase{LtcRate::k30Drop, {0, 9, 59, 27}, 2, 400.0}),
        testing::Values(0.0, 10.0)),
    [](testing::TestParamInfo<std::tuple<StartCase, double>> const& info) {
        StartCase const& c = std::get<0>(info.param);
        std::string name = std::string(tessera::GetLtcRateName(c.rate)) + "_" + std::to_string(c.zeroFrame) +
                           (std::get<1>(info.param) > 0 ? "_snr10" : "_clean");
        for (char& ch : name)
            if (ch == '.') ch = '_';
        return name;
    });

// ---- Drift through the reader ---------------------------------------------------------------------------

// The drift's resolution follows from the fit: a frame position read to sigma samples over N frames of P
// samples gives the drift to sigma * sqrt(12 / N^3) / P. At 25 fps and 48 kHz, twelve seconds (300 frames)
// with sigma 0.05 give 0.005 ppm, and even sigma 1 (far noisier than the reader at 10 dB SNR) 0.1 ppm: a
// few seconds resolve 1 ppm. The whole ten minutes of the target are covered on exact frame positions with
// jitter (timeline_test.cpp); here the real signal, resampled, is read by the reader.
class ReaderDrift : public testing::TestWithParam<double> {};

TEST_P(ReaderDrift, WithinOnePpmOfTheResampling) {
    double const ppm = GetParam();
    constexpr double kSampleRate = 48000.0;
    auto const frames = static_cast<std::int64_t>(kDriftSeconds * 25 + 2);
    Source const source = RenderSource(LtcRate::k25, kSampleRate, {9, 59, 50, 0}, frames);
    // Played 1 + ppm faster: the timecode runs ppm fast against the output's clock.
    double const speed = 1.0 + ppm * 1e-6;
    tessera::test::TimeWarp warp(kSampleRate, speed, 300.25);
    warp.Hold(kDriftSeconds);
    std::vector<float> const played = tessera::test::RenderWarped(source.samples, warp);
    tessera::Timeline const timeline = ReadTimeline(played, kSampleRate);
    tessera::TimelineFit const fit = timeline.GetFit();
    ASSERT_TRUE(fit.valid);
    EXPECT_EQ(timeline.GetSegmentCount(), 1u);
    EXPECT_NEAR(fit.driftPpm, ppm, 1.0);
    EXPECT_LT(fit.driftPpmUncertainty, 0.2);
    RecordProperty("drift_error_ppm", std::to_string(fit.driftPpm - ppm));
    RecordProperty("drift_uncertainty_ppm", std::to_string(fit.driftPpmUncertainty));
    std::printf("drift %+g ppm: read %+.4f +- %.4f ppm\n", ppm, fit.driftPpm, fit.driftPpmUncertainty);
}

INSTANTIATE_TEST_SUITE_P(Resampled, ReaderDrift, testing::Values(10.0, -10.0, 50.0, -50.0, 150.0, -150.0),
                         [](testing::TestParamInfo<double> const& info) {
                             return (info.param < 0 ? "minus" : "plus") +
                                    std::to_string(static_cast<int>(std::abs(info.param)));
                         });

}  // namespace
