// Exact tick arithmetic for the decoder. Host times may lie anywhere in the
// signed 64-bit range, so sums and differences of them are formed in 128 bits
// and only results known to fit are narrowed again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace tessera::decoder_detail {

__extension__ typedef __int128 WideTicks;

/// Whether a 128-bit tick count fits in a signed 64-bit one.
inline bool FitsTicks(WideTicks inValue) noexcept {
    return inValue >= static_cast<WideTicks>(std::numeric_limits<std::int64_t>::min()) &&
           inValue <= static_cast<WideTicks>(std::numeric_limits<std::int64_t>::max());
}

/// inStart + inPeriod * inCount, exact; false when it leaves the 64-bit range.
inline bool OffsetTime(std::int64_t inStart, std::int64_t inPeriod, std::size_t inCount,
                       std::int64_t& outTime) noexcept {
    WideTicks const time =
        static_cast<WideTicks>(inStart) + static_cast<WideTicks>(inPeriod) * static_cast<WideTicks>(inCount);
    if (!FitsTicks(time)) return false;
    outTime = static_cast<std::int64_t>(time);
    return true;
}

/// inStart + inPeriod * inIndex for an index whose time is known to fit (it lies
/// between the start and an end that was checked with OffsetTime).
inline std::int64_t SampleTime(std::int64_t inStart, std::int64_t inPeriod, std::size_t inIndex) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(inStart) +
                                     static_cast<std::uint64_t>(inPeriod) *
                                         static_cast<std::uint64_t>(inIndex));
}

/// Whether inLater - inEarlier > inLimit, exactly. The difference is formed in 64 bits; one
/// that does not fit lies beyond every 64-bit limit, on the side of its sign.
inline bool IntervalExceeds(std::int64_t inLater, std::int64_t inEarlier, std::int64_t inLimit) noexcept {
    std::int64_t interval;
    if (__builtin_sub_overflow(inLater, inEarlier, &interval)) return inLater > inEarlier;
    return interval > inLimit;
}

}  // namespace tessera::decoder_detail
