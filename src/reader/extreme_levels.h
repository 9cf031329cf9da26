// The plain reading's level tracker: the two plateaus of the raw signal,
// taken from the extremes of its words.
//
// Each word's largest sample counts towards the high plateau when it lies
// above the high threshold, its smallest towards the low one when below the
// low threshold; each plateau is the extreme of the last words that counted
// towards it: two words, or as many as span one and a quarter bits when bits
// are longer (slow play, high sample rates), so that the plateau of a whole
// bit is always among them (a word around a slow edge reaches part of the
// swing only). So the levels follow the signal within a few words (a change
// of level, a DC shift, even 50/60 Hz hum at high sample rates), a word that
// holds one level only leaves the other alone, a word that stays between the
// thresholds (a signal fallen silent) leaves both alone, and one extreme
// sample sets a level for a few words at most (until the comparator times
// out, which clears the levels). The thresholds lie kHysteresis of the half
// swing on either side of the middle, far enough from the plateaus that noise
// of up to about a third of the level never flips them; the signal counts as
// on its level beyond the threshold on its own side (the hold levels are the
// thresholds, so that two comparisons a sample find flips and departures).
//
// The levels are worked out once per word, when the plateaus change.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "reader/word_comparator.h"

namespace tessera::reader {

/// Plateau levels from word extremes.
struct ExtremeLevels {
    /// Most words kept per plateau.
    static constexpr std::size_t kMaxHeld = 32;
    /// Thresholds at this fraction of the half swing beyond the middle level. Measured on clean and degraded
    /// LTC: 0.4 keeps one bits through a 2 kHz channel low-pass and two samples a half bit, and stays clear
    /// of noise down to about 10 dB SNR.
    static constexpr float kHysteresis = 0.4f;

    /// Words kept per plateau for bits of inBitPeriod samples.
    static std::size_t HeldFor(double inBitPeriod) noexcept {
        double const words = std::ceil(1.25 * inBitPeriod / static_cast<double>(kWordSize));
        if (!(words < static_cast<double>(kMaxHeld))) return kMaxHeld;
        return std::max<std::size_t>(2, static_cast<std::size_t>(words));
    }

    float highs[kMaxHeld] = {};
    float lows[kMaxHeld] = {};
    std::size_t held = 2;                     // words kept per plateau
    std::size_t highCount = 0, lowCount = 0;  // entries held
    std::size_t highNext = 0, lowNext = 0;    // slot written next
    float high = 0.0f, low = 0.0f;            // the plateaus
    WordLevels current;                       // the levels they give
    // A plateau guessed at a step out of silence: the first word that counts towards it replaces it.
    bool highGuessed = false, lowGuessed = false;

    void Clear() noexcept {
        highCount = lowCount = highNext = lowNext = 0;
        highGuessed = lowGuessed = false;
        high = low = 0.0f;
        current = WordLevels{};
    }

    /// Keeps as many words as bits of inBitPeriod samples need (the newest words held stay).
    void SetBitPeriod(double inBitPeriod) noexcept {
        std::size_t const words = HeldFor(inBitPeriod);
        if (words == held) return;
        Resize(highs, highCount, highNext, words);
        Resize(lows, lowCount, lowNext, words);
        held = words;
        if (highCount > 0 && lowCount > 0) Refresh();
    }

    /// Counts one word's extremes.
    void Update(float inMax, float inMin) noexcept {
        bool const empty = highCount == 0 || lowCount == 0;
        WordLevels const& now = current;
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
    WordLevels const& Levels() const noexcept { return current; }

private:
    void Hold(float (&ioRing)[kMaxHeld], std::size_t& ioCount, std::size_t& ioNext, float inValue) noexcept {
        ioRing[ioNext] = inValue;
        ioNext = ioNext + 1 == held ? 0 : ioNext + 1;
        ioCount = std::min(ioCount + 1, held);
    }
    // Keeps the newest entries (up to inWords) of a ring of held slots, oldest first from slot 0.
    void Resize(float (&ioRing)[kMaxHeld], std::size_t& ioCount, std::size_t& ioNext,
                std::size_t inWords) noexcept {
        float newest[kMaxHeld];
        std::size_t const keep = std::min(ioCount, inWords);
        for (std::size_t k = 0; k < keep; ++k) newest[k] = ioRing[(ioNext + held - keep + k) % held];
        std::copy(newest, newest + keep, ioRing);
        ioCount = keep;
        ioNext = keep % inWords;
    }
    void Refresh() noexcept {
        // The extremes of the words held (no sample is NaN or -0: the values are those of max_element).
        float top = highs[0], bottom = lows[0];
        for (std::size_t k = 1; k < highCount; ++k) top = std::max(top, highs[k]);
        for (std::size_t k = 1; k < lowCount; ++k) bottom = std::min(bottom, lows[k]);
        high = top;
        low = bottom;
        float const middle = 0.5f * high + 0.5f * low;
        float const half = 0.5f * high - 0.5f * low;
        current.middle = middle;
        current.high = current.holdHigh = middle + kHysteresis * half;
        current.low = current.holdLow = middle - kHysteresis * half;
        current.active = half > WordComparator::kFloor;
        current.holdAtThresholds = true;
    }
};

}  // namespace tessera::reader
