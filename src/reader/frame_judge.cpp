// The frame judge: a window over the frames not judged yet, in stream order.
//
// Until it locks, the judge holds frames until two of them follow each other
// (label and place); the first of the two locks the sequence, frames before it
// are lone misreadings. Once locked, the oldest frame waiting is judged against
// the last good frame (the anchor) and the next frame, and released:
//   - frames overlapping it are alternatives: the one that fits the sequence is
//     judged, the others are dropped as overlapping;
//   - between an anchor and a next frame that agree with each other, it must sit
//     on their grid with their label (and, where the stream shows it, carry
//     their payload);
//   - a frame that continues the anchor is good; one that does not is good when
//     the next frame continues it (the labels jumped), else it stands alone.
#include "reader/frame_judge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "reader/frame_sequence.h"
#include "reader/rate_detection.h"
#include "reader/reader_frame.h"
#include "reader/reading_merge.h"

namespace tessera::reader {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Once locked, a frame waits for the next one at most this long after its end, in frame periods of the last
// good frame: within the latency bound the reader states, with room for the signal paths' own delay.
constexpr double kWindowFrames = 1.5;
// The next frame must end within this many frame periods of the frame's end, so that its other reading can
// still come before the window closes.
constexpr double kNextFrames = 1.4;
// Without a good frame for this long after the last one's end (in its frame periods), the lock is lost: no
// frame can continue it any more.
constexpr double kLostFrames = static_cast<double>(kMaxNeighbourFrames) + 2.0;
// A new run after a stop plays at the speed before it, or at nominal speed, within this much (as a ratio):
// 1.5 %, a frame's length read to a sample or two at the fastest play, well under half the step from 24 to 25
// labels a second.
constexpr double kResumedSpeedTolerance = 0.015;
// Frames per second that speeds are taken against while no rate is known.
constexpr double kFallbackFps = 30.0;
// Released frames remembered, to recognise a reading that comes after its frame was released.
constexpr std::size_t kRecentFrames = 4;
// Places where the signal stopped, remembered until the frames around them are judged.
constexpr std::size_t kSilenceMarks = 16;

static_assert(FrameJudge::kCapacity == PendingFrames::kCapacity, "the judge holds what its window holds");

// The same frame from two readings: the same bits, the same direction, most of the frame in common.
bool Duplicates(RawFrame const& inA, RawFrame const& inB) {
    if (inA.path == inB.path || inA.bits != inB.bits || inA.direction != inB.direction) return false;
    return SamePlace(inA, inB) || (inA.spanEnd <= inB.spanEnd ? Overlaps(inA, inB) : Overlaps(inB, inA));
}

std::int64_t StartSample(RawFrame const& inFrame) {
    return static_cast<std::int64_t>(std::ceil(inFrame.start));
}

std::int64_t EndSample(RawFrame const& inFrame) {
    auto const begin = static_cast<std::int64_t>(std::ceil(inFrame.spanBegin));
    return std::max(begin, static_cast<std::int64_t>(std::ceil(inFrame.spanEnd)) - 1);
}

unsigned Bit(LabelCount inCount) {
    return 1u << static_cast<unsigned>(inCount);
}

}  // namespace

struct FrameJudge::State {
    State(double inSampleRate, LtcRate inRate)
        : sampleRate(inSampleRate),
          forced(inRate != LtcRate::kUnknown),
          rate(inRate),
          count(LabelCountOf(inRate)) {}

    // Settings.
    double sampleRate;
    bool forced;

    // The rate frames are read under, its counting, and how long a run measured it.
    LtcRate rate;
    LabelCount count;
    bool detected = false;
    bool rateEventDue = false;  // a kRateDetected event for the frame being judged
    std::int64_t measuredSteps = 0;
    RunMeter run;

    LockState lock = LockState::kSearching;
    double horizon = -kInfinity;
    // Locked: no decision is due before this horizon until a frame or a stop comes (Run found none; its
    // times depend on nothing else). Spares the work of finding that out after every piece of input.
    double quietBefore = -kInfinity;
    PendingFrames pending;

    // Before the lock: candidates examined for a pair that follows each other, and the first such pair.
    std::size_t scanned = 0;
    bool chainFound = false;
    std::size_t chainFrom = 0;
    std::size_t chainTo = 0;
    std::size_t chainFromReading = 0;
    std::size_t chainToReading = 0;
    unsigned chainCounts = 0;

    // The last good frame, the good frame just before it when the anchor continued it by one label, and the
    // last frame dropped for standing alone (a frame after it may continue it).
    bool hasAnchor = false;
    Reading anchor;
    bool hasPrevious = false;
    Reading previous;
    bool hasLone = false;
    Reading lone;

