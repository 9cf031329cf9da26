/*
 * Cleans samples, turns words of samples into comparison masks and levels, filters them, and sums
 * or checks a frame's edges against its bit clock. The functions at the end read one shared flag
 * per call and pass the work to a portable or an AVX2 form in the unnamed namespace. A vector form
 * handles whole groups and gives what is left to the portable code, except the word kernels, which
 * take exactly kWordSize samples. Because rounding depends on order, a change to the grouping of
 * additions or products in one form has to be made in the other as well.
 */
#include "reader/kernels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The target attribute and __builtin_cpu_supports are GCC and Clang extensions. The attribute lets
// single functions use AVX2 while the rest of the file is built for the baseline processor.
// Elsewhere the macro stays undefined and the portable forms are the whole implementation.
#define TESSERA_READER_X86 1
#include <immintrin.h>
#endif

// A multiply and an add stay two roundings in every form, so the portable and
// the vector forms agree bit for bit whatever the compiler may fuse.
#if defined(__clang__)
#pragma clang fp contract(off)
#endif

namespace tessera::reader {
namespace {

bool ProcessorHasAvx2() noexcept {
#if defined(TESSERA_READER_X86)
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

// Holds the processor's answer from start-up, so a kernel call costs a load and not a new query.
// It is atomic because kernels may read it from several threads.
std::atomic<bool> gAvx2{ProcessorHasAvx2()};

// ---- portable forms -------------------------------------------------------

// outCopy may be null (no copy).
std::size_t SanitisePortable(float const* inSamples, std::size_t inCount, std::size_t inStride,
                             float* outSamples, float* outCopy) {
    std::size_t bad = 0;
    for (std::size_t i = 0; i < inCount; ++i) {
        // The stride counts floats, so with a stride of 2 the samples come from places 0, 2, 4 and
        // so on, while the output is packed without gaps.
        float const x = inSamples[i * inStride];
        // One comparison rejects both kinds of bad input: a NaN compares false with everything,
        // and infinity is not below itself. A huge but finite value passes, is clamped and does
        // not count as bad, so 2.0e6 becomes 1.0e6.
        bool const finite = std::fabs(x) < std::numeric_limits<float>::infinity();
        bad += finite ? 0 : 1;
        // Adding 0 turns -0 into +0, so that no later extreme depends on the sign of a zero.
        float const clean = finite ? std::min(std::max(x, -kClampLevel), kClampLevel) + 0.0f : 0.0f;
        outSamples[i] = clean;
        if (outCopy != nullptr) outCopy[i] = clean;
    }
    return bad;
}

WordMasks ComparePortable(float const* inWord, float inHigh, float inLow, float inHoldHigh, float inHoldLow) {
    WordMasks masks;
    for (std::size_t i = 0; i < kWordSize; ++i) {
        float const x = inWord[i];
        // The one has to be 64 bits wide before the shift, as i reaches 63. Sample 3 gives the
        // value 8.
        WordBits const bit = WordBits{1} << i;
        // The thresholds are strict and the hold levels inclusive: a sample equal to both inHigh
        // and inHoldHigh sets its bit in atHigh but not in above. A NaN sets no bit in the four
        // masks.
        masks.above |= x > inHigh ? bit : 0u;
        masks.below |= x < inLow ? bit : 0u;
        masks.atHigh |= x >= inHoldHigh ? bit : 0u;
        masks.atLow |= x <= inHoldLow ? bit : 0u;
    }
    return masks;
}

// Leaves atHigh and atLow at their default of 0, so a caller must not read them as comparisons
// that came out false.
WordMasks CompareThresholdsPortable(float const* inWord, float inHigh, float inLow) {
    WordMasks masks;
    for (std::size_t i = 0; i < kWordSize; ++i) {
        float const x = inWord[i];
        WordBits const bit = WordBits{1} << i;
        masks.above |= x > inHigh ? bit : 0u;
        masks.below |= x < inLow ? bit : 0u;
    }
    return masks;
}

Extremes ExtremesPortable(float const* inWord, std::size_t inCount) {
    // Seeding from the first sample gives the right answer for words wholly above or below zero,
    // and is why inCount must be at least 1.
    float high = inWord[0], low = inWord[0];
    for (std::size_t i = 1; i < inCount; ++i) {
        high = std::max(high, inWord[i]);
        low = std::min(low, inWord[i]);
    }
    return Extremes{high, low};
}

// Eight lane sums (lane l takes samples l, l + 8, l + 16 ...), then halves added pairwise: the order the
// vector form adds in.
float MeanMagnitudePortable(float const* inWord, float inLimit) {
    float lanes[8] = {};
    for (std::size_t j = 0; j < kWordSize; j += 8) {
        // The limit applies to each magnitude before it is added, so one spike adds at most
        // inLimit to its lane.
        for (std::size_t l = 0; l < 8; ++l) lanes[l] = lanes[l] + std::min(std::fabs(inWord[j + l]), inLimit);
    }
    // Lane l meets lane l + 4 first, as when the upper half of a 256-bit register is added to the
    // lower half. Summing the lanes from 0 to 7 instead could round differently from
    // MeanMagnitudeAvx2.
    float const s0 = lanes[0] + lanes[4], s1 = lanes[1] + lanes[5], s2 = lanes[2] + lanes[6],
                s3 = lanes[3] + lanes[7];
    float const t0 = s0 + s2, t1 = s1 + s3;
    // With 64 samples of magnitude 3 and a limit of 2, each lane holds 16, each s 32 and each t
    // 64, so the mean is 128 / 64 = 2. The factor 1/64 is a power of two and exact in a float.
    return (t0 + t1) * (1.0f / static_cast<float>(kWordSize));
}

float DeviationPortable(float const* inWord, std::size_t inCount, float inReference) {
    // Magnitudes cannot be below 0, so starting there does not change the result. The order of the
    // samples does not matter for a maximum, so no lanes are imitated here.
    float deviation = 0.0f;
    for (std::size_t i = 0; i < inCount; ++i)
        deviation = std::max(deviation, std::fabs(inWord[i] - inReference));
    return deviation;
}

// Folds the window about its centre, which takes h + 1 products instead of 2h + 1. For h = 2 it
// adds taps[0] * (in[0] + in[4]), then taps[1] * (in[1] + in[3]), then taps[2] * in[2]. The outer
// pairs come first and the centre last, the order FirAvx2 follows in each lane.
float FirOne(float const* inSamples, float const* inTaps, std::size_t inHalfSpan) {
    float sum = 0.0f;
    for (std::size_t k = 0; k < inHalfSpan; ++k) {
        float const pair = inSamples[k] + inSamples[2 * inHalfSpan - k];
        float const term = inTaps[k] * pair;
        sum = sum + term;
    }
    float const centre = inTaps[inHalfSpan] * inSamples[inHalfSpan];
    return sum + centre;
}

void FirPortable(float const* inSamples, std::size_t inCount, float const* inTaps, std::size_t inHalfSpan,
                 float* outSamples) {
    // Output i reads samples i to i + 2h, hence the 2h extra input samples. A count of 0 does
    // nothing, which lets FirAvx2 call this for its remainder without a test.
    for (std::size_t i = 0; i < inCount; ++i) outSamples[i] = FirOne(inSamples + i, inTaps, inHalfSpan);
}

// An edge's place on the frame's clock, in [-1, 1], and its powers. The AVX2 forms compute the same values
// (a division and a subtraction, then products in this order).
struct Place {
    double x, x2, x3, x4;
};
std::array<Place, 161> const kPlaces = [] {
    std::array<Place, 161> table{};
    for (int h = 0; h <= 160; ++h) {
        double const x = static_cast<double>(h) / 80.0 - 1.0;
        double const x2 = x * x;
        double const x3 = x2 * x;
        // The fourth power is x3 * x and not x2 * x2, since the two can round differently and
        // ClockSumsAvx2 multiplies its third power by x.
        table[static_cast<std::size_t>(h)] = {x, x2, x3, x3 * x};
    }
    return table;
}();

// Four lane sums combined as the vector form combines them.
double Lanes(double const (&inLanes)[4]) {
    return (inLanes[0] + inLanes[2]) + (inLanes[1] + inLanes[3]);
}

// Adds the edges from inFrom to inCount one by one to sums the lanes began (what is left past their last
// whole group, in both forms).
void AddRemainingPlaces(ClockSums& ioSums, double const* inTimes, std::uint8_t const* inHalves,
                        std::size_t inFrom, std::size_t inCount, double inOrigin) {
    // Nothing is added when inFrom equals inCount. Both forms share this loop, so the tail cannot
    // differ between them as long as the sums passed in agree.
    for (std::size_t i = inFrom; i < inCount; ++i) {
        Place const& p = kPlaces[inHalves[i]];
        // Taking times from an origin keeps the summed values small when the origin lies near the
        // frame, so fewer digits are lost than with large stream positions.
        double const t = inTimes[i] - inOrigin;
        ioSums.x = ioSums.x + p.x;
        ioSums.x2 = ioSums.x2 + p.x2;
        ioSums.x3 = ioSums.x3 + p.x3;
        ioSums.x4 = ioSums.x4 + p.x4;
        ioSums.y = ioSums.y + t;
        ioSums.xy = ioSums.xy + p.x * t;
        ioSums.x2y = ioSums.x2y + p.x2 * t;
    }
}

ClockSums ClockSumsPortable(double const* inTimes, std::uint8_t const* inHalves, std::size_t inCount,
                            double inOrigin) {
    double x[4] = {}, x2[4] = {}, x3[4] = {}, x4[4] = {}, y[4] = {}, xy[4] = {}, x2y[4] = {};
    // Rounds down to a multiple of four: of 10 edges, 8 go through the lanes and edges 8 and 9
    // through AddRemainingPlaces. With fewer than four edges the lanes stay 0 and the tail does
    // all the work.
    std::size_t const whole = inCount / 4 * 4;
    for (std::size_t i = 0; i < whole; i += 4) {
        for (std::size_t l = 0; l < 4; ++l) {
            Place const& p = kPlaces[inHalves[i + l]];
            double const t = inTimes[i + l] - inOrigin;
            x[l] = x[l] + p.x;
            x2[l] = x2[l] + p.x2;
            x3[l] = x3[l] + p.x3;
            x4[l] = x4[l] + p.x4;
            y[l] = y[l] + t;
            xy[l] = xy[l] + p.x * t;
            x2y[l] = x2y[l] + p.x2 * t;
        }
    }
    // The values are matched to the fields by position, so this list has to follow the order in
    // which ClockSums declares them.
    ClockSums sums{Lanes(x), Lanes(x2), Lanes(x3), Lanes(x4), Lanes(y), Lanes(xy), Lanes(x2y)};
    AddRemainingPlaces(sums, inTimes, inHalves, whole, inCount, inOrigin);
    return sums;
}

// Distance of one edge from the fitted quadratic. With coefficients 100, 80 and 4, place 120 has x
// = 0.5 and the clock is (100 + 40) + 1 = 141, so an edge at 141.5 returns 0.5. The brackets fix
// the rounding order that ResidualAvx2 repeats.
double ResidualOne(double inTime, std::uint8_t inHalf, double inC0, double inC1, double inC2) {
    Place const& p = kPlaces[inHalf];
    double const clock = (inC0 + p.x * inC1) + p.x2 * inC2;
    return std::fabs(inTime - clock);
}

double ResidualPortable(double const* inTimes, std::uint8_t const* inHalves, std::size_t inCount, double inC0,
                        double inC1, double inC2) {
    // No edges give 0. A NaN distance is passed over, because std::max keeps its first argument
    // when the comparison is false.
    double worst = 0.0;
    for (std::size_t i = 0; i < inCount; ++i)
        worst = std::max(worst, ResidualOne(inTimes[i], inHalves[i], inC0, inC1, inC2));
    return worst;
}

// ---- AVX2 forms -----------------------------------------------------------

#if defined(TESSERA_READER_X86)

template <bool kCopy>
__attribute__((target("avx2"))) std::size_t SanitiseAvx2(float const* inSamples, std::size_t inCount,
                                                         float* outSamples, float* outCopy) {
    // Negative zero has just its sign bit set, so and-not with this mask clears the sign and
    // yields the magnitude.
    __m256 const signMask = _mm256_set1_ps(-0.0f);
    __m256 const infinity = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    __m256 const high = _mm256_set1_ps(kClampLevel);
    __m256 const low = _mm256_set1_ps(-kClampLevel);
    // Finite samples are counted per lane (a true comparison is -1) and summed once at the end.
    __m256i finiteLanes = _mm256_setzero_si256();
    std::size_t i = 0;
    // Written as i + 8 <= inCount because inCount - 8 would wrap round to a huge unsigned value
    // for short inputs.
    for (; i + 8 <= inCount; i += 8) {
        __m256 const x = _mm256_loadu_ps(inSamples + i);
        // The ordered predicate is false for NaN, like the portable comparison, and leaves a
        // full-width mask of ones or zeros in each lane.
        __m256 const finite = _mm256_cmp_ps(_mm256_andnot_ps(signMask, x), infinity, _CMP_LT_OQ);
        __m256 const clamped = _mm256_add_ps(_mm256_min_ps(_mm256_max_ps(x, low), high), _mm256_setzero_ps());
        // The mask clears lanes that were not finite to +0, whatever the clamp made of them: a NaN
        // may leave the clamp as -kClampLevel, but does not reach the output.
        __m256 const clean = _mm256_and_ps(finite, clamped);
        _mm256_storeu_ps(outSamples + i, clean);
        if (kCopy) _mm256_storeu_ps(outCopy + i, clean);
        // Subtracting -1 adds one to the lane's count, and subtracting 0 leaves it alone.
        finiteLanes = _mm256_sub_epi32(finiteLanes, _mm256_castps_si256(finite));
    }
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), finiteLanes);
    std::size_t finite = 0;
    for (std::uint32_t const lane : lanes) finite += lane;
    // At this point i is the number of samples handled in groups of eight. With 16 handled and 15
    // of them finite, one was bad.
    std::size_t const bad = i - finite;
    if (i == inCount) return bad;
    // The remaining one to seven samples take the portable path with a stride of 1. The null
    // pointer is passed on as it is, because adding i to it would defeat the null test that
    // SanitisePortable relies on.
    return bad +
           SanitisePortable(inSamples + i, inCount - i, 1, outSamples + i, kCopy ? outCopy + i : nullptr);
}

// The sign bits of four vectors of comparison results (all ones or all zeros per lane), in lane order: bit
// 8 k + i is lane i of vector k. Narrowed twice (each 128-bit half on its own), then put back in order.
__attribute__((target("avx2"))) WordBits Bits32Avx2(__m256 inA, __m256 inB, __m256 inC, __m256 inD) {
    // Signed saturation keeps -1 as -1 and 0 as 0, so the masks survive being narrowed from 32 to
    // 16 and then to 8 bits.
    __m256i const ab = _mm256_packs_epi32(_mm256_castps_si256(inA), _mm256_castps_si256(inB));
    __m256i const cd = _mm256_packs_epi32(_mm256_castps_si256(inC), _mm256_castps_si256(inD));
    // Groups of four bytes now: a0-3 b0-3 c0-3 d0-3 | a4-7 b4-7 c4-7 d4-7.
    __m256i const narrow = _mm256_packs_epi16(ab, cd);
    // Takes the low and high group of each vector in turn. Lane 5 of vector b lies in group 5,
    // byte 1; the shuffle moves that group to position 3, so its bit is 3 * 4 + 1 = 13, which is 8
    // * 1 + 5.
    __m256i const ordered = _mm256_permutevar8x32_epi32(narrow, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    // The move mask comes back as a signed int. Going through 32 unsigned bits stops a set bit 31
    // from being extended into the upper half, where WordMaskAvx2 puts samples 32 to 63.
    return static_cast<WordBits>(static_cast<std::uint32_t>(_mm256_movemask_epi8(ordered)));
}

// One mask of a word: its eight vectors compared with inLevel by kPredicate (loaded again for every mask:
// they come from the first-level cache).
template <int kPredicate>
__attribute__((target("avx2"))) inline __m256 CompareAvx2(float const* inWord, std::size_t inVector,
                                                          __m256 inLevel) {
    // The predicate is a template argument because the instruction needs it as a compile-time
    // constant.
    return _mm256_cmp_ps(_mm256_loadu_ps(inWord + 8 * inVector), inLevel, kPredicate);
}

template <int kPredicate>
__attribute__((target("avx2"))) inline WordBits WordMaskAvx2(float const* inWord, float inLevel) {
    __m256 const level = _mm256_set1_ps(inLevel);
    WordBits const low =
        Bits32Avx2(CompareAvx2<kPredicate>(inWord, 0, level), CompareAvx2<kPredicate>(inWord, 1, level),
                   CompareAvx2<kPredicate>(inWord, 2, level), CompareAvx2<kPredicate>(inWord, 3, level));
    WordBits const high =
        Bits32Avx2(CompareAvx2<kPredicate>(inWord, 4, level), CompareAvx2<kPredicate>(inWord, 5, level),
                   CompareAvx2<kPredicate>(inWord, 6, level), CompareAvx2<kPredicate>(inWord, 7, level));
    // Vectors 0 to 3 hold samples 0 to 31 and vectors 4 to 7 the rest, so sample 37 is bit 5 of
    // high and ends as bit 37. The shift binds tighter than the or.
    return low | high << 32;
}

// Shares its name with the one-vector template above; the calls in WordMaskAvx2 select the
// template by giving a predicate explicitly. The ordered predicates give false on NaN, as the
// portable operators do.
__attribute__((target("avx2"))) WordMasks CompareAvx2(float const* inWord, float inHigh, float inLow,
                                                      float inHoldHigh, float inHoldLow) {
    WordMasks masks;
    masks.above = WordMaskAvx2<_CMP_GT_OQ>(inWord, inHigh);
    masks.below = WordMaskAvx2<_CMP_LT_OQ>(inWord, inLow);
    masks.atHigh = WordMaskAvx2<_CMP_GE_OQ>(inWord, inHoldHigh);
    masks.atLow = WordMaskAvx2<_CMP_LE_OQ>(inWord, inHoldLow);
    return masks;
}

__attribute__((target("avx2"))) WordMasks CompareThresholdsAvx2(float const* inWord, float inHigh,
                                                                float inLow) {
    WordMasks masks;
    masks.above = WordMaskAvx2<_CMP_GT_OQ>(inWord, inHigh);
    masks.below = WordMaskAvx2<_CMP_LT_OQ>(inWord, inLow);
    return masks;
}

__attribute__((target("avx2"))) Extremes ExtremesAvx2(float const* inWord) {
    // The first eight samples seed both extremes, so the loop starts at the second vector. It
    // reads a full word regardless, which is why WordExtremes sends shorter counts to the portable
    // form.
    __m256 high = _mm256_loadu_ps(inWord), low = high;
    for (std::size_t j = 1; j < kWordSize / 8; ++j) {
        __m256 const x = _mm256_loadu_ps(inWord + 8 * j);
        high = _mm256_max_ps(high, x);
        low = _mm256_min_ps(low, x);
    }
    // Folds eight lanes to four, then two, then one, comparing the upper half with the lower at
    // each step.
    __m128 h = _mm_max_ps(_mm256_castps256_ps128(high), _mm256_extractf128_ps(high, 1));
    __m128 l = _mm_min_ps(_mm256_castps256_ps128(low), _mm256_extractf128_ps(low, 1));
    h = _mm_max_ps(h, _mm_movehl_ps(h, h));
    l = _mm_min_ps(l, _mm_movehl_ps(l, l));
    h = _mm_max_ss(h, _mm_shuffle_ps(h, h, 1));
    l = _mm_min_ss(l, _mm_shuffle_ps(l, l, 1));
    return Extremes{_mm_cvtss_f32(h), _mm_cvtss_f32(l)};
}

__attribute__((target("avx2"))) float MeanMagnitudeAvx2(float const* inWord, float inLimit) {
    __m256 const signMask = _mm256_set1_ps(-0.0f);
    __m256 const limit = _mm256_set1_ps(inLimit);
    __m256 lanes = _mm256_setzero_ps();
    for (std::size_t j = 0; j < kWordSize / 8; ++j) {
        __m256 const x = _mm256_andnot_ps(signMask, _mm256_loadu_ps(inWord + 8 * j));
        lanes = _mm256_add_ps(lanes, _mm256_min_ps(x, limit));
    }
    // This sum holds s0 to s3 of the portable form, the next t0 and t1 in its low lanes, and the
    // last t0 + t1. A horizontal add would pair neighbouring lanes and change the rounding.
    __m128 const s = _mm_add_ps(_mm256_castps256_ps128(lanes), _mm256_extractf128_ps(lanes, 1));
    __m128 const t = _mm_add_ps(s, _mm_movehl_ps(s, s));
    __m128 const u = _mm_add_ss(t, _mm_shuffle_ps(t, t, 1));
    return _mm_cvtss_f32(u) * (1.0f / static_cast<float>(kWordSize));
}

__attribute__((target("avx2"))) float DeviationAvx2(float const* inWord, float inReference) {
    __m256 const signMask = _mm256_set1_ps(-0.0f);
    __m256 const reference = _mm256_set1_ps(inReference);
    __m256 deviation = _mm256_setzero_ps();
    for (std::size_t j = 0; j < kWordSize / 8; ++j) {
        __m256 const d = _mm256_sub_ps(_mm256_loadu_ps(inWord + 8 * j), reference);
        deviation = _mm256_max_ps(deviation, _mm256_andnot_ps(signMask, d));
    }
    __m128 h = _mm_max_ps(_mm256_castps256_ps128(deviation), _mm256_extractf128_ps(deviation, 1));
    h = _mm_max_ps(h, _mm_movehl_ps(h, h));
    h = _mm_max_ss(h, _mm_shuffle_ps(h, h, 1));
    return _mm_cvtss_f32(h);
}

__attribute__((target("avx2"))) void FirAvx2(float const* inSamples, std::size_t inCount, float const* inTaps,
                                             std::size_t inHalfSpan, float* outSamples) {
    std::size_t i = 0;
    // Works on eight neighbouring outputs at once instead of splitting one output's taps over
    // lanes, so each lane goes through the same additions as FirOne. The furthest load ends at
    // sample i + 7 + 2h, which is within the inCount + 2h supplied.
    for (; i + 8 <= inCount; i += 8) {
        float const* window = inSamples + i;
        __m256 sum = _mm256_setzero_ps();
        for (std::size_t k = 0; k < inHalfSpan; ++k) {
            __m256 const pair =
                _mm256_add_ps(_mm256_loadu_ps(window + k), _mm256_loadu_ps(window + 2 * inHalfSpan - k));
            sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(inTaps[k]), pair));
        }
        __m256 const centre =
            _mm256_mul_ps(_mm256_set1_ps(inTaps[inHalfSpan]), _mm256_loadu_ps(window + inHalfSpan));
        _mm256_storeu_ps(outSamples + i, _mm256_add_ps(sum, centre));
    }
    FirPortable(inSamples + i, inCount - i, inTaps, inHalfSpan, outSamples + i);
}

