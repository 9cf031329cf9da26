// Timecode labels (hours, minutes, seconds, frame) as the tool reads, writes,
// counts and compares them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessera::tool {

/// One timecode label.
struct Label {
    int hours = 0;    ///< 0-23
    int minutes = 0;  ///< 0-59
    int seconds = 0;  ///< 0-59
    int frames = 0;   ///< 0 to nominal-1

    bool operator==(Label const& o) const {
        return hours == o.hours && minutes == o.minutes && seconds == o.seconds && frames == o.frames;
    }
    bool operator!=(Label const& o) const { return !(*this == o); }
};

/// Whether a label exists at a counting (in range, and not one a drop-frame count skips).
bool IsLabelValid(Label const& inLabel, int inNominal, bool inDropFrame);
/// Labels in one day at a counting.
std::int64_t LabelsPerDay(int inNominal, bool inDropFrame);
/// The position of a valid label in the day's count (00:00:00:00 is 0).
std::int64_t LabelToIndex(Label const& inLabel, int inNominal, bool inDropFrame);
/// The label at a position of the day's count (taken modulo one day).
Label IndexToLabel(std::int64_t inIndex, int inNominal, bool inDropFrame);
/// The label that follows (wrapping at midnight).
Label NextLabel(Label const& inLabel, int inNominal, bool inDropFrame);
/// "HH:MM:SS:FF", or "HH:MM:SS;FF" with drop-frame.
std::string FormatLabel(Label const& inLabel, bool inDropFrame);
/// Reads "H:M:S:F" (one or two digits each; ";" or "." before the frames marks drop-frame).
/// outDropFrame tells whether the text marked drop-frame. Nothing for a malformed text; no range check.
std::optional<Label> ParseLabel(std::string const& inText, bool* outDropFrame = nullptr);

}  // namespace tessera::tool