    std::array<RawFrame, kRecentFrames> recent{};
    double releasedEnd = -kInfinity;
    std::size_t recentCount = 0;
    std::size_t recentNext = 0;
    std::array<double, kSilenceMarks> silences{};
    std::size_t silenceCount = 0;

    StreamHabits habits;
    double speed = 0.0;
    PlayDirection direction = PlayDirection::kForward;
    ReaderStatistics stats;

    // ---------------------------------------------------------------- output

    double NominalLength() const {
        double const fps = rate == LtcRate::kUnknown ? kFallbackFps : NominalFramesPerSecond(rate);
        return sampleRate / fps;
    }

    void Release(Reading const& inReading, ReadStatus inStatus, DropReason inReason, ReaderOutput& ioOutput) {
        ReaderFrame frame;
        FillReaderFrame(inReading.raw, inReading.facts, rate, NominalLength(), frame);
        frame.status = inStatus;
        frame.reason = inReason;
        ++stats.framesRead;
        switch (inStatus) {
            case ReadStatus::kGood:
                ++stats.framesGood;
                if (!frame.parityOk) ++stats.parityErrors;
                break;
            case ReadStatus::kInvalid:
                ++stats.framesInvalid;
                break;
            case ReadStatus::kDropped:
                ++stats.framesDropped;
                break;
        }
        releasedEnd = std::max(releasedEnd, inReading.raw.spanEnd);
        recent[recentNext] = inReading.raw;
        recentNext = (recentNext + 1) % kRecentFrames;
        recentCount = std::min(recentCount + 1, kRecentFrames);
        ioOutput.PushFrame(frame);
    }

    void Event(ReaderEventKind inKind, std::int64_t inSample, ReaderOutput& ioOutput) {
        ReaderEvent event;
        event.kind = inKind;
        event.sampleIndex = inSample;
        event.rate = rate;
        event.direction = direction;
        ioOutput.PushEvent(event);
    }

    void Jump(JumpKind inKind, Reading const& inFrom, Reading const& inTo, ReaderOutput& ioOutput) {
        ReaderEvent event;
        event.kind = ReaderEventKind::kJump;
        event.sampleIndex = StartSample(inTo.raw);
        event.jump = inKind;
        event.from = inFrom.facts.label;
        event.to = inTo.facts.label;
        event.rate = rate;
        event.direction = direction;
        ++stats.jumps;
        ioOutput.PushEvent(event);
    }

    // ---------------------------------------------------------------- single frames

    int Index() const { return static_cast<int>(count); }

    // What a frame is on its own, before any neighbour is looked at; true when nothing is wrong with it
    // alone.
    bool Alone(Reading const& inReading, ReadStatus& outStatus, DropReason& outReason) const {
        outReason = DropReason::kNone;
        if (rate == LtcRate::kUnknown || !inReading.facts.valid[Index()]) {
            outStatus = ReadStatus::kInvalid;
            return false;
        }
        outStatus = ReadStatus::kDropped;
        if (!inReading.facts.bcdDigits) {
            outReason = DropReason::kBadDigit;
            return false;
        }
        if (inReading.facts.index[Index()] < 0) {
            outReason = DropReason::kSkippedLabel;
            return false;
        }
        outStatus = ReadStatus::kGood;
        return true;
    }

    // Releases a frame that is dropped for inReason, unless something is wrong with it alone.
    void ReleaseDropped(Reading const& inReading, DropReason inReason, ReaderOutput& ioOutput) {
        ReadStatus status;
        DropReason reason;
        if (Alone(inReading, status, reason)) {
            status = ReadStatus::kDropped;
            reason = inReason;
        }
        Release(inReading, status, reason, ioOutput);
    }

    // The reading of a candidate to deliver when nothing in the sequence tells them apart: the one whose
    // edges fit its bit clock best.
    static std::size_t Cleanest(Candidate const& inCandidate) {
        std::size_t best = 0;
        for (std::size_t r = 1; r < inCandidate.count; ++r)
            if (inCandidate.readings[r].raw.jitter < inCandidate.readings[best].raw.jitter) best = r;
        return best;
    }

    bool AnyFollows(Reading const& inReading, Candidate const& inNext, LabelCount inCount) const {
        for (std::size_t r = 0; r < inNext.count; ++r)
            if (Follows(inReading, inNext.readings[r], inCount)) return true;
        return false;
    }

    // ---------------------------------------------------------------- silences

    bool SilenceBetween(RawFrame const& inBefore, RawFrame const& inAfter) const {
        double const from = inBefore.spanEnd - inBefore.bitPeriod;
        double const to = inAfter.spanBegin;
        for (std::size_t s = 0; s < silenceCount; ++s)
            if (silences[s] >= from && silences[s] <= to) return true;
        return false;
    }

