// Conditioning stage 3: the envelope of the centred signal, the level the
// comparator's thresholds are set from.
//
// It follows the word's mean magnitude with a fast attack (4 bit periods) and a
// slow release (160 bit periods, two frames), so it sits near the plateau level
// and a dropout of a few bits hardly moves it. A sample counts at most kJump
// times the envelope, so that a click or a burst of clamped garbage raises the
// envelope by a few per cent a word and not by orders of magnitude (which would
// blind the comparator for seconds); a real rise in level is followed within a
// few tens of bits, and a signal rising out of silence sets it at once (Seed).
// The comparator flips at kHysteresis of the envelope beyond the middle level:
// measured on noisy LTC, 0.15 loses the fewest frames at an SNR of 3 dB (0.35
// loses five times as many, and at 30 fps drops the one bits of signals
// low-passed at 2 kHz); noise must still swing by more than the signal level
// itself to flip it falsely. One step per word (kWordSize samples).
#pragma once

#include <algorithm>
#include <cmath>

#include "reader/kernels.h"
#include "reader/word_comparator.h"

namespace tessera::reader {

/// Envelope of a centred signal, a word at a time.
struct WordEnvelope {
    static constexpr double kAttackBits = 4.0;
    static constexpr double kReleaseBits = 160.0;
    static constexpr float kJump = 4.0f;
    static constexpr float kHysteresis = 0.15f;
    /// Hold levels at this fraction of the envelope.
    static constexpr float kHold = 0.5f;
    /// The floor of silence is a deviation (a peak), the envelope a mean magnitude, which lies below the peak:
    /// at 2/pi of it for a sine (LTC low-passed hard), measured 0.70 for 30 fps at 1.2x speed and 0.85 at 25
    /// fps after the low-pass. Levels are read from this share of the floor on, so that LTC whose peak lies
    /// above the floor reads here as it does in the plain reading.
    static constexpr float kFloorShare = 0.5f;

    float level = 0.0f;
    float attack = 0.0f;   // step towards a larger magnitude, per word
    float release = 0.0f;  // step towards a smaller one

    /// Tunes the time constants to a bit period of inBitPeriod samples (the level is kept).
    void Tune(double inBitPeriod) {
        double const words = static_cast<double>(kWordSize) / std::max(inBitPeriod, 1.0);
        attack = static_cast<float>(1.0 - std::exp(-words / kAttackBits));
        release = static_cast<float>(1.0 - std::exp(-words / kReleaseBits));
    }
    /// Follows one word of the centred signal.
    void Update(float const* inWord) noexcept {
        float const limit = kJump * std::max(level, WordComparator::kFloor);
        float const magnitude = WordClampedMeanMagnitude(inWord, limit);
        level += (magnitude > level ? attack : release) * (magnitude - level);
    }
    /// A signal rose out of silence by inHeight.
    void Seed(float inHeight) noexcept { level = inHeight; }

    /// The levels a word is read against.
    WordLevels Levels() const noexcept {
        WordLevels levels;
        levels.high = kHysteresis * level;
        levels.low = -kHysteresis * level;
        levels.middle = 0.0f;
        levels.holdHigh = kHold * level;
        levels.holdLow = -kHold * level;
        levels.active = level > kFloorShare * WordComparator::kFloor;
        return levels;
    }
};

}  // namespace tessera::reader
