// The time-warp toolkit the reader's tests play signals through: its head
// positions, its mapping of source positions, its interpolation error, and the
// truth it gives for every frame of a warped LTC signal.
#include "support/warp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "support/libltc_signal.h"
#include "support/tessera_signal.h"

namespace tessera::test {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Forward, ramping through a stop into reverse, a stop, a step forward, with wow and flutter on top.
TimeWarp Shuttle(double inRate) {
    TimeWarp warp(inRate, 1.0, 1000.0);
    warp.Hold(0.5).RampTo(-0.7, 1.0).Hold(0.3).RampTo(0.0, 0.2).Hold(0.1).Step(1.3).Hold(0.4).Step(1.5).Hold(
        0.2);
    warp.Modulate(0.005, 0.5).Modulate(0.001, 10.0, 1.0);
    return warp;
}

TEST(TimeWarp, PositionIsTheIntegralOfSpeed) {
    TimeWarp const warp = Shuttle(48000.0);
    double const duration = warp.Duration();
    ASSERT_NEAR(duration, 2.7 * 48000.0, 1e-6);
    for (double t = 1.0; t < duration - 1.0; t += 997.0) {
        double const h = 0.25;
        double const derivative = (warp.Position(t + h) - warp.Position(t - h)) / (2.0 * h);
        EXPECT_NEAR(derivative, warp.Speed(t), 1e-6) << "at " << t;
    }
    // Continuous across every knot, steps included.
    for (double knot : {0.5, 1.5, 1.8, 2.0, 2.1, 2.5}) {
        double const t = knot * 48000.0;
        EXPECT_NEAR(warp.Position(t - 1e-6), warp.Position(t + 1e-6), 1e-5) << "at " << knot << " s";
    }
    EXPECT_DOUBLE_EQ(warp.Position(0.0), 1000.0);
}

TEST(TimeWarp, RunsAndCrossingsFollowEveryTurn) {
    TimeWarp const warp = Shuttle(48000.0);
    std::vector<TimeWarp::Run> const runs = warp.Runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].direction, 1);
    EXPECT_EQ(runs[1].direction, -1);
    EXPECT_EQ(runs[2].direction, 1);
    // The first turn is where the ramp from 1 to -0.7 passes 0: 1/1.7 of the way; the stop lasts 0.1 s.
    EXPECT_NEAR(runs[0].end, (0.5 + 1.0 / 1.7) * 48000.0, 1e-6);
    EXPECT_NEAR(runs[1].end, 2.0 * 48000.0, 1e-6);
    EXPECT_NEAR(runs[2].begin, 2.1 * 48000.0, 1e-6);
    // A position passed going forward, back and forward again.
    double const x = warp.Position(0.45 * 48000.0);
    std::vector<double> const times = warp.Crossings(x);
    ASSERT_EQ(times.size(), 3u);
    for (double t : times) EXPECT_NEAR(warp.Position(t), x, 1e-7);
    EXPECT_NEAR(times[0], 0.45 * 48000.0, 1e-6);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));

    // The bulk mapping gives the same passings.
    std::vector<double> positions;
    for (double p = 0.0; p < 80000.0; p += 37.25) positions.push_back(p);
    std::vector<WarpedPosition> const passed = WarpPositions(warp, positions);
    ASSERT_FALSE(passed.empty());
    for (std::size_t k = 0; k < passed.size(); ++k) {
        EXPECT_NEAR(warp.Position(passed[k].time), positions[passed[k].index], 1e-7);
        if (k > 0) {
            EXPECT_GE(passed[k].time, passed[k - 1].time);
        }
    }
}

struct InterpolationCase {
    std::string name;
    double speed0;
    double speed1;  // the speed ramps linearly from speed0 to speed1
};

class WarpInterpolation : public testing::TestWithParam<InterpolationCase> {};