    // Forgets the places before the end of a good frame (it spans them, or they lie behind it).
    void ForgetSilencesBefore(RawFrame const& inFrame) {
        double const limit = inFrame.spanEnd - inFrame.bitPeriod;
        std::size_t kept = 0;
        for (std::size_t s = 0; s < silenceCount; ++s)
            if (silences[s] >= limit) silences[kept++] = silences[s];
        silenceCount = kept;
    }

    // ---------------------------------------------------------------- the rate

    void SetRate(LtcRate inRate, Reading const& inAt, ReaderOutput& ioOutput) {
        detected = true;
        if (inRate == rate) return;
        rate = inRate;
        count = LabelCountOf(inRate);
        Event(ReaderEventKind::kRateDetected, StartSample(inAt.raw), ioOutput);
    }

    // The rate changes before the frame that changed it is judged: its event waits for that frame's own
    // events (a jump), at the frame's place, whichever reading of it is delivered.
    void SetRateAtJudgedFrame(LtcRate inRate) {
        detected = true;
        if (inRate == rate) return;
        rate = inRate;
        count = LabelCountOf(inRate);
        rateEventDue = true;
    }

    void ReportRateDue(Reading const& inAt, ReaderOutput& ioOutput) {
        if (!rateEventDue) return;
        rateEventDue = false;
        Event(ReaderEventKind::kRateDetected, StartSample(inAt.raw), ioOutput);
    }

    // The run reached a new length: the pulled-down and the whole rate are told apart again, once the run is
    // longer than the one that told them last.
    void Reassess(Reading const& inAt, ReaderOutput& ioOutput) {
        if (forced || run.Steps() <= measuredSteps) return;
        measuredSteps = run.Steps();
        SetRate(RateFor(count, run.FramesPerSecond(sampleRate), run.Uncertainty(), rate), inAt, ioOutput);
    }

    // ---------------------------------------------------------------- good frames

    // Takes a frame as good: the events of its place in the sequence, the run, the rate, then the frame.
    void Accept(Reading const& inReading, ReaderOutput& ioOutput) {
        std::int64_t steps = 0;
        bool continues = false;
        bool adjacent = false;
        if (hasAnchor && inReading.raw.direction == anchor.raw.direction) {
            bool const follows = Follows(anchor, inReading, count, &steps);
            bool const ranOn = follows || RanOn(anchor, inReading, count);
            if (ranOn && !follows) steps = LabelSteps(anchor, inReading, count);
            if (SilenceBetween(anchor.raw, inReading.raw))
                Jump(JumpKind::kGap, anchor, inReading, ioOutput);
            else if (!ranOn)
                Jump(ClassifyJump(anchor, inReading, count), anchor, inReading, ioOutput);
            continues = ranOn;
            adjacent = follows && steps == 1;
            if (adjacent)
                habits.NotePayloadChange(inReading.facts.payload[Index()] != anchor.facts.payload[Index()]);
        }
        bool const turned = hasAnchor ? inReading.raw.direction != anchor.raw.direction
                                      : inReading.raw.direction != direction;
        direction = inReading.raw.direction;
        if (turned) Event(ReaderEventKind::kDirectionChanged, StartSample(inReading.raw), ioOutput);
        ReportRateDue(inReading, ioOutput);
        if (continues) {
            if (run.Extend(inReading.raw.spanBegin, steps)) Reassess(inReading, ioOutput);
        } else {
            run.Start(inReading.raw.spanBegin);
        }
        habits.NoteParity(inReading.facts.parityOk);
        habits.NoteJitter(inReading.raw.jitter);
        hasPrevious = adjacent;
        if (adjacent) previous = anchor;
        anchor = inReading;
        hasAnchor = true;
        hasLone = false;
        ForgetSilencesBefore(inReading.raw);
        double const length = FrameLength(inReading.raw);
        speed = length > 0.0 ? NominalLength() / length : 0.0;
        Release(inReading, ReadStatus::kGood, DropReason::kNone, ioOutput);
    }

    // ---------------------------------------------------------------- locked

    double ReferenceLength() const {
        double const length = hasAnchor ? FrameLength(anchor.raw) : FrameLength(pending[0].First().raw);
        return std::max(length, 1.0);
    }

    // The first candidate after the oldest that does not overlap it and ends soon enough to count as next;
    // pending.Size() when there is none (yet).
    std::size_t FindNext() const {
        Candidate const& oldest = pending[0];
        double const limit = oldest.spanEnd + kNextFrames * ReferenceLength();
        for (std::size_t k = 1; k < pending.Size(); ++k) {
            if (pending[k].spanEnd > limit) break;
            if (!Overlaps(oldest.First().raw, pending[k].First().raw)) return k;
        }
        return pending.Size();
    }

