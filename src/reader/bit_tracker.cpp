// The bit tracker's flow: every edge goes into a ring of recent edges; every
// new interval is looked at as the possible end of a sync word (sync_word.h).
// A sync word played forward ends its frame: the frame's other 64 bits are
// already in the ring, and a bit clock started from the word's own period reads
// them backwards from it (so the first complete frame after any stop is read).
// A sync word played backwards begins its frame: a bit clock reads the 64 bits
// that follow as they come. Between frames a clock follows the period for
// GetBitPeriod and to cut the ring at gaps. Runs of edges end at every silence
// marker and every gap: no frame is read across either.
#include "reader/bit_tracker.h"

#include <algorithm>

#include "reader/bit_clock.h"
#include "reader/frame_assembly.h"
#include "reader/sync_word.h"

namespace tessera::reader {

namespace {

// Edges kept: a frame has at most 161, so its whole run back from its sync word always fits.
constexpr std::size_t kRing = 512;
constexpr std::size_t kMask = kRing - 1;
// An interval this many followed periods long is a gap: the run of edges ends there.
constexpr double kGapPeriods = 3.0;
// The followed period is let go after this many bits without a frame (three frames).
constexpr int kBitsWithoutFrame = 240;
constexpr int kDataBits = 64;

}  // namespace

struct BitTracker::State {
    double sampleRate;
    std::uint8_t path;

    // The ring, written twice (at i and i + kRing) so that any window of up to kRing entries is contiguous.
    double position[2 * kRing];
    double
        interval[2 * kRing];  // interval[i]: from entry i - 1 to entry i (valid after the run's first entry)
    std::uint64_t count = 0;  // entries written
    std::uint64_t runStart = 0;  // the first entry of the current run

    // The period followed between frames.
    BitClock live;
    bool liveHeld = false;
    int bitsSinceFrame = 0;

    // A frame played backwards whose sync word has been read, waiting for its other 64 bits.
    bool reversePending = false;
    BitClock reverseClock;
    int reverseBits = 0;
    int reverseHalf = 0;
    std::bitset<80> reverseWord;
    FrameEdges reverseEdges;

    FrameEdges scratch;
    double closingWindow[kSyncIntervals];

    State(double inSampleRate, std::uint8_t inPath) : sampleRate(inSampleRate), path(inPath) {}

    void Reset() {
        count = runStart = 0;
        liveHeld = false;
        bitsSinceFrame = 0;
        reversePending = false;
    }

    double PositionAt(std::uint64_t inEntry) const { return position[inEntry & kMask]; }
    double IntervalAt(std::uint64_t inEntry) const { return interval[inEntry & kMask]; }

    void Write(double inPosition, double inInterval) {
        std::size_t const at = static_cast<std::size_t>(count & kMask);
        position[at] = position[at + kRing] = inPosition;
        interval[at] = interval[at + kRing] = inInterval;
        ++count;
    }

    void EndRun() {
        runStart = count;
        reversePending = false;
        liveHeld = false;
    }

    void Hold(double inEdge, double inPeriod) {
        live.Start(inEdge, inPeriod);
        liveHeld = true;
        bitsSinceFrame = 0;
    }

