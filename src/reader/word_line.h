// Where a signal path collects samples into words for its comparator: one
// contiguous line holding kComparatorLookBack samples before the current word,
// the current word's samples as they come, and room for more; when the room is
// used up, the look-back and the partial word move to the front.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "reader/kernels.h"
#include "reader/word_comparator.h"

namespace tessera::reader {

/// A line of samples cut into words, with look-back.
struct WordLine {
    /// A line with room for inWords words after the look-back.
    explicit WordLine(std::size_t inWords) : data(kComparatorLookBack + (inWords + 1) * kWordSize, 0.0f) {
        Clear();
    }
    /// Empties the line; the look-back reads as 0.
    void Clear() {
        std::fill(data.begin(), data.end(), 0.0f);
        cursor = kComparatorLookBack;
        fill = 0;
    }
    /// The current word (kWordSize readable samples, fill of them present, look-back before).
    float* Word() noexcept { return data.data() + cursor; }
    /// Samples of the current word present.
    std::size_t Fill() const noexcept { return fill; }
    /// Room to append in one piece (at least one sample while the current word is partial).
    std::size_t Room() const noexcept { return data.size() - (cursor + fill); }
    /// Where the next sample goes.
    float* End() noexcept { return data.data() + cursor + fill; }
    /// Makes room for inCount samples in one piece at End() (at most the line's words less one, in samples).
    float* Reserve(std::size_t inCount) noexcept {
        if (Room() < inCount) Compact();
        return End();
    }
    /// Counts inCount samples written at End().
    void Added(std::size_t inCount) noexcept { fill += inCount; }
    /// Whether the current word is complete.
    bool HasWord() const noexcept { return fill >= kWordSize; }
    /// Moves on to the next word.
    void NextWord() noexcept {
        cursor += kWordSize;
        fill -= kWordSize;
        if (cursor + kWordSize > data.size()) Compact();
    }

private:
    // Moves the look-back and the samples of the current word and after it to the front.
    void Compact() noexcept {
        std::memmove(data.data(), data.data() + cursor - kComparatorLookBack,
                     (kComparatorLookBack + fill) * sizeof(float));
        cursor = kComparatorLookBack;
    }

    std::vector<float> data;
    std::size_t cursor = kComparatorLookBack;  // index of the current word's first sample
    std::size_t fill = 0;
};

}  // namespace tessera::reader
