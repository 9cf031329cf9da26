// The fields of a codeword through the library's frame model, and the frame a
// host receives.
#include "reader/reader_frame.h"

#include <tessera/smpte_ltc_frame.h>

#include <algorithm>
#include <cmath>

namespace tessera::reader {
namespace {

// The rate whose display format reads each counting.
constexpr LtcRate kCountRates[kLabelCounts] = {LtcRate::k24, LtcRate::k25, LtcRate::k30, LtcRate::k30Drop};

// A field of the codeword as the frame model lays it out, least significant bit first.
unsigned Field(std::bitset<80> const& inBits, SmpteLtcFrame::Range const& inRange) {
    unsigned value = 0;
    for (std::size_t i = inRange.second + 1; i-- > inRange.first;) value = value * 2 + (inBits[i] ? 1u : 0u);
    return value;
}

Payload PayloadOf(SmpteLtcFrame const& inFrame) {
    Payload payload;
    payload.userBits = inFrame.GetUserBits();
    payload.binaryGroupFlags = static_cast<std::uint8_t>(inFrame.GetBinaryGroupMode());
    payload.colorFrame = inFrame.GetColorFrameFlag();
    return payload;
}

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

std::int64_t LabelsPerDayOf(LabelCount inCount) noexcept {
    return LabelsPerDay(LabelsPerSecondOf(inCount), IsDropFrameCount(inCount));
}

CodewordFacts ReadCodeword(std::bitset<80> const& inBits) {
    CodewordFacts facts;
    // The time fields, the flags and the user bits sit alike under every display format.
    SmpteLtcFrame const frame(GetTimeDisplay(LtcRate::k30), inBits, false);
    facts.label = TimecodeLabel{frame.GetNumHours(), frame.GetNumMinutes(), frame.GetNumSeconds(),
                                frame.GetNumFrames()};
    facts.dropFlag = frame.IsDropFrame();
    // A units digit of 10 to 15 reads as a number all the same; no generator sends one.
    facts.bcdDigits =
        Field(inBits, SmpteLtcFrame::kFrameUnits) <= 9 && Field(inBits, SmpteLtcFrame::kSecondUnits) <= 9 &&
        Field(inBits, SmpteLtcFrame::kMinuteUnits) <= 9 && Field(inBits, SmpteLtcFrame::kHourUnits) <= 9;
    facts.parityOk = inBits.count() % 2 == 0;
    for (int c = 0; c < kLabelCounts; ++c) {
        LtcRate const rate = kCountRates[c];
        SmpteLtcFrame const under(GetTimeDisplay(rate), inBits, false);
        facts.valid[c] = under.IsValid();
        facts.index[c] = LabelToFrameIndex(facts.label, GetLabelsPerSecond(rate), IsDropFrame(rate));
        facts.payload[c] = PayloadOf(under);
    }
    return facts;
}

void FillReaderFrame(RawFrame const& inRaw, LtcRate inRate, double inNominalFrameLength,
                     ReaderFrame& outFrame) {
    outFrame.position = inRaw.start;
    outFrame.sampleIndex = static_cast<std::int64_t>(std::ceil(inRaw.start));
    // A sample belongs to the frame when it lies at or after the frame's first edge and before its last.
    outFrame.spanBegin = static_cast<std::int64_t>(std::ceil(inRaw.spanBegin));
    outFrame.spanEnd = std::max(outFrame.spanBegin, static_cast<std::int64_t>(std::ceil(inRaw.spanEnd)) - 1);
    outFrame.bits = inRaw.bits;
    outFrame.rate = inRate;
    SmpteLtcFrame const frame(GetTimeDisplay(inRate), inRaw.bits, false);
    outFrame.label = TimecodeLabel{frame.GetNumHours(), frame.GetNumMinutes(), frame.GetNumSeconds(),
                                   frame.GetNumFrames()};
    outFrame.dropFrame = frame.IsDropFrame();
    outFrame.colorFrame = frame.GetColorFrameFlag();
    outFrame.userBits = frame.GetUserBits();
    outFrame.binaryGroupFlags = static_cast<std::uint8_t>(frame.GetBinaryGroupMode());
    outFrame.parityOk = inRaw.bits.count() % 2 == 0;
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