// Places x of four edges, from their half bits as kPlaces computes them.
__attribute__((target("avx2"))) __m256d PlacesAvx2(std::uint8_t const* inHalves) {
    std::int32_t packed;
    // Copies exactly four bytes, so the last group does not read past the array, and the bytes
    // need no particular alignment.
    std::memcpy(&packed, inHalves, sizeof packed);
    // The bytes are widened without sign: place 160 would otherwise turn into -96.
    __m128i const halves = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(packed));
    // Divides by 80 as the table does. Multiplying by a rounded 1/80 could give other last bits
    // and break the match with kPlaces, which the tail of the same frame uses.
    return _mm256_sub_pd(_mm256_div_pd(_mm256_cvtepi32_pd(halves), _mm256_set1_pd(80.0)),
                         _mm256_set1_pd(1.0));
}

__attribute__((target("avx2"))) double LanesAvx2(__m256d inLanes) {
    // The low half holds lanes 0 and 1 and the high half lanes 2 and 3, so one addition gives 0 +
    // 2 and 1 + 3, the pairs that Lanes forms.
    __m128d const pairs = _mm_add_pd(_mm256_castpd256_pd128(inLanes), _mm256_extractf128_pd(inLanes, 1));
    return _mm_cvtsd_f64(_mm_add_sd(pairs, _mm_unpackhi_pd(pairs, pairs)));
}

