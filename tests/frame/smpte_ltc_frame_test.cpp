/*
 * Pins down the 80-bit codeword position by position, together with the rule by which a frame
 * counts as valid. Frames are built from a display, a bitset or a text, changed through the
 * setters, and read back both through the getters and as raw bits, so a wrong position cannot
 * cancel out between writing and reading. The field setters store a value even when it is out of
 * range and report the validity of the whole frame, so a test of one limit needs the other fields
 * in range first.
 */
#include <gtest/gtest.h>

#include <bitset>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <tessera/smpte_ltc_frame.h>

#include "frame/sync_word.h"
#include "support/time_displays.h"

namespace {

using corbel::TimeDisplay;
using tessera::BingaryGroupFlagAssignment;
using tessera::SmpteLtcFrame;

// Reaches the protected range primitives.
class OpenFrame : public SmpteLtcFrame {
public:
    using SmpteLtcFrame::SmpteLtcFrame;
    using SmpteLtcFrame::GetRange;
    using SmpteLtcFrame::SetRange;
};

using namespace tessera::test::displays;
// Displays 105 and 999 are the cases without a usable format: frames built with them still get the
// sync word and a parity bit, but must not be valid.
constexpr auto D105 = static_cast<TimeDisplay>(105);
constexpr auto D999 = corbel::kTimeDisplay_None;

std::bitset<80> Bits(std::initializer_list<std::size_t> inPositions) {
    std::bitset<80> bits;
    for (auto p : inPositions) bits.set(p);
    return bits;
}

std::bitset<80> SyncOnly() {
    std::bitset<80> bits;
    for (std::size_t k = 0; k < 16; ++k) bits[64 + k] = tessera::kSyncWord[k];
    return bits;
}

// Position 0 is sent first, so the text runs from the lowest bit up. 0xBFFC has bits 0, 1 and 14
// clear, which reads as two 0s, twelve 1s, a 0 and a 1.
TEST(SyncWord, IsBFFCAndReadsInTransmissionOrder) {
    EXPECT_EQ(tessera::kSyncWord.to_ulong(), 0xBFFCu);
    std::string inOrder;
    for (std::size_t k = 0; k < 16; ++k) inOrder += tessera::kSyncWord[k] ? '1' : '0';
    EXPECT_EQ(inOrder, "0011111111111101");
}

// A default frame lacks even the sync word, unlike one built from display 999, so its raw bits are
// all zero.
TEST(SmpteLtcFrame, DefaultFrameIsEmptyAndInvalid) {
    SmpteLtcFrame const frame;
    EXPECT_TRUE(frame.GetRawBits().none());
    EXPECT_EQ(frame.GetNumFrames(), 0);
    EXPECT_EQ(frame.GetNumSeconds(), 0);
    EXPECT_EQ(frame.GetNumMinutes(), 0);
    EXPECT_EQ(frame.GetNumHours(), 0);
    EXPECT_FALSE(frame.IsDropFrame());
    EXPECT_FALSE(frame.GetColorFrameFlag());
    EXPECT_EQ(frame.GetUserBits(), 0u);
    EXPECT_EQ(frame.GetBinaryGroupMode(), tessera::kBinaryGroupFlags_None);
    EXPECT_FALSE(frame.IsValid());
}

struct ConstructedCase {
    TimeDisplay display;
    bool parity;
    std::vector<std::size_t> extraOnes;  // set besides the sync word
    bool valid;
};

class ConstructedFrame : public testing::TestWithParam<ConstructedCase> {};

TEST_P(ConstructedFrame, HoldsSyncWordDropFlagAndParity) {
    auto const& c = GetParam();
    SmpteLtcFrame const frame(c.display, c.parity);
    std::bitset<80> expected = SyncOnly();
    for (auto p : c.extraOnes) expected.set(p);
    EXPECT_EQ(frame.GetRawBits(), expected);
    EXPECT_EQ(frame.IsValid(), c.valid);
    EXPECT_EQ(frame.IsDropFrame(), c.display == D102);
    EXPECT_EQ(frame.GetBinaryGroupMode(), tessera::kBinaryGroupFlags_None);
    EXPECT_EQ(frame.GetNumHours() + frame.GetNumMinutes() + frame.GetNumSeconds() + frame.GetNumFrames(), 0);
}

// The sync word alone holds thirteen 1s: the parity bit makes it even, unless the
// drop-frame flag already does.
INSTANTIATE_TEST_SUITE_P(Formats, ConstructedFrame,
                         testing::Values(ConstructedCase{D104, true, {27}, true},
                                         ConstructedCase{D101, true, {59}, true},
                                         ConstructedCase{D102, true, {10}, true},
                                         ConstructedCase{D104, false, {}, true},
                                         ConstructedCase{D100, true, {27}, true},
                                         ConstructedCase{D103, true, {27}, true},
                                         ConstructedCase{D110, true, {27}, true},
                                         ConstructedCase{D102, false, {10}, true},
                                         ConstructedCase{D105, true, {27}, false},
                                         ConstructedCase{D999, true, {27}, false}));

TEST(SmpteLtcFrame, WithoutParityUpkeepSettersLeaveTheParityBitAlone) {
    SmpteLtcFrame frame(D104, false);
    // The sync word's 13 ones plus one from each of these two calls make 15, an odd count, yet bit
    // 27 stays clear and the frame still counts as valid.
    frame.SetNumFrames(1);
    frame.SetUserBits(0x1);
    EXPECT_FALSE(frame.GetRawBits()[27]);
    EXPECT_TRUE(frame.IsValid());
    // Bit 27 comes in already set, for 14 ones in total. The frame number makes it 15, and a
    // setter that recomputed parity would clear the bit.
    SmpteLtcFrame preset(D104, Bits({27}) | SyncOnly(), false);
    preset.SetNumFrames(1);  // odd count now, but the bit keeps its value
    EXPECT_TRUE(preset.GetRawBits()[27]);
}

struct SetterCase {
    char const* name;
    std::function<void(SmpteLtcFrame&)> change;
};

class ParityAfterSetter : public testing::TestWithParam<std::tuple<TimeDisplay, SetterCase>> {};

// The frame starts with an even count, and the one change must leave it even. The place of the
// parity bit depends on the display, for example 59 for D101 and 27 for D104, so each change is
// run against each listed display.
TEST_P(ParityAfterSetter, KeepsAnEvenNumberOfOnes) {
    auto const display = std::get<0>(GetParam());
    SmpteLtcFrame frame(display, true);
    std::get<1>(GetParam()).change(frame);
    EXPECT_EQ(frame.GetRawBits().count() % 2, 0u) << frame.GetRawBits();
}

std::vector<SetterCase> const kSetters = {
    {"Frames", [](SmpteLtcFrame& f) { f.SetNumFrames(17); }},
    {"Seconds", [](SmpteLtcFrame& f) { f.SetNumSeconds(31); }},
    {"Minutes", [](SmpteLtcFrame& f) { f.SetNumMinutes(7); }},
    {"Hours", [](SmpteLtcFrame& f) { f.SetNumHours(13); }},
    {"DropOn", [](SmpteLtcFrame& f) { f.SetDropFrame(true); }},
    {"DropOff", [](SmpteLtcFrame& f) { f.SetDropFrame(false); }},
    {"Color", [](SmpteLtcFrame& f) { f.SetColorFrameFlag(true); }},
    {"UserBits", [](SmpteLtcFrame& f) { f.SetUserBits(0x87654321u); }},
    {"UserBitsOdd", [](SmpteLtcFrame& f) { f.SetUserBits(0x00000001u); }},
    {"Mode1", [](SmpteLtcFrame& f) { f.SetBinaryGroupMode(tessera::kBinaryGroupFlags_BGF0); }},
    {"Mode7", [](SmpteLtcFrame& f) { f.SetBinaryGroupMode(tessera::kBinaryGroupFlags_BGF0_BGF1_BGF2); }},
    {"Time", [](SmpteLtcFrame& f) { f.SetTime(corbel::TickTime(corbel::kTicksPerSecond * 3671 + 12345)); }},
};

INSTANTIATE_TEST_SUITE_P(Setters, ParityAfterSetter,
                         testing::Combine(testing::Values(D100, D101, D102, D103, D104, D110, D999),
                                          testing::ValuesIn(kSetters)),
                         [](auto const& info) {
                             // googletest needs unique test names made of letters, digits and
                             // underscores. The same setter name occurs once per display, so the
                             // display's number is put in front of it.
                             return std::to_string(static_cast<int>(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

struct TextCase {
    std::string text;
    std::vector<std::size_t> ones;
};

class StringForm : public testing::TestWithParam<TextCase> {};

// Positions are counted after the text is cut to its last 80 characters: in a 1 followed by 80
// zeros the 1 falls away, while in 1, 79 zeros and 1 the last character ends at position 79.
// Parity upkeep is on, yet the bits must equal the text exactly, so this constructor adds neither
// sync word nor parity.
TEST_P(StringForm, FirstCharacterIsBitZeroAndALongTextKeepsItsLast80) {
    SmpteLtcFrame const frame(D104, GetParam().text, true);
    std::bitset<80> expected;
    for (auto p : GetParam().ones) expected.set(p);
    EXPECT_EQ(frame.GetRawBits(), expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, StringForm,
                         testing::Values(TextCase{"", {}}, TextCase{"1", {0}}, TextCase{"00001", {4}},
                                         TextCase{"1" + std::string(80, '0'), {}},
                                         TextCase{std::string(79, '0') + "1", {79}},
                                         TextCase{"1" + std::string(79, '0') + "1", {79}},
                                         TextCase{"0" + std::string(80, '1'), [] {
                                                      std::vector<std::size_t> all;
                                                      for (std::size_t k = 0; k < 80; ++k) all.push_back(k);
                                                      return all;
                                                  }()}));

TEST(StringForm, ReadsFieldsAndTakesNothingElse) {
    SmpteLtcFrame const one(D104, std::string("1"), true);
    EXPECT_EQ(one.GetNumFrames(), 1);
    EXPECT_FALSE(one.GetRawBits()[27]);  // nothing recomputed
    SmpteLtcFrame const user(D104, std::string("00001"), true);
    EXPECT_EQ(user.GetUserBits(), 1u);
}

class BadText : public testing::TestWithParam<std::string> {};

TEST_P(BadText, ThrowsInvalidArgumentWithTheBitsetMessage) {
    try {
        SmpteLtcFrame const frame(D104, GetParam(), true);
        FAIL() << "no exception for " << GetParam();
    } catch (std::invalid_argument const& e) {
        EXPECT_STREQ(e.what(), "invalid bitset<N> char");
    }
}

// The last text contains a null character. Its length of 3 has to be passed because construction
// from a C string would stop at the null, and the literal is split because \01 would be read as a
// single octal escape.
INSTANTIATE_TEST_SUITE_P(Texts, BadText,
                         testing::Values("2", "0102", "1 0", std::string(79, '0') + "x",
                                         // beyond the 80 kept characters still counts
                                         "a" + std::string(80, '1'), std::string("1\0" "1", 3)));

TEST(SmpteLtcFrame, SetNumFramesReportsTheFormatsLimitAndKeepsTheValue) {
    SmpteLtcFrame frame(D101, true);
    EXPECT_TRUE(frame.SetNumFrames(24));
    EXPECT_FALSE(frame.SetNumFrames(25));
    EXPECT_EQ(frame.GetNumFrames(), 25);
}

// 60 splits into tens 6 and units 0, and 6 fits the three bits of the tens field, so nothing is
// lost and the value reads back as 60.
TEST(SmpteLtcFrame, SixtySecondsAreStoredAsTensSixAndInvalid) {
    OpenFrame frame(D104, true);
    EXPECT_FALSE(frame.SetNumSeconds(60));
    EXPECT_EQ(frame.GetRange(SmpteLtcFrame::kSecondTens), 6u);
    EXPECT_EQ(frame.GetRange(SmpteLtcFrame::kSecondUnits), 0u);
    EXPECT_EQ(frame.GetNumSeconds(), 60);
}

// The units fields are four bits wide and can hold 10 to 15. The getter adds tens * 10 + units,
// and validity looks at that sum: seconds 0 + 12 = 12 and frames 10 + 15 = 25 are both below their
// limits.
TEST(SmpteLtcFrame, DigitsAreNotCheckedOnlyTheirSum) {
    OpenFrame frame(D104, true);
    frame.SetRange(SmpteLtcFrame::kSecondUnits, 12);
    EXPECT_EQ(frame.GetNumSeconds(), 12);
    EXPECT_TRUE(frame.IsValid());
    frame.SetRange(SmpteLtcFrame::kFrameUnits, 15);
    frame.SetRange(SmpteLtcFrame::kFrameTens, 1);
    EXPECT_EQ(frame.GetNumFrames(), 25);
    EXPECT_TRUE(frame.IsValid());
}

struct WideTensCase {
    std::function<bool(SmpteLtcFrame&, unsigned char)> set;
    std::function<unsigned char(SmpteLtcFrame const&)> get;
    unsigned char value;
    unsigned char readBack;
};

class WideTens : public testing::TestWithParam<WideTensCase> {};

// The tens digit is cut to its field while the units are kept, so 45 frames read back as 0 * 10 +
// 5 = 5 and 255 minutes as 1 * 10 + 5 = 15.
TEST_P(WideTens, KeepOnlyTheBitsThatFit) {
    SmpteLtcFrame frame(D104, true);
    GetParam().set(frame, GetParam().value);
    EXPECT_EQ(GetParam().get(frame), GetParam().readBack);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, WideTens,
    testing::Values(
        // frame and hour tens hold 2 bits: 4 becomes 0, 5 becomes 1
        WideTensCase{&SmpteLtcFrame::SetNumFrames, &SmpteLtcFrame::GetNumFrames, 45, 5},
        WideTensCase{&SmpteLtcFrame::SetNumHours, &SmpteLtcFrame::GetNumHours, 59, 19},
        // second and minute tens hold 3 bits: 8 becomes 0, 25 (in 255) becomes 1
        WideTensCase{&SmpteLtcFrame::SetNumSeconds, &SmpteLtcFrame::GetNumSeconds, 85, 5},
        WideTensCase{&SmpteLtcFrame::SetNumMinutes, &SmpteLtcFrame::GetNumMinutes, 255, 15}));

struct ValidityCase {
    TimeDisplay display;
    bool drop;
    unsigned char frames;
    bool valid;
};

class Validity : public testing::TestWithParam<ValidityCase> {};

// One expected value serves both checks because SetNumFrames returns the validity of the whole
// frame. D102 with the drop flag clear fails even at frame 0, as do D103 and D104 with it set: the
// flag must agree with the format.
TEST_P(Validity, FollowsFormatDropFlagAndFrameLimit) {
    auto const& c = GetParam();
    SmpteLtcFrame frame(c.display, true);
    frame.SetDropFrame(c.drop);
    EXPECT_EQ(frame.SetNumFrames(c.frames), c.valid);
    EXPECT_EQ(frame.IsValid(), c.valid);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Validity,
    testing::Values(ValidityCase{D100, false, 23, true}, ValidityCase{D100, false, 24, false},
                    ValidityCase{D110, false, 23, true}, ValidityCase{D110, false, 24, false},
                    ValidityCase{D101, false, 24, true}, ValidityCase{D101, false, 25, false},
                    ValidityCase{D102, true, 29, true}, ValidityCase{D102, true, 30, false},
                    ValidityCase{D102, false, 0, false}, ValidityCase{D103, false, 29, true},
                    ValidityCase{D103, true, 0, false}, ValidityCase{D104, false, 29, true},
                    ValidityCase{D104, true, 0, false}, ValidityCase{D104, false, 30, false},
                    ValidityCase{D105, false, 0, false}, ValidityCase{D999, false, 0, false},
                    // a label that drop-frame counting skips is not judged
                    ValidityCase{D102, true, 0, true}));

TEST(Validity, HoursMinutesSecondsAndSyncWord) {
    SmpteLtcFrame frame(D104, true);
    EXPECT_TRUE(frame.SetNumHours(23));
    EXPECT_FALSE(frame.SetNumHours(24));
    // The hour has to go back into range before the next field is tried, since hour 24 would make
    // SetNumMinutes(59) return false too.
    frame.SetNumHours(0);
    EXPECT_TRUE(frame.SetNumMinutes(59));
    EXPECT_FALSE(frame.SetNumMinutes(60));
    frame.SetNumMinutes(0);
    EXPECT_TRUE(frame.SetNumSeconds(59));
    auto bits = frame.GetRawBits();
    // Position 70 lies in the sync word and the frame is otherwise valid, so this one flipped bit
    // is what makes it invalid.
    bits.flip(70);
    EXPECT_FALSE(SmpteLtcFrame(D104, bits, true).IsValid());
}

TEST(Validity, ParityColourBinaryGroupAndUserBitsDoNotCount) {
    // In D104, position 27 is parity, 11 the colour flag, 43, 58 and 59 the binary group flags,
    // and 4 to 7 the first user group. Upkeep is off, so an odd count of ones is not corrected
    // either.
    auto bits = SmpteLtcFrame(D104, false).GetRawBits();
    bits.set(27).set(11).set(43).set(58).set(59);
    for (std::size_t p = 4; p < 8; ++p) bits.set(p);
    EXPECT_TRUE(SmpteLtcFrame(D104, bits, false).IsValid());
}

// Each user group takes one hex digit, lowest bit first. The lowest digit, 1, sets position 4; the
// highest, 8, is binary 1000 and sets 63, the last of positions 60 to 63.
TEST(SmpteLtcFrame, UserBitsGoGroupOneFirst) {
    SmpteLtcFrame frame(D104, true);
    frame.SetUserBits(0x87654321u);
    auto const bits = frame.GetRawBits();
    EXPECT_TRUE(bits[4]);
    EXPECT_FALSE(bits[5] || bits[6] || bits[7]);
    EXPECT_FALSE(bits[60] || bits[61] || bits[62]);
    EXPECT_TRUE(bits[63]);
    EXPECT_EQ(frame.GetUserBits(), 0x87654321u);
    EXPECT_EQ(frame.GetNumFrames(), 0);  // no field but the user bits changed
    EXPECT_EQ(frame.GetNumHours(), 0);
}

struct ModeCase {
    TimeDisplay display;
    std::vector<std::size_t> setPositions;
    std::vector<std::size_t> clearPositions;
    BingaryGroupFlagAssignment readBack;
};

class BinaryGroupMode : public testing::TestWithParam<ModeCase> {};

// Five is binary 101: BGF0 and BGF2 set, BGF1 clear. The result is compared with the validity
// before the call because the mode does not affect it; for displays 105 and 999 both are false and
// no flag is written.
TEST_P(BinaryGroupMode, FiveWritesBgf0AndBgf2OfTheFormat) {
    auto const& c = GetParam();
    SmpteLtcFrame frame(c.display, false);
    bool const wasValid = frame.IsValid();
    EXPECT_EQ(frame.SetBinaryGroupMode(tessera::kBinaryGroupFlags_BGF0_BGF2), wasValid);
    auto const bits = frame.GetRawBits();
    for (auto p : c.setPositions) EXPECT_TRUE(bits[p]) << p;
    for (auto p : c.clearPositions) EXPECT_FALSE(bits[p]) << p;
    EXPECT_EQ(frame.GetBinaryGroupMode(), c.readBack);
}

// The places of the flags depend on the format: D101 has BGF0 at 27 and BGF2 at 43, while D100,
// D102, D103, D104 and D110 have them at 43 and 59. BGF1 sits at 58.
INSTANTIATE_TEST_SUITE_P(Formats, BinaryGroupMode,
                         testing::Values(ModeCase{D101, {27, 43}, {58}, tessera::kBinaryGroupFlags_BGF0_BGF2},
                                         ModeCase{D104, {43, 59}, {58}, tessera::kBinaryGroupFlags_BGF0_BGF2},
                                         ModeCase{D100, {43, 59}, {58}, tessera::kBinaryGroupFlags_BGF0_BGF2},
                                         ModeCase{D102, {43, 59}, {58}, tessera::kBinaryGroupFlags_BGF0_BGF2},
                                         ModeCase{D103, {43, 59}, {58}, tessera::kBinaryGroupFlags_BGF0_BGF2},
                                         ModeCase{D110, {43, 59}, {58}, tessera::kBinaryGroupFlags_BGF0_BGF2},
                                         ModeCase{D105, {}, {43, 58, 59}, tessera::kBinaryGroupFlags_None},
                                         ModeCase{D999, {}, {43, 58, 59}, tessera::kBinaryGroupFlags_None}));

TEST(BinaryGroupMode, IgnoresHigherBitsAndReadsEachFlag) {
    SmpteLtcFrame frame(D104, true);
    frame.SetBinaryGroupMode(static_cast<BingaryGroupFlagAssignment>(0xFA));  // low bits 010
    EXPECT_EQ(frame.GetBinaryGroupMode(), tessera::kBinaryGroupFlags_BGF1);
    EXPECT_TRUE(frame.GetRawBits()[58]);
    EXPECT_FALSE(frame.GetRawBits()[43]);
    // 101 keeps BGF0 on 27 and its parity on 59
    SmpteLtcFrame pal(D101, true);
    // The sync word and BGF0 together make 14 ones, so the parity bit at 59 can stay clear. Parity
    // written to 27, as for D104, would overwrite the flag.
    pal.SetBinaryGroupMode(tessera::kBinaryGroupFlags_BGF0);
    EXPECT_TRUE(pal.GetRawBits()[27]);
    EXPECT_EQ(pal.GetBinaryGroupMode(), tessera::kBinaryGroupFlags_BGF0);
    EXPECT_EQ(pal.GetRawBits().count() % 2, 0u);
}

struct RangeCase {
    SmpteLtcFrame::Range range;
    std::uint32_t value;
    std::uint32_t readBack;
};

class RangePrimitives : public testing::TestWithParam<RangeCase> {};

TEST_P(RangePrimitives, WriteLowBitsFirstPositionFirst) {
    OpenFrame frame;
    frame.SetRange(GetParam().range, GetParam().value);
    EXPECT_EQ(frame.GetRange(GetParam().range), GetParam().readBack);
    auto const bits = frame.GetRawBits();
    for (std::size_t p = 0; p < 80; ++p) {
        bool const inside = p >= GetParam().range.first && p <= GetParam().range.second;
        if (!inside) {
            EXPECT_FALSE(bits[p]) << p;
        }
    }
    // The first position takes the lowest bit of the value: 6 in positions 24 to 26 is binary 110,
    // so 24 stays clear while 25 and 26 are set.
    EXPECT_EQ(bits[GetParam().range.first], (GetParam().readBack & 1u) != 0);
}

// Both ends of a range are inclusive. A value too wide for its range loses its high bits: 0x1F in
// four positions keeps 0xF, and 3 in one position keeps 1. In the last case 40 positions take a
// 32-bit value, and the upper eight hold zeros.
INSTANTIATE_TEST_SUITE_P(Ranges, RangePrimitives,
                         testing::Values(RangeCase{{0, 3}, 0x5, 0x5}, RangeCase{{0, 3}, 0x1F, 0xF},
                                         RangeCase{{24, 26}, 6, 6}, RangeCase{{10, 10}, 3, 1},
                                         RangeCase{{48, 79}, 0xFFFFFFFFu, 0xFFFFFFFFu},
                                         RangeCase{{0, 31}, 0x80000001u, 0x80000001u},
                                         RangeCase{{8, 47}, 0xDEADBEEFu, 0xDEADBEEFu}));

TEST(RangePrimitives, PositionsOf80OrMoreThrowOutOfRange) {
    OpenFrame frame(D104, true);
    auto const before = frame.GetRawBits();
    // The ranges start past the end, run out of it, or end at the largest size_t. For the third,
    // last - first + 1 wraps to zero, so a check on the width alone would accept it. {70, 85}
    // begins with valid positions, so the bounds must be checked before the first bit is written.
    for (SmpteLtcFrame::Range const& range : {SmpteLtcFrame::Range{80, 80}, SmpteLtcFrame::Range{70, 85},
                                             SmpteLtcFrame::Range{0, static_cast<std::size_t>(-1)}}) {
        try {
            frame.GetRange(range);
            ADD_FAILURE() << "GetRange " << range.first << "-" << range.second;
        } catch (std::out_of_range const& e) {
            EXPECT_STREQ(e.what(), "invalid bitset<N> position");
        }
        try {
            frame.SetRange(range, 0);
            ADD_FAILURE() << "SetRange " << range.first << "-" << range.second;
        } catch (std::out_of_range const& e) {
            EXPECT_STREQ(e.what(), "invalid bitset<N> position");
        }
    }
    EXPECT_EQ(frame.GetRawBits(), before);  // a refused write changes nothing
}

TEST(RangePrimitives, WideRangeWithHighOnesOverflows) {
    OpenFrame frame(D104, true);  // sync word in 64..79
    try {
        // The width alone is no error: the throw comes from ones beyond the first 32 positions of
        // the range, here those of the sync word.
        frame.GetRange({0, 79});
        FAIL() << "no overflow";
    } catch (std::overflow_error const& e) {
        EXPECT_STREQ(e.what(), "boost::dynamic_bitset::to_ulong overflow");
    }
    // 33 wide: only a 1 in the 33rd position overflows (64 holds 0, 67 holds 1)
    EXPECT_NO_THROW(frame.GetRange({32, 64}));
    EXPECT_THROW(frame.GetRange({35, 67}), std::overflow_error);
}

TEST(SmpteLtcFrame, CopiesCarryDisplayBitsAndParityUpkeep) {
    SmpteLtcFrame source(D101, true);
    source.SetNumFrames(3);
    SmpteLtcFrame copy(source);
    EXPECT_EQ(copy.GetRawBits(), source.GetRawBits());
    copy.SetNumFrames(4);  // still 101 with parity upkeep
    EXPECT_EQ(copy.GetRawBits().count() % 2, 0u);
    EXPECT_TRUE(copy.IsValid());
    // A default frame is not valid, so validity after the assignment shows that the display was
    // carried over along with the bits.
    SmpteLtcFrame assigned;
    assigned = source;
    EXPECT_EQ(assigned.GetRawBits(), source.GetRawBits());
    EXPECT_TRUE(assigned.IsValid());
    SmpteLtcFrame moved;
    moved = std::move(copy);
    EXPECT_EQ(moved.GetNumFrames(), 4);
    EXPECT_TRUE(moved.IsValid());
}

}  // namespace
