// The bit tracker's flow: every flip goes into a ring of recent flips, and
// every new interval is looked at as the possible end of a sync word
// (sync_word.h). A sync word played forward ends its frame: the frame's other
// 64 bits are already in the ring, and a bit clock started from the word's own
// period reads them backwards from it (so the first complete frame after any
// stop is read). A sync word played backwards begins its frame: a bit clock
// reads the 64 bits that follow as they come. Runs of flips end at every
// silence marker and every gap: no frame is read across either.
#include "reader/bit_tracker.h"

#include <algorithm>

#include "reader/bit_clock.h"
#include "reader/frame_assembly.h"
#include "reader/sync_word.h"

namespace tessera::reader {

namespace {

// Flips kept: a frame has at most 161, so its whole run back from its sync word always fits.
constexpr std::size_t kRing = 512;
constexpr std::size_t kMask = kRing - 1;
// An interval this many bit periods (of the last frame) long is a gap: the run of flips ends there.
constexpr double kGapPeriods = 3.0;
// The last frame's period is let go after this many bits without a frame (three frames).
constexpr double kBitsWithoutFrame = 240.0;
constexpr int kDataBits = 64;

}  // namespace

struct BitTracker::State {
    std::uint8_t path;

    // Flip positions, and the intervals before them written twice (at i and i + kRing) so that any window of
    // intervals is contiguous. interval[i] runs from flip i - 1 to flip i (valid after the run's first flip).
    double position[kRing];
    double interval[2 * kRing];
    std::uint64_t count = 0;     // flips written
    std::uint64_t runStart = 0;  // the first flip of the current run

    // The period of the last frame (or sync word) and the flip it was measured at.
    double heldPeriod = 0.0;
    double heldAt = 0.0;
    // Its multiples that every flip is compared with: the longest interval within a run, and how long after
    // heldAt the period is let go.
    double gapLimit = 0.0;
    double letGoAfter = 0.0;

    // A frame played backwards whose sync word has been read, waiting for its other 64 bits.
    bool reversePending = false;
    BitClock reverseClock;
    BitClock::Mode reverseMode = BitClock::Mode::kPhase;
    double reversePeriod = 0.0;  // measured by the sync word
    int reverseBits = 0;
    int reverseHalf = 0;
    std::uint64_t reverseData = 0;  // bits 0 ... 63 as transmitted
    FrameEdges reverseEdges;
    double replay[FrameEdges::kCapacity];

    FrameEdges forwardEdges;
    double closingWindow[kSyncIntervals];

    explicit State(std::uint8_t inPath) : path(inPath) {}

    void Reset() {
        count = runStart = 0;
        heldPeriod = 0.0;
        reversePending = false;
    }

    double PositionAt(std::uint64_t inFlip) const { return position[inFlip & kMask]; }

    void Write(double inPosition, double inInterval) {
        auto const at = static_cast<std::size_t>(count & kMask);
        position[at] = inPosition;
        interval[at] = interval[at + kRing] = inInterval;
        ++count;
    }

    void EndRun() {
        runStart = count;
        reversePending = false;
        heldPeriod = 0.0;
    }

    void Hold(double inAt, double inPeriod) {
        heldAt = inAt;
        heldPeriod = inPeriod;
        gapLimit = kGapPeriods * inPeriod;
        letGoAfter = kBitsWithoutFrame * inPeriod;
    }

