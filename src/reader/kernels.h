// The loops of the reader's signal paths that touch every sample, and those of
// the bit tracker over a frame's edges, each in a portable form and, on x86-64
// processors that have it, an AVX2 form chosen at run time. Both forms compute the same operations in the
// same order, so their results are identical bit for bit (tests/reader/kernels_test.cpp compares them on
// every kernel).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessera::reader {

/// Samples in a word: the comparators read the signal a word at a time, with levels fixed for the word.
inline constexpr std::size_t kWordSize = 64;
/// One bit per sample of a word.
using WordBits = std::uint64_t;

/// Inputs beyond this magnitude are clamped: no audio holds them as signal, and every level the paths
/// compute from them (sums of a few thousand, halves, differences) stays finite in single precision.
inline constexpr float kClampLevel = 1.0e6f;

/// Whether the AVX2 forms are used: the processor has AVX2 and they have not been turned off.
bool UsesAvx2() noexcept;
/// Turns the AVX2 forms off (false) or back on where the processor has them (true); for tests and benchmarks
/// that compare the two forms. Not for use while any reader runs on another thread.
void AllowAvx2(bool inAllowed) noexcept;

/// Copies inCount samples taken every inStride floats from inSamples to outSamples, NaN and infinities as 0
/// and magnitudes above kClampLevel clamped; returns how many samples were not finite.
std::size_t SanitiseSamples(float const* inSamples, std::size_t inCount, std::size_t inStride,
                            float* outSamples);
/// The same, writing the samples to outCopy as well (a second reading keeps them).
std::size_t SanitiseSamplesTwice(float const* inSamples, std::size_t inCount, std::size_t inStride,
                                 float* outSamples, float* outCopy);

/// Bit i of each mask is sample i of a word.
struct WordMasks {
    WordBits above = 0;   ///< x > high
    WordBits below = 0;   ///< x < low
    WordBits atHigh = 0;  ///< x >= holdHigh
    WordBits atLow = 0;   ///< x <= holdLow
};

/// The four comparisons of a word of kWordSize samples.
WordMasks CompareWord(float const* inWord, float inHigh, float inLow, float inHoldHigh, float inHoldLow);

/// The first two comparisons of a word (above and below; the hold masks are left empty): for levels whose
/// hold levels are the thresholds themselves.
WordMasks CompareWordThresholds(float const* inWord, float inHigh, float inLow);

/// The largest and the smallest of some samples.
struct Extremes {
    float max;
    float min;
};
/// Largest and smallest of inCount (1 to kWordSize) samples (returned in registers: the level update that
/// follows waits for them).
Extremes WordExtremes(float const* inWord, std::size_t inCount);

/// Mean of min(|x|, inLimit) over a word of kWordSize samples.
float WordClampedMeanMagnitude(float const* inWord, float inLimit);

/// Largest |x - inReference| over inCount (1 to kWordSize) samples.
float WordDeviation(float const* inWord, std::size_t inCount, float inReference);

/// A symmetric FIR: out[i] = sum over k of taps[k] (in[i + k] + in[i + 2h - k]) for k < h, plus taps[h] in[i
/// + h], for i below inCount, where h = inHalfSpan and inTaps holds h + 1 weights (the centre last).
/// inSamples holds inCount + 2h samples.
void SymmetricFir(float const* inSamples, std::size_t inCount, float const* inTaps, std::size_t inHalfSpan,
                  float* outSamples);

/// Sums for the least-squares fit of a frame's bit clock (time on place as a quadratic), over edges at places
/// h (half bits, 0 to 160) and times t, with x = h / 80 - 1 and y = t - origin.
struct ClockSums {
    double x = 0.0, x2 = 0.0, x3 = 0.0, x4 = 0.0;  ///< sums of x, x^2, x^3, x^4
    double y = 0.0, xy = 0.0, x2y = 0.0;           ///< sums of y, x y, x^2 y
};
/// The sums over inCount edges. They are added in four lanes (edge i in lane i mod 4, the edges after the
/// last whole group of four left out), the lanes then as (0 + 2) + (1 + 3), and the edges left out after that
/// in turn.
ClockSums FrameClockSums(double const* inTimes, std::uint8_t const* inHalves, std::size_t inCount,
                         double inOrigin);
/// Largest |t - (c0 + x c1 + x^2 c2)| over inCount edges (x as in ClockSums): how far the edges stray from
/// the fitted clock.
double FrameClockResidual(double const* inTimes, std::uint8_t const* inHalves, std::size_t inCount,
                          double inC0, double inC1, double inC2);

}  // namespace tessera::reader
