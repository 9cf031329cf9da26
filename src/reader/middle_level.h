// Conditioning stage 2: DC and hum removed by subtracting the middle level.
//
// The middle level is the midpoint between the highest and the lowest
// filtered value within two bit periods (SlidingExtremes: every bit has an
// edge, so the window always holds both plateaus), averaged over four more bit
// periods against noise (SlidingMean; over two, 60 % more frames are lost at an
// SNR of 3 dB). Unlike a running mean, the midpoint does not depend on the bits
// sent, and it follows hum closely: over six bit periods in all, 50/60 Hz hum
// departs from a straight line, which the midpoint follows, by about 1 % of its
// swing at 24 fps. Both windows are centred on the sample they belong to, so
// the stage delays the signal by their two half lengths, and hands on the
// filtered signal delayed to match together with its distance from the middle.
#pragma once

#include <cstddef>
#include <vector>

#include "reader/sliding_extremes.h"
#include "reader/sliding_mean.h"

namespace tessera::reader {

/// Middle level of the filtered signal, and the signal centred on it.
struct MiddleLevel {
    /// Room for a bit period of up to inMaxBitPeriod samples.
    explicit MiddleLevel(double inMaxBitPeriod);
    /// Tunes the windows to a bit period of inBitPeriod samples (at most the maximum) and forgets every
    /// value.
    void Tune(double inBitPeriod);
    /// Forgets every value.
    void Clear();
    /// Samples between a value taken and the output that belongs to it.
    std::size_t Delay() const noexcept { return delay; }
    /// The delay at a bit period of inBitPeriod samples.
    static std::size_t DelayFor(double inBitPeriod);
    /// The largest delay of a stage made for bit periods up to inMaxBitPeriod.
    static std::size_t MaxDelayFor(double inMaxBitPeriod) { return DelayFor(inMaxBitPeriod); }

    /// Takes one filtered value. Once Delay() values have come, gives the value taken Delay() values ago
    /// (outAligned) and its distance from the middle level (outCentred), and returns true.
    bool Push(float inFiltered, float& outAligned, float& outCentred) noexcept {
        float high, low;
        extremes.Push(inFiltered, high, low);
        float const middle = mean.Push(0.5f * high + 0.5f * low);
        aligned[alignIndex] = inFiltered;
        alignIndex = alignIndex + 1 == alignLength ? 0 : alignIndex + 1;
        if (filled < delay) {
            ++filled;
            return false;
        }
        // The oldest entry of the ring is the value taken delay values ago.
        outAligned = aligned[alignIndex];
        outCentred = outAligned - middle;
        return true;
    }

private:
    double maxBitPeriod;
    SlidingExtremes extremes;
    SlidingMean mean;
    std::size_t delay = 0;
    std::vector<float> aligned;  // ring of the last delay + 1 filtered values
    std::size_t alignLength = 1;
    std::size_t alignIndex = 0;
    std::size_t filled = 0;
};

}  // namespace tessera::reader
