// The reader follows the tape: LTC made by libltc's encoder and by this
// library's, played the way tape machines, editors and scrubbing hosts play it
// (through exact time warps, so every frame's truth is known), fed to the whole
// Reader in random block sizes. Every frame that plays whole comes out good,
// with its label, direction and speed, within 2 samples of its first-bit edge;
// nothing else comes out.
#include <gtest/gtest.h>
#include <tessera/ltc_rate.h>
#include <tessera/reader.h>

#include <algorithm>
#include <boost/rational.hpp>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "reader_run.h"
#include "support/libltc_signal.h"
#include "support/tessera_signal.h"
#include "support/warp.h"

namespace tessera::test {
namespace {

#if defined(TESSERA_SANITIZE)
constexpr double kLengthScale = 0.5;  // the sanitizer build plays the long warps for half as long
#else
constexpr double kLengthScale = 1.0;
#endif

// The source: frames with their bits and labels, and the positions of their first-bit edges.
struct Source {
    std::vector<float> samples;
    std::vector<double> edges;  // FrameEdgePositions
    std::vector<std::bitset<80>> bits;
    std::vector<TimecodeLabel> labels;
    double framesPerSecond = 25.0;
};

template <class Signal>
Source FromSignal(Signal const& inSignal, double inFramesPerSecond) {
    Source source;
    source.samples = inSignal.samples;
    source.edges = FrameEdgePositions(inSignal.frames);
    for (auto const& frame : inSignal.frames) {
        source.bits.push_back(frame.bits);
        source.labels.push_back({frame.hours, frame.minutes, frame.seconds, frame.frames});
    }
    source.framesPerSecond = inFramesPerSecond;
    return source;
}

// inFrames frames from 00:59:59:(last): the first label and the roll-over of a second, a minute and an hour
// after it tell the rate at any speed. A quarter second of silence on both sides.
Source Render(bool inLibltc, double inRate, LtcFps inFps, std::size_t inFrames) {
    auto const silence = static_cast<std::size_t>(inRate / 4.0);
    Source source;
    if (inLibltc) {
        LtcSignalRequest request;
        request.sampleRate = inRate;
        request.fps = inFps;
        request.start = {0, 59, 59, LabelsPerSecond(inFps) - 1};
        request.userBits = 0x12345678u;
        request.frameCount = inFrames;
        request.leadingSilence = silence;
        source = FromSignal(GenerateLtcSignal(request), FramesPerSecondOf(inFps));
    } else {
        TesseraSignalRequest request;
        request.sampleRate = static_cast<float>(inRate);
        request.display = TimeDisplayFor(inFps);
        request.startTime = LabelTime(request.display, 0, 59, 59, LabelsPerSecond(inFps) - 1);
        request.frameCount = inFrames;
        request.leadingSilence = silence;
        request.userBits = [](std::size_t inIndex) {
            return static_cast<std::uint32_t>(inIndex * 0x01010101u);
        };
        source = FromSignal(RenderTesseraSignal(request), FramesPerSecondOf(inFps));
    }
    source.samples.resize(source.samples.size() + silence, 0.0f);
    return source;
}

// The rate with the same labels at 1000/1001 of the speed (or back).
LtcRate PulledDownTwin(LtcRate inRate) {
    switch (inRate) {
        case LtcRate::k24:
            return LtcRate::k23976;
        case LtcRate::k23976:
            return LtcRate::k24;
        case LtcRate::k30:
            return LtcRate::k2997;
        case LtcRate::k2997:
            return LtcRate::k30;
        case LtcRate::k2997Drop:
            return LtcRate::k30Drop;
        case LtcRate::k30Drop:
            return LtcRate::k2997Drop;
        default:
            return inRate;
    }
}

struct SpeedCase {
    std::string name;
    bool libltc = true;
    double sampleRate = 48000.0;
    LtcFps fps = LtcFps::k25;
    LtcRate rate = LtcRate::k25;
    /// The warp for a source of inLength samples (the head must stay within it).
    std::function<TimeWarp(double inRate, double inLength)> warp;
    /// Seconds of source the warp needs (frames are rendered for it).
    double sourceSeconds = 3.0;
    bool turns = false;  // the head turns round: direction changes are expected
};

std::ostream& operator<<(std::ostream& ioStream, SpeedCase const& inCase) {
    return ioStream << inCase.name;
}

class ReaderSpeed : public testing::TestWithParam<SpeedCase> {};

ReaderRun Feed(std::vector<float> const& inSamples, double inRate, std::uint32_t inSeed) {
    ReaderSettings settings;
    settings.sampleRate = inRate;
    // Block sizes spread over four decades, as hosts use them.
    std::mt19937 random(inSeed);
    std::uniform_real_distribution<double> decades(0.0, 4.0);
    std::vector<std::size_t> blocks;
    for (std::size_t fed = 0; fed < inSamples.size();) {
        blocks.push_back(static_cast<std::size_t>(std::pow(10.0, decades(random))));
        fed += blocks.back();
    }
    return RunReader(settings, inSamples, blocks);
}

std::string LabelText(TimecodeLabel const& inLabel) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", inLabel.hours, inLabel.minutes, inLabel.seconds,
                  inLabel.frames);
    return text;
}

