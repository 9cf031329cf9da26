// Exact samples per LTC block and per bit.
//
// The block length is s * t / kTicksPerSecond samples (s the truncated sample
// rate, t the ticks per frame). Both factors may be close to the 64-bit
// limit (the zero rate is t = INT64_MAX), so the product is formed in 128
// bits and reduced there; only the reduced fraction has to fit in 64 bits.
#include <tessera/sample_count.h>

#include <cmath>
#include <limits>

#include "timing/wide_int.h"

namespace tessera {
namespace {

using Fraction = boost::rational<std::int64_t>;

constexpr std::int64_t kBitsPerBlock = 80;
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

constexpr Int128 Magnitude(Int128 inValue) noexcept { return inValue < 0 ? -inValue : inValue; }

constexpr Int128 Gcd(Int128 inA, Int128 inB) noexcept {
    inA = Magnitude(inA);
    inB = Magnitude(inB);
    while (inB != 0) {
        Int128 const r = inA % inB;
        inA = inB;
        inB = r;
    }
    return inA;
}

// inNumerator / inDenominator (inDenominator > 0) in lowest terms, or 0/1 when
// numerator or denominator leaves -INT64_MAX..INT64_MAX. (INT64_MIN is left
// out as well: the fraction type could not normalise or negate it.)
Fraction MakeFraction(Int128 inNumerator, Int128 inDenominator) noexcept {
    if (inNumerator == 0) {
        return Fraction(0);
    }
    Int128 const g = Gcd(inNumerator, inDenominator);
    Int128 const num = inNumerator / g;
    Int128 const den = inDenominator / g;
    if (Magnitude(num) > kInt64Max || den > kInt64Max) {
        return Fraction(0);
    }
    // Already in lowest terms with a positive denominator: the constructor's
    // own reduction finds gcd 1 and cannot throw.
    return Fraction(static_cast<std::int64_t>(num), static_cast<std::int64_t>(den));
}

// The sample rate truncated toward zero, or false for a rate that is not
// finite or whose whole part has a magnitude above INT64_MAX.
bool TruncateSampleRate(float inSampleRate, std::int64_t& outRate) noexcept {
    if (!std::isfinite(inSampleRate)) {
        return false;
    }
    // 2^63 is exact as a float; every float below it in magnitude converts.
    constexpr float kLimit = 9223372036854775808.0f;
    float const whole = std::trunc(inSampleRate);
    if (!(whole > -kLimit && whole < kLimit)) {
        return false;
    }
    outRate = static_cast<std::int64_t>(whole);
    return true;
}

}  // namespace

Fraction ComputeSampleCountPerBlock(float inSampleRate, corbel::FrameRate const& inFrameRate) {
    std::int64_t s = 0;
    if (!TruncateSampleRate(inSampleRate, s)) {
        return Fraction(0);
    }
    std::int64_t const t = inFrameRate.GetTicks();
    if (t == 0) {
        return MakeFraction(s, 1);
    }
    return MakeFraction(static_cast<Int128>(s) * t, corbel::kTicksPerSecond);
}

Fraction ComputeSampleCountPerBit(float inSampleRate, corbel::FrameRate const& inFrameRate) {
    std::int64_t s = 0;
    if (!TruncateSampleRate(inSampleRate, s)) {
        return Fraction(0);
    }
    std::int64_t const t = inFrameRate.GetTicks();
    if (t == 0) {
        return MakeFraction(s, kBitsPerBlock);
    }
    return MakeFraction(static_cast<Int128>(s) * t, static_cast<Int128>(corbel::kTicksPerSecond) * kBitsPerBlock);
}

std::int64_t ceil(Fraction const& inValue) {
    std::int64_t const num = inValue.numerator();
    std::int64_t const den = inValue.denominator();
    if (den == 0) {
        return 0;
    }
    // den > 0 always holds for the fraction type, so num / den cannot overflow,
    // and a remainder implies den >= 2, so the quotient plus 1 cannot either.
    std::int64_t const quotient = num / den;
    return num % den != 0 ? quotient + 1 : quotient;
}

std::int64_t floor(Fraction const& inValue) {
    std::int64_t const den = inValue.denominator();
    return den == 0 ? 0 : inValue.numerator() / den;
}

}  // namespace tessera