    // When the oldest candidate can be judged: once its next frame and everything before that are complete,
    // and at the latest when its window closes.
    double DecisionTime() const {
        double time = pending[0].spanEnd + kWindowFrames * ReferenceLength();
        std::size_t const next = FindNext();
        if (next < pending.Size()) {
            double closed = 0.0;
            for (std::size_t k = 0; k <= next; ++k) closed = std::max(closed, pending[k].closeAt);
            time = std::min(time, closed);
        }
        return time;
    }

    // When the lock is lost if no good frame comes: where the signal stopped after the last good frame, once
    // no frame spanning that place can come any more (a reading may see a stop where another reads on) and
    // the frames before it are judged; or when no frame can continue the last good one any more.
    double LostTime() const {
        double const length = FrameLength(anchor.raw);
        double time = anchor.raw.spanEnd + kLostFrames * length;
        double const after = anchor.raw.spanEnd - anchor.raw.bitPeriod;
        for (std::size_t s = 0; s < silenceCount; ++s) {
            double const place = silences[s];
            if (place < after) continue;
            // Only frames that end before the lock would be lost there count: a frame that ends later may or
            // may not have come by then, as the host's blocks fall.
            double const lostThere = place + length + 2.0 * anchor.raw.bitPeriod;
            bool spanned = false;
            for (std::size_t k = 0; k < pending.Size() && !spanned; ++k)
                spanned = pending[k].First().raw.spanBegin < place && pending[k].spanEnd > place &&
                          pending[k].spanEnd < lostThere;
            if (spanned) continue;
            if (pending.Empty() || pending[0].spanEnd > place + anchor.raw.bitPeriod)
                time = std::min(time, lostThere);
            break;
        }
        return time;
    }

    void Lose(ReaderOutput& ioOutput) {
        lock = LockState::kLost;
        Event(ReaderEventKind::kLost, EndSample(anchor.raw), ioOutput);
        RestartScan();
    }

    // How well a reading fits the sequence: it continues the anchor, the next frame continues it, it carries
    // the anchor's payload; -1 when it does not count under the rate or overlaps the anchor.
    int Fit(Reading const& inReading, Candidate const* inNext) const {
        if (!inReading.facts.Counts(count) || (hasAnchor && Overlaps(anchor.raw, inReading.raw))) return -1;
        int fit = 0;
        if (hasAnchor && Follows(anchor, inReading, count)) fit += 4;
        if (inNext != nullptr && AnyFollows(inReading, *inNext, count)) fit += 2;
        if (hasAnchor && inReading.facts.payload[Index()] == anchor.facts.payload[Index()]) fit += 1;
        return fit;
    }

    // A frame whose payload differs from a neighbour's and whose parity fails where the neighbour's holds: a
    // bit error no label shows, unless the stream is known to leave its parity bit alone. A frame is doubted
    // from the first frames of a stream on: a stream that keeps its parity is not given the benefit of the
    // doubt until its habits are known.
    bool Doubtful(Reading const& inReading, Reading const& inNeighbour) const {
        return !inReading.facts.parityOk && inNeighbour.facts.parityOk && !habits.ParityIgnored() &&
               inReading.facts.payload[Index()] != inNeighbour.facts.payload[Index()];
    }

    // The frame carries the payload of the good frame before the anchor: a stream whose payload alternates
    // from frame to frame (a bit error that lands on the payload of two frames back is not worth fearing).
    bool Alternates(Reading const& inReading) const {
        return hasPrevious && inReading.facts.payload[Index()] == previous.facts.payload[Index()];
    }

    // A bit error no label shows: the payload differs from that of both neighbours, which agree, and the
    // stream gives reason to doubt it (its parity fails here where theirs holds; or its payload, steady
    // everywhere else, changes here on an edge far off the bit clock).
    bool BitError(Reading const& inReading, Reading const& inNext) const {
        Payload const& own = inReading.facts.payload[Index()];
        Payload const& before = anchor.facts.payload[Index()];
        if (own == before || before != inNext.facts.payload[Index()]) return false;
        if (Doubtful(inReading, anchor) && inNext.facts.parityOk && !Alternates(inReading)) return true;
        return habits.PayloadSteady() && habits.JitterHigh(inReading.raw.jitter);
    }

