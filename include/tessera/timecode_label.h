// Timecode labels as a day-long sequence: label <-> index, successor, text.
//
// Part of the stream library (tessera::stream). Rates are 24, 25, 30 and 60
// labels per second, drop-frame at 30 and 60 (in every minute not a multiple of
// ten the first fps/15 labels of second 0 do not exist). Indices count only
// existing labels from 00:00:00:00; a day has 24 hours of labels.
#pragma once

#include <tessera/stream_export.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tessera {

/// One timecode label; fields are plain numbers, checked only where a rate is known.
struct TimecodeLabel {
    int hours = 0;    ///< 0-23 for an existing label
    int minutes = 0;  ///< 0-59
    int seconds = 0;  ///< 0-59
    int frames = 0;   ///< 0 to frames per second - 1
};

/// Field-wise equality.
constexpr bool operator==(TimecodeLabel const& inA, TimecodeLabel const& inB) noexcept {
    return inA.hours == inB.hours && inA.minutes == inB.minutes && inA.seconds == inB.seconds &&
           inA.frames == inB.frames;
}
/// Field-wise inequality.
constexpr bool operator!=(TimecodeLabel const& inA, TimecodeLabel const& inB) noexcept {
    return !(inA == inB);
}

/// Whether the label sequence knows this rate: 24, 25, 30 or 60, drop-frame only at 30 and 60.
TESSERA_STREAM_API bool IsSupportedLabelRate(int inFramesPerSecond, bool inDropFrame) noexcept;

/// Existing labels in 24 hours (2073600 at 24, 2589408 at 30 drop-frame ...); 0 for an unsupported rate.
TESSERA_STREAM_API std::int64_t LabelsPerDay(int inFramesPerSecond, bool inDropFrame) noexcept;

/// Labels before this one since 00:00:00:00; -1 for a label that does not exist (a field out of range,
/// a skipped drop-frame label) or an unsupported rate.
TESSERA_STREAM_API std::int64_t LabelToFrameIndex(TimecodeLabel const& inLabel, int inFramesPerSecond,
                                                  bool inDropFrame) noexcept;

/// The label at an index, wrapping modulo one day (negative indices count back from midnight);
/// 00:00:00:00 for an unsupported rate.
TESSERA_STREAM_API TimecodeLabel FrameIndexToLabel(std::int64_t inIndex, int inFramesPerSecond,
                                                   bool inDropFrame) noexcept;

/// The label after this one (23:59:59:last is followed by 00:00:00:00); 00:00:00:00 for a label
/// that does not exist or an unsupported rate.
TESSERA_STREAM_API TimecodeLabel NextLabel(TimecodeLabel const& inLabel, int inFramesPerSecond,
                                           bool inDropFrame) noexcept;

/// Whether both labels exist and inNext directly follows inPrevious (across midnight too).
TESSERA_STREAM_API bool IsSuccessor(TimecodeLabel const& inPrevious, TimecodeLabel const& inNext,
                                    int inFramesPerSecond, bool inDropFrame) noexcept;

/// "HH:MM:SS:FF", or "HH:MM:SS;FF" for drop-frame; each field at least two digits.
TESSERA_STREAM_API std::string FormatLabel(TimecodeLabel const& inLabel, bool inDropFrame);

/// Reads "HH:MM:SS:FF" with exactly two decimal digits per field and ':', ';' or '.' before the frames
/// (';' and '.' mark drop-frame, told in *outDropFrame when given). False, outputs untouched, for any other
/// text. Only the form is checked; LabelToFrameIndex tells whether the label exists.
TESSERA_STREAM_API bool ParseLabel(std::string_view inText, TimecodeLabel& outLabel,
                                   bool* outDropFrame = nullptr) noexcept;

}  // namespace tessera
