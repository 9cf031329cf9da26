// The sequence rules between frames.
#include "reader/frame_sequence.h"

#include <algorithm>
#include <cmath>

namespace tessera::reader {
namespace {

// How much a run of missing frames widens the tolerance: the speed may change along the run, and the lengths
// of the two frames around it only tell its mean. Empirical: wow of half a percent at 0.5 Hz across eight
// frames stays within it.
constexpr double kCurvatureAllowance = 2e-5;

double MeanLength(RawFrame const& inA, RawFrame const& inB) noexcept {
    return 0.5 * (FrameLength(inA) + FrameLength(inB));
}

// Averages that start as plain means and settle into following the last kHabitFrames frames.
constexpr std::int64_t kHabitFrames = 32;
// Frames seen before a habit counts as known.
constexpr std::int64_t kHabitEvidence = 16;

void Track(double& ioMean, std::int64_t& ioCount, double inValue) noexcept {
    ++ioCount;
    double const weight = 1.0 / static_cast<double>(std::min(ioCount, kHabitFrames));
    ioMean += (inValue - ioMean) * weight;
}

}  // namespace

double GridTolerance(double inBitPeriod) noexcept {
    return std::max(2.5, 0.25 * inBitPeriod);
}

std::int64_t LabelSteps(Reading const& inA, Reading const& inB, LabelCount inCount) noexcept {
    auto const c = static_cast<int>(inCount);
    std::int64_t const a = inA.facts.index[c];
    std::int64_t const b = inB.facts.index[c];
    if (a < 0 || b < 0) return -1;
    // Both indices lie in [0, day): the difference needs at most one day added.
    std::int64_t const steps = inA.raw.direction == PlayDirection::kForward ? b - a : a - b;
    return steps < 0 ? steps + LabelsPerDayOf(inCount) : steps;
}

bool Follows(Reading const& inA, Reading const& inB, LabelCount inCount, std::int64_t* outSteps) noexcept {
    if (inA.raw.direction != inB.raw.direction || !inA.facts.Counts(inCount) || !inB.facts.Counts(inCount))
        return false;
    std::int64_t const steps = LabelSteps(inA, inB, inCount);
    if (steps < 1 || steps > kMaxNeighbourFrames) return false;
    // Frames tile the stream: the next one begins at the edge that ends this one, whatever the speed. Frames
    // lost between the two are taken at the mean length of the two around them.
    double const length = MeanLength(inA.raw, inB.raw);
    double const missing = static_cast<double>(steps - 1);
    double const expected = inA.raw.spanEnd + missing * length;
    double const tolerance = GridTolerance(length / 80.0) +
                             0.25 * missing * std::fabs(FrameLength(inB.raw) - FrameLength(inA.raw)) +
                             kCurvatureAllowance * missing * missing * length;
    if (std::fabs(inB.raw.spanBegin - expected) >= tolerance) return false;
    if (outSteps != nullptr) *outSteps = steps;
    return true;
}

bool Overlaps(RawFrame const& inEarlier, RawFrame const& inLater) noexcept {
    return inLater.spanBegin < inEarlier.spanEnd - 0.5 * FrameLength(inEarlier);
}

bool OnGridBetween(RawFrame const& inBefore, RawFrame const& inMiddle, RawFrame const& inAfter,
                   std::int64_t inSteps) noexcept {
    if (inSteps < 2) return false;
    // The frames between the two fill the stretch from the end of the first to the beginning of the last.
    double const length = (inAfter.spanBegin - inBefore.spanEnd) / static_cast<double>(inSteps - 1);
    if (!(length > 0.0)) return false;
    double const slot = std::round((inMiddle.spanBegin - inBefore.spanEnd) / length);
    if (slot < 0.0 || slot > static_cast<double>(inSteps - 2)) return false;
    double const expected = inBefore.spanEnd + slot * length;
    double const tolerance = GridTolerance(length / 80.0) + kCurvatureAllowance * slot * slot * length;
    return std::fabs(inMiddle.spanBegin - expected) < tolerance;
}

bool RanOn(Reading const& inA, Reading const& inB, LabelCount inCount) noexcept {
    if (inA.raw.direction != inB.raw.direction) return false;
    std::int64_t const steps = LabelSteps(inA, inB, inCount);
    if (steps < 1) return false;
    double const frames = (inB.raw.spanBegin - inA.raw.spanBegin) / MeanLength(inA.raw, inB.raw);
    return std::llround(frames) == steps;
}

JumpKind ClassifyJump(Reading const& inA, Reading const& inB, LabelCount inCount) noexcept {
    std::int64_t const steps = LabelSteps(inA, inB, inCount);
    if (steps == 0) return JumpKind::kRepeat;
    return steps > 0 && steps < LabelsPerDayOf(inCount) / 2 ? JumpKind::kForward : JumpKind::kBackward;
}

void StreamHabits::NoteParity(bool inOk) noexcept {
    Track(parityHeld, parityFrames, inOk ? 1.0 : 0.0);
}

void StreamHabits::NotePayloadChange(bool inChanged) noexcept {
    Track(payloadKept, payloadFrames, inChanged ? 0.0 : 1.0);
}

void StreamHabits::NoteJitter(float inJitter) noexcept {
    Track(jitter, jitterFrames, inJitter);
}

bool StreamHabits::ParityKept() const noexcept {
    return parityFrames >= kHabitEvidence && parityHeld >= 0.9;
}

bool StreamHabits::ParityIgnored() const noexcept {
    // Empirical: a generator that leaves the parity bit at a fixed value gets it right in about half the
    // frames; one that keeps it fails in a quarter of its good frames only in signals too poor to read at
    // all.
    return parityFrames >= kHabitEvidence && parityHeld < 0.75;
}

bool StreamHabits::PayloadSteady() const noexcept {
    return payloadFrames >= kHabitEvidence && payloadKept >= 0.9;
}

bool StreamHabits::JitterHigh(float inJitter) const noexcept {
    // Empirical: a frame whose worst edge sits three times as far off as the stream's usual worst edge, and a
    // twentieth of a bit more, had an edge moved by noise.
    return jitterFrames >= kHabitEvidence && inJitter > 3.0 * jitter + 0.05;
}

}  // namespace tessera::reader