TEST_P(ReaderSpeed, EveryFrameGoodInPlaceAndNothingElse) {
    SpeedCase const& c = GetParam();
    auto const frames = static_cast<std::size_t>(c.sourceSeconds * FramesPerSecondOf(c.fps)) + 2;
    Source const source = Render(c.libltc, c.sampleRate, c.fps, frames);
    TimeWarp const warp = c.warp(c.sampleRate, static_cast<double>(source.samples.size()));
    std::vector<float> const audio = RenderWarped(source.samples, warp);
    std::vector<WarpedFrame> const truth = MapFrames(warp, source.edges);
    // A frame whose last flip would come just after the last sample may still be read: the end of the stream
    // closes its last bit.
    TimeWarp longer = warp;
    longer.Hold(2.0 / c.sampleRate);
    std::vector<WarpedFrame> const played = MapFrames(longer, source.edges);
    ReaderRun const read = Feed(audio, c.sampleRate, 29);

    // Each delivered frame is a frame that was played, in its place: the same bits, the same direction.
    std::multimap<std::int64_t, WarpedFrame const*> byPosition;
    for (WarpedFrame const& w : played) byPosition.emplace(w.firstSample, &w);
    std::map<WarpedFrame const*, ReaderFrame const*> found;
    std::size_t falseFrames = 0;
    for (ReaderFrame const& r : read.frames) {
        WarpedFrame const* match = nullptr;
        for (auto it = byPosition.lower_bound(r.sampleIndex - 3);
             it != byPosition.end() && it->first <= r.sampleIndex + 3; ++it) {
            if (r.bits == source.bits[it->second->frame] && r.direction == it->second->direction)
                match = it->second;
        }
        if (match == nullptr) {
            ++falseFrames;
            ADD_FAILURE() << "false frame " << LabelText(r.label) << " at " << r.position
                          << (r.direction == PlayDirection::kForward ? " fwd" : " rev") << " status "
                          << static_cast<int>(r.status);
            continue;
        }
        EXPECT_EQ(found.count(match), 0u) << "frame " << match->frame << " delivered twice";
        found[match] = &r;
    }

    // Every frame that plays whole, at 0.1x or more and steadily enough to be a frame, comes out good and in
    // place, with the speed it played at.
    std::size_t required = 0, missed = 0;
    double worstPosition = 0.0, worstInside = 0.0;
    auto findRead = [&](WarpedFrame const& inTruth) {
        for (auto it = found.begin(); it != found.end(); ++it) {
            WarpedFrame const& w = *it->first;
            if (w.frame == inTruth.frame && w.direction == inTruth.direction &&
                std::fabs(w.position - inTruth.position) < 1e-6) {
                return it;
            }
        }
        return found.end();
    };
    for (WarpedFrame const& w : truth) {
        bool const readable = w.minSpeed >= 0.1 && w.maxSpeed <= 1.5 * w.minSpeed;
        auto const it = findRead(w);
        if (it != found.end()) {
            ReaderFrame const& r = *it->second;
            double const error = std::fabs(r.position - w.position);
            worstPosition = std::max(worstPosition, error);
            // The first frame's first-bit edge rises out of the leading silence (or, played backwards, falls
            // into it), which places it less well than a flip between two levels.
            if (w.frame > 0) worstInside = std::max(worstInside, error);
            EXPECT_LE(error, 2.0) << "frame " << w.frame;
            EXPECT_LE(std::abs(r.sampleIndex - w.firstSample), 2) << "frame " << w.frame;
            EXPECT_EQ(r.label, source.labels[w.frame]) << LabelText(r.label) << " for frame " << w.frame;
            // Off nominal speed, 30 fps and 29.97 (24 and 23.976) look alike: either is right. The speed is
            // measured against the rate the frame is read under.
            EXPECT_TRUE(r.rate == LtcRate::kUnknown || r.rate == c.rate || r.rate == PulledDownTwin(c.rate))
                << "frame " << w.frame << " read as " << GetLtcRateName(r.rate);
            if (r.rate != LtcRate::kUnknown) {
                double const rateLength =
                    c.sampleRate / boost::rational_cast<double>(GetFramesPerSecond(r.rate));
                double const speed = rateLength / (w.spanEnd - w.spanBegin);
                EXPECT_NEAR(r.speed, speed, 0.01 * speed) << "frame " << w.frame;
            }
            if (readable) {
                EXPECT_EQ(r.status, ReadStatus::kGood)
                    << "frame " << w.frame << " reason " << static_cast<int>(r.reason);
            }
        }
        if (!readable) continue;
        ++required;
        if (it == found.end()) {
            ++missed;
            ADD_FAILURE() << "missed frame " << w.frame << " " << LabelText(source.labels[w.frame]) << " at "
                          << w.position << (w.direction == PlayDirection::kForward ? " fwd" : " rev")
                          << ", speed " << w.minSpeed << " to " << w.maxSpeed;
        }
    }
    EXPECT_GT(required, 10u);
    EXPECT_EQ(missed, 0u);
    EXPECT_EQ(falseFrames, 0u);
    RecordProperty("frames_required", static_cast<int>(required));
    RecordProperty("worst_position_error", std::to_string(worstPosition));
    RecordProperty("worst_position_error_past_the_first_frame", std::to_string(worstInside));

    // Labels follow on: no jump is reported. Where the head turns, the direction change is.
    std::size_t jumps = 0, turns = 0;
    for (ReaderEvent const& e : read.events) {
        if (e.kind == ReaderEventKind::kJump && e.jump != JumpKind::kGap) ++jumps;
        if (e.kind == ReaderEventKind::kDirectionChanged) ++turns;
    }
    if (!c.turns) {
        EXPECT_EQ(jumps, 0u);
        bool const reverse = warp.Speed(0.0) < 0.0;
        EXPECT_LE(turns, reverse ? 1u : 0u);  // a stream played backwards may announce its direction once
    } else {
        EXPECT_GE(turns, 2u);
    }
}

