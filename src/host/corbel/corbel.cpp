#include <corbel/corbel.h>

#include <cmath>
#include <cstddef>

namespace corbel {

TickTime TickTime::operator*(double inFactor) const noexcept {
    double const product = static_cast<double>(ticks) * inFactor;
    if (std::isnan(product)) return TickTime(0);
    // 2^63 is exactly representable; anything at or beyond it saturates.
    if (product >= 9223372036854775808.0) return TickTime(std::numeric_limits<std::int64_t>::max());
    if (product < -9223372036854775808.0) return TickTime(std::numeric_limits<std::int64_t>::min());
    return TickTime(static_cast<std::int64_t>(product));
}

std::int64_t TickTime::ToFrame64(FrameRate const& inRate) const noexcept {
    std::int64_t const period = inRate.GetTicks();
    if (period == 0) return 0;
    if (period == -1) return ticks == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -ticks;
    return ticks / period;
}

FrameRate GetFrameRateForTimeDisplay(TimeDisplay inDisplay, FrameRate inFallback) noexcept {
    switch (inDisplay) {
    case kTimeDisplay_Film24: return kFrameRate_Film24;
    case kTimeDisplay_PAL25: return kFrameRate_VideoPAL;
    case kTimeDisplay_NTSC30Drop: return kFrameRate_VideoNTSC;
    case kTimeDisplay_NTSC30: return kFrameRate_VideoNTSC;
    case kTimeDisplay_Video30: return kFrameRate_Video30;
    case kTimeDisplay_Film24Alt: return kFrameRate_Film24;
    default: return inFallback;
    }
}

namespace {

// Labels per second of a display format, and whether it counts drop-frame; 0 for a
// format without labels.
struct LabelCounting {
    std::uint64_t perSecond;
    bool drop;
};

LabelCounting CountingFor(TimeDisplay inDisplay) noexcept {
    switch (inDisplay) {
    case kTimeDisplay_Film24:
    case kTimeDisplay_Film24Alt: return {24, false};
    case kTimeDisplay_PAL25: return {25, false};
    case kTimeDisplay_NTSC30Drop: return {30, true};
    case kTimeDisplay_NTSC30:
    case kTimeDisplay_Video30: return {30, false};
    default: return {0, false};
    }
}

// A usable period: positive and not the zero rate.
bool HasPeriod(FrameRate const& inRate) noexcept {
    return inRate.GetTicks() > 0 && inRate.GetTicks() != std::numeric_limits<std::int64_t>::max();
}

// Drop-frame counting at 30 labels per second: labels 0 and 1 are skipped at the
// start of every minute not divisible by ten, so ten minutes hold 17982 frames.
constexpr std::uint64_t kDropFramesPerTenMinutes = 17982;
constexpr std::uint64_t kDropFramesPerHour = 6 * kDropFramesPerTenMinutes;
constexpr std::uint64_t kDropFramesFirstMinute = 1800;
constexpr std::uint64_t kDropFramesLaterMinute = 1798;

}  // namespace

// A time lies in the frame whose first tick is at or before it (toward zero for
// negative times, which are split as their magnitude with outNegative set).
// TimecodeToTime returns that first tick, so the two are exact inverses on labels.
void TimeToHMSF(std::uint32_t& outHours, std::uint32_t& outMinutes, std::uint32_t& outSeconds,
                std::uint64_t& outFrames, bool& outNegative, TickTime const& inTime, FrameRate const& inRate,
                TimeDisplay inDisplay) noexcept {
    outHours = outMinutes = outSeconds = 0;
    outFrames = 0;
    outNegative = false;
    LabelCounting const counting = CountingFor(inDisplay);
    if (counting.perSecond == 0 || !HasPeriod(inRate)) return;

    std::int64_t const ticks = inTime.GetTicks();
    outNegative = ticks < 0;
    std::uint64_t const magnitude = ticks < 0 ? 0 - static_cast<std::uint64_t>(ticks) : static_cast<std::uint64_t>(ticks);
    std::uint64_t n = magnitude / static_cast<std::uint64_t>(inRate.GetTicks());

    std::uint64_t hours = 0;
    std::uint64_t minutes = 0;
    std::uint64_t label = 0;  // label within its minute
    if (counting.drop) {
        hours = n / kDropFramesPerHour;
        n %= kDropFramesPerHour;
        minutes = 10 * (n / kDropFramesPerTenMinutes);
        n %= kDropFramesPerTenMinutes;
        if (n >= kDropFramesFirstMinute) {
            std::uint64_t const later = (n - kDropFramesFirstMinute) / kDropFramesLaterMinute;
            minutes += 1 + later;
            label = n - kDropFramesFirstMinute - later * kDropFramesLaterMinute + 2;
        } else {
            label = n;
        }
    } else {
        std::uint64_t const perMinute = counting.perSecond * 60;
        hours = n / (perMinute * 60);
        n %= perMinute * 60;
        minutes = n / perMinute;
        label = n % perMinute;
    }
    // n is at most 2^63 ticks over one tick, so hours stay far below 2^32 for any rate of
    // 24 labels or more per second; saturate anyway rather than wrap.
    outHours = hours > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                                  : static_cast<std::uint32_t>(hours);
    outMinutes = static_cast<std::uint32_t>(minutes);
    outSeconds = static_cast<std::uint32_t>(label / counting.perSecond);
    outFrames = label % counting.perSecond;
}

namespace {

// Reads one decimal number of at least one digit; refuses values beyond inLimit.
bool ReadNumber(plinth::UTF16String const& inText, std::size_t& ioPos, std::uint64_t inLimit,
                std::uint64_t& outValue) noexcept {
    std::size_t const start = ioPos;
    std::uint64_t value = 0;
    while (ioPos < inText.size() && inText[ioPos] >= u'0' && inText[ioPos] <= u'9') {
        value = value * 10 + static_cast<std::uint64_t>(inText[ioPos] - u'0');
        if (value > inLimit) return false;
        ++ioPos;
    }
    outValue = value;
    return ioPos > start;
}

bool ReadSeparator(plinth::UTF16String const& inText, std::size_t& ioPos) noexcept {
    if (ioPos >= inText.size() || (inText[ioPos] != u':' && inText[ioPos] != u';')) return false;
    ++ioPos;
    return true;
}

}  // namespace

// Reads "h:m:s:f": four plain decimal numbers separated by ':' or ';' (either is accepted
// whatever the format; the format alone decides drop-frame counting). Minutes and seconds
// must be below 60, the frame below the labels per second, and a 102 label must not be one
// that drop-frame counting skips. Hours are not limited beyond what the tick range holds.
// No flags are defined; inFlags is ignored.
TickTime TimecodeToTime(plinth::UTF16String const& inText, FrameRate const& inRate, TimeDisplay inDisplay,
                        std::uint32_t) noexcept {
    LabelCounting const counting = CountingFor(inDisplay);
    if (counting.perSecond == 0 || !HasPeriod(inRate)) return kTime_Invalid;

    // Any number beyond this cannot be a label of a representable time.
    constexpr std::uint64_t kNumberLimit = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    std::size_t pos = 0;
    if (!ReadNumber(inText, pos, kNumberLimit, hours) || !ReadSeparator(inText, pos) ||
        !ReadNumber(inText, pos, kNumberLimit, minutes) || !ReadSeparator(inText, pos) ||
        !ReadNumber(inText, pos, kNumberLimit, seconds) || !ReadSeparator(inText, pos) ||
        !ReadNumber(inText, pos, kNumberLimit, frames) || pos != inText.size()) {
        return kTime_Invalid;
    }
    if (minutes >= 60 || seconds >= 60 || frames >= counting.perSecond) return kTime_Invalid;

    std::uint64_t n = 0;
    std::uint64_t const labelInMinute = seconds * counting.perSecond + frames;
    if (counting.drop) {
        std::uint64_t const minuteInBlock = minutes % 10;
        n = hours * kDropFramesPerHour + (minutes / 10) * kDropFramesPerTenMinutes;
        if (minuteInBlock == 0) {
            n += labelInMinute;
        } else {
            if (labelInMinute < 2) return kTime_Invalid;  // skipped by drop-frame counting
            n += kDropFramesFirstMinute + (minuteInBlock - 1) * kDropFramesLaterMinute + labelInMinute - 2;
        }
    } else {
        n = (hours * 3600 + minutes * 60) * counting.perSecond + labelInMinute;
    }
    // hours < 2^32 keeps n below 2^32 * 108000 < 2^49: no overflow so far.
    auto const period = static_cast<std::uint64_t>(inRate.GetTicks());
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / period) return kTime_Invalid;
    return TickTime(static_cast<std::int64_t>(n * period));
}

}  // namespace corbel
