/*
 * Sums, copies and level-tracks float samples in three independent routines; only the caller's
 * LevelTracker carries state from one call to the next.
 */
#include "support/floors.h"

#include <cstring>

namespace tessera::bench {

float SumFloor(float const* inSamples, std::size_t inCount) {
    // Eight separate sums don't wait on each other, but rounding can differ from a strict
    // left-to-right sum.
    float partial[8] = {};
    std::size_t i = 0;
    for (; i + 8 <= inCount; i += 8)
        for (int k = 0; k < 8; ++k) partial[k] += inSamples[i + k];
    // With 11 samples, the loop above takes 0 to 7 and this one adds 8, 9 and 10.
    for (; i < inCount; ++i) partial[0] += inSamples[i];
    float sum = 0.0f;
    for (float const value : partial) sum += value;
    return sum;
}

void CopyFloor(float* outSamples, float const* inSamples, std::size_t inCount) {
    // The two ranges must not overlap.
    std::memcpy(outSamples, inSamples, inCount * sizeof(float));
}

void LevelTrackerFloor(LevelTracker& ioLevels, float const* inSamples, std::size_t inCount) {
    // 0.93f is the single-precision value nearest 0.93: the peaks' decay per sample.
    constexpr float kDecay = 0.93f;
    float peak = ioLevels.peak;
    float upper = ioLevels.upper;
    float mid = ioLevels.mid;
    float lower = ioLevels.lower;
    float trough = ioLevels.trough;
    for (std::size_t k = 0; k < inCount; ++k) {
        float const x = inSamples[k];
        float const decayedPeak = peak * kDecay;
        peak = x > decayedPeak ? x : decayedPeak;
        float const decayedTrough = trough * kDecay;
        trough = x < decayedTrough ? x : decayedTrough;
        // The mid on the right is still the previous sample's. From all-zero levels, x = 1 gives
        // peak 1, trough 0, mid 1/3, upper 2/3 and lower 1/6.
        mid = (trough + peak + mid) / 3.0f;
        upper = (mid + peak) * 0.5f;
        lower = (mid + trough) * 0.5f;
    }
    ioLevels = {peak, upper, mid, lower, trough};
}

}  // namespace tessera::bench
