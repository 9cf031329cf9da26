// A codeword's fields as the judge reads them: the label, the flags and the
// payload at the positions of the library's frame model, under each label
// counting, read once per raw frame (valid as SmpteLtcFrame::IsValid judges
// it); and the fields of the ReaderFrame a host receives.
#pragma once

#include <tessera/ltc_rate.h>
#include <tessera/reader.h>
#include <tessera/timecode_label.h>

#include <bitset>
#include <cstdint>

#include "reader/raw_frame.h"

namespace tessera::reader {

/// How labels are counted: the label count per second and drop-frame. Rates that differ only by the 1000/1001
/// pull-down (24 and 23.976, 30 and 29.97, 30 DF and 29.97 DF) count alike.
enum class LabelCount : std::uint8_t { k24, k25, k30, k30Drop };
/// The number of label countings.
inline constexpr int kLabelCounts = 4;

/// The counting of a rate; k30 for kUnknown.
LabelCount LabelCountOf(LtcRate inRate) noexcept;
/// Labels per second of a counting (24, 25 or 30).
int LabelsPerSecondOf(LabelCount inCount) noexcept;
/// Whether a counting is drop-frame.
bool IsDropFrameCount(LabelCount inCount) noexcept;
/// Labels in a day under a counting.
std::int64_t LabelsPerDayOf(LabelCount inCount) noexcept;

/// What the user bits, the colour-frame flag and the binary group flags carry: everything in a codeword but
/// the label, the drop-frame flag, the parity bit and the sync word.
struct Payload {
    std::uint32_t userBits = 0;
    std::uint8_t binaryGroupFlags = 0;
    bool colorFrame = false;
};
/// Field-wise equality.
inline bool operator==(Payload const& inA, Payload const& inB) noexcept {
    return inA.userBits == inB.userBits && inA.binaryGroupFlags == inB.binaryGroupFlags &&
           inA.colorFrame == inB.colorFrame;
}
/// Field-wise inequality.
inline bool operator!=(Payload const& inA, Payload const& inB) noexcept {
    return !(inA == inB);
}

/// A codeword read once, for every counting.
struct CodewordFacts {
    TimecodeLabel label;    ///< hours, minutes, seconds, frames as the bits carry them
    bool dropFlag = false;  ///< the drop-frame flag
    bool bcdDigits = true;  ///< every units digit is 0 to 9
    bool parityOk = false;  ///< an even number of ones
    /// Per counting: whether the frame is valid under the counting's display format.
    bool valid[kLabelCounts] = {};
    /// Per counting: the label's place in the day's count; -1 where the label does not exist (a skipped
    /// drop-frame label, a field out of range).
    std::int64_t index[kLabelCounts] = {-1, -1, -1, -1};
    /// Payload per counting (the binary group flags sit where the counting's display format keeps them).
    Payload payload[kLabelCounts];

    /// Valid and counted under inCount: a label that exists, with BCD digits.
    bool Counts(LabelCount inCount) const noexcept {
        auto const c = static_cast<int>(inCount);
        return valid[c] && bcdDigits && index[c] >= 0;
    }
};

/// Reads a codeword under every counting.
CodewordFacts ReadCodeword(std::bitset<80> const& inBits);

/// Fills a frame for the host from a raw frame and its fields (ReadCodeword of its bits), read under inRate
/// (kUnknown: the fields are read all the same, under no display format, so without binary group flags).
/// inNominalFrameLength is the frame length of the rate at nominal speed, in samples.
void FillReaderFrame(RawFrame const& inRaw, CodewordFacts const& inFacts, LtcRate inRate,
                     double inNominalFrameLength, ReaderFrame& outFrame);

}  // namespace tessera::reader