__attribute__((target("avx2"))) ClockSums ClockSumsAvx2(double const* inTimes, std::uint8_t const* inHalves,
                                                        std::size_t inCount, double inOrigin) {
    __m256d const origin = _mm256_set1_pd(inOrigin);
    __m256d x = _mm256_setzero_pd(), x2 = x, x3 = x, x4 = x, y = x, xy = x, x2y = x;
    std::size_t const whole = inCount / 4 * 4;
    for (std::size_t i = 0; i < whole; i += 4) {
        __m256d const p = PlacesAvx2(inHalves + i);
        __m256d const p2 = _mm256_mul_pd(p, p);
        __m256d const p3 = _mm256_mul_pd(p2, p);
        __m256d const t = _mm256_sub_pd(_mm256_loadu_pd(inTimes + i), origin);
        x = _mm256_add_pd(x, p);
        x2 = _mm256_add_pd(x2, p2);
        x3 = _mm256_add_pd(x3, p3);
        x4 = _mm256_add_pd(x4, _mm256_mul_pd(p3, p));
        y = _mm256_add_pd(y, t);
        xy = _mm256_add_pd(xy, _mm256_mul_pd(p, t));
        x2y = _mm256_add_pd(x2y, _mm256_mul_pd(p2, t));
    }
    ClockSums sums{LanesAvx2(x), LanesAvx2(x2), LanesAvx2(x3), LanesAvx2(x4),
                   LanesAvx2(y), LanesAvx2(xy), LanesAvx2(x2y)};
    // The tail joins after the lanes are combined, as in the portable form; adding it to a lane
    // beforehand would change the order of rounding.
    AddRemainingPlaces(sums, inTimes, inHalves, whole, inCount, inOrigin);
    return sums;
}

