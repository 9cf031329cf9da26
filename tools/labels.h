// Timecode labels and rates for the tool: the stream library's label sequence
// (<tessera/timecode_label.h>) and rate table (<tessera/ltc_rate.h>) with the
// two conveniences the commands want.
#pragma once

#include <tessera/ltc_rate.h>
#include <tessera/timecode_label.h>

#include <boost/rational.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace tessera::tool {

/// Frames per second of a rate as a double (29.97002997... for 29.97); 0 for kUnknown.
inline double FramesPerSecondOf(LtcRate inRate) {
    return boost::rational_cast<double>(GetFramesPerSecond(inRate));
}

/// Reads "HH:MM:SS:FF" (";" or "." before the frames marks drop-frame, told in outDropFrame);
/// nothing for a malformed text. Whether the label exists is not checked.
inline std::optional<TimecodeLabel> ParseLabelText(std::string const& inText, bool* outDropFrame = nullptr) {
    TimecodeLabel label;
    if (!tessera::ParseLabel(inText, label, outDropFrame)) return std::nullopt;
    return label;
}

}  // namespace tessera::tool