    // A frame made of the bits of both sides of a splice: it continues the anchor, but the labels jump right
    // after it, and in a stream whose payload stays the same from frame to frame it carries a payload of
    // neither side.
    bool Straddles(Reading const& inReading, Candidate const& inNext) const {
        if (!habits.PayloadSteady()) return false;
        Payload const& own = inReading.facts.payload[Index()];
        if (own == anchor.facts.payload[Index()] || AnyFollows(inReading, inNext, count)) return false;
        for (std::size_t r = 0; r < inNext.count; ++r)
            if (own == inNext.readings[r].facts.payload[Index()]) return false;
        return true;
    }

    // The oldest frame does not continue the anchor under the rate's counting (it does not even count under
    // it, or its label is not the next), but under another counting it does, and the next frame continues it
    // there too: the rate changes (not when the host gave it). Larger label counts first: they explain more
    // labels.
    void ReconsiderCount(Candidate const* inNext) {
        if (forced || inNext == nullptr) return;
        Candidate const& oldest = pending[0];
        bool counted = false;
        for (std::size_t r = 0; r < oldest.count; ++r) {
            Reading const& reading = oldest.readings[r];
            if (reading.facts.Counts(count) && (!hasAnchor || Follows(anchor, reading, count))) return;
            counted = counted || reading.facts.Counts(count);
        }
        static constexpr LabelCount kOrder[] = {LabelCount::k30, LabelCount::k30Drop, LabelCount::k25,
                                                LabelCount::k24};
        for (LabelCount const other : kOrder) {
            if (other == count) continue;
            for (std::size_t r = 0; r < oldest.count; ++r) {
                Reading const& reading = oldest.readings[r];
                // A frame that counts under the rate must continue the anchor under the other counting: a
                // jump leaves the rate as it is.
                if (counted && !(hasAnchor && Follows(anchor, reading, other))) continue;
                if (!AnyFollows(reading, *inNext, other)) continue;
                // The run's period where the frame continues it; after a jump, the frame's own (the run
                // before may have been other LTC).
                bool const measured = run.Steps() > 0 && hasAnchor && Follows(anchor, reading, other);
                double const fps = measured ? run.FramesPerSecond(sampleRate)
                                            : sampleRate / std::max(FrameLength(reading.raw), 1.0);
                measuredSteps = 0;
                count = other;
                SetRateAtJudgedFrame(RateFor(other, fps, measured ? run.Uncertainty() : 1.0));
                return;
            }
        }
    }

    // Whether a candidate is another reading of a frame already released.
    bool Delivered(Candidate const& inCandidate) const {
        for (std::size_t r = 0; r < recentCount; ++r)
            for (std::size_t c = 0; c < inCandidate.count; ++c)
                if (Duplicates(recent[r], inCandidate.readings[c].raw)) return true;
        return false;
    }

    void DecideLocked(ReaderOutput& ioOutput) {
        if (Delivered(pending[0])) {
            pending.PopFront();
            return;
        }
        std::size_t const nextIndex = FindNext();
        Candidate const* next = nextIndex < pending.Size() ? &pending[nextIndex] : nullptr;
        ReconsiderCount(next);
        // The alternatives: the oldest and every candidate before the next that overlaps it.
        double const limit = pending[0].spanEnd + kNextFrames * ReferenceLength();
        std::size_t end = 1;
        while (end < pending.Size() && end < nextIndex && pending[end].spanEnd <= limit &&
               Overlaps(pending[0].First().raw, pending[end].First().raw))
            ++end;
        std::size_t winner = 0;
        std::size_t winnerReading = Cleanest(pending[0]);
        int best = -2;
        for (std::size_t k = 0; k < end; ++k) {
            Candidate const& candidate = pending[k];
            for (std::size_t r = 0; r < candidate.count; ++r) {
                Reading const& reading = candidate.readings[r];
                int const fit = Fit(reading, next);
                Reading const& current = pending[winner].readings[winnerReading];
                if (fit > best || (fit == best && reading.raw.jitter < current.raw.jitter)) {
                    best = fit;
                    winner = k;
                    winnerReading = r;
                }
            }
        }
        // Released in stream order; the others as overlapping (or for what is wrong with them alone), except
        // the same frame found by another reading a little further off than merging allows: delivered once.
        RawFrame const& chosen = pending[winner].readings[winnerReading].raw;
        for (std::size_t k = 0; k < end; ++k) {
            Candidate const& candidate = pending[k];
            if (k == winner) {
                Judge(candidate.readings[winnerReading], next, ioOutput);
                continue;
            }
            Reading const& reading = candidate.readings[Cleanest(candidate)];
            if (Duplicates(chosen, reading.raw)) continue;
            ReleaseDropped(reading, DropReason::kOverlap, ioOutput);
        }
        pending.PopFront(end);
    }

