// The timeline on made-up frames with exact truth: the place of sample 0 at every
// rate, drift over long runs with edge jitter, segments, coverage, and what a
// frame costs.
#include <gtest/gtest.h>
#include <tessera/timeline.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "perf/heap_counter.h"
#include "timeline/synthetic_frames.h"

namespace {

using tessera::LtcRate;
using tessera::PlayDirection;
using tessera::ReaderFrame;
using tessera::SegmentBreak;
using tessera::TimecodeLabel;
using tessera::Timeline;
using tessera::TimelineSettings;
using tessera::test::EmitRun;
using tessera::test::FrameRun;
using tessera::test::LabelAfter;
using tessera::test::NominalFramePeriod;

Timeline MakeTimeline(double inSampleRate = 48000.0) {
    TimelineSettings settings;
    settings.sampleRate = inSampleRate;
    return Timeline(settings);
}

void Feed(Timeline& ioTimeline, FrameRun const& inRun) {
    EmitRun(inRun, [&](ReaderFrame& frame) { ioTimeline.Add(frame); });
}

// ---- The place of sample 0 ------------------------------------------------------------------------------

struct StartCase {
    LtcRate rate;
    double sampleRate;
    TimecodeLabel atZero;  // the frame in which sample 0 lies
    double offset;         // how many samples before sample 0 it began
    int leadFrames;        // frames after it that carry no LTC (the LTC starts later in the stream)
};

std::ostream& operator<<(std::ostream& os, StartCase const& c) {
    return os << tessera::GetLtcRateName(c.rate) << "@" << c.sampleRate << " "
              << tessera::FormatLabel(c.atZero, tessera::IsDropFrame(c.rate)) << " -" << c.offset << " lead "
              << c.leadFrames;
}

// The first frame read is the first after sample 0 (the reader cannot read the one that began before it),
// leadFrames later still when the LTC starts later.
FrameRun RunFor(StartCase const& c, double inJitter) {
    FrameRun run;
    run.rate = c.rate;
    run.sampleRate = c.sampleRate;
    int const skipped = 1 + c.leadFrames;
    run.first = LabelAfter(c.atZero, c.rate, skipped);
    run.firstPosition = -c.offset + skipped * NominalFramePeriod(c.rate, c.sampleRate);
    run.frames = 10 * tessera::GetLabelsPerSecond(c.rate);
    run.jitter = inJitter;
    return run;
}

class StartOfStream : public testing::TestWithParam<StartCase> {};

TEST_P(StartOfStream, ExactOnExactFrames) {
    StartCase const& c = GetParam();
    Timeline timeline = MakeTimeline(c.sampleRate);
    Feed(timeline, RunFor(c, 0.0));
    tessera::TimecodePlace const start = timeline.GetStart();
    ASSERT_TRUE(start.valid);
    EXPECT_EQ(start.rate, c.rate);
    EXPECT_EQ(start.label, c.atZero);
    EXPECT_NEAR(start.offsetSamples, c.offset, 1e-6);
    double const period = NominalFramePeriod(c.rate, c.sampleRate);
    EXPECT_NEAR(start.offsetFrames, c.offset / period, 1e-9);
    EXPECT_NEAR(start.framePeriod, period, 1e-9);
    int const fps = tessera::GetLabelsPerSecond(c.rate);
    EXPECT_EQ(start.frameIndex, tessera::LabelToFrameIndex(c.atZero, fps, tessera::IsDropFrame(c.rate)));
    double const perSecond = boost::rational_cast<double>(tessera::GetFramesPerSecond(c.rate));
    EXPECT_NEAR(start.timecodeSeconds, (start.frameIndex + c.offset / period) / perSecond, 1e-9);
    EXPECT_EQ(timeline.GetSegmentCount(), 1u);
    EXPECT_NEAR(timeline.GetFit().driftPpm, 0.0, 1e-6);
}

TEST_P(StartOfStream, WithinATenthOfASampleUnderEdgeJitter) {
    StartCase const& c = GetParam();
    // A twentieth of a sample per edge is about what clean LTC reads with; a frame's bit-0 edge carries it.
    Timeline timeline = MakeTimeline(c.sampleRate);
    Feed(timeline, RunFor(c, 0.05));
    tessera::TimecodePlace const start = timeline.GetStart();
    ASSERT_TRUE(start.valid);
    // Near the ends of the frame the label may be the neighbour's; none of the cases sits that close.
    EXPECT_EQ(start.label, c.atZero);
    EXPECT_NEAR(start.offsetSamples, c.offset, 0.1);
    EXPECT_LT(start.uncertaintySamples, 0.03);
    EXPECT_GT(start.uncertaintySamples, 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, StartOfStream,
    testing::Values(StartCase{LtcRate::k24, 48000, {1, 0, 0, 0}, 0.3, 0},
                    StartCase{LtcRate::k23976, 48000, {0, 0, 59, 23}, 1234.567, 0},
                    StartCase{LtcRate::k23976, 44100, {10, 59, 59, 23}, 0.25, 30},
                    StartCase{LtcRate::k25, 48000, {23, 59, 59, 24}, 1919.75, 0},
                    StartCase{LtcRate::k25, 96000, {12, 34, 56, 7}, 17.125, 3},
                    StartCase{LtcRate::k2997, 48000, {0, 0, 59, 29}, 800.5, 0},
                    // Drop-frame: the first frame read is 00:01:00;02, sample 0 lies in 00:00:59;29.
                    StartCase{LtcRate::k2997Drop, 48000, {0, 0, 59, 29}, 0.7, 0},
                    // ... and the extrapolation back crosses the minute's skipped labels.
                    StartCase{LtcRate::k2997Drop, 48000, {0, 0, 59, 27}, 1000.1, 3},
                    StartCase{LtcRate::k2997Drop, 44100, {0, 9, 59, 29}, 3.5, 0},
                    StartCase{LtcRate::k2997Drop, 48000, {1, 1, 0, 2}, 1601.0, 0},
                    StartCase{LtcRate::k30, 48000, {0, 0, 0, 0}, 0.05, 0},
                    StartCase{LtcRate::k30Drop, 48000, {0, 0, 59, 29}, 42.0, 1}));

// ---- Drift ----------------------------------------------------------------------------------------------

struct DriftCase {
    LtcRate rate;
    double sampleRate;
    double ppm;  // the timecode's rate against the sample clock, minus one, in millionths
};

std::ostream& operator<<(std::ostream& os, DriftCase const& c) {
    return os << tessera::GetLtcRateName(c.rate) << "@" << c.sampleRate << " " << c.ppm << "ppm";
}

class Drift : public testing::TestWithParam<DriftCase> {};

// Ten minutes of frames, every edge off by a fifth of a sample at random (about what a reader gives at
// 10 dB SNR): the drift within a fraction of a ppm, inside its stated uncertainty, and the start exact.
TEST_P(Drift, TenMinutesWithJitter) {
    DriftCase const& c = GetParam();
    FrameRun run;
    run.rate = c.rate;
    run.sampleRate = c.sampleRate;
    run.first = {9, 59, 1, 0};
    double const period = NominalFramePeriod(c.rate, c.sampleRate);
    run.clock = 1.0 / (1.0 + c.ppm * 1e-6);
    run.firstPosition = period * run.clock - 123.4;
    run.frames = 600 * tessera::GetLabelsPerSecond(c.rate);
    run.jitter = 0.2;
    run.seed = static_cast<std::uint64_t>(static_cast<std::int64_t>(c.ppm) * 7 + 2000);
    Timeline timeline = MakeTimeline(c.sampleRate);
    Feed(timeline, run);
    tessera::TimelineFit const fit = timeline.GetFit();
    ASSERT_TRUE(fit.valid);
    EXPECT_EQ(fit.frames, run.frames);
    EXPECT_NEAR(fit.driftPpm, c.ppm, 0.01);
    EXPECT_LT(std::abs(fit.driftPpm - c.ppm), 5 * fit.driftPpmUncertainty);
    EXPECT_LT(fit.driftPpmUncertainty, 0.01);
    EXPECT_NEAR(fit.residualRms, 0.2, 0.01);
    EXPECT_NEAR(fit.framePeriod, period * run.clock, 1e-5);
    tessera::TimecodePlace const start = timeline.GetStart();
    EXPECT_EQ(start.label, (TimecodeLabel{9, 59, 0, tessera::GetLabelsPerSecond(c.rate) - 1}));
    EXPECT_NEAR(start.offsetSamples, 123.4, 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, Drift,
    testing::Values(DriftCase{LtcRate::k25, 48000, 10}, DriftCase{LtcRate::k25, 48000, -10},
                    DriftCase{LtcRate::k2997Drop, 48000, 50}, DriftCase{LtcRate::k2997Drop, 48000, -50},
                    DriftCase{LtcRate::k23976, 44100, 150}, DriftCase{LtcRate::k30, 96000, -150},
                    DriftCase{LtcRate::k24, 8000, 150}));

// The stated uncertainty is what the drift actually scatters by: over many short runs with independent
// jitter, the spread of the errors matches the uncertainty each run states.
TEST(DriftUncertainty, MatchesTheScatterOfRepeatedRuns) {
    constexpr int kRuns = 200;
    double sumSquares = 0.0;
    double sumStated = 0.0;
    for (int i = 0; i < kRuns; ++i) {
        FrameRun run;
        run.frames = 50;
        run.jitter = 0.5;
        run.clock = 1.0 / (1.0 + 20e-6);
        run.seed = 100 + i;
        Timeline timeline = MakeTimeline();
        Feed(timeline, run);
        tessera::TimelineFit const fit = timeline.GetFit();
        sumSquares += (fit.driftPpm - 20.0) * (fit.driftPpm - 20.0);
        sumStated += fit.driftPpmUncertainty;
    }
    double const scatter = std::sqrt(sumSquares / kRuns);
    double const stated = sumStated / kRuns;
    EXPECT_NEAR(scatter / stated, 1.0, 0.15) << "scatter " << scatter << " ppm, stated " << stated << " ppm";
}

// A day of frames far from the origin: the centred sums keep the drift and the start to the last digits.
TEST(DriftPrecision, ADayOfFramesFarIntoTheStream) {
    FrameRun run;
    run.rate = LtcRate::k2997Drop;
    run.clock = 1.0 / (1.0 + 7e-6);
    run.first = {12, 0, 0, 0};
    run.firstPosition = 3.0e9 + 0.375;
    run.frames = tessera::LabelsPerDay(30, true);
    Timeline timeline = MakeTimeline();
    Feed(timeline, run);
    tessera::TimelineFit const fit = timeline.GetFit();
    EXPECT_NEAR(fit.driftPpm, 7.0, 1e-6);
    EXPECT_EQ(timeline.GetSegmentCount(), 1u) << "a whole day, midnight included, is one run";
    // Sample 0 lies about 3e9 samples (17.4 hours) before the first frame.
    double const period = NominalFramePeriod(run.rate, run.sampleRate) * run.clock;
    double const framesBack = run.firstPosition / period;
    tessera::TimecodePlace const start = timeline.GetStart();
    std::int64_t const whole = static_cast<std::int64_t>(std::ceil(framesBack));
    EXPECT_EQ(start.label, LabelAfter(run.first, run.rate, -whole));
    EXPECT_NEAR(start.offsetSamples, (whole - framesBack) * period, 1e-4);
}

// ---- Segments -------------------------------------------------------------------------------------------

TEST(Segments, TakesWithJumpsRepeatsAndGaps) {
    Timeline timeline = MakeTimeline();
    double const period = NominalFramePeriod(LtcRate::k25, 48000);
    FrameRun take;
    take.clock = 1.0 / (1.0 + 30e-6);
    take.jitter = 0.05;
    // Take 1: 10:00:00:00 for 20 s.
    take.first = {10, 0, 0, 0};
    take.firstPosition = 500.0;
    take.frames = 500;
    Feed(timeline, take);
    double next = take.firstPosition + take.frames * period * take.clock;
    // Take 2 follows in the next frame's place, labels jumped ahead (the recorder paused, free-run code).
    take.first = {10, 5, 0, 0};
    take.firstPosition = next;
    take.frames = 250;
    take.seed = 2;
    Feed(timeline, take);
    next = take.firstPosition + take.frames * period * take.clock;
    // The same label again, then the run carries on from it.
    take.first = LabelAfter(take.first, LtcRate::k25, take.frames - 1);
    take.firstPosition = next;
    take.frames = 100;
    take.seed = 3;
    Feed(timeline, take);
    next = take.firstPosition + take.frames * period * take.clock;
    // Labels jump back.
    take.first = {9, 0, 0, 0};
    take.firstPosition = next;
    take.frames = 100;
    take.seed = 4;
    Feed(timeline, take);
    next = take.firstPosition + take.frames * period * take.clock;
    // One second without signal, then the labels resume where the line puts them: a gap all the same.
    take.first = LabelAfter(take.first, LtcRate::k25, take.frames + 25);
    take.firstPosition = next + 25 * period * take.clock;
    take.frames = 100;
    take.seed = 5;
    Feed(timeline, take);

    ASSERT_EQ(timeline.GetSegmentCount(), 5u);
    SegmentBreak const expected[] = {SegmentBreak::kStreamStart, SegmentBreak::kForward,
                                     SegmentBreak::kRepeat, SegmentBreak::kBackward, SegmentBreak::kGap};
    std::int64_t const frames[] = {500, 250, 100, 100, 100};
    for (std::size_t i = 0; i < 5; ++i) {
        tessera::TimelineSegment const segment = timeline.GetSegment(i);
        EXPECT_EQ(segment.begins, expected[i]) << i;
        EXPECT_EQ(segment.fit.frames, frames[i]) << i;
        EXPECT_EQ(segment.framesSpanned, frames[i]) << i;
        // Every take shows the clock on its own, less precisely than the shared fit.
        EXPECT_NEAR(segment.fit.driftPpm, 30.0, 5 * segment.fit.driftPpmUncertainty) << i;
    }
    EXPECT_EQ(timeline.GetSegment(0).first, (TimecodeLabel{10, 0, 0, 0}));
    EXPECT_EQ(timeline.GetSegment(0).last, (TimecodeLabel{10, 0, 19, 24}));
    EXPECT_EQ(timeline.GetSegment(1).first, (TimecodeLabel{10, 5, 0, 0}));
    tessera::TimelineFit const fit = timeline.GetFit();
    EXPECT_EQ(fit.frames, 1050);
    EXPECT_NEAR(fit.driftPpm, 30.0, 0.05);
    EXPECT_LT(fit.driftPpmUncertainty, timeline.GetSegment(0).fit.driftPpmUncertainty);
    TimecodeLabel label;
    ASSERT_TRUE(timeline.GetFirstLabel(label));
    EXPECT_EQ(label, (TimecodeLabel{10, 0, 0, 0}));
    ASSERT_TRUE(timeline.GetLastLabel(label));
    EXPECT_EQ(label, LabelAfter(take.first, LtcRate::k25, 99));
    // Sample 0 lies on the first take's line, 500 samples before its first frame.
    tessera::TimecodePlace const start = timeline.GetStart();
    EXPECT_EQ(start.label, (TimecodeLabel{9, 59, 59, 24}));
    EXPECT_NEAR(start.offsetSamples, period * take.clock - 500.0, 0.05);
    // A place in the third segment reads on its own line.
    tessera::TimecodeLabel const third = timeline.GetSegment(2).first;
    tessera::TimecodePlace const inThird = timeline.Locate(timeline.GetSegment(2).firstPosition + 10.0, 2);
    EXPECT_EQ(inThird.label, third);
    EXPECT_NEAR(inThird.offsetSamples, 10.0, 0.25);  // firstPosition carries its jitter
}

TEST(Segments, FramesLostToNoiseKeepTheRun) {
    Timeline timeline = MakeTimeline();
    FrameRun run;
    run.first = {1, 0, 0, 0};
    run.frames = 1000;
    run.jitter = 0.3;
    std::int64_t count = 0;
    std::int64_t kept = 0;
    // Lose one frame in 7 and, once, eight in a row (the most a segment bridges by default).
    EmitRun(run, [&](ReaderFrame& frame) {
        std::int64_t const n = count++;
        if (n % 7 == 3 || (n >= 500 && n < 508)) return;
        ++kept;
        timeline.Add(frame);
    });
    ASSERT_EQ(timeline.GetSegmentCount(), 1u);
    EXPECT_EQ(timeline.GetSegment(0).fit.frames, kept);
    EXPECT_EQ(timeline.GetSegment(0).framesSpanned, 1000);
    EXPECT_NEAR(timeline.GetFit().driftPpm, 0.0, 0.5);
}

TEST(Segments, NineFramesMissingIsAGapAtTheDefault) {
    Timeline timeline = MakeTimeline();
    FrameRun run;
    run.frames = 100;
    std::int64_t count = 0;
    EmitRun(run, [&](ReaderFrame& frame) {
        std::int64_t const n = count++;
        if (n >= 50 && n < 59) return;
        timeline.Add(frame);
    });
    ASSERT_EQ(timeline.GetSegmentCount(), 2u);
    EXPECT_EQ(timeline.GetSegment(1).begins, SegmentBreak::kGap);
}

TEST(Segments, RateAndDirectionChangesBeginNewSegments) {
    Timeline timeline = MakeTimeline();
    FrameRun run;
    run.rate = LtcRate::k25;
    run.frames = 50;
    Feed(timeline, run);
    double const period25 = NominalFramePeriod(LtcRate::k25, 48000);
    run.rate = LtcRate::k30;
    run.firstPosition = 50 * period25;
    run.frames = 300;
    Feed(timeline, run);
    // Played back from where the 30 fps run stopped.
    double const period30 = NominalFramePeriod(LtcRate::k30, 48000);
    run.direction = PlayDirection::kReverse;
    run.first = LabelAfter(run.first, LtcRate::k30, 299);
    run.firstPosition += 301 * period30;
    run.frames = 60;
    Feed(timeline, run);
    ASSERT_EQ(timeline.GetSegmentCount(), 3u);
    EXPECT_EQ(timeline.GetSegment(1).begins, SegmentBreak::kRate);
    EXPECT_EQ(timeline.GetSegment(2).begins, SegmentBreak::kDirection);
    // The main rate and direction hold the most frames.
    EXPECT_EQ(timeline.GetRate(), LtcRate::k30);
    EXPECT_EQ(timeline.GetFit().frames, 300);
    EXPECT_EQ(timeline.GetFit().direction, PlayDirection::kForward);
    EXPECT_EQ(timeline.GetStart().rate, LtcRate::k25);
}

// A reader that first reads 30 drop-frame LTC as 29.97 drop-frame and then refines its view: the labels
// are the same, the run goes on, and the drift is against the rate the frames are read under last.
TEST(Segments, ARateRefinedWithTheSameLabelsKeepsTheRun) {
    Timeline timeline = MakeTimeline();
    FrameRun run;
    run.rate = LtcRate::k30Drop;
    run.first = {0, 0, 59, 0};
    run.firstPosition = 100.0;
    run.frames = 300;
    run.clock = 1.0 / (1.0 + 25e-6);
    run.jitter = 0.05;
    std::int64_t count = 0;
    EmitRun(run, [&](ReaderFrame& frame) {
        if (count++ < 40) frame.rate = LtcRate::k2997Drop;
        timeline.Add(frame);
    });
    ASSERT_EQ(timeline.GetSegmentCount(), 1u);
    EXPECT_EQ(timeline.GetRate(), LtcRate::k30Drop);
    EXPECT_EQ(timeline.GetSegment(0).fit.frames, 300);
    EXPECT_NEAR(timeline.GetFit().driftPpm, 25.0, 0.5);
    EXPECT_NEAR(timeline.GetSegment(0).fit.driftPpm, 25.0, 0.5);
    tessera::TimecodePlace const start = timeline.GetStart();
    EXPECT_EQ(start.rate, LtcRate::k30Drop);
    EXPECT_EQ(start.label, (TimecodeLabel{0, 0, 58, 29}));
    EXPECT_NEAR(start.offsetSamples, NominalFramePeriod(LtcRate::k30Drop, 48000) * run.clock - 100.0, 0.1);
}

// In reverse play a frame's bit 0 is its last edge: the frame that holds sample 0 is the one whose bit 0
// comes after it.
TEST(Segments, ReversePlayLocatesTheFrameThatHoldsThePlace) {
    Timeline timeline = MakeTimeline();
    FrameRun run;
    run.direction = PlayDirection::kReverse;
    run.first = {2, 0, 10, 0};
    double const period = NominalFramePeriod(LtcRate::k25, 48000);
    // 02:00:10:00 spans [position - period, position) in stream order; it is the second frame after
    // sample 0, whose frame 02:00:10:01 began 300 samples before it.
    run.firstPosition = 2 * period - 300.0;
    run.frames = 100;
    Feed(timeline, run);
    tessera::TimecodePlace const start = timeline.GetStart();
    EXPECT_EQ(start.label, (TimecodeLabel{2, 0, 10, 1}));
    EXPECT_NEAR(start.offsetSamples, 300.0, 1e-6);
    // By the tape sample 0 lies 300 samples before the end of 02:00:10:01.
    EXPECT_NEAR(start.timecodeSeconds, (start.frameIndex + 1.0 - 300.0 / period) / 25.0, 1e-9);
    EXPECT_NEAR(timeline.GetFit().driftPpm, 0.0, 1e-6);
}

// Labels repeat every day: a place days away from the frames lies in the label of its place in the day,
// and a place further than any count of frames an integer holds still lies in a label at an offset within
// its frame.
TEST(Segments, PlacesFarFromTheFramesWrapByTheDay) {
    Timeline timeline = MakeTimeline();
    FrameRun run;
    run.frames = 100;
    Feed(timeline, run);
    double const period = NominalFramePeriod(LtcRate::k25, 48000);
    double const day = 25.0 * 86400.0 * period;
    for (double days : {3.0, -2.0}) {
        tessera::TimecodePlace const place = timeline.Locate(days * day + 5 * period + 100.0, 0);
        ASSERT_TRUE(place.valid) << days;
        EXPECT_EQ(place.label, (TimecodeLabel{0, 0, 0, 5})) << days;
        EXPECT_NEAR(place.offsetSamples, 100.0, 1e-3) << days;
    }
    for (double far : {1e30, -1e30, 1e300, -1e300}) {
        tessera::TimecodePlace const place = timeline.Locate(far, 0);
        ASSERT_TRUE(place.valid) << far;
        EXPECT_GE(tessera::LabelToFrameIndex(place.label, 25, false), 0) << far;
        EXPECT_GE(place.offsetFrames, 0.0) << far;
        EXPECT_LT(place.offsetFrames, 1.0) << far;
    }
    EXPECT_FALSE(timeline.Locate(std::nan(""), 0).valid);
    EXPECT_FALSE(timeline.Locate(HUGE_VAL, 0).valid);
}

// ---- Coverage, ignored frames, cost ---------------------------------------------------------------------

TEST(Coverage, IsTheShareOfTheStreamTheSegmentsSpan) {
    Timeline timeline = MakeTimeline();
    double const period = NominalFramePeriod(LtcRate::k25, 48000);
    FrameRun run;
    run.firstPosition = 48000.0;  // LTC from 1 s to 4 s and from 6 s to 8 s of a 10 s stream
    run.frames = 75;
    Feed(timeline, run);
    run.first = {5, 0, 0, 0};
    run.firstPosition = 6 * 48000.0;
    run.frames = 50;
    Feed(timeline, run);
    EXPECT_NEAR(timeline.GetCoverage(480000), 0.5, 1e-9);
    // A stream that ends inside the last frame is covered to its end, no further.
    EXPECT_NEAR(timeline.GetCoverage(8 * 48000 - static_cast<std::int64_t>(period / 2)),
                (5 * 48000.0 - period / 2) / (8 * 48000.0 - static_cast<std::int64_t>(period / 2)), 1e-6);
    EXPECT_EQ(timeline.GetCoverage(0), 0.0);
    EXPECT_EQ(MakeTimeline().GetCoverage(480000), 0.0);
}

TEST(IgnoredFrames, OnlyGoodFramesWithARateAreFitted) {
    Timeline timeline = MakeTimeline();
    FrameRun run;
    run.frames = 100;
    std::int64_t count = 0;
    EmitRun(run, [&](ReaderFrame& frame) {
        std::int64_t const n = count++;
        if (n == 10) frame.status = tessera::ReadStatus::kInvalid;
        if (n == 20) {
            frame.status = tessera::ReadStatus::kDropped;
            frame.label = {7, 7, 7, 7};  // a misreading: it must not break the run
        }
        if (n == 30) frame.rate = LtcRate::kUnknown;
        if (n == 40) frame.label.frames = 99;  // a label that does not exist
        timeline.Add(frame);
    });
    EXPECT_EQ(timeline.GetFramesIgnored(), 4);
    EXPECT_EQ(timeline.GetFramesFitted(), 96);
    EXPECT_EQ(timeline.GetSegmentCount(), 1u);
}

TEST(IgnoredFrames, AnUnusableSampleRateFitsNothing) {
    for (double rate : {0.0, -48000.0, std::nan("")}) {
        Timeline timeline = MakeTimeline(rate);
        Feed(timeline, FrameRun{});
        EXPECT_EQ(timeline.GetSegmentCount(), 0u);
        EXPECT_FALSE(timeline.GetStart().valid);
        EXPECT_FALSE(timeline.GetFit().valid);
        TimecodeLabel label;
        EXPECT_FALSE(timeline.GetFirstLabel(label));
    }
}

TEST(FewFrames, OneFrameGivesAPlaceAtNominalSpeedAndNoDrift) {
    Timeline timeline = MakeTimeline();
    FrameRun run;
    run.first = {0, 0, 0, 10};
    run.firstPosition = 1000.0;
    run.frames = 1;
    Feed(timeline, run);
    tessera::TimecodePlace const start = timeline.GetStart();
    ASSERT_TRUE(start.valid);
    EXPECT_EQ(start.label, (TimecodeLabel{0, 0, 0, 9}));
    EXPECT_NEAR(start.offsetSamples, 920.0, 1e-9);
    EXPECT_TRUE(std::isinf(start.uncertaintySamples));
    tessera::TimelineFit const fit = timeline.GetFit();
    EXPECT_EQ(fit.driftPpm, 0.0);
    EXPECT_TRUE(std::isinf(fit.driftPpmUncertainty));
    timeline.Reset();
    EXPECT_EQ(timeline.GetSegmentCount(), 0u);
    EXPECT_EQ(timeline.GetFramesFitted(), 0);
}

TEST(Cost, NoHeapRequestPerFrame) {
    Timeline timeline = MakeTimeline();
    FrameRun run;
    run.frames = 10;
    Feed(timeline, run);  // the first segment
    std::vector<ReaderFrame> frames;
    run.first = LabelAfter(run.first, LtcRate::k25, 10);
    run.firstPosition = 10 * NominalFramePeriod(LtcRate::k25, 48000);
    run.frames = 5000;
    EmitRun(run, [&](ReaderFrame& frame) { frames.push_back(frame); });
    tessera::test::HeapRequestWindow window;
    for (ReaderFrame const& frame : frames) timeline.Add(frame);
    EXPECT_EQ(window.Count(), 0u);
    EXPECT_EQ(timeline.GetSegmentCount(), 1u);
}

}  // namespace
