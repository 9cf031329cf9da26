// Conditioning stage 2b: the mean of the last w values, in constant time per
// value and without drift.
//
// The same block split as SlidingExtremes, with sums: a window's sum is the
// previous block's suffix sum (computed backwards when that block completed)
// plus the current block's running sum. Every sum is of at most 2w fresh terms,
// so rounding cannot accumulate over the stream the way a running sum's does,
// and the result depends only on the values and their place in the stream, not
// on how they were fed. Before w values have come, the mean of those that have.
#pragma once

#include <cstddef>
#include <vector>

namespace tessera::reader {

/// Sliding mean over a window of w values.
struct SlidingMean {
    /// Room for windows of up to inMaxWindow values.
    explicit SlidingMean(std::size_t inMaxWindow);
    /// Sets the window (1 to the maximum) and forgets every value.
    void Configure(std::size_t inWindow);
    /// Forgets every value.
    void Clear();

    /// Takes a value; the mean of the window ending with it.
    float Push(float inValue) noexcept {
        block[position] = inValue;
        run = position == 0 ? inValue : run + inValue;
        float const sum = suffix[position + 1] + run;
        float const mean = seen >= window ? sum * inverse : sum / static_cast<float>(seen + 1);
        seen += seen < window ? 1 : 0;
        if (++position == window) CloseBlock();
        return mean;
    }

private:
    void CloseBlock() noexcept;

    std::size_t window = 1;
    std::size_t position = 0;  // index of the next value in the current block
    std::size_t seen = 0;      // values taken, up to window
    float inverse = 1.0f;      // 1 / window
    float run = 0.0f;
    std::vector<float> block;   // the current block's values
    std::vector<float> suffix;  // previous block: sum from index j to its end; entry w: 0
};

}  // namespace tessera::reader