TimeWarp Constant(double inRate, double inSpeed, double inSeconds, double inLength) {
    TimeWarp warp(inRate, inSpeed, inSpeed > 0.0 ? 0.0 : inLength);
    warp.Hold(inSeconds);
    return warp;
}

// A constant speed over the whole source.
SpeedCase AtSpeed(std::string inName, bool inLibltc, double inRate, LtcFps inFps, double inSpeed,
                  double inSeconds) {
    SpeedCase row;
    row.name = std::move(inName);
    row.libltc = inLibltc;
    row.sampleRate = inRate;
    row.fps = inFps;
    row.rate = LtcRateOf(inFps);
    row.sourceSeconds = inSeconds * std::fabs(inSpeed);
    row.warp = [inSpeed, inSeconds](double inR, double inLength) {
        return Constant(inR, inSpeed, std::min(inSeconds, inLength / inR / std::fabs(inSpeed)), inLength);
    };
    return row;
}

SpeedCase Warped(std::string inName, bool inLibltc, double inRate, LtcFps inFps, double inSourceSeconds,
                 std::function<TimeWarp(double, double)> inWarp, bool inTurns = false) {
    SpeedCase row;
    row.name = std::move(inName);
    row.libltc = inLibltc;
    row.sampleRate = inRate;
    row.fps = inFps;
    row.rate = LtcRateOf(inFps);
    row.sourceSeconds = inSourceSeconds;
    row.warp = std::move(inWarp);
    row.turns = inTurns;
    return row;
}

