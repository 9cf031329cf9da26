// The floors a decoder and an encoder are measured against, over the same
// buffer: one pass that reads every sample, a copy, and the bare level
// tracker of the decoder's first stage with nothing around it.
#pragma once

#include <cstddef>

namespace tessera::bench {

/// Sums the samples with eight independent partial sums, so that the pass is bound by memory, not by add latency.
float SumFloor(float const* inSamples, std::size_t inCount);

/// Copies the samples with memcpy.
void CopyFloor(float* outSamples, float const* inSamples, std::size_t inCount);

/// The decoder's level tracker as it starts after a reset.
struct LevelTracker {
    float peak = 1.0f;    ///< decaying positive peak
    float upper = 0.5f;   ///< rising threshold
    float mid = 0.0f;     ///< smoothed middle level
    float lower = -0.5f;  ///< falling threshold
    float trough = -1.0f; ///< decaying negative peak
};

/// Runs the bare level-tracker recurrence over the samples with the decoder's exact single-precision arithmetic:
/// nothing else (no crossing test, no times, no trace). Its serial chain per sample (the middle level as
/// (trough + peak + mid) / 3 needs the previous middle level and a division) bounds how fast any decoder of this
/// design can go.
void LevelTrackerFloor(LevelTracker& ioLevels, float const* inSamples, std::size_t inCount);

}  // namespace tessera::bench