    // Judges one frame against the anchor and the next frame.
    void Judge(Reading const& inReading, Candidate const* inNext, ReaderOutput& ioOutput) {
        ReadStatus status;
        DropReason reason;
        if (!Alone(inReading, status, reason)) {
            ReportRateDue(inReading, ioOutput);
            Release(inReading, status, reason, ioOutput);
            return;
        }
        auto drop = [&](DropReason inReason) {
            ReportRateDue(inReading, ioOutput);
            Release(inReading, ReadStatus::kDropped, inReason, ioOutput);
        };
        if (hasAnchor && Overlaps(anchor.raw, inReading.raw)) return drop(DropReason::kOverlap);
        std::int64_t steps = 0;
        bool const follows = hasAnchor && Follows(anchor, inReading, count, &steps);
        // A next frame that continues the anchor a few frames on: the frame must lie on their grid.
        Reading const* agreeing = nullptr;
        std::int64_t span = 0;
        if (hasAnchor && inNext != nullptr) {
            for (std::size_t r = 0; r < inNext->count && agreeing == nullptr; ++r)
                if (Follows(anchor, inNext->readings[r], count, &span) && span >= 2)
                    agreeing = &inNext->readings[r];
        }
        if (agreeing != nullptr) {
            if (!follows || steps >= span || !Follows(inReading, *agreeing, count))
                return drop(OnGridBetween(anchor.raw, inReading.raw, agreeing->raw, span)
                                ? DropReason::kWrongLabel
                                : DropReason::kOffGrid);
            if (BitError(inReading, *agreeing)) return drop(DropReason::kBitError);
            return Accept(inReading, ioOutput);
        }
        if (follows) {
            if (inNext != nullptr && Straddles(inReading, *inNext)) return drop(DropReason::kBitError);
            // No next frame agrees (the last frame before a stop, or before a jump): the anchor alone vouches
            // for the payload.
            if (Doubtful(inReading, anchor) && !Alternates(inReading)) return drop(DropReason::kBitError);
            return Accept(inReading, ioOutput);
        }
        // The labels jumped, if the next frame (or a frame dropped alone just before) confirms it; the frame
        // that confirms it vouches for the payload.
        bool confirmed = false;
        bool vouched = false;
        if (inNext != nullptr) {
            for (std::size_t r = 0; r < inNext->count; ++r) {
                if (!Follows(inReading, inNext->readings[r], count)) continue;
                confirmed = true;
                vouched = vouched || !Doubtful(inReading, inNext->readings[r]);
            }
        }
        if (hasLone && Follows(lone, inReading, count)) {
            confirmed = true;
            vouched = vouched || !Doubtful(inReading, lone);
        }
        if (confirmed) return vouched ? Accept(inReading, ioOutput) : drop(DropReason::kBitError);
        lone = inReading;
        hasLone = true;
        drop(DropReason::kIsolated);
    }

    // ---------------------------------------------------------------- before the lock

    void RestartScan() {
        scanned = 0;
        chainFound = false;
    }

    // The countings under which inLater continues inEarlier: only the rate's when the host gave it.
    unsigned FollowCounts(Reading const& inEarlier, Reading const& inLater) const {
        if (forced) return Follows(inEarlier, inLater, count) ? Bit(count) : 0u;
        unsigned counts = 0;
        for (int c = 0; c < kLabelCounts; ++c)
            if (Follows(inEarlier, inLater, static_cast<LabelCount>(c)))
                counts |= Bit(static_cast<LabelCount>(c));
        return counts;
    }

    // The counting a new run of frames played at inFps frames per second follows, of the countings in
    // inCounts: at the first lock, the one whose nominal rate lies nearest. After a stop or a loss of lock
    // the stream is judged again, as other LTC may follow, its labels counted otherwise: the counting read
    // before stays when it is one of them, unless the new run plays at nominal speed under another while
    // under the counting before it would play at a speed other than the stream's before the stop (a resumed
    // shuttle keeps its counting; a run whose speed tells nothing, slow or fast, too).
    LabelCount CountOfNewRun(double inFps, unsigned inCounts) const {
        if (rate == LtcRate::kUnknown || (inCounts & Bit(count)) == 0) return NearestCount(inFps, inCounts);
        bool const resumed =
            speed > 0.0 &&
            std::fabs(std::log(inFps / NominalFramesPerSecond(rate) / speed)) < kResumedSpeedTolerance;
        if (resumed) return count;
        unsigned nominal = 0;
        for (int c = 0; c < kLabelCounts; ++c) {
            auto const other = static_cast<LabelCount>(c);
            if (other == count || (inCounts & Bit(other)) == 0) continue;
            double const whole = LabelsPerSecondOf(other);
            double const off = std::min(std::fabs(std::log(inFps / whole)),
                                        std::fabs(std::log(inFps / (whole * 1000.0 / 1001.0))));
            if (off < kResumedSpeedTolerance) nominal |= Bit(other);
        }
        return nominal != 0 ? NearestCount(inFps, nominal) : count;
    }

