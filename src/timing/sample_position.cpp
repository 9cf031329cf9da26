// Sample positions to and from timecode labels.
//
// Drop-frame labels frames running at fps * 1000/1001 with fps labels per
// second; in every minute whose number is not a multiple of ten the first
// fps/15 labels of second 0 are skipped (two at 30, four at 60).
//
// Inputs whose arithmetic would leave the 64-bit range are refused up front;
// the remaining products are either bounded by those checks or formed in 128
// bits, so no signed integer overflows for any argument.
#include <tessera/utility.h>

#include <limits>

#include "timing/wide_int.h"

namespace tessera::utility {
namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// Drop-frame constants at 30 labels per second; 60 uses each doubled.
constexpr std::int64_t kDropFramesPerHour = 107892;
constexpr std::int64_t kDropFramesPerTenMinutes = 17982;
constexpr std::int64_t kFramesPerFullMinute = 1800;
constexpr std::int64_t kFramesPerDroppedMinute = 1798;
constexpr std::int64_t kDropLabelsPerSecond = 30;

}  // namespace

bool ConvertSamplePositionToTimecode(std::int64_t inSamplePosition, int inSampleRate, int inFramesPerSecond,
                                     bool inDropFrame, std::uint8_t& outHours, std::uint8_t& outMinutes,
                                     std::uint8_t& outSeconds, std::uint8_t& outFrames,
                                     std::uint8_t& outHundredths) {
    if (inSampleRate <= 0 || inFramesPerSecond <= 0 || (inDropFrame && inFramesPerSecond < 30)) {
        return false;
    }
    // |position| in unsigned arithmetic: the magnitude of INT64_MIN has no signed form.
    std::uint64_t const magnitude = inSamplePosition < 0 ? 0 - static_cast<std::uint64_t>(inSamplePosition)
                                                         : static_cast<std::uint64_t>(inSamplePosition);
    Int128 const scaled = static_cast<Int128>(magnitude) * inFramesPerSecond * 100000;
    if (scaled > kInt64Max) {
        return false;
    }
    std::int64_t const a = static_cast<std::int64_t>(magnitude);
    std::int64_t const fps = inFramesPerSecond;
    std::int64_t const divisor = static_cast<std::int64_t>(inSampleRate) * (inDropFrame ? 1001 : 1000);

    std::int64_t const frameCount = a * fps * 1000 / divisor;
    std::int64_t const hundredths = a * fps * 1000 * 100 / divisor % 100;

    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
    std::int64_t frame = 0;
    if (!inDropFrame) {
        hours = frameCount / (fps * 3600);
        std::int64_t r = frameCount % (fps * 3600);
        minutes = r / (fps * 60);
        r %= fps * 60;
        seconds = r / fps;
        frame = r % fps;
    } else {
        std::int64_t const m = fps / 30;
        std::int64_t n = frameCount;
        hours = n / (kDropFramesPerHour * m);
        n %= kDropFramesPerHour * m;
        minutes = 10 * (n / (kDropFramesPerTenMinutes * m));
        n %= kDropFramesPerTenMinutes * m;
        if (n >= kFramesPerFullMinute * m) {
            // Minutes after the first of a ten-minute run are short by the
            // skipped labels; counting n from label 00 puts their first
            // frame at the first label that exists.
            std::int64_t const k = (n - kFramesPerFullMinute * m) / (kFramesPerDroppedMinute * m) + 1;
            minutes += k;
            n -= kFramesPerDroppedMinute * m * k;
        }
        seconds = n / (kDropLabelsPerSecond * m);
        frame = n % (kDropLabelsPerSecond * m);
    }

    outHours = static_cast<std::uint8_t>(hours & 0xFF);
    outMinutes = static_cast<std::uint8_t>(minutes & 0xFF);
    outSeconds = static_cast<std::uint8_t>(seconds & 0xFF);
    outFrames = static_cast<std::uint8_t>(frame & 0xFF);
    outHundredths = static_cast<std::uint8_t>(hundredths);
    return true;
}

bool ConvertTimecodeToSamplePosition(int inHours, int inMinutes, int inSeconds, int inFrames, int /*inHundredths*/,
                                     int inFramesPerSecond, bool inDropFrame, int inSampleRate,
                                     std::int64_t& outSamplePosition) {
    if (inSampleRate <= 0 || inFramesPerSecond <= 0) {
        return false;
    }
    // The frame count is formed exactly in 128 bits; it must then fit in 32.
    Int128 const fps = inFramesPerSecond;
    Int128 frameCount = 0;
    if (!inDropFrame) {
        frameCount = fps * 3600 * inHours + fps * 60 * inMinutes + fps * inSeconds + inFrames;
    } else {
        Int128 const skippedPerMinute = 2 * fps / 30;
        Int128 const perHour = fps * 3600 - 108 * fps / 30;
        Int128 const perTenMinutes = perHour / 6;
        Int128 const tens = inMinutes / 10;
        Int128 const units = inMinutes % 10;
        Int128 skipped = 0;
        Int128 frame = inFrames;
        if (units != 0) {
            skipped = units * skippedPerMinute;
            // A skipped label stands for the first label that exists.
            if (inSeconds == 0 && frame < skippedPerMinute) {
                frame = skippedPerMinute;
            }
        }
        frameCount = inHours * perHour + tens * perTenMinutes + units * fps * 60 - skipped + inSeconds * fps + frame;
    }
    if (!FitsInt32(frameCount)) {
        return false;
    }
    Int128 const samplesTimesFrameRate = frameCount * inSampleRate;
    if (!FitsInt64(samplesTimesFrameRate * 1001)) {
        return false;
    }
    // Rounded up: the first sample whose frame count is frameCount.
    Int128 const position = inDropFrame ? (samplesTimesFrameRate * 1001 + 1000 * fps - 1) / (1000 * fps)
                                        : (samplesTimesFrameRate + fps - 1) / fps;
    outSamplePosition = static_cast<std::int64_t>(position);
    return true;
}

}  // namespace tessera::utility
