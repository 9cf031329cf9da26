// The AVX-512 level tracker: 32 chains in two vectors of sixteen (see level_lanes.h).
// The loop is the AVX2 tracker's (level_lanes_kernel.h) at twice the width; the
// samples are transposed eight rows at a time with AVX2 operations, as there.
//
// Everything after the headers is compiled for AVX-512 Foundation (and POPCNT) through a target
// region, so that nothing else in the library needs it: the functions here run only
// where the processor has it (level_tracker_path.h). No header may be included
// inside the region, or its inline functions would be built for AVX-512 too.
#include "decoder/level_lanes.h"

#if defined(TESSERA_LEVEL_LANES_X86)

#include <immintrin.h>

#include <cfloat>
#include <cstddef>
#include <cstdint>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,popcnt")
#endif

namespace tessera::decoder_detail {

namespace {

#include "decoder/level_lanes_kernel.h"

/// Sixteen lanes of a 512-bit vector. Maximum, minimum and insertion are written as their
/// masked forms with every lane selected: the unmasked ones start from an undefined vector,
/// which GCC 12 then warns "may be used uninitialized".
struct Avx512Ops {
    using V = __m512;
    static constexpr std::size_t kWidth = 16;
    static constexpr __mmask16 kAll = 0xFFFF;

    static V Broadcast(float inValue) noexcept { return _mm512_set1_ps(inValue); }
    static V Load(float const* inFloats) noexcept { return _mm512_loadu_ps(inFloats); }

    /// Sign bits set where a sample seen needed TrackedSample's change (see Note).
    using Flags = __m512i;
    static Flags NoFlags() noexcept { return _mm512_setzero_si512(); }
    static bool Unusual(Flags inFlags) noexcept {
        return _mm512_test_epi32_mask(inFlags, _mm512_set1_epi32(static_cast<int>(0x80000000u))) != 0;
    }

    /// Notes whether a sample is not finite or beyond kMaxTrackedMagnitude (2^127 (2 - 2^-23) / 2:
    /// exactly the magnitudes whose exponent field is 0xFE or 0xFF, the top seven bits all set).
    /// Adding one to those seven bits carries into the sign bit exactly then.
    static void Note(V inX, Flags& ioFlags) noexcept {
        __m512i const exponent = _mm512_and_si512(_mm512_castps_si512(inX), _mm512_set1_epi32(0x7F000000));
        ioFlags = _mm512_or_si512(ioFlags, _mm512_add_epi32(exponent, _mm512_set1_epi32(0x01000000)));
    }

    /// decoder_detail::TrackedSample lane by lane: not finite reads as 0 (an ordered compare
    /// is false for NaN), then the magnitude is held to kMaxTrackedMagnitude.
    static V Tracked(V inX) noexcept {
        __mmask16 const finite = _mm512_cmp_ps_mask(_mm512_abs_ps(inX), _mm512_set1_ps(FLT_MAX), _CMP_LE_OQ);
        V const limit = _mm512_set1_ps(kMaxTrackedMagnitude);
        return TakeIfLess(TakeIfGreater(_mm512_maskz_mov_ps(finite, inX), -limit), limit);
    }

    /// The sample as the tracker takes it (kTake), or as it is, noting whether that differs.
    template <bool kTake>
    static V Take(V inX, Flags& ioFlags) noexcept {
        if (kTake) return Tracked(inX);
        Note(inX, ioFlags);
        return inX;
    }

    /// x > d ? x : d: exactly what vmaxps returns (the second operand for NaN and equal values).
    static V TakeIfGreater(V inX, V inD) noexcept { return _mm512_mask_max_ps(inX, kAll, inX, inD); }
    /// x < d ? x : d: exactly what vminps returns.
    static V TakeIfLess(V inX, V inD) noexcept { return _mm512_mask_min_ps(inX, kAll, inX, inD); }

