// Conditioning stage 2: DC and hum removed by subtracting the middle level.
//
// The middle level is the midpoint between the highest and the lowest
// filtered value within a bit period and a quarter (SlidingExtremes: every
// bit has an edge, so the window always holds both plateaus), averaged over
// three more bit periods against noise (SlidingMean). Unlike a running mean,
// the midpoint does not depend on the bits sent, and it follows hum closely,
// and a low-frequency interferer such as a voice on a neighbouring track
// well enough that the flips keep crossing the comparator's thresholds (the
// lengths are measured: see middle_level.cpp). At a bit period of a few
// samples the windows are two and four bit periods long.
//
// The level moves slowly against the signal (DC, hum), so it is worked out
// once per group of up to eight samples (a third of a bit or less): the
// windows slide over the groups' extremes, and every sample of a group is
// centred on its group's level. That costs a few operations a sample where
// sliding over every sample cost several times as many. Both windows are
// centred on the group they belong to, so the stage delays the signal by
// their half lengths (in groups, plus the group itself), and hands on the
// filtered signal delayed to match together with its distance from the middle.
#pragma once

#include <cstddef>
#include <vector>

#include "reader/sliding_extremes.h"
#include "reader/sliding_mean.h"

namespace tessera::reader {

/// Middle level of the filtered signal, and the signal centred on it.
struct MiddleLevel {
    /// Room for a bit period of up to inMaxBitPeriod samples and blocks of up to inMaxBlock values.
    MiddleLevel(double inMaxBitPeriod, std::size_t inMaxBlock);
    /// Tunes the windows to a bit period of inBitPeriod samples (at most the maximum) and forgets every
    /// value.
    void Tune(double inBitPeriod);
    /// Forgets every value.
    void Clear();
    /// Most samples between a value taken and the output that belongs to it, at the current tuning.
    std::size_t Delay() const noexcept { return lag; }
    /// The largest Delay() of a stage tuned to bit periods up to inMaxBitPeriod.
    static std::size_t MaxDelayFor(double inMaxBitPeriod);

    /// Takes inCount (at most the block size) filtered values; writes the outputs that are due, in order (one
    /// per value taken since Clear, once its group's level is known: the value itself, and its distance from
    /// the middle level) to outAligned and outCentred and returns their number: at most inCount plus seven
    /// (a group's outputs come together).
    std::size_t Process(float const* inFiltered, std::size_t inCount, float* outAligned,
                        float* outCentred) noexcept;

private:
    double maxBitPeriod;
    SlidingExtremes extremes;  // over the groups' extremes
    SlidingMean mean;          // over the groups' midpoints
    std::size_t group = 1;     // samples per group
    std::size_t behind = 0;  // groups between the group last completed and the one whose level is then known
    std::size_t lag = 0;
    std::size_t past = 0;        // values kept before a block: the groups not yet centred
    std::vector<float> history;  // the last past values, then the block
    std::size_t filled = 0;      // values of the group being filled
    float groupMax = 0.0f, groupMin = 0.0f;
    std::size_t groups = 0;  // groups completed since Clear
};

}  // namespace tessera::reader
