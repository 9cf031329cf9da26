// `tessera timecode POSITION` and `tessera position LABEL`: sample positions to
// labels and back at every rate of the tool's vocabulary.
//
// Frames run at the rate's exact frames per second (24000/1001 for 23.976,
// 30000/1001 for 29.97 and 29.97df, whole numbers otherwise) and carry the
// rate's label sequence. Both conversions cover one day of labels: a position
// at or past the first sample of the next day, and a label of 24 hours or more,
// are refused rather than wrapped.
#pragma once

#include <tessera/ltc_rate.h>

#include <cstdint>
#include <optional>
#include <string>

#include "labels.h"
#include "tool_common.h"

namespace tessera::tool {

/// Options shared by the two conversions.
struct ConvertOptions {
    int rate = 48000;
    std::string fps = GetLtcRateName(kDefaultRate);
    bool hundredths = false;  ///< timecode: append ".hh", the hundredths of a frame
};

/// A label and how far into its frame a position lies.
struct LabelAtPosition {
    TimecodeLabel label;
    int hundredths = 0;  ///< hundredths of a frame, 0-99
};

/// The first sample after one day of labels at a sample rate (positive) and a known rate.
std::int64_t SamplesPerLabelDay(int inSampleRate, LtcRate inRate);
/// The label whose frame holds a sample position (from 0); nothing for a position at or past
/// SamplesPerLabelDay.
std::optional<LabelAtPosition> PositionToLabel(std::int64_t inPosition, int inSampleRate, LtcRate inRate);
/// The first sample of a label's frame; nothing for a label that does not exist at the rate.
std::optional<std::int64_t> LabelToPosition(TimecodeLabel const& inLabel, int inSampleRate, LtcRate inRate);

/// Prints the label at a sample position; returns the exit status.
int RunTimecode(std::string const& inPosition, ConvertOptions const& inOptions);
/// Prints the first sample of a label; returns the exit status.
int RunPosition(std::string const& inLabel, ConvertOptions const& inOptions);

}  // namespace tessera::tool
