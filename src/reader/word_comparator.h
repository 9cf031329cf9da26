// The decision at the end of both signal paths: a comparator with hysteresis
// that reads a signal a word (kWordSize samples) at a time against levels that
// are fixed for the word, and turns it into edge records.
//
//   - The level flips when the signal passes the threshold on the far side
//     (high or low); the flip is placed back at the crossing of the middle
//     level that led to it, interpolated between the two samples around it, so
//     that an edge sent at time t reads as t whatever the threshold.
//   - While on a level the comparator notes where the signal last left it (the
//     crossing of the hold level, halfway between the middle and the plateau).
//     When no flip comes for longer than the timeout (set by the path from the
//     bit period, about 2.5 bits: longer than LTC ever holds a level), the
//     signal has stopped: a kSilence record goes out at the place it left its
//     level, and the comparator falls silent. A signal that ends on a decaying
//     edge or in digital silence thus closes its last bit where that edge
//     was due.
//   - Silent, it waits for a step away from the quiet level (the signal where
//     it fell silent): the first word that strays from it by more than kFloor.
//     The step is found where it passes half of the word's largest deviation
//     and placed where it passed the step fraction of it (half, a step's usual
//     time, unless the path says otherwise), and the path seeds its levels from
//     the samples after it. A step out of digital silence (the raw input held
//     its quiet level before it) is placed where the input left that level,
//     half a sample before the first sample off it: encoders begin an edge out
//     of silence there, however slowly it rises and however a path filters it. A signal that only seemed to
//     stop (its levels were thrown off, by a click for one) is thus read again from the next word on: nothing
//     makes the comparator deaf for longer than its timeout.
//
// Each word is compared once, four comparisons a sample in vector form
// (CompareWord), and the flips are then taken from the masks with bit scans,
// so samples without a crossing cost next to nothing. Positions are stream
// positions in samples of the comparator's own index (the path maps it to the
// input's clock).
#pragma once

#include <cstddef>
#include <cstdint>

#include "reader/edge.h"
#include "reader/kernels.h"

namespace tessera::reader {

/// Levels one word is read against, in the signal's own units.
struct WordLevels {
    float high = 0.0f;      ///< a sample above this flips the level to high
    float low = 0.0f;       ///< a sample below this flips it to low
    float middle = 0.0f;    ///< a flip is placed where the signal crosses this
    float holdHigh = 0.0f;  ///< while high, the signal is on its level at or above this
    float holdLow = 0.0f;   ///< while low, at or below this
    bool active = false;    ///< false: too weak to read, no flip is taken from this word
    /// The hold levels are the thresholds (holdHigh == high, holdLow == low): two comparisons a sample do.
    bool holdAtThresholds = false;
};

/// Samples before a word that the comparator may read (they must be valid in the arrays it is given).
inline constexpr std::size_t kComparatorLookBack = 64;

/// Hysteresis comparator over words, with sub-sample placement and silence detection.
class WordComparator {
public:
    /// Signal below this deviation from its quiet level is silence, whatever came before (about -110 dBFS).
    static constexpr float kFloor = 3.0e-6f;

    /// How a silent comparator came out of silence (Scan returned early).
    struct Start {
        bool started = false;
        std::size_t index = 0;  ///< sample of the word at which the step passed half its height
        int sign = 0;           ///< +1: the step rose above the quiet level, -1: it fell below
        float height = 0.0f;    ///< the step's height over the quiet level
        /// The signal was there from the first sample read (the step is the one out of the silence taken to
        /// lie before the stream: its levels are best taken from the whole word).
        bool present = false;
    };

    /// A silent comparator whose stream begins at sample inStart, as if silence (0) came before it: a signal
    /// already present at inStart gives an edge half a sample before it, as a step there would.
    void Reset(std::int64_t inStart);
    /// Samples without a flip after which the signal has stopped.
    void SetTimeout(double inSamples) noexcept { timeout = inSamples; }
    /// How far (samples, 1 to kComparatorLookBack) a flip's middle crossing may lie before the sample that
    /// passed the threshold.
    void SetLookBack(std::size_t inSamples) noexcept;
    /// Where a step out of silence is placed: where it passed this fraction of its height (0.5, a step's
    /// usual time, by default).
    void SetStepFraction(float inFraction) noexcept { stepFraction = inFraction; }
    /// How many samples after the place where a step out of silence passed half its height the raw input may
    /// still be on its quiet level (a filtered step rises up to the filter's half span before the input; 0 by
    /// default, for a comparator that reads the input itself).
    void SetOnsetReach(std::size_t inSamples) noexcept { onsetReach = inSamples; }
    /// Records before this position are not emitted (the comparator still reads them; for warming up).
    void SetEmitFrom(double inPosition) noexcept { emitFrom = inPosition; }

