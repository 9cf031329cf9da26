// The wide level trackers' loop at the AVX-512 tracker's width, run where only AVX2
// is: the loop of level_lanes_kernel.h over two vectors of sixteen lanes, each made of
// two AVX2 vectors, with the span laid out and the guesses checked as the decoder does.
// Every lane the decoder would take must hold the serial tracker's levels at the end of
// its segment and have found exactly its crossings. (The decoder's own paths are checked
// against the serial tracker by tests/perf's identity test, on this processor's paths.)
#include "decoder/level_lanes.h"

#include <gtest/gtest.h>

#include "decoder/level_tracker.h"
#include "decoder/level_tracker_path.h"

#if defined(TESSERA_LEVEL_LANES_X86)

#include <immintrin.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt")
#endif

namespace tessera::decoder_detail {
namespace {

#include "decoder/level_lanes_kernel.h"

/// Sixteen float lanes as two AVX2 vectors, with the arithmetic the loop uses.
struct Wide16 {
    // Lanes 0 to 7 sit in low and 8 to 15 in high. Load, Crossings and the subscript operator
    // share this order, so lane 11 is element 3 of high everywhere.
    __m256 low, high;
    float operator[](std::size_t inLane) const { return inLane < 8 ? low[inLane] : high[inLane - 8]; }
};
// Arithmetic and subscripts directly on __m256 are a GCC and Clang vector extension that works
// element by element, so no lane affects another.
inline Wide16 operator+(Wide16 inA, Wide16 inB) {
    return {inA.low + inB.low, inA.high + inB.high};
}
inline Wide16 operator*(Wide16 inA, Wide16 inB) {
    return {inA.low * inB.low, inA.high * inB.high};
}
inline Wide16 operator/(Wide16 inA, Wide16 inB) {
    return {inA.low / inB.low, inA.high / inB.high};
}

/// The AVX-512 tracker's operations at its width, each half done as the AVX2 tracker does it.
struct Emulated16Ops {
    using V = Wide16;
    static constexpr std::size_t kWidth = 16;
    using Flags = __m256i;

    static V Broadcast(float inValue) { return {_mm256_set1_ps(inValue), _mm256_set1_ps(inValue)}; }
    static V Load(float const* inFloats) {
        return {_mm256_loadu_ps(inFloats), _mm256_loadu_ps(inFloats + 8)};
    }
    static Flags NoFlags() { return _mm256_setzero_si256(); }
    static bool Unusual(Flags inFlags) { return _mm256_movemask_ps(_mm256_castsi256_ps(inFlags)) != 0; }
    // Marks samples whose biased exponent is 254 or 255: magnitudes from 2^127 up, infinities and
    // NaN. The mask keeps the top seven exponent bits, and adding 0x01000000 carries into the sign
    // bit when all seven are set. So 3.0e38 gives 0x7F000000 + 0x01000000 = 0x80000000, while 0.5
    // gives 0x40000000 and leaves the sign clear. The other bits gathered by the OR mean nothing,
    // since Unusual reads just the signs.
    static void Note(__m256 inX, Flags& ioFlags) {
        __m256i const exponent = _mm256_and_si256(_mm256_castps_si256(inX), _mm256_set1_epi32(0x7F000000));
        ioFlags = _mm256_or_si256(ioFlags, _mm256_add_epi32(exponent, _mm256_set1_epi32(0x01000000)));
    }
    // The ordered comparison is false for infinity and NaN, so the AND turns both into 0 before
    // the clamp. The order matters: max and min return their second operand when one is NaN, so an
    // unmasked NaN would come out as a limit instead of 0.
    static __m256 Tracked(__m256 inX) {
        __m256 const magnitude = _mm256_and_ps(inX, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
        __m256 const finite = _mm256_cmp_ps(magnitude, _mm256_set1_ps(FLT_MAX), _CMP_LE_OQ);
        __m256 const limit = _mm256_set1_ps(kMaxTrackedMagnitude);
        return _mm256_min_ps(_mm256_max_ps(_mm256_and_ps(inX, finite), -limit), limit);
    }
    // With kTake the samples are replaced by their tracked values and the flags stay untouched.
    // Without it they pass through unchanged, and the flags are what tells the caller that a value
    // needed replacing.
    template <bool kTake>
    static V Take(V inX, Flags& ioFlags) {
        if (kTake) return {Tracked(inX.low), Tracked(inX.high)};
        Note(inX.low, ioFlags);
        Note(inX.high, ioFlags);
        return inX;
    }
    // The operand order is part of the rule: the instruction returns its second operand on a tie
    // or a NaN, so inD stays unless inX is strictly greater. TakeIfLess relies on the same
    // behaviour.
    static V TakeIfGreater(V inX, V inD) {
        return {_mm256_max_ps(inX.low, inD.low), _mm256_max_ps(inX.high, inD.high)};
    }
    static V TakeIfLess(V inX, V inD) {
        return {_mm256_min_ps(inX.low, inD.low), _mm256_min_ps(inX.high, inD.high)};
    }
    // A crossing means reaching a threshold now from strictly beyond it before, so landing exactly
    // on it counts once and staying there does not count again. Both samples are compared with the
    // current thresholds. Ordered comparisons are false for NaN, so a NaN previous sample yields
    // no crossing.
    static unsigned Half(__m256 inX, __m256 inPrevious, __m256 inUpper, __m256 inLower) {
        __m256 const rising = _mm256_and_ps(_mm256_cmp_ps(inX, inUpper, _CMP_GE_OQ),
                                            _mm256_cmp_ps(inPrevious, inUpper, _CMP_LT_OQ));
        __m256 const falling = _mm256_and_ps(_mm256_cmp_ps(inX, inLower, _CMP_LE_OQ),
                                             _mm256_cmp_ps(inPrevious, inLower, _CMP_GT_OQ));
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_or_ps(rising, falling)));
    }
    // Bit j of the result belongs to lane j, which is why the high half moves up by eight.
    static unsigned Crossings(V inX, V inPrevious, V inUpper, V inLower) {
        return Half(inX.low, inPrevious.low, inUpper.low, inLower.low) |
               Half(inX.high, inPrevious.high, inUpper.high, inLower.high) << 8;
    }
    template <bool kTake>
    static void Block(float const* const* inRows, std::size_t inT, V (&outSteps)[8], Flags& ioFlags) {
        for (int k = 0; k < 8; ++k)
            outSteps[k] = Column<kTake>(inRows, inT + static_cast<std::size_t>(k), ioFlags);
    }
    // Gathers sample inT of sixteen lanes, one row pointer per lane, into one vector. Block calls
    // it for eight consecutive steps, so outSteps[k] holds time inT + k across the lanes.
    template <bool kTake>
    static V Column(float const* const* inRows, std::size_t inT, Flags& ioFlags) {
        float lanes[16];
        for (int j = 0; j < 16; ++j) lanes[j] = inRows[j][inT];
        return Take<kTake>(Load(lanes), ioFlags);
    }
};

using Emulated32 = LaneKernel<Emulated16Ops, 2>;
// The test sizes its guesses, ends and masks by kAvx512Lanes, so a kernel with another lane count
// would not match those buffers.
static_assert(Emulated32::kLanes == kAvx512Lanes, "the AVX-512 tracker's lanes");

}  // namespace

