// Conditioning stage 2b: the mean of the last w values, in constant time per
// value, exactly.
//
// The values are summed in fixed point (2^-29 units in a 64-bit integer: the
// inputs are clamped, so a window of ten thousand of them cannot overflow,
// and a value of -100 dBFS keeps four significant digits): adding the new
// value and taking off the one that leaves the window is exact, so nothing
// accumulates over the stream however long, the result depends only on the
// values and not on how they were fed, and the serial chain per value is one
// integer addition. Before w values have come, the mean of those that have.
#pragma once

#include <cstddef>
#include <cstdint>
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
        auto const fixed = static_cast<std::int64_t>(inValue * kUnitsPerOne);
        sum += fixed - ring[index];
        ring[index] = fixed;
        index = index + 1 == window ? 0 : index + 1;
        if (seen < window) {
            ++seen;
            return static_cast<float>(static_cast<double>(sum) / (static_cast<double>(seen) * kUnitsPerOne));
        }
        return static_cast<float>(static_cast<double>(sum) * scale);
    }
    /// Takes inCount values; the means of the windows ending with each (outMeans may be inValues).
    void Process(float const* inValues, std::size_t inCount, float* outMeans) noexcept;

private:
    static constexpr float kUnitsPerOne = 536870912.0f;  // 2^29

    std::size_t window = 1;
    std::size_t index = 0;  // slot of the oldest value, written next
    std::size_t seen = 0;   // values taken, up to window
    std::int64_t sum = 0;
    double scale = 1.0;  // 1 / (window units)
    std::vector<std::int64_t> ring;
};

}  // namespace tessera::reader
