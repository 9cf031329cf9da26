/*
 * Reduces the frame length to a fraction where the sample rate allows it and multiplies it by
 * frame counts; a numerator left at 0 tells Times to use the double instead.
 */
#include "timeline/line_sums.h"

#include <numeric>

#include "timing/wide_int.h"

namespace tessera::timeline {

namespace {
// Sample rates above this many millihertz are kept as a double (no such rate is in use).
constexpr double kLargestExactMillihertz = 1e12;
}  // namespace

NominalPeriod::NominalPeriod(double inSampleRate, std::int64_t inFpsNumerator,
                             std::int64_t inFpsDenominator) noexcept {
    // Written negated so that a NaN rate is refused too; value then stays 0.
    if (!(inSampleRate > 0.0) || inFpsNumerator <= 0 || inFpsDenominator <= 0) return;
    value = inSampleRate * static_cast<double>(inFpsDenominator) / static_cast<double>(inFpsNumerator);
    double const millihertz = inSampleRate * 1000.0;
    if (!(millihertz <= kLargestExactMillihertz) || millihertz != std::floor(millihertz)) return;
    std::int64_t p = static_cast<std::int64_t>(millihertz) * inFpsDenominator;
    std::int64_t q = inFpsNumerator * 1000;
    // 48000 Hz at 30000/1001 gives 48048000000/30000000, which reduces to 8008/5.
    std::int64_t const divisor = std::gcd(p, q);
    numerator = p / divisor;
    denominator = q / divisor;
    value = static_cast<double>(numerator) / static_cast<double>(denominator);
}

double NominalPeriod::Times(std::int64_t inCount) const noexcept {
    if (numerator == 0) return value * static_cast<double>(inCount);
    Int128 const product = static_cast<Int128>(inCount) * numerator;
    // Three frames of 8008/5 make 24024/5: whole 4804, rest 4, so 4804.8. For a negative count
    // neither part is positive, so they still add up.
    Int128 const whole = product / denominator;
    Int128 const rest = product % denominator;
    return static_cast<double>(whole) + static_cast<double>(rest) / static_cast<double>(denominator);
}

}  // namespace tessera::timeline
