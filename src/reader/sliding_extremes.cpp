/*
 * Cuts two value sequences into blocks so that Push can find a window's extremes: Configure and
 * Clear start an empty block, and CloseBlock turns a completed one into the suffix extremes the
 * next block reads.
 */
#include "reader/sliding_extremes.h"

#include <algorithm>
#include <limits>

namespace tessera::reader {

// The suffixes need one entry more, as Push reads position + 1, up to w.
SlidingExtremes::SlidingExtremes(std::size_t inMaxWindow)
    : highs(std::max<std::size_t>(inMaxWindow, 1)),
      lows(std::max<std::size_t>(inMaxWindow, 1)),
      suffixMax(std::max<std::size_t>(inMaxWindow, 1) + 1),
      suffixMin(std::max<std::size_t>(inMaxWindow, 1) + 1) {
    Configure(1);
}

void SlidingExtremes::Configure(std::size_t inWindow) {
    window = std::clamp<std::size_t>(inWindow, 1, highs.size());
    Clear();
}

void SlidingExtremes::Clear() {
    position = 0;
    runMax = runMin = 0.0f;
    // No previous block: its suffixes are the identities, so early windows hold only what has come.
    std::fill(suffixMax.begin(), suffixMax.begin() + static_cast<std::ptrdiff_t>(window) + 1,
              -std::numeric_limits<float>::infinity());
    std::fill(suffixMin.begin(), suffixMin.begin() + static_cast<std::ptrdiff_t>(window) + 1,
              std::numeric_limits<float>::infinity());
}

void SlidingExtremes::CloseBlock() noexcept {
    float high = -std::numeric_limits<float>::infinity(), low = std::numeric_limits<float>::infinity();
    suffixMax[window] = high;
    suffixMin[window] = low;
    // With w = 3, highs 5, 1, 4 give suffixMax 5, 4, 4; the next block's first push reads entry 1,
    // covering 1 and 4.
    for (std::size_t j = window; j-- > 0;) {
        high = high > highs[j] ? high : highs[j];
        low = low < lows[j] ? low : lows[j];
        suffixMax[j] = high;
        suffixMin[j] = low;
    }
    position = 0;
}

}  // namespace tessera::reader