    void OnFlip(double inPosition, RawFrameBuffer& outFrames);
    void OnSilence(double inPosition, RawFrameBuffer& outFrames);
    void FollowLive(double inPosition);
    void ReadForward(std::uint64_t inSyncStart, double inPeriod, double const* inClosing,
                     RawFrameBuffer& outFrames);
    void StartReverse(std::uint64_t inSyncEnd, double inPeriod);
    void StepReverse(double inPosition, bool inClosing, RawFrameBuffer& outFrames);
};

void BitTracker::State::FollowLive(double inPosition) {
    if (!liveHeld) return;
    BitClock::Step const step = live.Take(inPosition);
    if (step == BitClock::Step::kMisfit) {
        live.Restart(inPosition);  // keep the period; the pairing of halves is lost
    } else if (step != BitClock::Step::kHalf) {
        ++bitsSinceFrame;
    }
    if (bitsSinceFrame > kBitsWithoutFrame) liveHeld = false;
}

void BitTracker::State::OnFlip(double inPosition, RawFrameBuffer& outFrames) {
    if (count == runStart) {
        Write(inPosition, 0.0);
        return;
    }
    double const gap = inPosition - PositionAt(count - 1);
    if (liveHeld && gap > kGapPeriods * live.Period()) {
        // Nothing joins the edges on both sides: this edge starts a new run.
        EndRun();
        Write(inPosition, 0.0);
        return;
    }
    std::uint64_t const entry = count;
    Write(inPosition, gap);
    FollowLive(inPosition);
    if (reversePending) StepReverse(inPosition, false, outFrames);

    if (entry - runStart < kSyncIntervals) return;
    double period = 0.0;
    std::size_t const first = static_cast<std::size_t>((entry + 1 - kSyncIntervals) & kMask);
    SyncMatch const match = MatchSyncWord(interval + first, false, period);
    if (match == SyncMatch::kForward) {
        reversePending = false;  // a frame cannot run both ways
        ReadForward(entry - kSyncIntervals, period, nullptr, outFrames);
    } else if (match == SyncMatch::kReverse) {
        StartReverse(entry, period);
    }
}

void BitTracker::State::OnSilence(double inPosition, RawFrameBuffer& outFrames) {
    // The place where the signal stopped may close the last bit: the last half of a forward sync word, or the
    // last bit of a frame played backwards.
    if (count > runStart) {
        double const closing = inPosition - PositionAt(count - 1);
        if (closing > 0.0) {
            if (reversePending) StepReverse(inPosition, true, outFrames);
            std::uint64_t const last = count - 1;
            if (last - runStart >= kSyncIntervals - 1) {
                std::size_t const first = static_cast<std::size_t>((last + 2 - kSyncIntervals) & kMask);
                std::copy(interval + first, interval + first + kSyncIntervals - 1, closingWindow);
                closingWindow[kSyncIntervals - 1] = closing;
                double period = 0.0;
                if (MatchSyncWord(closingWindow, true, period) == SyncMatch::kForward) {
                    ReadForward(last + 1 - kSyncIntervals, period, &inPosition, outFrames);
                }
            }
        }
    }
    EndRun();
}

void BitTracker::State::ReadForward(std::uint64_t inSyncStart, double inPeriod, double const* inClosing,
                                    RawFrameBuffer& outFrames) {
    // Back from the sync word's first edge (the start of bit 64) through bits 63 ... 0, collecting their
    // edges newest first with their places counted down from bit 64's at 128.
    FrameEdges& edges = scratch;
    edges.Clear();
    BitClock clock;
    clock.Start(PositionAt(inSyncStart), inPeriod, -1);
    std::bitset<80> word = SyncWordBits();
    int bits = 0;
    int half = 2 * kDataBits;
    std::uint64_t entry = inSyncStart;
    edges.Push(PositionAt(entry), half);
    while (bits < kDataBits) {
        if (entry <= runStart) return;  // the run began inside the frame
        BitClock::Step const step = clock.Take(PositionAt(entry - 1));
        if (step == BitClock::Step::kMisfit) return;
        --entry;
        half -= step == BitClock::Step::kZero ? 2 : 1;
        edges.Push(PositionAt(entry), half);
        if (step == BitClock::Step::kHalf) continue;
        if (step == BitClock::Step::kOne) word.set(static_cast<std::size_t>(kDataBits - 1 - bits));
        ++bits;
    }
    if (half != 0) return;
    // Into stream order, then the sync word's own edges.
    std::reverse(edges.time, edges.time + edges.count);
    std::reverse(edges.half, edges.half + edges.count);
    int place = 2 * kDataBits;
    for (std::size_t i = 0; i < kSyncIntervals; ++i) {
        place += kForwardSyncHalves[i];
        bool const closing = inClosing != nullptr && i + 1 == kSyncIntervals;
        edges.Push(closing ? *inClosing : PositionAt(inSyncStart + 1 + i), place);
    }
    RawFrame frame;
    if (AssembleFrame(edges, word, PlayDirection::kForward, inClosing != nullptr, path, frame)) {
        outFrames.Push(frame);
        Hold(inClosing != nullptr ? *inClosing : PositionAt(inSyncStart + kSyncIntervals), inPeriod);
    }
}

void BitTracker::State::StartReverse(std::uint64_t inSyncEnd, double inPeriod) {
    reverseEdges.Clear();
    std::uint64_t const syncStart = inSyncEnd - kSyncIntervals;
    int place = 0;
    reverseEdges.Push(PositionAt(syncStart), place);
    for (std::size_t i = 0; i < kSyncIntervals; ++i) {
        place += kReverseSyncHalves[i];
        reverseEdges.Push(PositionAt(syncStart + 1 + i), place);
    }
    reverseHalf = place;
    reverseWord = SyncWordBits();
    reverseBits = 0;
    reverseClock.Start(PositionAt(inSyncEnd), inPeriod);
    reversePending = true;
    Hold(PositionAt(inSyncEnd), inPeriod);
}

void BitTracker::State::StepReverse(double inPosition, bool inClosing, RawFrameBuffer& outFrames) {
    BitClock::Step const step = reverseClock.Take(inPosition, inClosing);
    if (step == BitClock::Step::kMisfit) {
        reversePending = false;
        return;
    }
    reverseHalf += step == BitClock::Step::kZero ? 2 : 1;
    reverseEdges.Push(inPosition, reverseHalf);
    if (step != BitClock::Step::kHalf) {
        // Backwards, the data bits come 63 first.
        if (step == BitClock::Step::kOne)
            reverseWord.set(static_cast<std::size_t>(kDataBits - 1 - reverseBits));
        ++reverseBits;
    }
    if (reverseBits == kDataBits) {
        reversePending = false;
        RawFrame frame;
        if (AssembleFrame(reverseEdges, reverseWord, PlayDirection::kReverse, inClosing, path, frame)) {
            outFrames.Push(frame);
            Hold(inPosition, reverseClock.Period());
        }
    } else if (inClosing) {
        reversePending = false;
    }
}

BitTracker::BitTracker(double inSampleRate, std::uint8_t inPath)
    : state(std::make_unique<State>(inSampleRate, inPath)) {}

BitTracker::~BitTracker() = default;
BitTracker::BitTracker(BitTracker&&) noexcept = default;
BitTracker& BitTracker::operator=(BitTracker&&) noexcept = default;

void BitTracker::Process(Edge const* inEdges, std::size_t inCount, RawFrameBuffer& outFrames) {
    State& s = *state;
    for (std::size_t i = 0; i < inCount; ++i) {
        Edge const& edge = inEdges[i];
        if (edge.kind == EdgeKind::kSilence) {
            s.OnSilence(edge.position, outFrames);
        } else {
            s.OnFlip(edge.position, outFrames);
        }
    }
}

double BitTracker::GetBitPeriod() const noexcept {
    return state->liveHeld ? state->live.Period() : 0.0;
}

void BitTracker::Reset() {
    state->Reset();
}

}  // namespace tessera::reader