    void OnFlip(double inPosition, RawFrameBuffer& outFrames);
    void OnSilence(double inPosition, RawFrameBuffer& outFrames);
    void ReadForward(std::uint64_t inSyncStart, double inPeriod, double const* inClosing,
                     RawFrameBuffer& outFrames);
    enum class Walk : std::uint8_t { kRead, kMisfit, kCut };
    Walk WalkBack(std::uint64_t inSyncStart, double inPeriod, double const* inClosing, BitClock::Mode inMode,
                  std::uint64_t& outData);
    void StartReverse(std::uint64_t inSyncEnd, double inPeriod);
    void RestartReverse(BitClock::Mode inMode);
    void StepReverse(double inPosition, bool inClosing, RawFrameBuffer& outFrames);
    void ReplayReverse(double inPosition, bool inClosing, RawFrameBuffer& outFrames);
};

void BitTracker::State::OnFlip(double inPosition, RawFrameBuffer& outFrames) {
    if (count == runStart) {
        Write(inPosition, 0.0);
        return;
    }
    double const gap = inPosition - PositionAt(count - 1);
    if (heldPeriod > 0.0) {
        if (gap > gapLimit) {
            // Nothing joins the flips on both sides: this one starts a new run.
            EndRun();
            Write(inPosition, 0.0);
            return;
        }
        if (inPosition - heldAt > letGoAfter) heldPeriod = 0.0;
    }
    std::uint64_t const flip = count;
    Write(inPosition, gap);
    if (reversePending) StepReverse(inPosition, false, outFrames);

    if (flip - runStart < kSyncIntervals) return;
    double period = 0.0;
    auto const first = static_cast<std::size_t>((flip + 1 - kSyncIntervals) & kMask);
    SyncMatch const match = MatchSyncWord(interval + first, false, period);
    if (match == SyncMatch::kForward) {
        reversePending = false;  // a frame cannot run both ways
        ReadForward(flip - kSyncIntervals, period, nullptr, outFrames);
    } else if (match == SyncMatch::kReverse) {
        StartReverse(flip, period);
    }
}

void BitTracker::State::OnSilence(double inPosition, RawFrameBuffer& outFrames) {
    // The place where the signal stopped may close the last bit: the last half of a forward sync word, or the
    // last bit of a frame played backwards.
    if (count > runStart && inPosition > PositionAt(count - 1)) {
        if (reversePending) StepReverse(inPosition, true, outFrames);
        std::uint64_t const last = count - 1;
        if (last - runStart >= kSyncIntervals - 1) {
            auto const first = static_cast<std::size_t>((last + 2 - kSyncIntervals) & kMask);
            std::copy(interval + first, interval + first + kSyncIntervals - 1, closingWindow);
            closingWindow[kSyncIntervals - 1] = inPosition - PositionAt(last);
            double period = 0.0;
            if (MatchSyncWord(closingWindow, true, period) == SyncMatch::kForward) {
                ReadForward(last + 1 - kSyncIntervals, period, &inPosition, outFrames);
            }
        }
    }
    EndRun();
}

void BitTracker::State::ReadForward(std::uint64_t inSyncStart, double inPeriod, double const* inClosing,
                                    RawFrameBuffer& outFrames) {
    // The phase clock first; where it cannot place a flip, the interval clock reads the same flips again.
    for (BitClock::Mode const mode : {BitClock::Mode::kPhase, BitClock::Mode::kInterval}) {
        std::uint64_t data = 0;
        Walk const walk = WalkBack(inSyncStart, inPeriod, inClosing, mode, data);
        if (walk == Walk::kMisfit) continue;
        if (walk == Walk::kCut) return;
        RawFrame frame;
        if (AssembleFrame(forwardEdges, SyncWordBits() | std::bitset<80>(data), PlayDirection::kForward,
                          inClosing != nullptr, path, frame)) {
            outFrames.Push(frame);
            Hold(frame.spanEnd, inPeriod);
        }
        return;
    }
}

BitTracker::State::Walk BitTracker::State::WalkBack(std::uint64_t inSyncStart, double inPeriod,
                                                    double const* inClosing, BitClock::Mode inMode,
                                                    std::uint64_t& outData) {
    // The frame is built from its end: the sync word's flips (places 160 down to 128), then, read back by a
    // bit clock from the word's first flip, bits 63 ... 0.
    FrameEdges& edges = forwardEdges;
    edges.Clear();
    int place = 2 * 80;
    for (std::size_t i = kSyncIntervals; i > 0; --i) {
        bool const closing = inClosing != nullptr && i == kSyncIntervals;
        edges.PushFront(closing ? *inClosing : PositionAt(inSyncStart + i), place);
        place -= kForwardSyncHalves[i - 1];
    }
    edges.PushFront(PositionAt(inSyncStart), place);

    BitClock clock;
    clock.Start(PositionAt(inSyncStart), inPeriod, -1, inMode);
    std::uint64_t data = 0;  // bits 0 ... 63 as transmitted
    int bits = 0;
    std::uint64_t flip = inSyncStart;
    while (bits < kDataBits) {
        if (flip <= runStart) return Walk::kCut;  // the run began inside the frame
        double const at = PositionAt(flip - 1);
        BitClock::Step const step = clock.Take(at);
        if (step == BitClock::Step::kMisfit) return Walk::kMisfit;
        --flip;
        place -= step == BitClock::Step::kZero ? 2 : 1;
        edges.PushFront(at, place);
        // Read backwards, the bits come 63 first; a first half adds nothing.
        data |= std::uint64_t{step == BitClock::Step::kOne} << (kDataBits - 1 - bits);
        bits += step != BitClock::Step::kHalf;
    }
    outData = data;
    return Walk::kRead;
}

void BitTracker::State::StartReverse(std::uint64_t inSyncEnd, double inPeriod) {
    // The frame is built from its beginning in stream order: the reversed sync word's flips (places 0 to 32),
    // then bits 63 ... 0 as they come.
    reverseEdges.Clear();
    std::uint64_t const syncStart = inSyncEnd - kSyncIntervals;
    int place = 0;
    reverseEdges.PushBack(PositionAt(syncStart), place);
    for (std::size_t i = 0; i < kSyncIntervals; ++i) {
        place += kReverseSyncHalves[i];
        reverseEdges.PushBack(PositionAt(syncStart + 1 + i), place);
    }
    reversePeriod = inPeriod;
    RestartReverse(BitClock::Mode::kPhase);
    reversePending = true;
    Hold(PositionAt(inSyncEnd), inPeriod);
}

void BitTracker::State::RestartReverse(BitClock::Mode inMode) {
    reverseMode = inMode;
    reverseHalf = 2 * (80 - kDataBits);
    reverseData = 0;
    reverseBits = 0;
    reverseClock.Start(reverseEdges.Times()[kSyncIntervals], reversePeriod, 1, inMode);
}

void BitTracker::State::StepReverse(double inPosition, bool inClosing, RawFrameBuffer& outFrames) {
    BitClock::Step const step = reverseClock.Take(inPosition, inClosing);
    if (step == BitClock::Step::kMisfit) {
        if (reverseMode == BitClock::Mode::kPhase) {
            ReplayReverse(inPosition, inClosing, outFrames);
        } else {
            reversePending = false;
        }
        return;
    }
    reverseHalf += step == BitClock::Step::kZero ? 2 : 1;
    reverseEdges.PushBack(inPosition, reverseHalf);
    // Backwards, the data bits come 63 first.
    reverseData |= std::uint64_t{step == BitClock::Step::kOne} << (kDataBits - 1 - reverseBits);
    reverseBits += step != BitClock::Step::kHalf;
    if (reverseBits == kDataBits) {
        reversePending = false;
        RawFrame frame;
        if (AssembleFrame(reverseEdges, SyncWordBits() | std::bitset<80>(reverseData),
                          PlayDirection::kReverse, inClosing, path, frame)) {
            outFrames.Push(frame);
            Hold(inPosition, reverseClock.Period());
        }
    } else if (inClosing) {
        reversePending = false;
    }
}

void BitTracker::State::ReplayReverse(double inPosition, bool inClosing, RawFrameBuffer& outFrames) {
    // The phase clock could not place a flip: the interval clock reads the frame's flips so far again, from
    // the end of the sync word, and goes on with this one.
    std::size_t const stored = reverseEdges.Size() - (kSyncIntervals + 1);
    std::copy(reverseEdges.Times() + kSyncIntervals + 1, reverseEdges.Times() + reverseEdges.Size(), replay);
    reverseEdges.Truncate(kSyncIntervals + 1);
    RestartReverse(BitClock::Mode::kInterval);
    for (std::size_t i = 0; i < stored && reversePending; ++i) StepReverse(replay[i], false, outFrames);
    if (reversePending) StepReverse(inPosition, inClosing, outFrames);
}

BitTracker::BitTracker(double /*inSampleRate: the tracker measures everything against the signal itself*/,
                       std::uint8_t inPath)
    : state(std::make_unique<State>(inPath)) {}

BitTracker::~BitTracker() = default;
BitTracker::BitTracker(BitTracker&&) noexcept = default;
BitTracker& BitTracker::operator=(BitTracker&&) noexcept = default;

void BitTracker::Process(Edge const* inEdges, std::size_t inCount, RawFrameBuffer& outFrames) {
    for (std::size_t done = 0; done < inCount;) done += ProcessRun(inEdges + done, inCount - done, outFrames);
}

std::size_t BitTracker::ProcessRun(Edge const* inEdges, std::size_t inCount, RawFrameBuffer& outFrames) {
    State& s = *state;
    for (std::size_t i = 0; i < inCount; ++i) {
        Edge const& edge = inEdges[i];
        if (edge.kind == EdgeKind::kSilence) {
            s.OnSilence(edge.position, outFrames);
            return i + 1;
        }
        s.OnFlip(edge.position, outFrames);
    }
    return inCount;
}

double BitTracker::GetBitPeriod() const noexcept {
    State const& s = *state;
    if (s.reversePending) return s.reverseClock.Period();
    if (s.heldPeriod <= 0.0 || s.count == s.runStart) return 0.0;
    // Let go once three frames' worth of bits have passed without a frame.
    return s.PositionAt(s.count - 1) - s.heldAt > s.letGoAfter ? 0.0 : s.heldPeriod;
}

void BitTracker::Reset() {
    state->Reset();
}

}  // namespace tessera::reader
