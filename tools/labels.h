// Timecode labels and rates for the tool: the library's label sequence
// (LabelsPerDay, NextLabel, FormatLabel ...) and rate table (<tessera/ltc_rate.h>)
// with the few conveniences the commands want.
#pragma once

#include <tessera/ltc_rate.h>
#include <tessera/timecode_label.h>

#include <boost/rational.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace tessera::tool {

/// One timecode label (hours, minutes, seconds, frame).
using Label = TimecodeLabel;

/// Frames per second of a rate as a double (29.97002997... for 29.97); 0 for kUnknown.
inline double FramesPerSecondOf(LtcRate inRate) {
    return boost::rational_cast<double>(GetFramesPerSecond(inRate));
}

/// Whether a label exists at a counting (fields in range, not a skipped drop-frame label).
inline bool IsLabelValid(Label const& inLabel, int inNominal, bool inDropFrame) {
    return LabelToFrameIndex(inLabel, inNominal, inDropFrame) >= 0;
}
/// The position of an existing label in the day's count (00:00:00:00 is 0); -1 for one that does not exist.
inline std::int64_t LabelToIndex(Label const& inLabel, int inNominal, bool inDropFrame) {
    return LabelToFrameIndex(inLabel, inNominal, inDropFrame);
}
/// Reads "HH:MM:SS:FF" (";" or "." before the frames marks drop-frame, told in outDropFrame);
/// nothing for a malformed text. Whether the label exists is not checked.
inline std::optional<Label> ParseLabelText(std::string const& inText, bool* outDropFrame = nullptr) {
    Label label;
    if (!tessera::ParseLabel(inText, label, outDropFrame)) return std::nullopt;
    return label;
}

}  // namespace tessera::tool
