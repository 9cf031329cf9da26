/*
 * Checks the arithmetic between timecode labels and frame indices counted from midnight, and the
 * reading and writing of labels as text. The rate-dependent tests run once per entry of a rate
 * table and treat the day as a ring, in which the last label is followed by 00:00:00:00.
 * Conversion, successor and comparison functions are played against each other, so an error in one
 * shows as a disagreement. Refusals are tested as well: invalid labels and rates give fixed
 * neutral results, and refused text leaves the outputs untouched.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include <tessera/timecode_label.h>

namespace tessera {
// Printed by gtest in failure messages.
void PrintTo(TimecodeLabel const& inLabel, std::ostream* os) { *os << FormatLabel(inLabel, false); }
}  // namespace tessera

namespace {

using tessera::TimecodeLabel;

struct Rate {
    int fps;
    bool dropFrame;
    std::int64_t perDay;
};

// Lets gtest name the failing parameter readably, such as "30df" for 30 with drop-frame.
std::ostream& operator<<(std::ostream& os, Rate const& r) { return os << r.fps << (r.dropFrame ? "df" : ""); }

class LabelSequence : public testing::TestWithParam<Rate> {};

TEST_P(LabelSequence, CountsTheLabelsOfADay) {
    Rate const& r = GetParam();
    EXPECT_EQ(tessera::LabelsPerDay(r.fps, r.dropFrame), r.perDay);
    TimecodeLabel const last = tessera::FrameIndexToLabel(r.perDay - 1, r.fps, r.dropFrame);
    EXPECT_EQ(last, (TimecodeLabel{23, 59, 59, r.fps - 1}));
    EXPECT_EQ(tessera::LabelToFrameIndex(last, r.fps, r.dropFrame), r.perDay - 1);
    // A default label is midnight, so stepping past the last label of the day wraps round.
    EXPECT_EQ(tessera::NextLabel(last, r.fps, r.dropFrame), TimecodeLabel{});
    EXPECT_TRUE(tessera::IsSuccessor(last, TimecodeLabel{}, r.fps, r.dropFrame));
}

TEST_P(LabelSequence, IndexAndSuccessorAgreeOverADay) {
    Rate const& r = GetParam();
    // One label is carried through the whole day by NextLabel alone, while index counts
    // independently. A single wrong step would put every later label out of line, and the ASSERT
    // stops at the first one.
    TimecodeLabel label{};
    for (std::int64_t index = 0; index < r.perDay; ++index) {
        ASSERT_EQ(tessera::LabelToFrameIndex(label, r.fps, r.dropFrame), index) << tessera::FormatLabel(label, false);
        // Sampled: the decomposition from an index is the slower direction.
        if (index % 61 == 0 || label.seconds == 0) {
            ASSERT_EQ(tessera::FrameIndexToLabel(index, r.fps, r.dropFrame), label);
        }
        TimecodeLabel const next = tessera::NextLabel(label, r.fps, r.dropFrame);
        ASSERT_TRUE(tessera::IsSuccessor(label, next, r.fps, r.dropFrame)) << tessera::FormatLabel(label, false);
        label = next;
    }
    EXPECT_EQ(label, TimecodeLabel{});
}

TEST_P(LabelSequence, IndicesWrapAroundTheDay) {
    Rate const& r = GetParam();
    EXPECT_EQ(tessera::FrameIndexToLabel(r.perDay, r.fps, r.dropFrame), TimecodeLabel{});
    EXPECT_EQ(tessera::FrameIndexToLabel(-1, r.fps, r.dropFrame), (TimecodeLabel{23, 59, 59, r.fps - 1}));
    EXPECT_EQ(tessera::FrameIndexToLabel(3 * r.perDay + 5, r.fps, r.dropFrame), (TimecodeLabel{0, 0, 0, 5}));
    // The remainder of a negative number is negative or zero in C++, so adding one day brings it
    // into 1 to perDay, and perDay itself wraps to midnight. The expected value is thus reached
    // without overflow, even from the smallest index.
    EXPECT_EQ(tessera::FrameIndexToLabel(INT64_MIN, r.fps, r.dropFrame),
              tessera::FrameIndexToLabel(INT64_MIN % r.perDay + r.perDay, r.fps, r.dropFrame));
}

TEST_P(LabelSequence, RejectsLabelsThatDoNotExist) {
    Rate const& r = GetParam();
    // Each label has a single field just outside its range, so no other field can cause the
    // refusal.
    for (TimecodeLabel bad : {TimecodeLabel{24, 0, 0, 0}, TimecodeLabel{-1, 0, 0, 0}, TimecodeLabel{0, 60, 0, 0},
                              TimecodeLabel{0, -1, 0, 0}, TimecodeLabel{0, 0, 60, 0}, TimecodeLabel{0, 0, -1, 0},
                              TimecodeLabel{0, 0, 0, r.fps}, TimecodeLabel{0, 0, 0, -1}}) {
        EXPECT_EQ(tessera::LabelToFrameIndex(bad, r.fps, r.dropFrame), -1) << tessera::FormatLabel(bad, false);
        // Midnight is also the proper successor of the day's last label, so this result alone does
        // not reveal a bad input; the index of -1 does. IsSuccessor must refuse the pair although
        // NextLabel returns exactly that second label.
        EXPECT_EQ(tessera::NextLabel(bad, r.fps, r.dropFrame), TimecodeLabel{});
        EXPECT_FALSE(tessera::IsSuccessor(bad, TimecodeLabel{}, r.fps, r.dropFrame));
        EXPECT_FALSE(tessera::IsSuccessor(TimecodeLabel{}, bad, r.fps, r.dropFrame));
    }
}

// Drop-frame at 30 skips 2 labels in 1296 of the day's 1440 minutes: 2592000 - 2592 = 2589408. At
// 60 it skips 4 in each of them: 5184000 - 5184 = 5178816.
INSTANTIATE_TEST_SUITE_P(Rates, LabelSequence,
                         testing::Values(Rate{24, false, 2073600}, Rate{25, false, 2160000},
                                         Rate{30, false, 2592000}, Rate{30, true, 2589408},
                                         Rate{60, false, 5184000}, Rate{60, true, 5178816}));

TEST(LabelSequenceDropFrame, SkipsTheFirstLabelsOfMostMinutes) {
    // 30: labels 00 and 01 of second 0 are skipped in minutes not a multiple of ten.
    EXPECT_EQ(tessera::LabelToFrameIndex({0, 1, 0, 0}, 30, true), -1);
    EXPECT_EQ(tessera::LabelToFrameIndex({0, 1, 0, 1}, 30, true), -1);
    // Only labels are skipped, not frames: minute 0 uses indices 0 to 1799, so the first label
    // that exists in minute 1 gets 1800.
    EXPECT_EQ(tessera::LabelToFrameIndex({0, 1, 0, 2}, 30, true), 1800);
    // Ten minutes hold 18000 - 9 * 2 = 17982 labels, and an hour six times that, 107892.
    EXPECT_EQ(tessera::LabelToFrameIndex({0, 10, 0, 0}, 30, true), 17982);
    EXPECT_EQ(tessera::LabelToFrameIndex({1, 0, 0, 0}, 30, true), 107892);
    EXPECT_EQ(tessera::NextLabel({0, 0, 59, 29}, 30, true), (TimecodeLabel{0, 1, 0, 2}));
    EXPECT_EQ(tessera::NextLabel({0, 9, 59, 29}, 30, true), (TimecodeLabel{0, 10, 0, 0}));
    // Skipping happens only on entering a minute, so the step from second 0 to second 1 starts at
    // frame 0 as usual.
    EXPECT_EQ(tessera::NextLabel({0, 1, 0, 29}, 30, true), (TimecodeLabel{0, 1, 1, 0}));
    EXPECT_FALSE(tessera::IsSuccessor({0, 0, 59, 29}, {0, 1, 0, 0}, 30, true));
    // 60: labels 00 to 03.
    EXPECT_EQ(tessera::LabelToFrameIndex({0, 1, 0, 3}, 60, true), -1);
    EXPECT_EQ(tessera::LabelToFrameIndex({0, 1, 0, 4}, 60, true), 3600);
    EXPECT_EQ(tessera::NextLabel({0, 0, 59, 59}, 60, true), (TimecodeLabel{0, 1, 0, 4}));
    EXPECT_EQ(tessera::LabelToFrameIndex({1, 0, 0, 0}, 60, true), 215784);
    // Without drop-frame nothing is skipped.
    EXPECT_EQ(tessera::LabelToFrameIndex({0, 1, 0, 0}, 30, false), 1800);
    EXPECT_EQ(tessera::NextLabel({0, 0, 59, 29}, 30, false), (TimecodeLabel{0, 1, 0, 0}));
}

TEST(LabelSequenceRates, RefusesRatesItDoesNotKnow) {
    // Drop-frame exists here only for 30 and 60. A rate of zero or below must be refused like the
    // others, before it can reach a division.
    for (auto [fps, dropFrame] : {std::pair{24, true}, std::pair{25, true}, std::pair{29, false},
                                  std::pair{0, false}, std::pair{-30, true}, std::pair{50, false}}) {
        EXPECT_FALSE(tessera::IsSupportedLabelRate(fps, dropFrame)) << fps;
        EXPECT_EQ(tessera::LabelsPerDay(fps, dropFrame), 0) << fps;
        EXPECT_EQ(tessera::LabelToFrameIndex({0, 0, 0, 1}, fps, dropFrame), -1) << fps;
        EXPECT_EQ(tessera::FrameIndexToLabel(5, fps, dropFrame), TimecodeLabel{}) << fps;
        EXPECT_EQ(tessera::NextLabel({0, 0, 0, 1}, fps, dropFrame), TimecodeLabel{}) << fps;
        // This pair would be consecutive at any supported rate, so the refusal comes from the rate
        // alone.
        EXPECT_FALSE(tessera::IsSuccessor({0, 0, 0, 0}, {0, 0, 0, 1}, fps, dropFrame)) << fps;
    }
}

TEST(LabelText, FormatsTwoDigitFields) {
    EXPECT_EQ(tessera::FormatLabel({1, 2, 3, 4}, false), "01:02:03:04");
    EXPECT_EQ(tessera::FormatLabel({23, 59, 59, 29}, true), "23:59:59;29");
    // Two digits are a minimum width: larger values are written in full, and no range is checked.
    EXPECT_EQ(tessera::FormatLabel({123, 0, 0, 0}, false), "123:00:00:00");
    // The longest possible text: four fields of 11 characters and three separators, 47 in all.
    EXPECT_EQ(tessera::FormatLabel({INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}, true),
              "-2147483648:-2147483648:-2147483648;-2147483648");
}

struct ParseCase {
    std::string text;
    TimecodeLabel label;
    bool dropFrame;
};

std::ostream& operator<<(std::ostream& os, ParseCase const& c) { return os << '"' << c.text << '"'; }

class LabelParse : public testing::TestWithParam<ParseCase> {};

TEST_P(LabelParse, ReadsTheFields) {
    ParseCase const& c = GetParam();
    // Both outputs start with values that differ from the expected ones, so the parser has to
    // write them.
    TimecodeLabel label{-1, -1, -1, -1};
    bool dropFrame = !c.dropFrame;
    ASSERT_TRUE(tessera::ParseLabel(c.text, label, &dropFrame));
    EXPECT_EQ(label, c.label);
    EXPECT_EQ(dropFrame, c.dropFrame);
    // Formatting gives the text back (with ';' for any drop-frame separator).
    std::string expectedText = c.text;
    if (c.dropFrame) {
        // Index 8 is the separator before the frames. "12:34:56.59" is read as drop-frame but
        // comes back as "12:34:56;59".
        expectedText[8] = ';';
    }
    EXPECT_EQ(tessera::FormatLabel(label, dropFrame), expectedText);
}

INSTANTIATE_TEST_SUITE_P(Texts, LabelParse,
                         testing::Values(ParseCase{"00:00:00:00", {0, 0, 0, 0}, false},
                                         ParseCase{"01:02:03:04", {1, 2, 3, 4}, false},
                                         ParseCase{"23:59:59;29", {23, 59, 59, 29}, true},
                                         ParseCase{"12:34:56.59", {12, 34, 56, 59}, true},
                                         // Only the form is checked here.
                                         ParseCase{"99:99:99:99", {99, 99, 99, 99}, false}));

class LabelParseRefused : public testing::TestWithParam<std::string> {};

TEST_P(LabelParseRefused, LeavesTheOutputs) {
    // Recognisable values, so that a partial write before the refusal would be noticed.
    TimecodeLabel label{7, 7, 7, 7};
    bool dropFrame = true;
    EXPECT_FALSE(tessera::ParseLabel(GetParam(), label, &dropFrame));
    EXPECT_EQ(label, (TimecodeLabel{7, 7, 7, 7}));
    EXPECT_TRUE(dropFrame);
}

// Several texts have the right length of 11 and fail on one character only. The explicit length
// keeps the trailing NUL in the string, and the last text begins with two non-ASCII bytes in place
// of digits.
INSTANTIATE_TEST_SUITE_P(Texts, LabelParseRefused,
                         testing::Values("", "00:00:00", "0:00:00:00", "00:00:00:000", "000:00:00:00",
                                         "00:00:00:00 ", " 00:00:00:00", "00;00:00:00", "00:00;00:00",
                                         "00:00:00,00", "00:00:00-00", "+0:00:00:00", "-1:00:00:00",
                                         "0a:00:00:00", "00:00:00:0x", "00:00:00::0",
                                         std::string("00:00:00:0\0", 11), "\xd9\xa0:00:00:00"));

}  // namespace
