// The fields of a codeword at the positions the library's frame model lays
// them out, and the frame a host receives.
#include "reader/reader_frame.h"

#include <tessera/smpte_ltc_frame.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "frame/codeword_layout.h"

namespace tessera::reader {
namespace {

// The rate whose display format reads each counting.
constexpr LtcRate kCountRates[kLabelCounts] = {LtcRate::k24, LtcRate::k25, LtcRate::k30, LtcRate::k30Drop};

// Where each user-bit group begins, taken from the layout when compiled (the stream library refers to no
// member of the LTC library's frame model).
struct UserBitFirsts {
    std::size_t first[8];
    bool nibbles;
};
constexpr UserBitFirsts kUserBitLayout = [] {
    UserBitFirsts layout{{}, true};
    for (std::size_t g = 0; g < 8; ++g) {
        layout.first[g] = codeword::kUserBitGroups[g]->first;
        layout.nibbles = layout.nibbles && codeword::kUserBitGroups[g]->second == layout.first[g] + 3;
    }
    return layout;
}();
static_assert(kUserBitLayout.nibbles, "every user-bit group is four bits wide");
constexpr auto const& kUserBitFirst = kUserBitLayout.first;

// The codeword as two numbers: positions 0 to 63, and 64 to 79 (the sync word). Fields are read from them
// with shifts, at the positions the frame model declares, instead of through the frame model's range reads
// (about a microsecond a frame for every field of every counting).
struct Words {
    std::uint64_t low;
    std::uint32_t high;

    explicit Words(std::bitset<80> const& inBits)
        : low((inBits << 16 >> 16).to_ullong()),
          high(static_cast<std::uint32_t>((inBits >> 64).to_ulong())) {}