__attribute__((target("avx2"))) double ResidualAvx2(double const* inTimes, std::uint8_t const* inHalves,
                                                    std::size_t inCount, double inC0, double inC1,
                                                    double inC2) {
    __m256d const signMask = _mm256_set1_pd(-0.0);
    __m256d const c0 = _mm256_set1_pd(inC0), c1 = _mm256_set1_pd(inC1), c2 = _mm256_set1_pd(inC2);
    __m256d worst = _mm256_setzero_pd();
    std::size_t i = 0;
    for (; i + 4 <= inCount; i += 4) {
        __m256d const p = PlacesAvx2(inHalves + i);
        __m256d const clock =
            _mm256_add_pd(_mm256_add_pd(c0, _mm256_mul_pd(p, c1)), _mm256_mul_pd(_mm256_mul_pd(p, p), c2));
        __m256d const error = _mm256_andnot_pd(signMask, _mm256_sub_pd(_mm256_loadu_pd(inTimes + i), clock));
        worst = _mm256_max_pd(error, worst);  // a NaN error leaves it, as std::max does
    }
    // A maximum does not depend on the order of folding, so this needs no counterpart to the fixed
    // lane order of the sums.
    __m128d const pairs = _mm_max_pd(_mm256_castpd256_pd128(worst), _mm256_extractf128_pd(worst, 1));
    double result = _mm_cvtsd_f64(_mm_max_sd(pairs, _mm_unpackhi_pd(pairs, pairs)));
    for (; i < inCount; ++i)
        result = std::max(result, ResidualOne(inTimes[i], inHalves[i], inC0, inC1, inC2));
    return result;
}

