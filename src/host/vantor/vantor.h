// vantor: the host's vector-math library as the library needs it: aligned
// sample buffers, bulk copy and zero, and the absolute value and maximum over
// a float array. Copy and Zero are inline so that a short copy costs no more
// than the copy itself.
#pragma once

#include <cstdint>
#include <cstring>

namespace vantor::utility {

/// Byte alignment of every buffer from Malloc_Float and Malloc_Double (one cache line).
inline constexpr std::size_t kBufferAlignment = 64;

/// A buffer of inCount floats aligned to kBufferAlignment, not cleared; throws std::bad_alloc when the heap refuses.
float* Malloc_Float(std::uint32_t inCount);
/// A buffer of inCount doubles aligned to kBufferAlignment, not cleared; throws std::bad_alloc when the heap refuses.
double* Malloc_Double(std::uint32_t inCount);
/// Releases a buffer from Malloc_Float or Malloc_Double; null does nothing.
void Free(void* inBuffer) noexcept;

// GCC 12 at -O3 inlines Copy into callers with small fixed-size arrays and then
// warns about the branches those callers never take (-Warray-bounds and
// -Wstringop-overread on the 16-byte moves and on the memcpy for long counts).
// The copies stay in bounds: every branch copies exactly inCount elements.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
/// Copies inCount floats between buffers that do not overlap; a count of 0 does nothing.
inline void Copy(std::uint32_t inCount, float const* inSource, float* outDestination) noexcept {
#if defined(__OPTIMIZE__)
    // Short copies (one LTC bit is tens of samples) in 16-byte moves that
    // the compiler keeps inline, saving a library call per bit.
    if (inCount <= 64) {
        std::uint32_t i = 0;
        for (; i + 4 <= inCount; i += 4) __builtin_memcpy(outDestination + i, inSource + i, 16);
        for (; i < inCount; ++i) outDestination[i] = inSource[i];
        return;
    }
#endif
    if (inCount != 0) std::memcpy(outDestination, inSource, std::size_t{inCount} * sizeof(float));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
/// Copies inCount doubles between buffers that do not overlap; a count of 0 does nothing.
inline void Copy(std::uint32_t inCount, double const* inSource, double* outDestination) noexcept {
    if (inCount != 0) std::memcpy(outDestination, inSource, std::size_t{inCount} * sizeof(double));
}
/// Sets inCount floats to 0; a count of 0 does nothing.
inline void Zero(std::uint32_t inCount, float* outDestination) noexcept {
    for (std::uint32_t i = 0; i < inCount; ++i) outDestination[i] = 0.0f;
}
/// Sets inCount doubles to 0; a count of 0 does nothing.
inline void Zero(std::uint32_t inCount, double* outDestination) noexcept {
    for (std::uint32_t i = 0; i < inCount; ++i) outDestination[i] = 0.0;
}

/// Writes the absolute value of each of inCount floats; source and destination may be the same buffer.
void Abs(std::uint32_t inCount, float const* inSource, float* outDestination) noexcept;
/// The largest of inCount floats, NaN elements ignored unless all are NaN; 0 for a count of 0.
float Max(std::uint32_t inCount, float const* inSource) noexcept;

}  // namespace vantor::utility