    // Looks, among the candidates complete at inHorizon, for the first that continues an earlier one.
    void FindChain(double inHorizon) {
        while (!chainFound && scanned < pending.Size() && pending[scanned].closeAt <= inHorizon) {
            std::size_t const later = scanned++;
            Candidate const& to = pending[later];
            for (std::size_t earlier = later; earlier-- > 0 && !chainFound;) {
                Candidate const& from = pending[earlier];
                for (std::size_t a = 0; a < from.count && !chainFound; ++a) {
                    for (std::size_t b = 0; b < to.count && !chainFound; ++b) {
                        unsigned const counts = FollowCounts(from.readings[a], to.readings[b]);
                        if (counts == 0) continue;
                        chainFound = true;
                        chainFrom = earlier;
                        chainTo = later;
                        chainFromReading = a;
                        chainToReading = b;
                        chainCounts = counts;
                    }
                }
            }
        }
    }

    // After the oldest candidate left: what the scan found still holds, shifted, unless the pair began there
    // (then the candidates after its first are examined again; none before its second continued anything).
    void ShiftScan() {
        if (chainFound && chainFrom == 0) {
            chainFound = false;
            scanned = chainTo - 1;
        } else if (chainFound) {
            --chainFrom;
            --chainTo;
            --scanned;
        } else if (scanned > 0) {
            --scanned;
        }
    }

    // Releases the oldest candidate as a frame that no other continues.
    void ReleaseLone(ReaderOutput& ioOutput) {
        Candidate const& candidate = pending[0];
        if (!Delivered(candidate))
            ReleaseDropped(candidate.readings[Cleanest(candidate)], DropReason::kIsolated, ioOutput);
        pending.PopFront();
        ShiftScan();
    }

    void Lock(ReaderOutput& ioOutput) {
        // Of the readings of the pair that follow each other, the cleanest of the first.
        Candidate const& from = pending[chainFrom];
        Candidate const& to = pending[chainTo];
        for (std::size_t a = 0; a < from.count; ++a) {
            for (std::size_t b = 0; b < to.count; ++b) {
                if (from.readings[a].raw.jitter >= from.readings[chainFromReading].raw.jitter) continue;
                unsigned const counts = FollowCounts(from.readings[a], to.readings[b]);
                if (counts == 0) continue;
                chainFromReading = a;
                chainToReading = b;
                chainCounts = counts;
            }
        }
        Reading const first = from.readings[chainFromReading];
        Reading const& second = to.readings[chainToReading];
        if (!forced) {
            // The counting, and the rate from the pair's period (the run goes on to measure it); a counting
            // read before keeps its rate until the new run measures it.
            double const length = 0.5 * (FrameLength(first.raw) + FrameLength(second.raw));
            LabelCount const chosen = CountOfNewRun(sampleRate / std::max(length, 1.0), chainCounts);
            std::int64_t const steps = LabelSteps(first, second, chosen);
            measuredSteps = steps;
            if (rate == LtcRate::kUnknown || chosen != count) {
                double const span = second.raw.spanBegin - first.raw.spanBegin;
                double const fps = span > 0.0 ? sampleRate * static_cast<double>(steps) / span : 0.0;
                count = chosen;
                SetRate(RateFor(chosen, fps), Doubtful(first, second) ? second : first, ioOutput);
            }
        }
        for (std::size_t k = chainFrom; k > 0; --k) {
            Candidate const& candidate = pending[0];
            ReleaseDropped(candidate.readings[Cleanest(candidate)], DropReason::kIsolated, ioOutput);
            pending.PopFront();
        }
        lock = LockState::kLocked;
        // The first of the pair with a payload of its own and a parity that fails where the second's holds: a
        // bit error, and the sequence locks from the second (the frames between the two overlap them).
        if (Doubtful(first, second)) {
            Reading const locked = second;
            Release(first, ReadStatus::kDropped, DropReason::kBitError, ioOutput);
            pending.PopFront();
            for (std::size_t k = chainTo - chainFrom - 1; k > 0; --k) {
                Candidate const& candidate = pending[0];
                if (!Delivered(candidate))
                    ReleaseDropped(candidate.readings[Cleanest(candidate)], DropReason::kOverlap, ioOutput);
                pending.PopFront();
            }
            Event(ReaderEventKind::kLocked, StartSample(locked.raw), ioOutput);
            Accept(locked, ioOutput);
        } else {
            Event(ReaderEventKind::kLocked, StartSample(first.raw), ioOutput);
            Accept(first, ioOutput);
        }
        pending.PopFront();
        RestartScan();
    }