#endif

}  // namespace

bool UsesAvx2() noexcept {
    // Relaxed order is enough because the flag guards no other data; it just selects which form
    // runs.
    return gAvx2.load(std::memory_order_relaxed);
}

void AllowAvx2(bool inAllowed) noexcept {
    // The processor is asked again, so passing true where AVX2 is absent leaves the flag false and
    // no unsupported instruction is reached.
    gAvx2.store(inAllowed && ProcessorHasAvx2(), std::memory_order_relaxed);
}

std::size_t SanitiseSamples(float const* inSamples, std::size_t inCount, std::size_t inStride,
                            float* outSamples) {
#if defined(TESSERA_READER_X86)
    // The vector form loads eight neighbouring floats, so samples taken from interleaved channels
    // go through the portable loop even where AVX2 is on.
    if (inStride == 1 && UsesAvx2()) return SanitiseAvx2<false>(inSamples, inCount, outSamples, nullptr);
#endif
    return SanitisePortable(inSamples, inCount, inStride, outSamples, nullptr);
}

std::size_t SanitiseSamplesTwice(float const* inSamples, std::size_t inCount, std::size_t inStride,
                                 float* outSamples, float* outCopy) {
#if defined(TESSERA_READER_X86)
    if (inStride == 1 && UsesAvx2()) return SanitiseAvx2<true>(inSamples, inCount, outSamples, outCopy);
#endif
    return SanitisePortable(inSamples, inCount, inStride, outSamples, outCopy);
}

