#include "reader/sliding_mean.h"

#include <algorithm>

namespace tessera::reader {

SlidingMean::SlidingMean(std::size_t inMaxWindow)
    : block(std::max<std::size_t>(inMaxWindow, 1)), suffix(std::max<std::size_t>(inMaxWindow, 1) + 1) {
    Configure(1);
}

void SlidingMean::Configure(std::size_t inWindow) {
    window = std::clamp<std::size_t>(inWindow, 1, block.size());
    inverse = 1.0f / static_cast<float>(window);
    Clear();
}

void SlidingMean::Clear() {
    position = 0;
    seen = 0;
    run = 0.0f;
    std::fill(suffix.begin(), suffix.begin() + static_cast<std::ptrdiff_t>(window) + 1, 0.0f);
}

void SlidingMean::CloseBlock() noexcept {
    float sum = 0.0f;
    suffix[window] = 0.0f;
    for (std::size_t j = window; j-- > 0;) {
        sum = sum + block[j];
        suffix[j] = sum;
    }
    position = 0;
}

}  // namespace tessera::reader