/// Tracks a span at the AVX-512 tracker's width.
void TrackLanesEmulated512(TrackerChain const& inStart, float const* inSamples, LaneLayout const& inLayout,
                           LaneResults const& outResults) {
    // This is compiled for AVX2 and popcnt, so the processor must be checked before the call, as
    // the test does.
    Emulated32::Track(inStart, inSamples, inLayout, outResults);
}

}  // namespace tessera::decoder_detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace tessera::test {
namespace {

using decoder_detail::TrackerChain;

/// The serial tracker over a span: the chain after each sample, and whether it crossed there.
struct SerialSpan {
    std::vector<TrackerChain> after;
    std::vector<bool> crossed;
};

SerialSpan TrackSerially(TrackerChain inStart, std::vector<float> const& inSamples) {
    SerialSpan serial;
    TrackerChain chain = inStart;
    float upper = 0.0f, lower = 0.0f;
    for (float const raw : inSamples) {
        float const x = decoder_detail::TrackedSample(raw);
        // The levels take in the sample before the crossing is judged, so x is compared with
        // thresholds it has already influenced. chain.previous must still hold the sample before x
        // at that point, hence its update afterwards.
        decoder_detail::StepLevels(chain.peak, upper, chain.mid, lower, chain.trough, x);
        serial.crossed.push_back(decoder_detail::IsCrossing(x, chain.previous, upper, lower));
        chain.previous = x;
        serial.after.push_back(chain);
    }
    return serial;
}

struct SpanCase {
    char const* name;
    std::vector<float> (*make)();
};

std::vector<float> SquareWave() {
    std::vector<float> samples(12000);
    // The level flips at multiples of 12 and of 37, giving runs of uneven length: sample 36 alone
    // is -0.5, between 0.5 at 35 and at 37. Where both divide i, as at 444, the two flips cancel.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 12 + i / 37) % 2 == 0 ? 0.5f : -0.5f;
    return samples;
}

std::vector<float> Noise() {
    std::mt19937 random(17);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    std::vector<float> samples(12000);
    for (float& s : samples) s = noise(random);
    return samples;
}

std::vector<float> BurstsAndSilence() {
    std::vector<float> samples(12000, 0.0f);
    // The burst is off centre, with levels 0.8 and -0.6, and has silence on both sides. As 3000 /
    // 9 is 333, it opens with six samples at -0.6 and first rises at 3006.
    for (std::size_t i = 3000; i < 5000; ++i) samples[i] = (i / 9) % 2 == 0 ? 0.8f : -0.6f;
    return samples;
}

std::vector<float> WithSpecialValues() {
    std::vector<float> samples = SquareWave();
    samples[4321] = std::numeric_limits<float>::infinity();
    samples[7000] = std::numeric_limits<float>::quiet_NaN();
    samples[9000] = 3.0e38f;
    return samples;
}

class EmulatedWideTrackerTest : public testing::TestWithParam<SpanCase> {};

TEST_P(EmulatedWideTrackerTest, EveryTakenLaneHoldsTheSerialLevelsAndCrossings) {
    if (!decoder_detail::CanRunLevelTrackerPath(decoder_detail::LevelTrackerPath::kAvx2,
                                                decoder_detail::DetectCpuFeatures()))
        GTEST_SKIP() << "this processor has no AVX2";
    std::vector<float> const samples = GetParam().make();
    TrackerChain const start{0.6f, -0.4f, 0.05f, std::numeric_limits<float>::quiet_NaN()};
    SerialSpan const serial = TrackSerially(start, samples);
    std::size_t const lanes = decoder_detail::kAvx512Lanes;
    std::size_t taken = 0;
    for (std::size_t warmup : {std::size_t{40}, std::size_t{57}, std::size_t{200}}) {
        decoder_detail::LaneLayout const layout = decoder_detail::LayOutLanes(samples.size(), lanes, warmup);
        // The masks take one bit per lane and step, so 32 lanes need four bytes a step, with the
        // slack added to the row length.
        std::size_t const stride = layout.steps + decoder_detail::kLaneMaskSlack;
        std::vector<std::uint8_t> masks(lanes / 8 * stride, 0);
        std::vector<TrackerChain> guesses(lanes), ends(lanes);
        decoder_detail::LaneResults const results{guesses.data(), ends.data(), masks.data(), stride};
        decoder_detail::TrackLanesEmulated512(start, samples.data(), layout, results);
        // Rounding up needs at most steps / 64 + 1 words, so at least one is spare: 130 steps fill
        // three of four.
        std::vector<std::uint64_t> words(layout.steps / 64 + 2);
        for (std::size_t j = 0; j < lanes; ++j) {
            std::size_t const first = j * layout.stride;                 // the lane's first sample
            // Lane 0 starts from the true state and owns its samples from the first. The others
            // start from a guess, and their warm-up samples are left out of the comparison.
            std::size_t const own = j == 0 ? 0 : first + layout.warmup;  // its own first sample
            std::size_t const end = first + layout.steps;                // one past its last
            SCOPED_TRACE("warm-up " + std::to_string(warmup) + ", lane " + std::to_string(j));
            // The decoder takes a lane whose guess meets the true levels where its segment begins.
            if (j > 0 && !decoder_detail::SameLevels(guesses[j], serial.after[own - 1])) continue;
            ++taken;
            EXPECT_TRUE(decoder_detail::SameLevels(ends[j], serial.after[end - 1]));
            std::size_t crossed = 0;
            // Passing own - first skips the warm-up steps, so bit 0 of the first word stands for
            // sample own.
            std::size_t const count = decoder_detail::LaneCrossingWordsAvx2(
                results, j, own - first, layout.steps, words.data(), crossed);
            std::size_t expected = 0;
            for (std::size_t i = own; i < end; ++i) {
                // Sample own + 70, for example, is bit 6 of word 1.
                bool const found = (words[(i - own) / 64] >> ((i - own) % 64) & 1u) != 0;
                EXPECT_EQ(found, serial.crossed[i]) << "sample " << i;
                expected += serial.crossed[i] ? 1 : 0;
            }
            EXPECT_EQ(crossed, expected);
            EXPECT_EQ(count, (end - own + 63) / 64);
            if (HasFailure()) return;
        }
    }
    // Lanes with a wrong guess are skipped, so without this check the test could pass having
    // compared almost nothing. Lane 0 is taken in all three passes; more than 32 of the 96 lanes
    // must be.
    EXPECT_GT(taken, lanes);  // most guesses meet the true levels
}

INSTANTIATE_TEST_SUITE_P(Signals, EmulatedWideTrackerTest,
                         testing::Values(SpanCase{"SquareWave", SquareWave}, SpanCase{"Noise", Noise},
                                         SpanCase{"BurstsAndSilence", BurstsAndSilence},
                                         SpanCase{"SpecialValues", WithSpecialValues}),
                         [](testing::TestParamInfo<SpanCase> const& inInfo) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // the case names have no spaces.
                             return std::string(inInfo.param.name);
                         });

}  // namespace
}  // namespace tessera::test

#endif  // TESSERA_LEVEL_LANES_X86
