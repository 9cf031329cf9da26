// The AVX2 level tracker: 16 chains in two vectors of eight (see level_lanes.h).
//
// Everything after the headers is compiled for AVX2 (and POPCNT) through a target region, so
// that nothing else in the library needs AVX2: the functions here run only where
// the processor has it (level_tracker_path.h). No header may be included inside
// the region, or its inline functions would be built for AVX2 too.
#include "decoder/level_lanes.h"

#if defined(TESSERA_LEVEL_LANES_X86)

#include <immintrin.h>

#include <cfloat>
#include <cstddef>
#include <cstdint>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt")
#endif

namespace tessera::decoder_detail {

namespace {

#include "decoder/level_lanes_kernel.h"

/// Eight lanes of a 256-bit vector.
struct Avx2Ops {
    using V = __m256;
    static constexpr std::size_t kWidth = 8;

    static V Broadcast(float inValue) noexcept { return _mm256_set1_ps(inValue); }
    static V Load(float const* inFloats) noexcept { return _mm256_loadu_ps(inFloats); }

    /// Sign bits set where a sample seen needed TrackedSample's change.
    using Flags = __m256i;
    static Flags NoFlags() noexcept { return _mm256_setzero_si256(); }
    static bool Unusual(Flags inFlags) noexcept {
        return _mm256_movemask_ps(_mm256_castsi256_ps(inFlags)) != 0;
    }

    /// Notes whether a sample is not finite or beyond kMaxTrackedMagnitude (2^127 (2 - 2^-23) / 2:
    /// exactly the magnitudes whose exponent field is 0xFE or 0xFF, the top seven bits all set).
    /// Adding one to those seven bits carries into the sign bit exactly then.
    static void Note(V inX, Flags& ioFlags) noexcept {
        __m256i const exponent = _mm256_and_si256(_mm256_castps_si256(inX), _mm256_set1_epi32(0x7F000000));
        ioFlags = _mm256_or_si256(ioFlags, _mm256_add_epi32(exponent, _mm256_set1_epi32(0x01000000)));
    }

    /// decoder_detail::TrackedSample lane by lane: not finite reads as 0 (an ordered compare
    /// is false for NaN), then the magnitude is held to kMaxTrackedMagnitude.
    static V Tracked(V inX) noexcept {
        V const magnitude = _mm256_and_ps(inX, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
        V const finite = _mm256_cmp_ps(magnitude, _mm256_set1_ps(FLT_MAX), _CMP_LE_OQ);
        V const limit = _mm256_set1_ps(kMaxTrackedMagnitude);
        return _mm256_min_ps(_mm256_max_ps(_mm256_and_ps(inX, finite), -limit), limit);
    }

    /// The sample as the tracker takes it (kTake), or as it is, noting whether that differs.
    template <bool kTake>
    static V Take(V inX, Flags& ioFlags) noexcept {
        if (kTake) return Tracked(inX);
        Note(inX, ioFlags);
        return inX;
    }

    /// x > d ? x : d: exactly what vmaxps returns (the second operand for NaN and equal values).
    static V TakeIfGreater(V inX, V inD) noexcept { return _mm256_max_ps(inX, inD); }
    /// x < d ? x : d: exactly what vminps returns.
    static V TakeIfLess(V inX, V inD) noexcept { return _mm256_min_ps(inX, inD); }

    /// decoder_detail::IsCrossing lane by lane (ordered compares: NaN makes no crossing).
    static unsigned Crossings(V inX, V inPrevious, V inUpper, V inLower) noexcept {
        V const rising = _mm256_and_ps(_mm256_cmp_ps(inX, inUpper, _CMP_GE_OQ),
                                       _mm256_cmp_ps(inPrevious, inUpper, _CMP_LT_OQ));
        V const falling = _mm256_and_ps(_mm256_cmp_ps(inX, inLower, _CMP_LE_OQ),
                                        _mm256_cmp_ps(inPrevious, inLower, _CMP_GT_OQ));
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_or_ps(rising, falling)));
    }

    /// Samples t .. t + 7 of eight rows, transposed: outSteps[k] lane j = inRows[j][t + k]. Rows j
    /// and j + 4 are loaded as the low and high halves of one vector (broadcast loads and a blend,
    /// which keep the one shuffle port that the division shares free), then transposed four by
    /// four within the halves.
    template <bool kTake>
    static void Block(float const* const* inRows, std::size_t inT, V (&outSteps)[8],
                      Flags& ioFlags) noexcept {
        V halves[8];
        Halves(inRows, inT, halves);
        for (int h = 0; h < 2; ++h) {
            V const a0 = _mm256_unpacklo_ps(halves[4 * h], halves[4 * h + 1]);
            V const a1 = _mm256_unpackhi_ps(halves[4 * h], halves[4 * h + 1]);
            V const a2 = _mm256_unpacklo_ps(halves[4 * h + 2], halves[4 * h + 3]);
            V const a3 = _mm256_unpackhi_ps(halves[4 * h + 2], halves[4 * h + 3]);
            outSteps[4 * h + 0] = Take<kTake>(_mm256_shuffle_ps(a0, a2, 0x44), ioFlags);
            outSteps[4 * h + 1] = Take<kTake>(_mm256_shuffle_ps(a0, a2, 0xEE), ioFlags);
            outSteps[4 * h + 2] = Take<kTake>(_mm256_shuffle_ps(a1, a3, 0x44), ioFlags);
            outSteps[4 * h + 3] = Take<kTake>(_mm256_shuffle_ps(a1, a3, 0xEE), ioFlags);
        }
    }

    /// outHalves[j] (j < 4): samples t .. t + 3 of rows j and j + 4; outHalves[4 + j]: t + 4 .. t + 7.
    static void Halves(float const* const* inRows, std::size_t inT, V (&outHalves)[8]) noexcept {
        for (int j = 0; j < 4; ++j) {
            for (int h = 0; h < 2; ++h) {
                V const low = _mm256_broadcast_ps(reinterpret_cast<__m128 const*>(inRows[j] + inT + 4 * h));
                V const high =
                    _mm256_broadcast_ps(reinterpret_cast<__m128 const*>(inRows[j + 4] + inT + 4 * h));
                outHalves[4 * h + j] = _mm256_blend_ps(low, high, 0xF0);
            }
        }
    }

    /// Sample t of eight rows.
    template <bool kTake>
    static V Column(float const* const* inRows, std::size_t inT, Flags& ioFlags) noexcept {
        return Take<kTake>(_mm256_setr_ps(inRows[0][inT], inRows[1][inT], inRows[2][inT], inRows[3][inT],
                                          inRows[4][inT], inRows[5][inT], inRows[6][inT], inRows[7][inT]),
                           ioFlags);
    }
};

static_assert(LaneKernel<Avx2Ops, 2>::kLanes == kAvx2Lanes, "the layout's lane count");

}  // namespace

void TrackLanesAvx2(TrackerChain const& inStart, float const* inSamples, LaneLayout const& inLayout,
                    LaneResults const& outResults) noexcept {
    LaneKernel<Avx2Ops, 2>::Track(inStart, inSamples, inLayout, outResults);
}

std::size_t LaneCrossingWordsAvx2(LaneResults const& inResults, std::size_t inLane, std::size_t inFrom,
                                  std::size_t inTo, std::uint64_t* outWords,
                                  std::size_t& ioCrossings) noexcept {
    return LaneCrossingWords(inResults, inLane, inFrom, inTo, outWords, ioCrossings);
}

}  // namespace tessera::decoder_detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // TESSERA_LEVEL_LANES_X86
