/*
 * Checks the conversion between tick times and timecode labels in both directions. The constructor
 * and SetTime split a tick count into hour, minute, second and frame fields, and GetTime turns the
 * fields back into ticks the way the host reads a label. Expected labels are written by hand or
 * found by plain division, while the round-trip tests pass the constructor's label to GetTime and
 * require the starting time again. D102 is the drop-frame format here: it skips some labels, so
 * its frame counts differ from those of the other formats.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include <corbel/corbel.h>
#include <plinth/plinth.h>
#include <tessera/smpte_ltc_frame.h>

#include "support/time_displays.h"

namespace {

using corbel::TickTime;
using corbel::TimeDisplay;
using tessera::SmpteLtcFrame;

using namespace tessera::test::displays;

struct Fields {
    unsigned hours, minutes, seconds, frames;
};

void ExpectFields(SmpteLtcFrame const& inFrame, Fields const& inExpected) {
    EXPECT_EQ(inFrame.GetNumHours(), inExpected.hours);
    EXPECT_EQ(inFrame.GetNumMinutes(), inExpected.minutes);
    EXPECT_EQ(inFrame.GetNumSeconds(), inExpected.seconds);
    EXPECT_EQ(inFrame.GetNumFrames(), inExpected.frames);
}

TickTime FramesOf(corbel::FrameRate const& inRate, std::int64_t inFrames) {
    return TickTime(inRate.GetTicks() * inFrames);
}

struct SplitCase {
    TimeDisplay display;
    std::int64_t frames;  // frames of the format's rate
    Fields fields;
};

class TimeConstructor : public testing::TestWithParam<SplitCase> {};

TEST_P(TimeConstructor, SplitsTheTimeIntoTheFormatsLabel) {
    auto const& c = GetParam();
    auto const rate = corbel::GetFrameRateForTimeDisplay(c.display, corbel::kFrameRate_Zero);
    SmpteLtcFrame const frame(c.display, FramesOf(rate, c.frames), true);
    ExpectFields(frame, c.fields);
    EXPECT_EQ(frame.IsDropFrame(), c.display == D102);
    EXPECT_EQ(frame.GetRawBits().count() % 2, 0u);
    EXPECT_TRUE(frame.IsValid());
    EXPECT_EQ(frame.GetUserBits(), 0u);
    // The same frame a little later within the frame period, and at minus the time.
    SmpteLtcFrame const later(c.display, FramesOf(rate, c.frames) + TickTime(rate.GetTicks() - 1), true);
    // One tick less than a frame period later is still the same frame, so the split must round
    // down, not to the nearest frame.
    EXPECT_EQ(later.GetRawBits(), frame.GetRawBits());
    // A negative time is labelled by its magnitude: minus 1800 frames in D102 reads 0;1;0;2, just
    // like plus 1800.
    SmpteLtcFrame const negative(c.display, TickTime(-FramesOf(rate, c.frames).GetTicks()), true);
    EXPECT_EQ(negative.GetRawBits(), frame.GetRawBits());
}

// D102 skips the labels ;00 and ;01 at the start of each minute not divisible by ten. Minute 0 has
// 1800 frames and minute 1 has 1798, so frame 3597 is 0;1;59;29 and 3598 is 0;2;0;2. Ten minutes
// make 1800 + 9 * 1798 = 17982 frames, and an hour six times that, 107892. For D103, 17982 / 30
// gives 599 seconds with 12 frames left, hence 0:9:59:12.
INSTANTIATE_TEST_SUITE_P(
    Labels, TimeConstructor,
    testing::Values(SplitCase{D102, 0, {0, 0, 0, 0}}, SplitCase{D102, 1799, {0, 0, 59, 29}},
                    SplitCase{D102, 1800, {0, 1, 0, 2}}, SplitCase{D102, 3597, {0, 1, 59, 29}},
                    SplitCase{D102, 3598, {0, 2, 0, 2}}, SplitCase{D102, 17981, {0, 9, 59, 29}},
                    SplitCase{D102, 17982, {0, 10, 0, 0}}, SplitCase{D102, 19781, {0, 10, 59, 29}},
                    SplitCase{D102, 19782, {0, 11, 0, 2}}, SplitCase{D102, 107891, {0, 59, 59, 29}},
                    SplitCase{D102, 107892, {1, 0, 0, 0}}, SplitCase{D102, 23 * 107892 + 107891, {23, 59, 59, 29}},
                    SplitCase{D104, 108000, {1, 0, 0, 0}}, SplitCase{D104, 107999, {0, 59, 59, 29}},
                    SplitCase{D100, 24 * 3661 + 5, {1, 1, 1, 5}}, SplitCase{D110, 24 * 86399 + 23, {23, 59, 59, 23}},
                    SplitCase{D101, 25 * 60 + 24, {0, 1, 0, 24}},
                    // 103 counts 30 labels per second at 30000/1001, no drop-frame
                    SplitCase{D103, 1800, {0, 1, 0, 0}}, SplitCase{D103, 108000, {1, 0, 0, 0}},
                    SplitCase{D103, 17982, {0, 9, 59, 12}}));

// Hours past 23 are stored as they come: 25 needs tens 2 and units 5, and both fit their fields. A
// constructor has no return value, so the overrun shows in IsValid.
TEST(TimeConstructor, DoesNotReduceHoursAndNeverFails) {
    SmpteLtcFrame const frame(D104, TickTime(25 * 3600 * corbel::kTicksPerSecond), true);
    EXPECT_EQ(frame.GetNumHours(), 25);
    EXPECT_FALSE(frame.IsValid());
    SmpteLtcFrame const drop(D102, FramesOf(corbel::kFrameRate_VideoNTSC, 25 * 107892), true);
    EXPECT_EQ(drop.GetNumHours(), 25);
    EXPECT_FALSE(drop.IsValid());
}

// The smallest int64 value has no positive counterpart, so taking its magnitude in the same type
// would overflow. Both extremes must still give minutes, seconds and frames in range and an even
// count of ones.
TEST(TimeConstructor, ExtremeTimesDoNotOverflow) {
    for (auto display : {D100, D101, D102, D103, D104, D110}) {
        for (auto ticks : {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
            SmpteLtcFrame const frame(display, TickTime(ticks), true);
            EXPECT_EQ(frame.GetRawBits().count() % 2, 0u);
            // thousands of hours, of which the field keeps the low 8 bits
            EXPECT_LT(frame.GetNumMinutes(), 60);
            EXPECT_LT(frame.GetNumSeconds(), 60);
            EXPECT_LT(frame.GetNumFrames(), 30);
        }
    }
}

class NoRate : public testing::TestWithParam<int> {};

// Without a frame rate, ticks cannot be turned into frames, so the time must have no effect: the
// bits equal those of a frame built from display and parity setting alone, and the frame is not
// valid.
TEST_P(NoRate, BuildsTheSameFrameAsTheDisplayConstructor) {
    auto const display = static_cast<TimeDisplay>(GetParam());
    for (auto ticks : {std::int64_t{0}, std::int64_t{123456789012345}, std::int64_t{-987654321},
                       std::numeric_limits<std::int64_t>::min()}) {
        for (bool parity : {false, true}) {
            SmpteLtcFrame const fromTime(display, TickTime(ticks), parity);
            SmpteLtcFrame const plain(display, parity);
            EXPECT_EQ(fromTime.GetRawBits(), plain.GetRawBits());
            EXPECT_FALSE(fromTime.IsValid());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, NoRate, testing::Values(999, 105, 109, 0, -1, 2000000000));

struct TextCase {
    TimeDisplay display;
    bool drop;
    Fields fields;
    char16_t const* text;
};

class GetTimeText : public testing::TestWithParam<TextCase> {};

// Writes the fields one by one, then requires GetTime to equal what the host reads from the
// expected text. The setters' results are ignored, because some cases hold labels that are out of
// range on purpose.
TEST_P(GetTimeText, SendsPlainDecimalLabelsToTheHost) {
    auto const& c = GetParam();
    SmpteLtcFrame frame(c.display, true);
    frame.SetDropFrame(c.drop);
    frame.SetNumHours(static_cast<unsigned char>(c.fields.hours));
    frame.SetNumMinutes(static_cast<unsigned char>(c.fields.minutes));
    frame.SetNumSeconds(static_cast<unsigned char>(c.fields.seconds));
    frame.SetNumFrames(static_cast<unsigned char>(c.fields.frames));
    auto const rate = corbel::GetFrameRateForTimeDisplay(c.display, corbel::kFrameRate_Zero);
    TickTime const expected = corbel::TimecodeToTime(plinth::UTF16String(c.text), rate, c.display, 0);
    EXPECT_EQ(frame.GetTime(), expected);
}

INSTANTIATE_TEST_SUITE_P(Labels, GetTimeText,
                         testing::Values(TextCase{D104, false, {1, 2, 3, 4}, u"1:2:3:4"},
                                         TextCase{D102, true, {1, 2, 3, 4}, u"1;2;3;4"},
                                         TextCase{D104, false, {0, 0, 0, 0}, u"0:0:0:0"},
                                         TextCase{D102, true, {0, 1, 0, 2}, u"0;1;0;2"},
                                         TextCase{D101, false, {23, 59, 59, 24}, u"23:59:59:24"},
                                         // invalid frames go to the host all the same
                                         TextCase{D104, false, {25, 0, 0, 0}, u"25:0:0:0"},
                                         TextCase{D102, true, {0, 1, 0, 0}, u"0;1;0;0"}));

TEST(GetTime, KnownTimesAndUnreadableLabels) {
    SmpteLtcFrame frame(D104, true);
    frame.SetNumHours(1);
    frame.SetNumMinutes(2);
    frame.SetNumSeconds(3);
    frame.SetNumFrames(4);
    EXPECT_EQ(frame.GetTime(), FramesOf(corbel::kFrameRate_Video30, (3600 + 120 + 3) * 30 + 4));
    SmpteLtcFrame drop(D102, true);
    drop.SetNumMinutes(1);
    drop.SetNumFrames(2);
    EXPECT_EQ(drop.GetTime(), FramesOf(corbel::kFrameRate_VideoNTSC, 1800));
    drop.SetNumFrames(0);  // a label drop-frame counting skips
    EXPECT_EQ(drop.GetTime(), corbel::kTime_Invalid);
    frame.SetNumMinutes(60);
    EXPECT_EQ(frame.GetTime(), corbel::kTime_Invalid);
    EXPECT_EQ(SmpteLtcFrame().GetTime(), corbel::kTime_Invalid);  // 999 has no rate
}

// User bits, colour flag and group mode are set first so that their survival can be checked after
// SetTime. Frame 19782 is 17982 for the first ten minutes plus 1800 for minute 10, which gives
// 0;11;0;2.
TEST(SetTime, RewritesOnlyTheTimeFields) {
    SmpteLtcFrame frame(D102, true);
    frame.SetUserBits(0x12345678u);
    frame.SetColorFrameFlag(true);
    frame.SetBinaryGroupMode(tessera::kBinaryGroupFlags_BGF1);
    EXPECT_TRUE(frame.SetTime(FramesOf(corbel::kFrameRate_VideoNTSC, 19782)));
    ExpectFields(frame, {0, 11, 0, 2});
    EXPECT_EQ(frame.GetUserBits(), 0x12345678u);
    EXPECT_TRUE(frame.GetColorFrameFlag());
    EXPECT_EQ(frame.GetBinaryGroupMode(), tessera::kBinaryGroupFlags_BGF1);
    EXPECT_TRUE(frame.IsDropFrame());
    EXPECT_EQ(frame.GetRawBits().count() % 2, 0u);
}

// The label is counted in the format's way whatever the flag says, so frame 1800 still becomes
// 0;1;0;2. The result is false because a D102 frame with a clear drop flag is not valid, and
// SetTime does not set the flag itself.
TEST(SetTime, ReportsAClearedDropFlagAndLeavesItClear) {
    SmpteLtcFrame frame(D102, true);
    frame.SetDropFrame(false);
    EXPECT_FALSE(frame.SetTime(FramesOf(corbel::kFrameRate_VideoNTSC, 1800)));
    EXPECT_FALSE(frame.IsDropFrame());
    ExpectFields(frame, {0, 1, 0, 2});
}

// Hour 24 is written and reported, not wrapped to zero; a later time within the day makes the same
// frame valid again.
TEST(SetTime, ReportsHoursBeyondTheDay) {
    SmpteLtcFrame frame(D101, true);
    EXPECT_FALSE(frame.SetTime(TickTime(24 * 3600 * corbel::kTicksPerSecond)));
    EXPECT_EQ(frame.GetNumHours(), 24);
    EXPECT_TRUE(frame.SetTime(TickTime(23 * 3600 * corbel::kTicksPerSecond)));
}

TEST(SetTime, WithoutARateWritesZeros) {
    SmpteLtcFrame frame;
    // The leftover 7 shows that SetTime really writes zeros when it has no rate, instead of
    // leaving the fields untouched.
    frame.SetNumFrames(7);
    EXPECT_FALSE(frame.SetTime(TickTime(corbel::kTicksPerSecond * 100)));
    ExpectFields(frame, {0, 0, 0, 0});
}

#ifndef TESSERA_DAY_STRIDE
// A build can define a larger stride to visit fewer frames; at 1, each of the roughly 2.6 million
// boundaries per format is checked.
#define TESSERA_DAY_STRIDE 1
#endif

// Every frame boundary of a whole day: the constructor's label read back by the host
// gives the boundary again; SetTime on a frame of the format gives the same label.
class DayRoundTrip : public testing::TestWithParam<TimeDisplay> {};

TEST_P(DayRoundTrip, EveryFrameBoundary) {
    TimeDisplay const display = GetParam();
    auto const period = corbel::GetFrameRateForTimeDisplay(display, corbel::kFrameRate_Zero).GetTicks();
    // A drop-frame hour has 107892 frames rather than 108000, so its day is 2589408 frames;
    // counting further would run into hour 24.
    std::int64_t const count = display == D102 ? 24 * 107892 : 24 * 3600 * 30;
    SmpteLtcFrame viaSetTime(display, true);
    std::int64_t failures = 0;
    for (std::int64_t n = 0; n < count && failures < 10; n += TESSERA_DAY_STRIDE) {
        TickTime const t(n * period);
        SmpteLtcFrame const frame(display, t, true);
        if (frame.GetTime() != t) {
            ADD_FAILURE() << "frame " << n << " reads back as " << frame.GetTime().GetTicks();
            ++failures;
        }
        if (n % (97 * TESSERA_DAY_STRIDE) == 0) {  // SetTime shares the host's conversions; a sample suffices
            // The same frame object is used for each sample, so SetTime must replace all digits of
            // the earlier label for the bits to match.
            EXPECT_TRUE(viaSetTime.SetTime(t));
            EXPECT_EQ(viaSetTime.GetRawBits(), frame.GetRawBits()) << n;
        }
    }
    EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, DayRoundTrip, testing::Values(D102, D104));

class SampledRoundTrip : public testing::TestWithParam<TimeDisplay> {};

TEST_P(SampledRoundTrip, SampledLabelsOfTheDay) {
    TimeDisplay const display = GetParam();
    auto const period = corbel::GetFrameRateForTimeDisplay(display, corbel::kFrameRate_Zero).GetTicks();
    // This is labels per second, not the true rate: D103 runs at 30000/1001 but counts 30 labels.
    // None of these formats skips labels, so plain division gives the expected fields.
    std::int64_t const perSecond = display == D100 || display == D110 ? 24 : display == D101 ? 25 : 30;
    std::int64_t const count = 24 * 3600 * perSecond;
    auto check = [&](std::int64_t n) {
        TickTime const t(n * period);
        SmpteLtcFrame const frame(display, t, true);
        EXPECT_TRUE(frame.IsValid()) << n;
        EXPECT_EQ(frame.GetTime(), t) << n;
        ExpectFields(frame, {static_cast<unsigned>(n / (perSecond * 3600)),
                             static_cast<unsigned>(n / (perSecond * 60) % 60),
                             static_cast<unsigned>(n / perSecond % 60), static_cast<unsigned>(n % perSecond)});
        SmpteLtcFrame viaSetTime(display, true);
        // Half a period past the boundary is still the same frame, so SetTime must round down to
        // the constructor's label.
        EXPECT_TRUE(viaSetTime.SetTime(t + TickTime(period / 2)));
        EXPECT_EQ(viaSetTime.GetRawBits(), frame.GetRawBits()) << n;
    };
    // A stride prime to every label period, plus the last label of the day.
    for (std::int64_t n = 0; n < count; n += 7919) check(n);
    check(count - 1);
}

// D102 is absent because plain division does not model its skipped labels; it goes through the
// full-day test, as does D104.
INSTANTIATE_TEST_SUITE_P(Formats, SampledRoundTrip, testing::Values(D100, D101, D103, D110));

}  // namespace
