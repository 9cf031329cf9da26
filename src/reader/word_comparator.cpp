#include "reader/word_comparator.h"

#include <algorithm>
#include <cmath>

namespace tessera::reader {
namespace {

// A step out of silence is measured over this many samples from where it passed half the word's deviation.
constexpr std::size_t kStepSamples = 8;
// The raw input lies on its quiet level while it stays within this fraction of the step's height of it. Low
// enough for the first sample of the slowest rise an encoder renders (25 us at 1536 kHz: 2.6 % of the level,
// 5 % of the height measured), high enough for dither far below the signal.
constexpr float kOnsetFraction = 0.02f;
// A step is out of digital silence when the raw input held its quiet level for this many samples before it
// (noise on the quiet level does so for one sample now and then, hardly ever for three).
constexpr std::ptrdiff_t kQuietBefore = 3;

WordBits BitsFrom(std::size_t inBegin) noexcept {
    return inBegin >= kWordSize ? 0u : ~WordBits{0} << inBegin;
}

WordBits BitsBetween(std::size_t inBegin, std::size_t inEnd) noexcept {
    return BitsFrom(inBegin) & ~BitsFrom(inEnd);
}

// Where the signal passes inLevel between sample inAt and the next one (they lie on either side of it, or
// inAt on it). The fraction is worked out in single precision (a flip's place to a millionth of a sample).
double Crossing(float const* inSignal, std::ptrdiff_t inAt, float inLevel) noexcept {
    float const a = inSignal[inAt], b = inSignal[inAt + 1];
    return static_cast<double>(inAt) + static_cast<double>((a - inLevel) / (a - b));
}

// Where a flip at sample inAt (rising: from low to high) is placed: the middle crossing that led to it, after
// the last sample still on the old side, looked for back to sample inLowest of the word.
double FlipCrossing(float const* inSignal, std::ptrdiff_t inAt, std::ptrdiff_t inLowest, float inMiddle,
                    bool inRising) noexcept {
    std::ptrdiff_t k = inAt - 1;
    if (inRising) {
        while (k >= inLowest && inSignal[k] > inMiddle) --k;
    } else {
        while (k >= inLowest && inSignal[k] < inMiddle) --k;
    }
    return k >= inLowest ? Crossing(inSignal, k, inMiddle) : static_cast<double>(inLowest);
}

// Where a step out of digital silence began: the raw input left its quiet level (within inTolerance) at
// sample r towards the step (inSign), having held the level for kQuietBefore samples before r. r is looked
// for back from sample inAt (where the step passed half its height) as long as the input lies on the step's
// side, to inLowest, or, where the input is still on its level at inAt (a filtered step rises before the
// input does), forward up to inLatest. The edge lies half a sample before r, as the edge of a level held into
// the next sample does. False where the input was not on its quiet level before the step: noise, a decaying
// level, an unknown stretch, or the ripple that a band-limited step (a resampled one) swings on both sides
// before it.
bool SilentOnset(float const* inRaw, std::ptrdiff_t inAt, std::ptrdiff_t inLowest, std::ptrdiff_t inLatest,
                 int inSign, float inQuiet, float inTolerance, double& outPosition) noexcept {
    auto const quiet = [&](std::ptrdiff_t inIndex) {
        return std::fabs(inRaw[inIndex] - inQuiet) <= inTolerance;
    };
    auto const towards = [&](std::ptrdiff_t inIndex) {
        return static_cast<float>(inSign) * (inRaw[inIndex] - inQuiet) > inTolerance;
    };
    std::ptrdiff_t k = inAt;  // the last sample before r
    if (quiet(k)) {
        while (k < inLatest && quiet(k + 1)) ++k;
        if (k == inLatest || !towards(k + 1)) return false;
    } else {
        while (k >= inLowest && towards(k)) --k;
        if (k < inLowest || k == inAt) return false;
    }
    if (k - kQuietBefore + 1 < -static_cast<std::ptrdiff_t>(kComparatorLookBack)) return false;
    for (std::ptrdiff_t j = k; j > k - kQuietBefore; --j) {
        if (!quiet(j)) return false;
    }
    outPosition = static_cast<double>(k) + 0.5;
    return true;
}

}  // namespace

void WordComparator::Reset(std::int64_t inStart) {
    level = Level::kSilent;
    fresh = true;
    processedEnd = inStart;
    emitFrom = -1.0e300;
    lastPosition = -1.0e300;
    lastFlip = static_cast<double>(inStart);
    runStart = inStart;
    departed = true;
    departure = Departure{static_cast<double>(inStart)};
    quiet = 0.0f;
}

void WordComparator::SetLookBack(std::size_t inSamples) noexcept {
    lookBack = std::clamp<std::size_t>(inSamples, 1, kComparatorLookBack);
}

void WordComparator::Emit(double inPosition, EdgeKind inKind, EdgeBuffer& ioEdges) {
    double const position = std::max(inPosition, lastPosition);
    lastPosition = position;
    if (position >= emitFrom) ioEdges.Push(Edge{position, inKind});
}

void WordComparator::FallSilent(EdgeBuffer& ioEdges) {
    Emit(departed ? departure.Position() : lastFlip + timeout, EdgeKind::kSilence, ioEdges);
    level = Level::kSilent;
}

std::size_t WordComparator::ScanSilent(float const* inQuiet, float const* inRaw, std::int64_t inFirst,
                                       std::size_t inBegin, std::size_t inEnd, EdgeBuffer& ioEdges,
                                       Start& outStart) {
    float const deviation = WordDeviation(inQuiet + inBegin, inEnd - inBegin, quiet);
    if (deviation > kFloor) {
        float const half = 0.5f * deviation;
        std::size_t i = inBegin;
        while (std::fabs(inQuiet[i] - quiet) < half) ++i;
        int const sign = inQuiet[i] > quiet ? 1 : -1;
        auto const at = static_cast<std::ptrdiff_t>(i);
        // The step is found at half the word's deviation, measured by what it reaches within a few samples
        // after that (drift under the step, hum for one, does not count), and placed where it passed the step
        // fraction, looking back no further than the look-back.
        float const height = WordDeviation(inQuiet + i, std::min(inEnd, i + kStepSamples) - i, quiet);
        float const mark = stepFraction * height;
        std::ptrdiff_t k = at - 1;
        std::ptrdiff_t const lowest = at - static_cast<std::ptrdiff_t>(lookBack);
        while (k > lowest && std::fabs(inQuiet[k] - quiet) >= mark) --k;
        double position =
            static_cast<double>(inFirst) + Crossing(inQuiet, k, quiet + static_cast<float>(sign) * mark);
        // Out of digital silence the raw input says where the edge began: a filtered path's step starts
        // before it (the low-pass spreads it both ways), and a slow rise passes the step fraction samples
        // after it.
        double onset = 0.0;
        if (inRaw != nullptr && SilentOnset(inRaw, at, lowest, at + static_cast<std::ptrdiff_t>(onsetReach),
                                            sign, quiet, kOnsetFraction * height, onset))
            position = static_cast<double>(inFirst) + onset;
        // A signal already there at the first sample read rose out of the silence before the stream.
        bool const present = fresh && i == inBegin;
        level = sign > 0 ? Level::kHigh : Level::kLow;
        Emit(position, sign > 0 ? EdgeKind::kRising : EdgeKind::kFalling, ioEdges);
        lastFlip = lastPosition;
        runStart = inFirst + at;
        departed = true;
        departure = Departure{lastFlip};
        fresh = false;
        outStart = Start{true, i, sign, height, present};
        return i + 1;
    }
    fresh = false;
    return inEnd;
}

void WordComparator::TrackHold(float const* inSignal, std::int64_t inFirst, std::size_t inBegin,
                               std::size_t inEnd, WordBits inAtLevel, float inHold) {
    if (inBegin >= inEnd) return;
    WordBits const on = inAtLevel & BitsBetween(inBegin, inEnd);
    if (on != 0) {
        auto const last = static_cast<std::size_t>(63 - __builtin_clzll(on));
        departed = last + 1 < inEnd;
        if (departed) {
            departure = Departure{static_cast<double>(inFirst + static_cast<std::int64_t>(last)),
                                  inSignal[last], inSignal[last + 1], inHold, true};
        }
    } else if (!departed) {
        // On its level at the sample before inBegin, off it from inBegin on.
        departed = true;
        auto const before = static_cast<std::ptrdiff_t>(inBegin) - 1;
        departure = Departure{static_cast<double>(inFirst + before), inSignal[before], inSignal[before + 1],
                              inHold, true};
    }
}

void WordComparator::Flip(float const* inSignal, std::int64_t inFirst, std::size_t inAt, float inMiddle,
                          bool inTimedOut, EdgeBuffer& ioEdges) {
    auto const at = static_cast<std::ptrdiff_t>(inAt);
    bool const rising = level == Level::kLow;
    // The signal had stopped: a silence record first, so that no bit joins the two sides.
    if (inTimedOut) FallSilent(ioEdges);
    // The middle crossing that led to the flip: the last sample still on the old side, no further back than
    // the look-back and the flip before.
    std::ptrdiff_t const lowest = std::max<std::ptrdiff_t>(at - static_cast<std::ptrdiff_t>(lookBack),
                                                           static_cast<std::ptrdiff_t>(runStart - inFirst));
    double const position =
        static_cast<double>(inFirst) + FlipCrossing(inSignal, at, lowest, inMiddle, rising);
    Emit(position, rising ? EdgeKind::kRising : EdgeKind::kFalling, ioEdges);
    level = rising ? Level::kHigh : Level::kLow;
    lastFlip = lastPosition;
    runStart = inFirst + at;
    departed = true;
    departure = Departure{lastFlip};
}

void WordComparator::ScanLevel(float const* inSignal, std::int64_t inFirst, std::size_t inBegin,
                               std::size_t inEnd, WordBits inAbove, WordBits inBelow, WordBits inAtHigh,
                               WordBits inAtLow, WordLevels const& inLevels, EdgeBuffer& ioEdges) {
    // Every flip of the word in turn: the first sample beyond the far threshold after the one before. The
    // state the flips change stays in locals while the word is read (the records written out could alias it
    // for the compiler), and is written back before the rare flip after a timeout and at the end. Where the
    // signal left its level matters only after the word's last flip and before a flip after a timeout (the
    // silence record goes there); every other flip replaces it.
    bool high = level == Level::kHigh;
    double last = lastPosition;
    double flipAt = lastFlip;
    std::int64_t run = runStart;
    bool flipped = false;
    Edge* const records = ioEdges.data;
    std::size_t size = ioEdges.size;
    std::size_t segment = inBegin;  // first sample of the current run within the word
    auto const writeBack = [&] {
        level = high ? Level::kHigh : Level::kLow;
        lastPosition = last;
        runStart = run;
        if (flipped) {
            lastFlip = flipAt;
            departed = true;
            departure = Departure{flipAt};
        }
        ioEdges.size = size;
    };
    for (;;) {
        WordBits const flips = high ? inBelow : inAbove;
        if (flips == 0) break;
        auto const stop = static_cast<std::size_t>(__builtin_ctzll(flips));
        // Later flips come after this one.
        WordBits const after = ~((WordBits{2} << stop) - 1);
        inAbove &= after;
        inBelow &= after;
        auto const at = static_cast<std::ptrdiff_t>(stop);
        if (static_cast<double>(inFirst + at) - flipAt > timeout) {
            writeBack();
            TrackHold(inSignal, inFirst, segment, stop, high ? inAtHigh : inAtLow,
                      high ? inLevels.holdHigh : inLevels.holdLow);
            Flip(inSignal, inFirst, stop, inLevels.middle, true, ioEdges);
            size = ioEdges.size;
            last = lastPosition;
            flipAt = lastFlip;
            run = runStart;
            high = level == Level::kHigh;
            flipped = false;
            segment = stop;
            continue;
        }
        std::ptrdiff_t const lowest =
            std::max<std::ptrdiff_t>(at - static_cast<std::ptrdiff_t>(lookBack), run - inFirst);
        double const position = std::max(
            static_cast<double>(inFirst) + FlipCrossing(inSignal, at, lowest, inLevels.middle, !high), last);
        last = flipAt = position;
        if (position >= emitFrom && size < ioEdges.capacity)
            records[size++] = Edge{position, high ? EdgeKind::kFalling : EdgeKind::kRising};
        run = inFirst + at;
        high = !high;
        flipped = true;
        segment = stop;
    }
    writeBack();
    TrackHold(inSignal, inFirst, segment, inEnd, high ? inAtHigh : inAtLow,
              high ? inLevels.holdHigh : inLevels.holdLow);
}

std::size_t WordComparator::Scan(float const* inSignal, float const* inQuiet, float const* inRaw,
                                 std::int64_t inFirst, std::size_t inBegin, std::size_t inEnd,
                                 WordLevels const& inLevels, EdgeBuffer& ioEdges, Start& outStart) {
    outStart = Start{};
    if (level == Level::kSilent) {
        std::size_t const next = ScanSilent(inQuiet, inRaw, inFirst, inBegin, inEnd, ioEdges, outStart);
        if (outStart.started) return next;
    } else {
        WordMasks masks;
        if (inLevels.holdAtThresholds) {
            masks = CompareWordThresholds(inSignal, inLevels.high, inLevels.low);
            masks.atHigh = masks.above;
            masks.atLow = masks.below;
        } else {
            masks = CompareWord(inSignal, inLevels.high, inLevels.low, inLevels.holdHigh, inLevels.holdLow);
        }
        WordBits const range = BitsBetween(inBegin, inEnd);
        if (!inLevels.active) masks.above = masks.below = 0;
        ScanLevel(inSignal, inFirst, inBegin, inEnd, masks.above & range, masks.below & range, masks.atHigh,
                  masks.atLow, inLevels, ioEdges);
        fresh = false;
    }
    processedEnd = inFirst + static_cast<std::int64_t>(inEnd);
    if (level != Level::kSilent && static_cast<double>(processedEnd - 1) - lastFlip > timeout) {
        FallSilent(ioEdges);
        // Steps out of the silence are measured from the latest sample.
        quiet = inQuiet[inEnd - 1];
    }
    return inEnd;
}

void WordComparator::Finish(double inEnd, double inNear, EdgeBuffer& ioEdges) {
    if (level == Level::kSilent) return;
    double const closing = inEnd - 0.5;
    // A signal that never reached its level after the last flip (noise on a plateau the levels overrate), or
    // that left it close to the end (the last edge beginning, a decaying edge), has its closing edge where
    // the next sample would have held the other level.
    double const left = departed && departure.crossing ? departure.Position() : closing;
    Emit(closing - left < inNear ? closing : left, EdgeKind::kSilence, ioEdges);
    level = Level::kSilent;
}

double WordComparator::Horizon() const noexcept {
    double horizon = static_cast<double>(processedEnd - 1);
    if (level != Level::kSilent) {
        horizon -= static_cast<double>(lookBack);
        if (departed) horizon = std::min(horizon, departure.Position());
    }
    return std::max(horizon, lastPosition);
}

}  // namespace tessera::reader
