// Sample positions to and from timecode labels, on plain integers.
//
// A position counts samples from the start of the timeline at a whole sample
// rate; a label is hours, minutes, seconds and frame at a whole number of
// frames per second, drop-frame counting optional (frames then run at
// fps * 1000/1001 and the first fps/15 labels of second 0 of every minute not
// a multiple of ten are skipped). Label to position gives the label's first
// sample, so a label survives the round trip.
//
// Refused (false, outputs untouched, no overflow): a sample rate or frames per
// second of 0 or below; for position to label, drop-frame below 30 frames per
// second and a position whose magnitude times fps times 100000 exceeds the
// signed 64-bit range; for label to position, a frame count outside the signed
// 32-bit range or a frame count times the sample rate times 1001 outside the
// signed 64-bit range. Every other input gives its result and true.
#pragma once

#include <cstdint>

#include <tessera/export.h>

namespace tessera::utility {

/// The label and hundredths of a frame at a sample position (sign ignored; fields as their low 8 bits); false, outputs untouched, for refused input.
TESSERA_API bool ConvertSamplePositionToTimecode(std::int64_t inSamplePosition, int inSampleRate,
                                                 int inFramesPerSecond, bool inDropFrame,
                                                 std::uint8_t& outHours, std::uint8_t& outMinutes,
                                                 std::uint8_t& outSeconds, std::uint8_t& outFrames,
                                                 std::uint8_t& outHundredths);

/// The first sample of a label (inHundredths is not used); false, output untouched, for refused input.
TESSERA_API bool ConvertTimecodeToSamplePosition(int inHours, int inMinutes, int inSeconds, int inFrames,
                                                 int inHundredths, int inFramesPerSecond, bool inDropFrame,
                                                 int inSampleRate, std::int64_t& outSamplePosition);

}  // namespace tessera::utility
