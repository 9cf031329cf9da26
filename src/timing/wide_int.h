// A 128-bit signed integer for intermediate products that do not fit in 64 bits.
#pragma once

#include <cstdint>
#include <limits>

namespace tessera {

/// Signed 128-bit integer (a compiler extension on g++ and clang).
__extension__ typedef __int128 Int128;

/// Whether a wide value lies within the signed 64-bit range.
constexpr bool FitsInt64(Int128 inValue) noexcept {
    return inValue >= std::numeric_limits<std::int64_t>::min() &&
           inValue <= std::numeric_limits<std::int64_t>::max();
}

/// Whether a wide value lies within the signed 32-bit range.
constexpr bool FitsInt32(Int128 inValue) noexcept {
    return inValue >= std::numeric_limits<std::int32_t>::min() &&
           inValue <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace tessera