// A band-limited source (sines up to 0.8 of the band the output keeps) played through the warp must match the
// same sines evaluated at the warped positions.
TEST_P(WarpInterpolation, ErrorIsSmall) {
    InterpolationCase const& c = GetParam();
    double const rate = 48000.0;
    double const fastest = std::max(std::fabs(c.speed0), std::fabs(c.speed1));
    double const band = 0.5 * std::min(1.0, 1.0 / fastest);  // cycles per source sample the output can keep
    double const frequencies[] = {0.8 * band, 0.37 * band, 0.05 * band};
    double const amplitudes[] = {0.3, 0.3, 0.3};
    auto source = [&](double inX) {
        double v = 0.0;
        for (int i = 0; i < 3; ++i) v += amplitudes[i] * std::sin(2.0 * kPi * frequencies[i] * inX + i);
        return v;
    };
    // About 20000 output samples whatever the speed.
    auto const length =
        static_cast<std::size_t>(10000.0 * (std::fabs(c.speed0) + std::fabs(c.speed1)) + 2000.0);
    std::vector<float> samples(length);
    for (std::size_t j = 0; j < length; ++j) samples[j] = static_cast<float>(source(static_cast<double>(j)));
    double const outLength = 2.0 * length / (std::fabs(c.speed0) + std::fabs(c.speed1));
    double const start = c.speed0 > 0.0 ? 0.0 : static_cast<double>(length - 1);
    TimeWarp warp(rate, c.speed0, start);
    warp.RampTo(c.speed1, outLength / rate);
    std::vector<float> const out = RenderWarped(samples, warp);
    double worst = 0.0;
    double const margin = 40.0 * fastest + 40.0;  // keep the kernel inside the source
    for (std::size_t n = 0; n < out.size(); ++n) {
        double const x = warp.Position(static_cast<double>(n));
        if (x < margin || x > static_cast<double>(length) - margin) continue;
        worst = std::max(worst, std::fabs(static_cast<double>(out[n]) - source(x)));
    }
    EXPECT_LT(worst, 2e-5);
    RecordProperty("worst_error", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, WarpInterpolation,
    testing::Values(InterpolationCase{"slow_0_1", 0.1, 0.1}, InterpolationCase{"half", 0.5, 0.5},
                    InterpolationCase{"ramp_1_to_0_6", 1.0, 0.6}, InterpolationCase{"fast_1_7", 1.7, 1.7},
                    InterpolationCase{"fast_5", 5.0, 5.0}, InterpolationCase{"fast_10", 10.0, 10.0},
                    InterpolationCase{"reverse_2", -2.0, -2.0},
                    InterpolationCase{"shuttle_0_5_to_2", 0.5, 2.0}),
    [](testing::TestParamInfo<InterpolationCase> const& inInfo) { return inInfo.param.name; });

TEST(WarpRender, UnitSpeedOnWholeSamplesCopies) {
    TesseraSignalRequest request;
    request.frameCount = 5;
    TesseraSignal const signal = RenderTesseraSignal(request);
    auto const n = signal.samples.size();
    TimeWarp forward(48000.0, 1.0, 0.0);
    forward.Hold(static_cast<double>(n) / 48000.0);
    EXPECT_EQ(RenderWarped(signal.samples, forward), signal.samples);
    TimeWarp backward(48000.0, -1.0, static_cast<double>(n - 1));
    backward.Hold(static_cast<double>(n) / 48000.0);
    EXPECT_EQ(RenderWarped(signal.samples, backward), ReverseSamples(signal.samples));
}

// Linear zero crossing of the samples nearest inTime (the level flips there).
double CrossingNear(std::vector<float> const& inSamples, double inTime) {
    auto const centre = static_cast<std::ptrdiff_t>(std::floor(inTime));
    double best = -1e300;
    for (std::ptrdiff_t k = centre - 3; k <= centre + 3; ++k) {
        if (k < 0 || k + 1 >= static_cast<std::ptrdiff_t>(inSamples.size())) continue;
        double const a = inSamples[static_cast<std::size_t>(k)],
                     b = inSamples[static_cast<std::size_t>(k + 1)];
        if ((a < 0.0) == (b < 0.0)) continue;
        double const t = static_cast<double>(k) + a / (a - b);
        if (std::fabs(t - inTime) < std::fabs(best - inTime)) best = t;
    }
    return best;
}

struct MappedCase {
    std::string name;
    double speed;
    double sampleRate;
    bool libltc;
};

class WarpTruth : public testing::TestWithParam<MappedCase> {};

// Every frame's mapped first-bit edge is where the warped signal's level flips, and every frame is played.
TEST_P(WarpTruth, FrameEdgesAreWhereTheLevelFlips) {
    MappedCase const& c = GetParam();
    std::vector<float> samples;
    std::vector<double> edges;
    if (c.libltc) {
        LtcSignalRequest request;
        request.sampleRate = c.sampleRate;
        request.fps = LtcFps::k30;
        request.frameCount = 12;
        request.leadingSilence = 100;
        LtcSignal const signal = GenerateLtcSignal(request);
        samples = signal.samples;
        edges = FrameEdgePositions(signal.frames);
    } else {
        TesseraSignalRequest request;
        request.sampleRate = static_cast<float>(c.sampleRate);
        request.frameCount = 12;
        request.leadingSilence = 100;
        TesseraSignal const signal = RenderTesseraSignal(request);
        samples = signal.samples;
        edges = FrameEdgePositions(signal.frames);
    }
    double const length = static_cast<double>(samples.size());
    // Backwards from a little past the end, so that the last frame's closing edge is played too.
    TimeWarp warp(c.sampleRate, c.speed, c.speed > 0.0 ? 0.0 : length + 50.0);
    warp.Hold((length + 50.0) / std::fabs(c.speed) / c.sampleRate);
    std::vector<float> const out = RenderWarped(samples, warp);
    std::vector<WarpedFrame> const frames = MapFrames(warp, edges);
    ASSERT_EQ(frames.size(), 12u);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        WarpedFrame const& frame = frames[k];
        EXPECT_EQ(frame.direction, c.speed > 0.0 ? PlayDirection::kForward : PlayDirection::kReverse);
        EXPECT_EQ(frame.frame, c.speed > 0.0 ? k : 11 - k);
        EXPECT_EQ(frame.firstSample, static_cast<std::int64_t>(std::ceil(frame.position)));
        EXPECT_NEAR(frame.spanEnd - frame.spanBegin,
                    (edges[frame.frame + 1] - edges[frame.frame]) / std::fabs(c.speed), 1e-6);
        // The first frame's edge rises out of the leading silence: only later ones are true flips.
        if (frame.frame == 0) continue;
        EXPECT_NEAR(CrossingNear(out, frame.position), frame.position, 0.05 + 0.02 / std::fabs(c.speed))
            << "frame " << frame.frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, WarpTruth,
                         testing::Values(MappedCase{"tessera_1x", 1.0, 48000.0, false},
                                         MappedCase{"tessera_0_2x", 0.2, 48000.0, false},
                                         MappedCase{"libltc_2x", 2.0, 48000.0, true},
                                         MappedCase{"libltc_10x_96k", 10.0, 96000.0, true},
                                         MappedCase{"libltc_reverse_0_5x", -0.5, 44100.0, true},
                                         MappedCase{"tessera_reverse_1x", -1.0, 48000.0, false}),
                         [](testing::TestParamInfo<MappedCase> const& inInfo) { return inInfo.param.name; });

TEST(WarpTruth, ForwardReverseForwardPlaysEachWholePassing) {
    // 30 frames of 1600 samples; forward over 10 frames, back over 6, forward to the end.
    std::vector<double> edges;
    for (int i = 0; i <= 30; ++i) edges.push_back(100.0 + 1600.0 * i - 0.5);
    TimeWarp warp(48000.0, 1.0, 0.0);
    double const frameSeconds = 1600.0 / 48000.0;
    warp.Hold(10.3 * frameSeconds).Step(-1.0).Hold(6.0 * frameSeconds).Step(1.0).Hold(30.0 * frameSeconds);
    std::vector<WarpedFrame> const frames = MapFrames(warp, edges);
    // Forward 0..9 (frame 10 is cut by the turn), back 9..5 (frame 4 is cut), forward 5..29.
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i <= 9; ++i) expected.push_back(i);
    for (std::size_t i = 9; i >= 5; --i) expected.push_back(i);
    for (std::size_t i = 5; i <= 29; ++i) expected.push_back(i);
    ASSERT_EQ(frames.size(), expected.size());
    for (std::size_t k = 0; k < frames.size(); ++k) {
        EXPECT_EQ(frames[k].frame, expected[k]) << k;
        EXPECT_EQ(frames[k].direction, k >= 10 && k < 15 ? PlayDirection::kReverse : PlayDirection::kForward);
        if (k > 0) {
            EXPECT_GT(frames[k].spanEnd, frames[k - 1].spanEnd);
        }
    }
}

}  // namespace
}  // namespace tessera::test
