// corbel: the host's media-time types as the library needs them.
//
// Times are absolute host times in ticks, kTicksPerSecond to the second. A
// FrameRate is the length of one period (frame, bit or sample) in ticks; the
// largest signed 64-bit count stands for the zero rate. Arithmetic on ticks
// wraps instead of overflowing (never undefined behaviour); callers that must
// not wrap check their ranges first.
#pragma once

#include <cstdint>
#include <limits>

#include <plinth/plinth.h>
#include <tessera/export.h>

namespace corbel {

/// Ticks in one second.
inline constexpr std::int64_t kTicksPerSecond = 254016000000;

class FrameRate;

/// An absolute host time: one signed 64-bit tick count.
class TickTime {
public:
    /// The time 0.
    constexpr TickTime() noexcept = default;
    /// A time of the given number of ticks.
    explicit constexpr TickTime(std::int64_t inTicks) noexcept : ticks(inTicks) {}

    /// The tick count.
    constexpr std::int64_t GetTicks() const noexcept { return ticks; }

    /// Sum of tick counts (wraps on overflow).
    constexpr TickTime operator+(TickTime const& inOther) const noexcept {
        return TickTime(Wrap(static_cast<std::uint64_t>(ticks) + static_cast<std::uint64_t>(inOther.ticks)));
    }
    /// Difference of tick counts (wraps on overflow).
    constexpr TickTime operator-(TickTime const& inOther) const noexcept {
        return TickTime(Wrap(static_cast<std::uint64_t>(ticks) - static_cast<std::uint64_t>(inOther.ticks)));
    }
    /// Adds a tick count (wraps on overflow).
    constexpr TickTime& operator+=(TickTime const& inOther) noexcept { return *this = *this + inOther; }
    /// The tick count times a factor, truncated toward zero and saturated to the 64-bit range.
    TESSERA_API TickTime operator*(double inFactor) const noexcept;

    /// Whole frames of the rate in this time, truncated toward zero (keeps the sign); 0 for a rate of 0 ticks.
    TESSERA_API std::int64_t ToFrame64(FrameRate const& inRate) const noexcept;

    constexpr bool operator==(TickTime const& o) const noexcept { return ticks == o.ticks; }
    constexpr bool operator!=(TickTime const& o) const noexcept { return ticks != o.ticks; }
    constexpr bool operator<(TickTime const& o) const noexcept { return ticks < o.ticks; }
    constexpr bool operator<=(TickTime const& o) const noexcept { return ticks <= o.ticks; }
    constexpr bool operator>(TickTime const& o) const noexcept { return ticks > o.ticks; }
    constexpr bool operator>=(TickTime const& o) const noexcept { return ticks >= o.ticks; }

private:
    static constexpr std::int64_t Wrap(std::uint64_t inValue) noexcept {
        return inValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? static_cast<std::int64_t>(inValue)
                   : -static_cast<std::int64_t>(~inValue) - 1;
    }

    std::int64_t ticks = 0;
};

/// A rate, held as the length of one period in ticks.
class FrameRate {
public:
    /// A rate whose period is the given number of ticks.
    explicit constexpr FrameRate(std::int64_t inTicksPerPeriod) noexcept : ticks(inTicksPerPeriod) {}

    /// The period in ticks.
    constexpr std::int64_t GetTicks() const noexcept { return ticks; }

    /// The rate times n: the period divided by n (truncated); a factor of 0 or below gives the zero rate.
    constexpr FrameRate operator*(int inFactor) const noexcept {
        return inFactor > 0 ? FrameRate(ticks / inFactor) : FrameRate(std::numeric_limits<std::int64_t>::max());
    }

    constexpr bool operator==(FrameRate const& o) const noexcept { return ticks == o.ticks; }
    constexpr bool operator!=(FrameRate const& o) const noexcept { return ticks != o.ticks; }

private:
    std::int64_t ticks;
};

/// Timecode display formats.
enum TimeDisplay : std::int32_t {
    kTimeDisplay_Film24 = 100,       ///< 24 labels per second
    kTimeDisplay_PAL25 = 101,        ///< 25 labels per second
    kTimeDisplay_NTSC30Drop = 102,   ///< 30 labels per second at 30000/1001, drop-frame
    kTimeDisplay_NTSC30 = 103,       ///< 30 labels per second at 30000/1001, non-drop
    kTimeDisplay_Video30 = 104,      ///< 30 labels per second at exactly 30
    kTimeDisplay_Film24Alt = 110,    ///< a second 24-label format, at exactly 24
    kTimeDisplay_None = 999          ///< no format
};

/// The time 0.
inline constexpr TickTime kTime_Zero{0};
/// No time; only compared for equality.
inline constexpr TickTime kTime_Invalid{std::numeric_limits<std::int64_t>::min()};
/// The zero rate (0 periods per second).
inline constexpr FrameRate kFrameRate_Zero{std::numeric_limits<std::int64_t>::max()};
/// 24000/1001 frames per second.
inline constexpr FrameRate kFrameRate_23976{10594584000};
/// 24 frames per second.
inline constexpr FrameRate kFrameRate_Film24{10584000000};
/// 25 frames per second.
inline constexpr FrameRate kFrameRate_VideoPAL{10160640000};
/// 30000/1001 frames per second.
inline constexpr FrameRate kFrameRate_VideoNTSC{8475667200};
/// 30 frames per second.
inline constexpr FrameRate kFrameRate_Video30{8467200000};

/// The frame rate of a display format, or inFallback for a format without one.
TESSERA_API FrameRate GetFrameRateForTimeDisplay(TimeDisplay inDisplay, FrameRate inFallback) noexcept;

/// Splits a time into the labels of a display format: 24 labels per second for 100 and 110, 25 for 101,
/// 30 for 102 (drop-frame: labels 0 and 1 skipped at the start of every minute not divisible by ten),
/// 103 and 104; hours are not reduced modulo 24. A time belongs to the frame of inRate that holds it
/// (frame number = ticks / period, truncated); a negative time is split as its magnitude with
/// outNegative set. Every output is 0 for a format without labels or a rate without a period.
TESSERA_API void TimeToHMSF(std::uint32_t& outHours, std::uint32_t& outMinutes, std::uint32_t& outSeconds,
                            std::uint64_t& outFrames, bool& outNegative, TickTime const& inTime,
                            FrameRate const& inRate, TimeDisplay inDisplay) noexcept;

/// The first tick of the frame a label text names: "h:m:s:f", four plain decimal numbers separated by
/// ':' or ';' (either one; the format alone decides drop-frame counting), so that TimeToHMSF of the
/// result gives the label back. kTime_Invalid for a text it cannot read, minutes or seconds of 60 or
/// more, a frame beyond the format's labels, a label drop-frame counting skips, a time beyond the
/// 64-bit tick range, or a format without a rate. No flags are defined; inFlags is ignored.
TESSERA_API TickTime TimecodeToTime(plinth::UTF16String const& inText, FrameRate const& inRate,
                                    TimeDisplay inDisplay, std::uint32_t inFlags) noexcept;

}  // namespace corbel
