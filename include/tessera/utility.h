// Sample positions to and from timecode labels, on plain integers.
#pragma once

#include <cstdint>

#include <tessera/export.h>

namespace tessera::utility {

/// The label (and hundredths of a frame) at a sample position; false, outputs untouched, for bad input.
TESSERA_API bool ConvertSamplePositionToTimecode(std::int64_t inSamplePosition, int inSampleRate,
                                                 int inFramesPerSecond, bool inDropFrame,
                                                 std::uint8_t& outHours, std::uint8_t& outMinutes,
                                                 std::uint8_t& outSeconds, std::uint8_t& outFrames,
                                                 std::uint8_t& outHundredths);

/// The first sample of a label; false, output untouched, for bad input.
TESSERA_API bool ConvertTimecodeToSamplePosition(int inHours, int inMinutes, int inSeconds, int inFrames,
                                                 int inHundredths, int inFramesPerSecond, bool inDropFrame,
                                                 int inSampleRate, std::int64_t& outSamplePosition);

}  // namespace tessera::utility
