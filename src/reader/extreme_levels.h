// The plain reading's level tracker: the two plateaus of the raw signal,
// taken from the extremes of its words.
//
// Each word's largest sample counts towards the high plateau when it lies
// above the high threshold, its smallest towards the low one when below the
// low threshold; each plateau is the extreme of the last kHeld words that
// counted towards it. So the levels follow the signal within a few words (a
// change of level, a DC shift, even 50/60 Hz hum at high sample rates), a word
// that holds one level only (slow play) leaves the other alone, a word that
// stays between the thresholds (a signal fallen silent) leaves both alone, and
// one extreme sample sets a level for a few words at most (until the
// comparator times out, which clears the levels). The thresholds lie kHysteresis of the half swing on either
// side of the middle, far enough from the plateaus that noise of up to about a third of the level never flips
// them.
#pragma once

#include <algorithm>
#include <cstddef>

#include "reader/word_comparator.h"

namespace tessera::reader {

/// Plateau levels from word extremes.
struct ExtremeLevels {
    /// Words kept per plateau.
    static constexpr std::size_t kHeld = 4;
    /// Thresholds at this fraction of the half swing beyond the middle level. Measured on clean and degraded
    /// LTC: 0.4 keeps one bits through a 2 kHz channel low-pass and two samples a half bit, and stays clear
    /// of noise down to about 10 dB SNR.
    static constexpr float kHysteresis = 0.4f;
    /// Hold levels (where the signal counts as on its plateau) at this fraction of the half swing.
    static constexpr float kHold = 0.5f;

    float highs[kHeld] = {};
    float lows[kHeld] = {};
    std::size_t highCount = 0, lowCount = 0;  // entries held
    std::size_t highNext = 0, lowNext = 0;    // slot written next
    float high = 0.0f, low = 0.0f;            // the plateaus
    // A plateau guessed at a step out of silence: the first word that counts towards it replaces it.
    bool highGuessed = false, lowGuessed = false;

    void Clear() noexcept {
        highCount = lowCount = highNext = lowNext = 0;
        highGuessed = lowGuessed = false;
    }

    /// Counts one word's extremes.
    void Update(float inMax, float inMin) noexcept {
        bool const empty = highCount == 0 || lowCount == 0;
        WordLevels const now = Levels();
        if (empty || inMax > now.high) {
            if (highGuessed) highCount = highNext = 0;
            highGuessed = false;
            Hold(highs, highCount, highNext, inMax);
        }
        if (empty || inMin < now.low) {
            if (lowGuessed) lowCount = lowNext = 0;
            lowGuessed = false;
            Hold(lows, lowCount, lowNext, inMin);
        }
        Refresh();
    }

    /// Starts over from a step out of silence in direction inSign, with the samples from the step on: the
    /// plateau they reach, and the other guessed at the quiet level (or beyond, where they went) until a word
    /// shows it. The guess is safe either way: a signal rising out of digital silence then crosses the middle
    /// between quiet and plateau on its way down, and a signal that only seemed to stop (its levels thrown
    /// off by a click) fell silent on its other plateau.
    void Seed(float const* inSamples, std::size_t inCount, int inSign, float inQuiet) noexcept {
        float top = inSamples[0], bottom = inSamples[0];
        for (std::size_t i = 1; i < inCount; ++i) {
            top = std::max(top, inSamples[i]);
            bottom = std::min(bottom, inSamples[i]);
        }
        Clear();
        if (inSign > 0) {
            bottom = std::min(bottom, inQuiet);
            lowGuessed = true;
        } else {
            top = std::max(top, inQuiet);
            highGuessed = true;
        }
        Hold(highs, highCount, highNext, top);
        Hold(lows, lowCount, lowNext, bottom);
        Refresh();
    }

    /// The levels a word is read against.
    WordLevels Levels() const noexcept {
        float const middle = 0.5f * high + 0.5f * low;
        float const half = 0.5f * high - 0.5f * low;
        WordLevels levels;
        levels.middle = middle;
        levels.high = middle + kHysteresis * half;
        levels.low = middle - kHysteresis * half;
        levels.holdHigh = middle + kHold * half;
        levels.holdLow = middle - kHold * half;
        levels.active = half > WordComparator::kFloor;
        return levels;
    }

private:
    static void Hold(float (&ioRing)[kHeld], std::size_t& ioCount, std::size_t& ioNext,
                     float inValue) noexcept {
        ioRing[ioNext] = inValue;
        ioNext = (ioNext + 1) % kHeld;
        ioCount = std::min(ioCount + 1, kHeld);
    }
    void Refresh() noexcept {
        high = *std::max_element(highs, highs + highCount);
        low = *std::min_element(lows, lows + lowCount);
    }
};

}  // namespace tessera::reader