std::vector<SpeedCase> Rows() {
    std::vector<SpeedCase> rows;
    double const s = kLengthScale;
    // Constant speed across the range; the rate matters where a bit gets short (5x at 48 kHz and 10x at 96
    // kHz put four samples in a bit at 30 fps) and at the lowest sample rate.
    rows.push_back(AtSpeed("speed_0_1x", true, 48000, LtcFps::k25, 0.1, 8.0));
    rows.push_back(AtSpeed("speed_0_2x", false, 44100, LtcFps::k24, 0.2, 4.0));
    rows.push_back(AtSpeed("speed_0_5x", true, 48000, LtcFps::k2997Drop, 0.5, 3.0));
    rows.push_back(AtSpeed("speed_2x", false, 48000, LtcFps::k30, 2.0, 2.0));
    rows.push_back(AtSpeed("speed_5x_48k", true, 48000, LtcFps::k30, 5.0, 1.0));
    rows.push_back(AtSpeed("speed_10x_96k", true, 96000, LtcFps::k30, 10.0, 0.6));
    rows.push_back(AtSpeed("speed_10x_96k_tessera", false, 96000, LtcFps::k30, 10.0, 0.6));
    rows.push_back(AtSpeed("lowest_rate_8k", false, 8000, LtcFps::k2997Drop, 1.0, 3.0));
    // Changing speed.
    rows.push_back(Warped("ramp_1_to_0_6", true, 44100, LtcFps::k25, 8.5, [s](double inRate, double) {
        TimeWarp warp(inRate, 1.0);
        warp.RampTo(1.0 - 0.4 * s, 10.0 * s);
        return warp;
    }));
    rows.push_back(
        Warped("ramp_1_to_1_3", false, 48000, LtcFps::k2997Drop, 11.6 * s, [s](double inRate, double) {
            TimeWarp warp(inRate, 1.0);
            warp.RampTo(1.0 + 0.3 * s, 10.0 * s);
            return warp;
        }));
    rows.push_back(
        Warped("shuttle_0_5_2_0_5", true, 48000, LtcFps::k25, 25.5 * s, [s](double inRate, double) {
            // The slope of the full shuttle (0.5 to 2 in 10 s); the sanitizer build turns at a lower top
            // speed.
            double const top = 0.5 + 1.5 * s;
            TimeWarp warp(inRate, 0.5);
            warp.RampTo(top, 10.0 * s).RampTo(0.5, 10.0 * s);
            return warp;
        }));
    rows.push_back(Warped("steps_1_percent", true, 48000, LtcFps::k30, 3.2, [](double inRate, double) {
        TimeWarp warp(inRate, 1.0);
        for (double speed : {1.01, 1.02, 1.01, 1.0}) warp.Hold(0.6).Step(speed);
        warp.Hold(0.6);
        return warp;
    }));
    rows.push_back(Warped("wow_flutter", false, 48000, LtcFps::k25, 4.2, [](double inRate, double) {
        TimeWarp warp(inRate, 1.0);
        warp.Hold(4.0).Modulate(0.005, 0.5).Modulate(0.001, 10.0, 0.5);
        return warp;
    }));
    // Backwards, and turning round.
    rows.push_back(AtSpeed("reverse_1x", true, 48000, LtcFps::k25, -1.0, 2.0));
    rows.push_back(AtSpeed("reverse_0_5x", false, 44100, LtcFps::k24, -0.5, 3.0));
    rows.push_back(AtSpeed("reverse_2x", true, 96000, LtcFps::k30, -2.0, 1.5));
    rows.push_back(Warped(
        "forward_reverse_forward", true, 48000, LtcFps::k25, 4.5,
        [](double inRate, double) {
            TimeWarp warp(inRate, 1.0, 1.5 * inRate);
            warp.Hold(2.0).RampTo(0.0, 0.3).Hold(0.2).RampTo(-1.0, 0.3).Hold(2.0).RampTo(0.0, 0.3).Hold(0.2);
            warp.RampTo(1.0, 0.3).Hold(2.0);
            return warp;
        },
        true));
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Conditions, ReaderSpeed, testing::ValuesIn(Rows()),
                         [](testing::TestParamInfo<SpeedCase> const& inInfo) { return inInfo.param.name; });

}  // namespace
}  // namespace tessera::test
