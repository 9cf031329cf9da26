/*
 * Keeps a fixed-point sum over a ring of values: Process goes through Push until the window has
 * filled, then runs the same update on local copies.
 */
#include "reader/sliding_mean.h"

#include <algorithm>

namespace tessera::reader {

SlidingMean::SlidingMean(std::size_t inMaxWindow) : ring(std::max<std::size_t>(inMaxWindow, 1), 0) {
    Configure(1);
}

void SlidingMean::Configure(std::size_t inWindow) {
    window = std::clamp<std::size_t>(inWindow, 1, ring.size());
    scale = 1.0 / (static_cast<double>(window) * kUnitsPerOne);
    Clear();
}

void SlidingMean::Clear() {
    index = 0;
    seen = 0;
    sum = 0;
    // The update subtracts the slot it overwrites even while the window fills, so unused slots
    // must be zero.
    std::fill(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(window), 0);
}

void SlidingMean::Process(float const* inValues, std::size_t inCount, float* outMeans) noexcept {
    std::size_t i = 0;
    for (; i < inCount && seen < window; ++i) outMeans[i] = Push(inValues[i]);
    // The window is full: the state in locals (the outputs could alias nothing the compiler can prove).
    std::int64_t total = sum;
    std::size_t at = index;
    std::int64_t* const slots = ring.data();
    double const factor = scale;
    std::size_t const length = window;
    for (; i < inCount; ++i) {
        auto const fixed = static_cast<std::int64_t>(inValues[i] * kUnitsPerOne);
        // With w = 2, after 1 and 3 the total stands for 4; taking 5 adds 5 - 1, giving 8 and mean
        // 4.
        total += fixed - slots[at];
        slots[at] = fixed;
        at = at + 1 == length ? 0 : at + 1;
        outMeans[i] = static_cast<float>(static_cast<double>(total) * factor);
    }
    sum = total;
    index = at;
}

}  // namespace tessera::reader