    // ---------------------------------------------------------------- the window

    void Run(double inHorizon, ReaderOutput& ioOutput) {
        for (;;) {
            if (lock == LockState::kLocked) {
                double const decideAt = pending.Empty() ? kInfinity : DecisionTime();
                double const lostAt = LostTime();
                if (decideAt <= lostAt && decideAt <= inHorizon) {
                    DecideLocked(ioOutput);
                    continue;
                }
                if (lostAt <= inHorizon) {
                    Lose(ioOutput);
                    continue;
                }
                quietBefore = std::min(decideAt, lostAt);
                return;
            }
            if (pending.Empty()) return;
            FindChain(inHorizon);
            Candidate const& oldest = pending[0];
            double const timeout =
                oldest.spanEnd + FrameJudge::kHoldFrames * std::max(FrameLength(oldest.First().raw), 1.0);
            if (chainFound && pending[chainTo].closeAt <= timeout) {
                Lock(ioOutput);
                continue;
            }
            if (timeout <= inHorizon || pending.Full()) {
                ReleaseLone(ioOutput);
                continue;
            }
            return;
        }
    }

    void Push(RawFrame const& inFrame) {
        quietBefore = -kInfinity;
        if (!(inFrame.bitPeriod > 0.0) || !std::isfinite(inFrame.spanBegin) ||
            !std::isfinite(inFrame.spanEnd) || !std::isfinite(inFrame.start) ||
            inFrame.spanEnd < inFrame.spanBegin)
            return;
        // A reading of a frame already released: the frame was delivered once. And frames are released in
        // stream order: one that ends before the last frame released came too late to be judged with its
        // neighbours.
        for (std::size_t r = 0; r < recentCount; ++r)
            if (Duplicates(recent[r], inFrame)) return;
        if (inFrame.spanEnd <= releasedEnd) return;
        pending.Add(inFrame);
    }

    void NoteSilence(double inPosition) {
        quietBefore = -kInfinity;
        if (!std::isfinite(inPosition)) return;
        if (hasAnchor && inPosition < anchor.raw.spanEnd - anchor.raw.bitPeriod) return;
        if (silenceCount == kSilenceMarks) {
            std::copy(silences.begin() + 1, silences.end(), silences.begin());
            --silenceCount;
        }
        std::size_t at = silenceCount++;
        while (at > 0 && silences[at - 1] > inPosition) {
            silences[at] = silences[at - 1];
            --at;
        }
        silences[at] = inPosition;
    }
};

FrameJudge::FrameJudge(double inSampleRate, LtcRate inRate)
    : state(std::make_unique<State>(inSampleRate, inRate)) {}
FrameJudge::~FrameJudge() = default;
FrameJudge::FrameJudge(FrameJudge&&) noexcept = default;
FrameJudge& FrameJudge::operator=(FrameJudge&&) noexcept = default;

void FrameJudge::Push(RawFrame const& inFrame) {
    state->Push(inFrame);
}

void FrameJudge::NoteSilence(double inPosition) {
    state->NoteSilence(inPosition);
}

void FrameJudge::Advance(double inHorizon, ReaderOutput& ioOutput) {
    if (std::isnan(inHorizon)) return;
    state->horizon = std::max(state->horizon, inHorizon);
    if (state->lock == LockState::kLocked && state->horizon < state->quietBefore) return;
    state->Run(state->horizon, ioOutput);
}

void FrameJudge::Finish(double inEnd, ReaderOutput& ioOutput) {
    (void)inEnd;
    state->horizon = kInfinity;
    state->Run(kInfinity, ioOutput);
}

void FrameJudge::Reset() {
    double const sampleRate = state->sampleRate;
    LtcRate const rate = state->forced ? state->rate : LtcRate::kUnknown;
    *state = State(sampleRate, rate);
}

LockState FrameJudge::GetLockState() const noexcept {
    return state->lock;
}
LtcRate FrameJudge::GetRate() const noexcept {
    return state->rate;
}
bool FrameJudge::IsRateDetected() const noexcept {
    return state->detected && !state->forced;
}
double FrameJudge::GetSpeed() const noexcept {
    return state->speed;
}
PlayDirection FrameJudge::GetDirection() const noexcept {
    return state->direction;
}
ReaderStatistics const& FrameJudge::GetStatistics() const noexcept {
    return state->stats;
}

}  // namespace tessera::reader
