#include <corbel/corbel.h>

#include <cmath>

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

// TODO(foundation): real label conversions.
void TimeToHMSF(std::uint32_t& outHours, std::uint32_t& outMinutes, std::uint32_t& outSeconds,
                std::uint64_t& outFrames, bool& outNegative, TickTime const&, FrameRate const&,
                TimeDisplay) noexcept {
    outHours = outMinutes = outSeconds = 0;
    outFrames = 0;
    outNegative = false;
}

TickTime TimecodeToTime(plinth::UTF16String const&, FrameRate const&, TimeDisplay, std::uint32_t) noexcept {
    return kTime_Invalid;
}

}  // namespace corbel