WordMasks CompareWord(float const* inWord, float inHigh, float inLow, float inHoldHigh, float inHoldLow) {
#if defined(TESSERA_READER_X86)
    if (UsesAvx2()) return CompareAvx2(inWord, inHigh, inLow, inHoldHigh, inHoldLow);
#endif
    return ComparePortable(inWord, inHigh, inLow, inHoldHigh, inHoldLow);
}

WordMasks CompareWordThresholds(float const* inWord, float inHigh, float inLow) {
#if defined(TESSERA_READER_X86)
    if (UsesAvx2()) return CompareThresholdsAvx2(inWord, inHigh, inLow);
#endif
    return CompareThresholdsPortable(inWord, inHigh, inLow);
}

Extremes WordExtremes(float const* inWord, std::size_t inCount) {
#if defined(TESSERA_READER_X86)
    // A short word, such as the last of a block, must take the portable form, since ExtremesAvx2
    // would read past its end.
    if (inCount == kWordSize && UsesAvx2()) return ExtremesAvx2(inWord);
#endif
    return ExtremesPortable(inWord, inCount);
}

float WordClampedMeanMagnitude(float const* inWord, float inLimit) {
#if defined(TESSERA_READER_X86)
    if (UsesAvx2()) return MeanMagnitudeAvx2(inWord, inLimit);
#endif
    return MeanMagnitudePortable(inWord, inLimit);
}