    /// decoder_detail::IsCrossing lane by lane (ordered compares: NaN makes no crossing).
    static unsigned Crossings(V inX, V inPrevious, V inUpper, V inLower) noexcept {
        __mmask16 const rising = _mm512_cmp_ps_mask(inX, inUpper, _CMP_GE_OQ) &
                                 _mm512_cmp_ps_mask(inPrevious, inUpper, _CMP_LT_OQ);
        __mmask16 const falling = _mm512_cmp_ps_mask(inX, inLower, _CMP_LE_OQ) &
                                  _mm512_cmp_ps_mask(inPrevious, inLower, _CMP_GT_OQ);
        return static_cast<unsigned>(rising | falling);
    }

    /// Samples t .. t + 7 of eight rows, transposed: outSteps[k] lane j = inRows[j][t + k], as
    /// the AVX2 tracker transposes them (level_lanes_avx2.cpp).
    static void Block8(float const* const* inRows, std::size_t inT, __m256 (&outSteps)[8]) noexcept {
        __m256 halves[8];
        for (int j = 0; j < 4; ++j) {
            for (int h = 0; h < 2; ++h) {
                __m256 const low =
                    _mm256_broadcast_ps(reinterpret_cast<__m128 const*>(inRows[j] + inT + 4 * h));
                __m256 const high =
                    _mm256_broadcast_ps(reinterpret_cast<__m128 const*>(inRows[j + 4] + inT + 4 * h));
                halves[4 * h + j] = _mm256_blend_ps(low, high, 0xF0);
            }
        }
        for (int h = 0; h < 2; ++h) {
            __m256 const a0 = _mm256_unpacklo_ps(halves[4 * h], halves[4 * h + 1]);
            __m256 const a1 = _mm256_unpackhi_ps(halves[4 * h], halves[4 * h + 1]);
            __m256 const a2 = _mm256_unpacklo_ps(halves[4 * h + 2], halves[4 * h + 3]);
            __m256 const a3 = _mm256_unpackhi_ps(halves[4 * h + 2], halves[4 * h + 3]);
            outSteps[4 * h + 0] = _mm256_shuffle_ps(a0, a2, 0x44);
            outSteps[4 * h + 1] = _mm256_shuffle_ps(a0, a2, 0xEE);
            outSteps[4 * h + 2] = _mm256_shuffle_ps(a1, a3, 0x44);
            outSteps[4 * h + 3] = _mm256_shuffle_ps(a1, a3, 0xEE);
        }
    }

    /// Samples t .. t + 7 of sixteen rows, transposed: outSteps[k] lane j = inRows[j][t + k].
    template <bool kTake>
    static void Block(float const* const* inRows, std::size_t inT, V (&outSteps)[8],
                      Flags& ioFlags) noexcept {
        __m256 low[8], high[8];
        Block8(inRows, inT, low);
        Block8(inRows + 8, inT, high);
        for (int k = 0; k < 8; ++k) {
            __m512d const wide = _mm512_castpd256_pd512(_mm256_castps_pd(low[k]));
            __m512d const joined = _mm512_mask_insertf64x4(wide, 0xFF, wide, _mm256_castps_pd(high[k]), 1);
            outSteps[k] = Take<kTake>(_mm512_castpd_ps(joined), ioFlags);
        }
    }

    /// Sample t of sixteen rows.
    template <bool kTake>
    static V Column(float const* const* inRows, std::size_t inT, Flags& ioFlags) noexcept {
        return Take<kTake>(_mm512_setr_ps(inRows[0][inT], inRows[1][inT], inRows[2][inT], inRows[3][inT],
                                          inRows[4][inT], inRows[5][inT], inRows[6][inT], inRows[7][inT],
                                          inRows[8][inT], inRows[9][inT], inRows[10][inT], inRows[11][inT],
                                          inRows[12][inT], inRows[13][inT], inRows[14][inT], inRows[15][inT]),
                           ioFlags);
    }
};

static_assert(LaneKernel<Avx512Ops, 2>::kLanes == kAvx512Lanes, "the layout's lane count");

}  // namespace

void TrackLanesAvx512(TrackerChain const& inStart, float const* inSamples, LaneLayout const& inLayout,
                      LaneResults const& outResults) noexcept {
    LaneKernel<Avx512Ops, 2>::Track(inStart, inSamples, inLayout, outResults);
}

}  // namespace tessera::decoder_detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // TESSERA_LEVEL_LANES_X86