    /// Reads samples inBegin to inEnd (exclusive) of the word whose sample 0 is stream sample inFirst:
    /// inSignal is compared against inLevels; inQuiet is the signal a silent comparator watches for a step
    /// (the same array, or the path's unnormalised signal); inRaw is the input itself at the same places (the
    /// same array again, or the unfiltered input; nullptr: none at hand), where a step out of digital silence
    /// is placed. All hold kWordSize samples from the word's start and kComparatorLookBack before it, inRaw
    /// the onset reach more after it (it is read only while the comparator is silent). Returns inEnd, or,
    /// when it came out of silence (outStart.started), the sample after the step, from which the caller
    /// continues with new levels. Appends at most two records per sample read plus one (a flip after a stop
    /// is preceded by its kSilence).
    std::size_t Scan(float const* inSignal, float const* inQuiet, float const* inRaw, std::int64_t inFirst,
                     std::size_t inBegin, std::size_t inEnd, WordLevels const& inLevels, EdgeBuffer& ioEdges,
                     Start& outStart);
    /// The stream ends at inEnd: a comparator on a level emits kSilence where the signal left it, or at
    /// The stream ends at inEnd: a comparator on a level emits kSilence where the signal left it, or at
    /// inEnd - 0.5 (where the next sample would have held the other level) when it never did or left it
    /// within inNear samples of that place (the closing edge began, or noise rides on the plateau).
    void Finish(double inEnd, double inNear, EdgeBuffer& ioEdges);

    /// Every record before this position has been emitted.
    double Horizon() const noexcept;
    /// Whether the comparator is silent (no level held).
    bool IsSilent() const noexcept { return level == Level::kSilent; }
    /// The quiet level a silent comparator measures steps from.
    float QuietLevel() const noexcept { return quiet; }
    /// Position of the latest record (emitted or not), -infinity before the first.
    double LastRecord() const noexcept { return lastPosition; }

private:
    enum class Level : std::int8_t { kSilent, kHigh, kLow };

    std::size_t ScanSilent(float const* inQuiet, float const* inRaw, std::int64_t inFirst,
                           std::size_t inBegin, std::size_t inEnd, EdgeBuffer& ioEdges, Start& outStart);
    void TrackHold(float const* inSignal, std::int64_t inFirst, std::size_t inBegin, std::size_t inEnd,
                   WordBits inAtLevel, float inHold);
    // The flips of a word on a level: inAbove and inBelow hold the samples beyond the thresholds within the
    // range read, inAtHigh and inAtLow those on each level.
    void ScanLevel(float const* inSignal, std::int64_t inFirst, std::size_t inBegin, std::size_t inEnd,
                   WordBits inAbove, WordBits inBelow, WordBits inAtHigh, WordBits inAtLow,
                   WordLevels const& inLevels, EdgeBuffer& ioEdges);
    // A flip at sample inAt of the word; inTimedOut: it comes after the timeout (the signal had stopped).
    void Flip(float const* inSignal, std::int64_t inFirst, std::size_t inAt, float inMiddle, bool inTimedOut,
              EdgeBuffer& ioEdges);
    void FallSilent(EdgeBuffer& ioEdges);
    void Emit(double inPosition, EdgeKind inKind, EdgeBuffer& ioEdges);

    Level level = Level::kSilent;
    bool fresh = true;              // nothing read yet
    std::int64_t processedEnd = 0;  // stream sample after the last one read
    double timeout = 1.0e9;
    std::size_t lookBack = kComparatorLookBack;
    double emitFrom = -1.0e300;
    double lastPosition = -1.0e300;  // latest record, emitted or not
    double lastFlip = 0.0;           // position of the latest flip
    std::int64_t runStart = 0;       // sample that passed the threshold at the latest flip
    // Where the signal left its level since it was last on it (departed), kept as the crossing's two samples
    // and worked out only when asked for (a silence record, the horizon): most departures are followed by a
    // flip.
    struct Departure {
        double at = 0.0;  // the sample before the crossing, or the position itself
        float before = 0.0f, after = 0.0f, level = 0.0f;
        bool crossing = false;
        double Position() const noexcept {
            return crossing ? at + static_cast<double>((before - level) / (before - after)) : at;
        }
    };
    bool departed = true;
    Departure departure;
    float quiet = 0.0f;  // level of the signal while silent
    float stepFraction = 0.5f;
    std::size_t onsetReach = 0;
};

}  // namespace tessera::reader
