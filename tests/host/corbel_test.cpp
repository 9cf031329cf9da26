/*
 * Checks corbel's tick arithmetic, the rates of its display formats and its two timecode
 * conversions against literal numbers. Split and Parse wrap the conversions, time to label and
 * text to time, and the tables send the same frame through both. Unreadable text must give the
 * invalid time, and a format without a usable rate must give an all-zero label. The last test
 * walks through a day of frames, turns each label into text, reads it back, and compares
 * neighbouring labels with a counting rule written out here.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>

#include <corbel/corbel.h>

#include "support/time_displays.h"

namespace {

using corbel::FrameRate;
using corbel::TickTime;

// Adding one to the largest tick count has to give the smallest. With plain signed integers that
// overflow would be undefined behaviour in C++, so the wrap is a promise of the operator.
TEST(Corbel, TickArithmeticWrapsInsteadOfOverflowing) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ((TickTime(kMax) + TickTime(1)).GetTicks(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ((TickTime(5) - TickTime(7)).GetTicks(), -2);
    TickTime t(10);
    t += TickTime(5);
    EXPECT_EQ(t.GetTicks(), 15);
}

// A FrameRate is stored as the ticks of one frame, so a rate 80 times as fast has a period 80
// times shorter: 8467200000 / 80 = 105840000. A TickTime is a duration, and multiplying it scales
// it directly.
TEST(Corbel, RateTimesIntegerDividesThePeriod) {
    EXPECT_EQ((corbel::kFrameRate_Video30 * 80).GetTicks(), 105840000);
    EXPECT_EQ((TickTime(105840000) * 0.75).GetTicks(), 79380000);
}

// One tick past three frames is still frame 3, and its mirror image is -3, where rounding down
// would give -4. A rate of zero ticks gives frame 0 and no division by zero.
TEST(Corbel, ToFrame64TruncatesTowardZeroKeepingTheSign) {
    EXPECT_EQ(TickTime(8467200000 * 3 + 1).ToFrame64(corbel::kFrameRate_Video30), 3);
    EXPECT_EQ(TickTime(-8467200000 * 3 - 1).ToFrame64(corbel::kFrameRate_Video30), -3);
    EXPECT_EQ(TickTime(123).ToFrame64(FrameRate(0)), 0);
}

}  // namespace

namespace {

using corbel::TimeDisplay;

using namespace tessera::test::displays;

// The defaults are the all-zero label that RatelessSplit expects, so they are part of that test.
struct Hmsf {
    std::uint32_t hours = 0, minutes = 0, seconds = 0;
    std::uint64_t frames = 0;
    bool negative = false;
    bool operator==(Hmsf const& o) const {
        return hours == o.hours && minutes == o.minutes && seconds == o.seconds && frames == o.frames &&
               negative == o.negative;
    }
};

std::ostream& operator<<(std::ostream& out, Hmsf const& h) {
    return out << (h.negative ? "-" : "") << h.hours << ":" << h.minutes << ":" << h.seconds << ":" << h.frames;
}

Hmsf Split(std::int64_t inTicks, FrameRate const& inRate, TimeDisplay inDisplay) {
    // Start from values the call must overwrite.
    Hmsf h{7, 7, 7, 7, true};
    corbel::TimeToHMSF(h.hours, h.minutes, h.seconds, h.frames, h.negative, TickTime(inTicks), inRate, inDisplay);
    return h;
}

// The fallback is the zero rate, so a format that has no rate of its own shows up as zero ticks.
FrameRate RateOf(TimeDisplay inDisplay) { return corbel::GetFrameRateForTimeDisplay(inDisplay, corbel::kFrameRate_Zero); }

// Text that cannot be read comes back as the tick value of kTime_Invalid.
std::int64_t Parse(std::u16string const& inText, TimeDisplay inDisplay) {
    return corbel::TimecodeToTime(plinth::UTF16String(inText.begin(), inText.end()), RateOf(inDisplay), inDisplay, 0)
        .GetTicks();
}

TEST(Corbel, PinnedRatesOfTheDisplayFormats) {
    EXPECT_EQ(RateOf(D100).GetTicks(), 10584000000);
    EXPECT_EQ(RateOf(D101), corbel::kFrameRate_VideoPAL);
    EXPECT_EQ(RateOf(D102), corbel::kFrameRate_VideoNTSC);
    EXPECT_EQ(RateOf(D103), corbel::kFrameRate_VideoNTSC);
    EXPECT_EQ(RateOf(D104).GetTicks(), 8467200000);
    EXPECT_EQ(RateOf(D110).GetTicks(), 10584000000);
    EXPECT_EQ(RateOf(corbel::kTimeDisplay_None), corbel::kFrameRate_Zero);
    EXPECT_EQ(corbel::GetFrameRateForTimeDisplay(static_cast<TimeDisplay>(105), FrameRate(42)), FrameRate(42));
    // Every constant is the exact tick count of its rate.
    EXPECT_EQ(corbel::kFrameRate_23976.GetTicks() * 24000, corbel::kTicksPerSecond * 1001);
    EXPECT_EQ(corbel::kFrameRate_VideoNTSC.GetTicks() * 30000, corbel::kTicksPerSecond * 1001);
    EXPECT_EQ(corbel::kFrameRate_VideoPAL.GetTicks() * 25, corbel::kTicksPerSecond);
}

struct LabelCase {
    TimeDisplay display;
    std::int64_t frames;  // frames of the format's rate
    Hmsf label;
    char16_t const* text;
};

class Labels : public testing::TestWithParam<LabelCase> {};

// One row gives four checks: the first tick of the frame, its last tick, the same time negated,
// and the text read back to the first tick.
TEST_P(Labels, SplitAndReadBack) {
    auto const& c = GetParam();
    auto const period = RateOf(c.display).GetTicks();
    EXPECT_EQ(Split(c.frames * period, RateOf(c.display), c.display), c.label);
    EXPECT_EQ(Split(c.frames * period + period - 1, RateOf(c.display), c.display), c.label);  // within the frame
    Hmsf negative = c.label;
    // Frame 0 negated is still 0, so no minus sign is expected there.
    negative.negative = c.frames != 0;
    EXPECT_EQ(Split(-c.frames * period, RateOf(c.display), c.display), negative);
    EXPECT_EQ(Parse(c.text, c.display), c.frames * period);
}

// Under D102 minute 0 has 1800 frames and minute 1 has 1798, so minute 2 begins at 3598; ten
// minutes make 17982 and an hour 107892. D103 has the same rate without skipping: 17982 - 9 * 1800
// = 1782 frames, which is 59 seconds and 12 frames. The row of 25 hours shows that hours do not
// return to 0 after a day.
INSTANTIATE_TEST_SUITE_P(
    Formats, Labels,
    testing::Values(LabelCase{D102, 0, {0, 0, 0, 0}, u"0;0;0;0"}, LabelCase{D102, 1799, {0, 0, 59, 29}, u"0;0;59;29"},
                    LabelCase{D102, 1800, {0, 1, 0, 2}, u"0;1;0;2"}, LabelCase{D102, 3598, {0, 2, 0, 2}, u"0;2;0;2"},
                    LabelCase{D102, 17981, {0, 9, 59, 29}, u"0;9;59;29"},
                    LabelCase{D102, 17982, {0, 10, 0, 0}, u"0;10;0;0"},
                    LabelCase{D102, 19782, {0, 11, 0, 2}, u"0;11;0;2"},
                    LabelCase{D102, 107892, {1, 0, 0, 0}, u"1;0;0;0"},
                    LabelCase{D102, 25 * 107892 + 1800, {25, 1, 0, 2}, u"25;1;0;2"},
                    LabelCase{D104, 108000, {1, 0, 0, 0}, u"1:0:0:0"},
                    LabelCase{D104, 107999, {0, 59, 59, 29}, u"0:59:59:29"},
                    LabelCase{D103, 1800, {0, 1, 0, 0}, u"0:1:0:0"}, LabelCase{D103, 17982, {0, 9, 59, 12}, u"0:9:59:12"},
                    LabelCase{D100, 24 * 3661 + 23, {1, 1, 1, 23}, u"01:01:01:23"},
                    LabelCase{D110, 24 * 86399 + 23, {23, 59, 59, 23}, u"23:59:59:23"},
                    LabelCase{D101, 25 * 60 + 24, {0, 1, 0, 24}, u"0:1:0:24"}));

struct BadTextCase {
    TimeDisplay display;
    char16_t const* text;
};

class UnreadableText : public testing::TestWithParam<BadTextCase> {};

TEST_P(UnreadableText, GivesTheInvalidTime) {
    EXPECT_EQ(Parse(GetParam().text, GetParam().display), corbel::kTime_Invalid.GetTicks()) << GetParam().display;
}

// The frame number 18446744073709551617 is 2^64 + 1. Parsed without an overflow check it would
// wrap to 1 and pass for a valid label.
INSTANTIATE_TEST_SUITE_P(
    Texts, UnreadableText,
    testing::Values(BadTextCase{D104, u""}, BadTextCase{D104, u"1:2:3"}, BadTextCase{D104, u"1:2:3:4:5"},
                    BadTextCase{D104, u"1:2:3:"}, BadTextCase{D104, u":1:2:3"}, BadTextCase{D104, u"a:0:0:0"},
                    BadTextCase{D104, u"-1:0:0:0"}, BadTextCase{D104, u"+1:0:0:0"}, BadTextCase{D104, u" 1:2:3:4"},
                    BadTextCase{D104, u"1:2:3:4 "}, BadTextCase{D104, u"1.2.3.4"}, BadTextCase{D104, u"1:60:0:0"},
                    BadTextCase{D104, u"0:0:60:0"}, BadTextCase{D104, u"0:0:0:30"}, BadTextCase{D100, u"0:0:0:24"},
                    BadTextCase{D110, u"0:0:0:24"}, BadTextCase{D101, u"0:0:0:25"},
                    // labels that drop-frame counting skips
                    BadTextCase{D102, u"0;1;0;0"}, BadTextCase{D102, u"0;1;0;1"}, BadTextCase{D102, u"2;59;0;1"},
                    // numbers and hours beyond the tick range
                    BadTextCase{D104, u"99999999999999999999999:0:0:0"}, BadTextCase{D104, u"10087:0:0:0"},
                    BadTextCase{D104, u"0:0:0:18446744073709551617"},
                    // a format without a rate
                    BadTextCase{corbel::kTimeDisplay_None, u"0:0:0:0"},
                    BadTextCase{static_cast<TimeDisplay>(105), u"0:0:0:0"}));

// A semicolon under D104 does not turn on drop-frame counting, and a colon under D102 does not
// turn it off.
TEST(Corbel, EitherSeparatorIsReadTheFormatDecidesTheCounting) {
    EXPECT_EQ(Parse(u"0;1;0;2", D104), Parse(u"0:1:0:2", D104));
    EXPECT_EQ(Parse(u"0:1:0:2", D102), 1800 * corbel::kFrameRate_VideoNTSC.GetTicks());
    EXPECT_EQ(Parse(u"0;10;0;0", D102), 17982 * corbel::kFrameRate_VideoNTSC.GetTicks());
}

TEST(Corbel, LargestHoursThatFitTheTickRange) {
    // 10086 hours of 108000 frames of 8467200000 ticks lie just below 2^63.
    EXPECT_EQ(Parse(u"10086:0:0:0", D104), std::int64_t{10086} * 108000 * 8467200000);
    Hmsf const top = Split(std::numeric_limits<std::int64_t>::max(), RateOf(D104), D104);
    EXPECT_EQ(top.hours, 10086u);
    // The smallest tick value has no positive counterpart in 64 bits, so simply negating it would
    // overflow. Its label still has to carry the full 10086 hours.
    Hmsf const bottom = Split(std::numeric_limits<std::int64_t>::min(), RateOf(D104), D104);
    EXPECT_TRUE(bottom.negative);
    EXPECT_EQ(bottom.hours, 10086u);
}

class RatelessSplit : public testing::TestWithParam<std::tuple<int, std::int64_t>> {};

// Even for negative times the sign flag must end up false, and the sevens that Split starts with
// must be gone.
TEST_P(RatelessSplit, LeavesEveryOutputZero) {
    auto const display = static_cast<TimeDisplay>(std::get<0>(GetParam()));
    FrameRate const rate(std::get<1>(GetParam()));
    for (auto ticks : {std::int64_t{0}, std::int64_t{-5}, std::numeric_limits<std::int64_t>::min(),
                       std::numeric_limits<std::int64_t>::max()}) {
        EXPECT_EQ(Split(ticks, rate, display), Hmsf{});
    }
    // The text is well formed, so it is the missing rate alone that makes the result invalid.
    EXPECT_EQ(corbel::TimecodeToTime(plinth::UTF16String(u"0:0:0:0"), rate, display, 0), corbel::kTime_Invalid);
}

// Formats without labels at any rate, and labelled formats given no usable rate.
INSTANTIATE_TEST_SUITE_P(Inputs, RatelessSplit,
                         testing::Values(std::make_tuple(999, 8467200000), std::make_tuple(105, 8467200000),
                                         std::make_tuple(109, 8467200000), std::make_tuple(-7, 8467200000),
                                         std::make_tuple(104, std::numeric_limits<std::int64_t>::max()),
                                         std::make_tuple(102, 0), std::make_tuple(100, -10584000000),
                                         std::make_tuple(101, std::numeric_limits<std::int64_t>::min())));

#ifndef TESSERA_DAY_STRIDE
// A build may define a larger step to visit fewer labels. The comparison with the previous label
// then no longer runs, since it needs neighbouring frames.
#define TESSERA_DAY_STRIDE 1
#endif

// Every label of a day: the time of a label splits back into that label, and
// consecutive frames give consecutive labels of the format's counting.
class DayOfLabels : public testing::TestWithParam<TimeDisplay> {};

TEST_P(DayOfLabels, TimecodeToTimeAndTimeToHmsfAreInverse) {
    TimeDisplay const display = GetParam();
    FrameRate const rate = RateOf(display);
    std::int64_t const frames = display == D102 ? 24 * 107892 : 24 * 3600 * (display == D101 ? 25 : display == D100 || display == D110 ? 24 : 30);
    // Non-drop formats are sampled; 102 visits every label.
    std::int64_t const stride = display == D102 ? TESSERA_DAY_STRIDE : 101;
    std::uint64_t const perSecond = display == D101 ? 25 : display == D100 || display == D110 ? 24 : 30;
    Hmsf previous;
    // With -1 the first pass, n = 0, would take the empty label for its predecessor.
    std::int64_t previousFrame = -2;  // no previous frame
    std::int64_t failures = 0;
    plinth::UTF16String text;
    // Ten failures end the walk, so a broken conversion does not print millions of lines.
    for (std::int64_t n = 0; n < frames && failures < 10; n += stride) {
        std::int64_t const ticks = n * rate.GetTicks();
        Hmsf const label = Split(ticks, rate, display);
        text.clear();
        for (std::uint64_t part : {std::uint64_t{label.hours}, std::uint64_t{label.minutes},
                                   std::uint64_t{label.seconds}, label.frames}) {
            if (!text.empty()) text.push_back(display == D102 ? u';' : u':');
            // Written without leading zeros. Two digits are enough, as no part of a label within a
            // day reaches 100.
            if (part >= 10) text.push_back(static_cast<char16_t>(u'0' + part / 10));
            text.push_back(static_cast<char16_t>(u'0' + part % 10));
        }
        if (corbel::TimecodeToTime(text, rate, display, 0).GetTicks() != ticks) {
            ADD_FAILURE() << "frame " << n << " label " << label;
            ++failures;
        }
        // True with a stride of 1. The formats sampled at 101 are checked by the round trip alone.
        if (previousFrame == n - 1) {
            // the next label: frame + 1, or the next second, skipping 0 and 1 where drop-frame says
            Hmsf expected = previous;
            if (++expected.frames == perSecond) {
                expected.frames = 0;
                if (++expected.seconds == 60) {
                    expected.seconds = 0;
                    if (++expected.minutes == 60) {
                        expected.minutes = 0;
                        ++expected.hours;
                    }
                    // Runs after the minutes have been carried: 0;0;59;29 is followed by 0;1;0;2,
                    // but 0;9;59;29 by 0;10;0;0. At a full hour the minutes are 0 and nothing is
                    // skipped.
                    if (display == D102 && expected.minutes % 10 != 0) expected.frames = 2;
                }
            }
            if (!(label == expected)) {
                ADD_FAILURE() << "frame " << n << " label " << label << " after " << previous;
                ++failures;
            }
        }
        previous = label;
        previousFrame = n;
    }
    EXPECT_EQ(failures, 0);
    // The frame after the last one of the day is 24:0:0:0, which also confirms the number of
    // frames in a day used above. The parentheses keep the macro from splitting the braces at
    // their commas.
    EXPECT_EQ(Split(frames * rate.GetTicks(), rate, display), (Hmsf{24, 0, 0, 0, false}));
}

INSTANTIATE_TEST_SUITE_P(Formats, DayOfLabels, testing::Values(D102, D100, D101, D103, D104, D110));

}  // namespace