    // A field of positions below 64, least significant bit first.
    unsigned Field(SmpteLtcFrame::Range const& inRange) const noexcept {
        unsigned const width = static_cast<unsigned>(inRange.second - inRange.first + 1);
        return static_cast<unsigned>((low >> inRange.first) & ((std::uint64_t{1} << width) - 1));
    }
    bool Bit(std::size_t inPosition) const noexcept { return ((low >> inPosition) & 1u) != 0; }
    unsigned Digits(SmpteLtcFrame::Range const& inTens, SmpteLtcFrame::Range const& inUnits) const noexcept {
        return 10 * Field(inTens) + Field(inUnits);
    }
    std::uint32_t UserBits() const noexcept {
        std::uint32_t value = 0;
        for (unsigned g = 0; g < 8; ++g) value |= ((low >> kUserBitFirst[g]) & 0xFu) << (4 * g);
        return value;
    }
    // The binary group flags where a display format keeps them (0 in a format that has none), as the frame
    // model's GetBinaryGroupMode reads them.
    std::uint8_t BinaryGroupFlags(corbel::TimeDisplay inDisplay) const noexcept {
        codeword::FlagPositions const flags = codeword::FlagPositionsFor(inDisplay);
        if (!flags.present) return 0;
        unsigned mode = 0;
        for (unsigned i = 0; i < 3; ++i) mode |= (Bit(flags.bgf[i]) ? 1u : 0u) << i;
        return static_cast<std::uint8_t>(mode);
    }
};

static_assert(SmpteLtcFrame::kSyncWordBits.first == 64 && SmpteLtcFrame::kSyncWordBits.second == 79,
              "the sync word fills the codeword's last 16 positions");
static_assert(SmpteLtcFrame::kUserBits8.second < 64, "every other field lies below position 64");

}  // namespace

LabelCount LabelCountOf(LtcRate inRate) noexcept {
    switch (inRate) {
        case LtcRate::k24:
        case LtcRate::k23976:
            return LabelCount::k24;
        case LtcRate::k25:
            return LabelCount::k25;
        case LtcRate::k2997Drop:
        case LtcRate::k30Drop:
            return LabelCount::k30Drop;
        default:
            return LabelCount::k30;
    }
}

int LabelsPerSecondOf(LabelCount inCount) noexcept {
    return GetLabelsPerSecond(kCountRates[static_cast<int>(inCount)]);
}

bool IsDropFrameCount(LabelCount inCount) noexcept {
    return IsDropFrame(kCountRates[static_cast<int>(inCount)]);
}

namespace {
// Labels in a day per counting, worked out once: the judge asks for them for every pair of frames it
// compares.
std::array<std::int64_t, kLabelCounts> const kLabelsPerDay = [] {
    std::array<std::int64_t, kLabelCounts> days{};
    for (int c = 0; c < kLabelCounts; ++c) {
        auto const count = static_cast<LabelCount>(c);
        days[static_cast<std::size_t>(c)] = LabelsPerDay(LabelsPerSecondOf(count), IsDropFrameCount(count));
    }
    return days;
}();
}  // namespace

std::int64_t LabelsPerDayOf(LabelCount inCount) noexcept {
    return kLabelsPerDay[static_cast<std::size_t>(inCount)];
}

CodewordFacts ReadCodeword(std::bitset<80> const& inBits) {
    Words const words(inBits);
    CodewordFacts facts;
    // What SmpteLtcFrame's getters and IsValid read, under every display format a counting reads with; the
    // time fields, the flags and the user bits sit alike under all of them.
    unsigned const hours = words.Digits(SmpteLtcFrame::kHourTens, SmpteLtcFrame::kHourUnits);
    unsigned const minutes = words.Digits(SmpteLtcFrame::kMinuteTens, SmpteLtcFrame::kMinuteUnits);
    unsigned const seconds = words.Digits(SmpteLtcFrame::kSecondTens, SmpteLtcFrame::kSecondUnits);
    unsigned const frames = words.Digits(SmpteLtcFrame::kFrameTens, SmpteLtcFrame::kFrameUnits);
    facts.label = TimecodeLabel{static_cast<int>(hours), static_cast<int>(minutes), static_cast<int>(seconds),
                                static_cast<int>(frames)};
    facts.dropFlag = words.Bit(SmpteLtcFrame::kDropFrameFlag.first);
    // A units digit of 10 to 15 reads as a number all the same; no generator sends one.
    facts.bcdDigits =
        words.Field(SmpteLtcFrame::kFrameUnits) <= 9 && words.Field(SmpteLtcFrame::kSecondUnits) <= 9 &&
        words.Field(SmpteLtcFrame::kMinuteUnits) <= 9 && words.Field(SmpteLtcFrame::kHourUnits) <= 9;
    facts.parityOk = (__builtin_popcountll(words.low) + __builtin_popcount(words.high)) % 2 == 0;
    bool const fieldsInRange =
        words.high == codeword::kSyncWordValue && hours < 24 && minutes < 60 && seconds < 60;
    Payload common;
    common.userBits = words.UserBits();
    common.colorFrame = words.Bit(SmpteLtcFrame::kColorFrameFlag.first);
    for (int c = 0; c < kLabelCounts; ++c) {
        LtcRate const rate = kCountRates[c];
        corbel::TimeDisplay const display = GetTimeDisplay(rate);
        facts.valid[c] = fieldsInRange && frames < codeword::FrameLimitFor(display) &&
                         facts.dropFlag == (display == corbel::kTimeDisplay_NTSC30Drop);
        facts.index[c] = LabelToFrameIndex(facts.label, GetLabelsPerSecond(rate), IsDropFrame(rate));
        facts.payload[c] = common;
        facts.payload[c].binaryGroupFlags = words.BinaryGroupFlags(display);
    }
    return facts;
}

void FillReaderFrame(RawFrame const& inRaw, CodewordFacts const& inFacts, LtcRate inRate,
                     double inNominalFrameLength, ReaderFrame& outFrame) {
    outFrame.position = inRaw.start;
    outFrame.sampleIndex = static_cast<std::int64_t>(std::ceil(inRaw.start));
    // A sample belongs to the frame when it lies at or after the frame's first edge and before its last.
    outFrame.spanBegin = static_cast<std::int64_t>(std::ceil(inRaw.spanBegin));
    outFrame.spanEnd = std::max(outFrame.spanBegin, static_cast<std::int64_t>(std::ceil(inRaw.spanEnd)) - 1);
    outFrame.bits = inRaw.bits;
    outFrame.rate = inRate;
    // The fields do not depend on the display format, the binary group flags' places do.
    outFrame.label = inFacts.label;
    outFrame.dropFrame = inFacts.dropFlag;
    outFrame.colorFrame = inFacts.payload[0].colorFrame;
    outFrame.userBits = inFacts.payload[0].userBits;
    outFrame.binaryGroupFlags = Words(inRaw.bits).BinaryGroupFlags(GetTimeDisplay(inRate));
    outFrame.parityOk = inFacts.parityOk;
    outFrame.direction = inRaw.direction;
    double const length = 80.0 * inRaw.bitPeriod;
    outFrame.speed = length > 0.0 && inNominalFrameLength > 0.0 ? inNominalFrameLength / length : 0.0;
    outFrame.status = ReadStatus::kGood;
    outFrame.reason = DropReason::kNone;
}

}  // namespace tessera::reader

namespace tessera {

SmpteLtcFrame ReaderFrame::ToSmpteLtcFrame() const {
    return SmpteLtcFrame(GetTimeDisplay(rate), bits, false);
}

}  // namespace tessera
