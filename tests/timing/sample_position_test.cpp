/*
 * Checks the two conversions between a sample position and a timecode label at hand-computed
 * values and at the edges of the input they accept. Decode gathers the five byte outputs of the
 * position conversion in one comparable value. Tables of refused input check that the functions
 * return false and leave their outputs as they were, and the two plain tests take neighbouring
 * values just inside the same limits. A change to a limit therefore has to move both the refused
 * row and the accepted one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>

#include <tessera/utility.h>

#include <tessera/timecode_label.h>

namespace {

using tessera::TimecodeLabel;
using tessera::utility::ConvertSamplePositionToTimecode;
using tessera::utility::ConvertTimecodeToSamplePosition;

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

// The label and hundredths that ConvertSamplePositionToTimecode gives.
struct Decoded {
    // int rather than the conversion's std::uint8_t, so that values print as numbers and -1 can
    // stand for something no byte can hold.
    int hours, minutes, seconds, frames, hundredths;
    bool operator==(Decoded const& o) const {
        return hours == o.hours && minutes == o.minutes && seconds == o.seconds && frames == o.frames &&
               hundredths == o.hundredths;
    }
};

std::ostream& operator<<(std::ostream& os, Decoded const& d) {
    // Five ints of up to 11 characters, four separators and the final null need 60 bytes at most.
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d.%02d", d.hours, d.minutes, d.seconds, d.frames,
                  d.hundredths);
    return os << text;
}

// Writes outDecoded only when the conversion succeeds, so a caller's earlier value survives a
// refusal.
bool Decode(std::int64_t inPosition, int inSampleRate, int inFps, bool inDropFrame, Decoded& outDecoded) {
    std::uint8_t h = 0, m = 0, s = 0, f = 0, c = 0;
    if (!ConvertSamplePositionToTimecode(inPosition, inSampleRate, inFps, inDropFrame, h, m, s, f, c)) {
        return false;
    }
    outDecoded = Decoded{h, m, s, f, c};
    return true;
}

// --- Sample position to label ------------------------------------------------

struct PositionCase {
    // The sign does not affect the label: -48000 and 48000 both give one second.
    std::int64_t position;
    int sampleRate;
    int fps;
    bool dropFrame;
    Decoded expected;
};

std::ostream& operator<<(std::ostream& os, PositionCase const& c) {
    return os << c.position << " @" << c.sampleRate << " " << c.fps << (c.dropFrame ? "df" : "");
}

class PositionToLabel : public testing::TestWithParam<PositionCase> {};

TEST_P(PositionToLabel, GivesLabelAndHundredths) {
    PositionCase const& c = GetParam();
    // No byte output can equal -1, so a Decode that reported success without storing a label would
    // fail the comparison.
    Decoded decoded{-1, -1, -1, -1, -1};
    ASSERT_TRUE(Decode(c.position, c.sampleRate, c.fps, c.dropFrame, decoded));
    EXPECT_EQ(decoded, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    KnownPositions, PositionToLabel,
    testing::Values(PositionCase{48000, 48000, 30, false, {0, 0, 1, 0, 0}},
                    PositionCase{-48000, 48000, 30, false, {0, 0, 1, 0, 0}},
                    PositionCase{2400, 48000, 30, false, {0, 0, 0, 1, 50}},
                    PositionCase{172800000, 48000, 30, true, {1, 0, 0, 0, 10}},
                    PositionCase{345600000, 48000, 60, true, {2, 0, 0, 0, 43}},
                    PositionCase{2881279, 48000, 30, true, {0, 0, 59, 29, 0}},
                    PositionCase{2882880, 48000, 30, true, {0, 1, 0, 2, 0}},
                    PositionCase{28799972, 48000, 30, true, {0, 10, 0, 0, 0}},
                    PositionCase{1837, 44100, 24, false, {0, 0, 0, 0, 99}},
                    PositionCase{1838, 44100, 24, false, {0, 0, 0, 1, 0}},
                    // The most negative position whose magnitude is still accepted.
                    PositionCase{-(kInt64Max / 100000 / 30), 48000, 30, false, {127, 59, 54, 21, 1}},
                    // Hours past 255 come back as their low 8 bits: 300 hours is 44.
                    PositionCase{std::int64_t{300} * 3600 * 48000, 48000, 30, false, {44, 0, 0, 0, 0}}));

// --- Label to sample position ------------------------------------------------

struct LabelCase {
    TimecodeLabel label;
    int fps;
    bool dropFrame;
    int sampleRate;
    // Position of the label's first sample, rounded up when the frame starts between two samples.
    std::int64_t position;
};

std::ostream& operator<<(std::ostream& os, LabelCase const& c) {
    return os << tessera::FormatLabel(c.label, c.dropFrame) << " " << c.fps << " @" << c.sampleRate;
}

class LabelToPosition : public testing::TestWithParam<LabelCase> {};

TEST_P(LabelToPosition, GivesFirstSampleWhateverTheHundredths) {
    LabelCase const& c = GetParam();
    // The hundredths have no effect on the result, even when they lie outside 0 to 99.
    for (int hundredths : {0, 50, 99, -7, kIntMax}) {
        // Reset in each pass, so that a result from the pass before cannot satisfy the check.
        std::int64_t position = -1;
        ASSERT_TRUE(ConvertTimecodeToSamplePosition(c.label.hours, c.label.minutes, c.label.seconds, c.label.frames,
                                                    hundredths, c.fps, c.dropFrame, c.sampleRate, position));
        EXPECT_EQ(position, c.position) << "hundredths " << hundredths;
    }
}

// One hour at 30 fps is 108000 frames of 1600 samples, 172800000. In drop-frame it is 107892
// frames of 1601.6 samples, 172799827.2, and the first whole sample in it is 172799828. At 24 fps
// and 44100 Hz a frame is 1837.5 samples, so frame 1 begins at 1838.
INSTANTIATE_TEST_SUITE_P(
    KnownLabels, LabelToPosition,
    testing::Values(LabelCase{{1, 0, 0, 0}, 30, false, 48000, 172800000},
                    LabelCase{{1, 0, 0, 0}, 30, true, 48000, 172799828},
                    // Skipped drop-frame labels stand for the first label of their minute.
                    LabelCase{{0, 1, 0, 0}, 30, true, 48000, 2882880},
                    LabelCase{{0, 1, 0, 1}, 30, true, 48000, 2882880},
                    LabelCase{{0, 1, 0, 2}, 30, true, 48000, 2882880},
                    LabelCase{{0, 0, 0, 1}, 24, false, 44100, 1838},
                    LabelCase{{0, 0, 0, 0}, 30, true, 48000, 0},
                    // The frame count is formed exactly: 1000000 hours less 60000000 minutes is frame 0,
                    // though the two terms each leave the 32-bit range.
                    LabelCase{{1000000, -60000000, 0, 0}, 1, false, 48000, 0},
                    // The largest accepted frame count.
                    LabelCase{{0, 0, 0, kIntMax}, 1, false, 1, kIntMax},
                    // Negative labels: the formula truncates toward zero.
                    LabelCase{{0, 0, 0, -1}, 30, false, 48000, -1599}));

// --- Refused input -----------------------------------------------------------

struct BadPositionCase {
    std::int64_t position;
    int sampleRate;
    int fps;
    bool dropFrame;
};

std::ostream& operator<<(std::ostream& os, BadPositionCase const& c) {
    return os << c.position << " @" << c.sampleRate << " " << c.fps << (c.dropFrame ? "df" : "");
}

class RefusedPosition : public testing::TestWithParam<BadPositionCase> {};

TEST_P(RefusedPosition, ReturnsFalseAndLeavesOutputs) {
    BadPositionCase const& c = GetParam();
    // Five distinct values, so that a write to one output, or a mix-up between two, shows up.
    std::uint8_t h = 11, m = 22, s = 33, f = 44, hundredths = 55;
    EXPECT_FALSE(ConvertSamplePositionToTimecode(c.position, c.sampleRate, c.fps, c.dropFrame, h, m, s, f, hundredths));
    EXPECT_EQ(h, 11);
    EXPECT_EQ(m, 22);
    EXPECT_EQ(s, 33);
    EXPECT_EQ(f, 44);
    EXPECT_EQ(hundredths, 55);
}

// The drop-frame rows at 24, 29 and 1 fps are refused for being below 30. The range depends on the
// frame rate: at kIntMax fps, 42950 * 2147483647 * 100000 is about 9.22344e18, just past 2^63 at
// about 9.22337e18, although the position is small. The magnitude of kInt64Min has no 64-bit value
// at all.
INSTANTIATE_TEST_SUITE_P(
    OutOfBounds, RefusedPosition,
    testing::Values(BadPositionCase{48000, 0, 30, false}, BadPositionCase{48000, -48000, 30, false},
                    BadPositionCase{48000, kIntMin, 30, false}, BadPositionCase{48000, 48000, 0, false},
                    BadPositionCase{48000, 48000, -30, false}, BadPositionCase{48000, 48000, kIntMin, true},
                    BadPositionCase{48000, 48000, 24, true}, BadPositionCase{48000, 48000, 29, true},
                    BadPositionCase{48000, 48000, 1, true},
                    // |position| * fps * 100000 beyond the 64-bit range.
                    BadPositionCase{kInt64Max / 100000 / 30 + 1, 48000, 30, false},
                    BadPositionCase{-(kInt64Max / 100000 / 30 + 1), 48000, 30, true},
                    BadPositionCase{kInt64Max, 48000, 30, false}, BadPositionCase{kInt64Min, 48000, 30, false},
                    BadPositionCase{kInt64Min, 1, 1, false}, BadPositionCase{42950, 48000, kIntMax, false},
                    BadPositionCase{kInt64Max / 100000 + 1, kIntMax, 1, false}));

TEST(PositionBounds, AcceptsUpToTheLastPositionInRange) {
    Decoded decoded{};
    // The limit is that of |position| * fps * 100000 and does not involve the sample rate.
    EXPECT_TRUE(Decode(kInt64Max / 100000 / 30, 48000, 30, false, decoded));
    EXPECT_TRUE(Decode(kInt64Max / 100000 / 60, 48000, 60, true, decoded));
    EXPECT_TRUE(Decode(kInt64Max / 100000, kIntMax, 1, false, decoded));
    // Position 0 makes the product 0, so even the largest frame rate is accepted with it.
    EXPECT_TRUE(Decode(0, 1, kIntMax, true, decoded));
    // The neighbour of the refused 42950 at the same frame rate.
    EXPECT_TRUE(Decode(-42949, 1, kIntMax, true, decoded));
    // Drop-frame at rates that are not multiples of 30 is computed, not refused.
    EXPECT_TRUE(Decode(48000, 48000, 45, true, decoded));
}

struct BadLabelCase {
    TimecodeLabel label;
    int fps;
    bool dropFrame;
    int sampleRate;
};

std::ostream& operator<<(std::ostream& os, BadLabelCase const& c) {
    return os << tessera::FormatLabel(c.label, c.dropFrame) << " " << c.fps << " @" << c.sampleRate;
}

class RefusedLabel : public testing::TestWithParam<BadLabelCase> {};

TEST_P(RefusedLabel, ReturnsFalseAndLeavesOutput) {
    BadLabelCase const& c = GetParam();
    std::int64_t position = 12345;
    EXPECT_FALSE(ConvertTimecodeToSamplePosition(c.label.hours, c.label.minutes, c.label.seconds, c.label.frames, 0,
                                                 c.fps, c.dropFrame, c.sampleRate, position));
    EXPECT_EQ(position, 12345);
}

// The frame count has to fit in 32 bits: 20000 hours * 3600 * 30 is 2160000000, past 2147483647,
// while one second plus kIntMax frames at 1 fps is over by exactly one. The factor 1001 counts in
// the product limit even without drop-frame: 9214158 * 10^9 * 1001 is about 9.2233722e18, above
// 2^63.
INSTANTIATE_TEST_SUITE_P(
    OutOfBounds, RefusedLabel,
    testing::Values(BadLabelCase{{1, 0, 0, 0}, 30, false, 0}, BadLabelCase{{1, 0, 0, 0}, 30, true, -1},
                    BadLabelCase{{1, 0, 0, 0}, 30, false, kIntMin}, BadLabelCase{{1, 0, 0, 0}, 0, false, 48000},
                    BadLabelCase{{1, 0, 0, 0}, -30, true, 48000}, BadLabelCase{{1, 0, 0, 0}, kIntMin, false, 48000},
                    // Frame count outside the 32-bit range.
                    BadLabelCase{{kIntMax, 0, 0, 0}, 30, false, 48000},
                    BadLabelCase{{kIntMin, 0, 0, 0}, 30, true, 48000},
                    BadLabelCase{{kIntMax, kIntMax, kIntMax, kIntMax}, kIntMax, false, 48000},
                    BadLabelCase{{kIntMin, kIntMin, kIntMin, kIntMin}, kIntMax, true, 48000},
                    BadLabelCase{{0, 0, 1, kIntMax}, 1, false, 1},
                    BadLabelCase{{0, 0, -1, kIntMin}, 1, false, 1},
                    BadLabelCase{{20000, 0, 0, 0}, 30, false, 48000},
                    // Frame count * sample rate * 1001 beyond the 64-bit range (with and without drop-frame).
                    BadLabelCase{{0, 0, 0, kIntMax}, 1, false, kIntMax},
                    BadLabelCase{{0, 0, 0, kIntMax}, 30, true, kIntMax},
                    BadLabelCase{{0, 0, 0, 9214158}, 1, false, 1000000000}));

TEST(LabelBounds, AcceptsTheLargestProductInRange) {
    std::int64_t position = 0;
    // 9214157 * 10^9 * 1001 is just below 2^63.
    EXPECT_TRUE(ConvertTimecodeToSamplePosition(0, 0, 0, 9214157, 0, 1, false, 1000000000, position));
    // At 1 fps a frame is one second, so frame n starts at n * 10^9 and the result needs no
    // rounding.
    EXPECT_EQ(position, std::int64_t{9214157} * 1000000000);
    EXPECT_TRUE(ConvertTimecodeToSamplePosition(0, 0, 0, 9214157, 0, kIntMax, true, 1000000000, position));
    EXPECT_TRUE(ConvertTimecodeToSamplePosition(0, 0, 0, kIntMin, 0, 1, false, 1, position));
    // One sample per frame makes the position equal to the frame count, down to the lowest count
    // that is accepted.
    EXPECT_EQ(position, kIntMin);
}

}  // namespace
