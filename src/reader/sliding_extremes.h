// Conditioning stage 2a: the largest of the last w values of one sequence and
// the smallest of the last w of another (the highs and the lows of groups of
// samples), in constant time per value whatever w (van Herk / Gil-Werman).
//
// The sequences are cut into blocks of w values. A window of w values ending
// in the current block covers the tail of the previous block and the head of
// the current one: its extreme is the extreme of the previous block's suffix
// (computed once, backwards, when that block completed) and of the current
// block's running prefix. Three comparisons a value per extreme and no
// data-dependent branch, where a monotone deque pays for every value it drops.
// The result is exactly the window's extreme; before w values have come, the
// extreme of those that have.
#pragma once

#include <cstddef>
#include <vector>

namespace tessera::reader {

/// Sliding maximum of one sequence and minimum of another over a window of w values.
struct SlidingExtremes {
    /// Room for windows of up to inMaxWindow values.
    explicit SlidingExtremes(std::size_t inMaxWindow);
    /// Sets the window (1 to the maximum) and forgets every value.
    void Configure(std::size_t inWindow);
    /// Forgets every value.
    void Clear();

    /// Takes the next value of each sequence; the largest high and the smallest low of the windows ending
    /// with them.
    void Push(float inHigh, float inLow, float& outMax, float& outMin) noexcept {
        highs[position] = inHigh;
        lows[position] = inLow;
        runMax = position == 0 ? inHigh : (runMax > inHigh ? runMax : inHigh);
        runMin = position == 0 ? inLow : (runMin < inLow ? runMin : inLow);
        float const tailMax = suffixMax[position + 1], tailMin = suffixMin[position + 1];
        outMax = tailMax > runMax ? tailMax : runMax;
        outMin = tailMin < runMin ? tailMin : runMin;
        if (++position == window) CloseBlock();
    }

private:
    void CloseBlock() noexcept;

    std::size_t window = 1;
    std::size_t position = 0;  // index of the next value in the current block
    float runMax = 0.0f, runMin = 0.0f;
    std::vector<float> highs, lows;  // the current block's values
    std::vector<float> suffixMax;    // previous block: extreme from index j to its end; entry w: none
    std::vector<float> suffixMin;
};

}  // namespace tessera::reader