float WordDeviation(float const* inWord, std::size_t inCount, float inReference) {
#if defined(TESSERA_READER_X86)
    // The count is tested here for the same reason: DeviationAvx2 takes no count and reads 64
    // samples.
    if (inCount == kWordSize && UsesAvx2()) return DeviationAvx2(inWord, inReference);
#endif
    return DeviationPortable(inWord, inCount, inReference);
}

void SymmetricFir(float const* inSamples, std::size_t inCount, float const* inTaps, std::size_t inHalfSpan,
                  float* outSamples) {
#if defined(TESSERA_READER_X86)
    if (UsesAvx2()) return FirAvx2(inSamples, inCount, inTaps, inHalfSpan, outSamples);
#endif
    FirPortable(inSamples, inCount, inTaps, inHalfSpan, outSamples);
}

ClockSums FrameClockSums(double const* inTimes, std::uint8_t const* inHalves, std::size_t inCount,
                         double inOrigin) {
#if defined(TESSERA_READER_X86)
    // No test of the count is needed, as the vector form deals with leftover edges itself, down to
    // none at all.
    if (UsesAvx2()) return ClockSumsAvx2(inTimes, inHalves, inCount, inOrigin);
#endif
    return ClockSumsPortable(inTimes, inHalves, inCount, inOrigin);
}

double FrameClockResidual(double const* inTimes, std::uint8_t const* inHalves, std::size_t inCount,
                          double inC0, double inC1, double inC2) {
#if defined(TESSERA_READER_X86)
    if (UsesAvx2()) return ResidualAvx2(inTimes, inHalves, inCount, inC0, inC1, inC2);
#endif
    return ResidualPortable(inTimes, inHalves, inCount, inC0, inC1, inC2);
}

}  // namespace tessera::reader
