// The reader's facade: samples in fixed internal chunks through the signal
// paths, their edges through a bit tracker each, the raw frames through the
// judge, released frames and events out.
//
// Each path's records go to its own tracker as soon as they are made; after
// every piece of input the judge is told the horizon: the earliest place a
// raw frame of any path may still end (the paths' own horizons, and for a
// conditioned path that is not running, the earliest place a frame of it
// could end were it engaged now). At every chunk boundary, a place fixed in
// the stream and not by the host's blocks, the facade hands each path the bit
// period its tracker follows, decides whether the conditioned path runs
// (kAuto: only while the plain reading does not read cleanly) and whether it
// is re-tuned to the speed the signal plays at. Every decision thus falls at
// the same stream position whatever the block sizes, and so do the records,
// the frames and the events.
#include <tessera/reader.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "reader/bit_tracker.h"
#include "reader/conditioned_path.h"
#include "reader/edge.h"
#include "reader/frame_judge.h"
#include "reader/kernels.h"
#include "reader/plain_path.h"
#include "reader/raw_frame_buffer.h"
#include "reader/reader_output.h"

namespace tessera {
namespace {

using reader::ConditionedPath;
using reader::Edge;
using reader::EdgeBuffer;
using reader::EdgeKind;
using reader::PlainPath;
using reader::RawFrame;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::uint8_t kPlainPath = 0;
constexpr std::uint8_t kConditionedPath = 1;

// Decisions fall every chunk: about 8 ms of audio (a fraction of the shortest frame, so that the conditioned
// path engages soon after the plain reading fails), a power of two from two words to 1024 samples.
std::size_t ChunkFor(double inSampleRate) {
    double const wanted = 0.008 * inSampleRate;
    std::size_t chunk = 2 * reader::kWordSize;
    while (chunk < 1024 && static_cast<double>(chunk) * 1.5 < wanted) chunk *= 2;
    return chunk;
}

// The plain reading reads cleanly when its last kCleanRun frames followed each other with flips that fit a
// clock closely (jitter in bits), and the next is not overdue.
constexpr int kCleanRun = 3;
constexpr float kCleanJitter = 0.1f;
// A frame follows the one before when it begins within this many bits of its end.
constexpr double kAdjacentBits = 2.0;
// The next frame is overdue this far (in frames of the last one's length) past the last one's end, plus the
// plain path's own lag.
constexpr double kOverdueFrames = 1.1;
// Engaged, the conditioned path's records resume this many bits before the end of the last frame the plain
// path read (the sync word ending it, so that its tracker can frame the next one).
constexpr double kResumeBits = 20.0;
// A frame of a reading that starts at a place lasts at least this many bits past it (80, with room for a
// play speed that rises meanwhile).
constexpr double kShortestFrameBits = 40.0;
// The conditioned path is re-tuned when the followed bit period strays from its design period by more than
// this factor (its stages read 0.8 to 1.2 times their design speed well).
constexpr double kRetuneFactor = 1.25;
// Without any bit clock to follow, an engaged conditioned path tries these design periods in turn (times
// nominal), each for kSearchFrames frames at that speed: nominal first (noisy LTC at nominal speed is what
// needs conditioning most), then the fastest play (its stages then hardly filter, which reads clean LTC at
// any speed well enough for its tracker to find the speed), then the others outwards.
constexpr double kSearchPeriods[] = {1.0, 0.125, 0.5, 2.0, 0.25, 4.0, 8.0};
constexpr double kSearchFrames = 3.0;
// LTC flips at least once a bit: an engaged conditioned path without a record for this many of the slowest
// bits it is tuned for has no signal to search (a dropout, silence), at any speed it reads. The search then
// waits at nominal, as at the stream's start, and begins again when records come: a search left running
// through seconds of silence would meet the signal's return at any design, most of the time at the slow
// ones it holds longest, where LTC at nominal speed does not read, and lose up to a second of frames.
constexpr double kStoppedBits = 2.5;
constexpr double kBitsPerFrame = 80.0;

// Above the highest rate the paths' history and look-back would take memory without bound (and their sizes
// would not fit a size_t any more).
bool IsUsable(ReaderSettings const& inSettings) {
    return inSettings.sampleRate > 0.0 && inSettings.sampleRate <= Reader::kHighestSampleRate;
}

// Edge records of one path, with the storage behind them.
struct EdgeStore {
    std::vector<Edge> storage;
    EdgeBuffer buffer;
    explicit EdgeStore(std::size_t inCapacity) : storage(inCapacity), buffer{storage.data(), 0, inCapacity} {}
    EdgeStore(EdgeStore const&) = delete;
    EdgeStore& operator=(EdgeStore const&) = delete;
};

// Records one call of the conditioned path may append: a piece (or a re-read piece) of a chunk, or at the end
// what its stages still hold; two a sample at most, and a few a word.
std::size_t ConditionedEdgeCapacity(double inSampleRate, std::size_t inChunk) {
    std::size_t const most = inChunk + ConditionedPath::MaxDelayFor(inSampleRate) + 4 * reader::kWordSize;
    return 2 * most + 16;
}

}  // namespace

struct stream_detail::ReaderState {
    explicit ReaderState(ReaderSettings const& inSettings);

    void Reset();
    void Feed(float const* inSamples, std::size_t inCount, std::size_t inStride);
    void Finish();

    void ProcessPiece(float const* inSamples, std::size_t inCount);
    void Decide();
    void Gate();
    void Tune();
    void EngageConditioned(double inResumeFrom);
    void CatchUp();
    void Deliver(reader::BitTracker& ioTracker, EdgeStore& ioEdges, bool inStopsAreReal);
    void NoteStop(std::uint8_t inPath, double inPosition);
    void NoteRecord(std::uint8_t inPath, double inPosition);
    int RunningPaths() const;
    void NoteFrame(RawFrame const& inFrame);
    double Horizon() const;
    void Advance();
    void UpdateStatistics() const;

    ReaderSettings settings;
    bool usable;
    bool runsPlain;
    bool runsConditioned;
    std::size_t chunk;
    std::vector<float> piece;  // sanitised samples of the piece being read, when the plain path does not run
    PlainPath plain;
    std::optional<ConditionedPath> conditioned;
    EdgeStore plainEdges;
    EdgeStore conditionedEdges;
    reader::BitTracker plainTracker;
    reader::BitTracker conditionedTracker;
    reader::RawFrameBuffer frames;
    reader::FrameJudge judge;
    reader::ReaderOutput output;
    // Filled from the counts when asked for (GetStatistics), not after every block.
    mutable ReaderStatistics statistics;
    std::int64_t fed = 0;
    std::size_t intoChunk = 0;  // fed % chunk
    std::int64_t nonFinite = 0;
    double horizon = -kInfinity;
    bool finished = false;
    // How the plain reading reads.
    int cleanRun = 0;
    double lastPlainEnd = -kInfinity;
    double lastPlainBit = 0.0;
    double lastCleanEnd = -kInfinity;  // end of the last frame the plain reading read cleanly
    // The stops one path has found, which the judge hears of once every running path has found them (a
    // reading that fails, the plain one under hum, stops where the other reads on). Each path's are kept
    // until the other path matches them or reads past them, however many come before the other's records
    // do: how far one path runs ahead of the other depends on the host's blocks.
    struct PendingStops {
        static constexpr std::size_t kCapacity = 4;
        std::array<double, kCapacity> positions{};
        std::size_t size = 0;

        void Clear() noexcept { size = 0; }
        void Add(double inPosition) noexcept {
            if (size == kCapacity) {
                std::copy(positions.begin() + 1, positions.end(), positions.begin());
                --size;
            }
            positions[size++] = inPosition;
        }
        void Remove(std::size_t inIndex) noexcept {
            std::copy(positions.begin() + static_cast<std::ptrdiff_t>(inIndex) + 1,
                      positions.begin() + static_cast<std::ptrdiff_t>(size),
                      positions.begin() + static_cast<std::ptrdiff_t>(inIndex));
            --size;
        }
    };
    PendingStops stops[2];
    // The conditioned path's search for a bit clock.
    std::size_t searchStep = 0;
    std::int64_t searchUntil = 0;
    bool searchWaits = false;  // at nominal, for records after a stop (see kStoppedBits)
};

stream_detail::ReaderState::ReaderState(ReaderSettings const& inSettings)
    : settings(inSettings),
      usable(IsUsable(inSettings)),
      runsPlain(usable && inSettings.conditioning != ConditioningMode::kAlways),
      runsConditioned(usable && inSettings.conditioning != ConditioningMode::kNever),
      chunk(ChunkFor(usable ? inSettings.sampleRate : 48000.0)),
      piece(chunk),
      plain(usable ? inSettings.sampleRate : 48000.0),
      plainEdges(runsPlain ? 2 * (chunk + 2 * reader::kWordSize) + 16 : 1),
      conditionedEdges(runsConditioned ? ConditionedEdgeCapacity(inSettings.sampleRate, chunk) : 1),
      plainTracker(usable ? inSettings.sampleRate : 48000.0, kPlainPath),
      conditionedTracker(usable ? inSettings.sampleRate : 48000.0, kConditionedPath),
      frames(reader::FrameJudge::kCapacity),
      judge(usable ? inSettings.sampleRate : 48000.0, inSettings.rate) {
    if (runsConditioned) conditioned.emplace(inSettings.sampleRate);
    Reset();
}

void stream_detail::ReaderState::Reset() {
    plain.Reset();
    if (conditioned) conditioned->Reset();
    plainEdges.buffer.Clear();
    conditionedEdges.buffer.Clear();
    plainTracker.Reset();
    conditionedTracker.Reset();
    frames.Clear();
    judge.Reset();
    output.Clear();
    fed = 0;
    intoChunk = 0;
    nonFinite = 0;
    horizon = -kInfinity;
    finished = false;
    cleanRun = 0;
    lastPlainEnd = -kInfinity;
    lastPlainBit = 0.0;
    lastCleanEnd = -kInfinity;
    searchStep = 0;
    searchUntil = 0;
    searchWaits = false;
    stops[0].Clear();
    stops[1].Clear();
    UpdateStatistics();
}

void stream_detail::ReaderState::Feed(float const* inSamples, std::size_t inCount, std::size_t inStride) {
    // No samples, nothing at all: a finished stream stays finished, its output waiting to be taken.
    if (inSamples == nullptr || inCount == 0) return;
    if (!usable) {
        fed += static_cast<std::int64_t>(inCount);
        return;
    }
    if (finished) Reset();
    inStride = std::max<std::size_t>(inStride, 1);
    while (inCount > 0) {
        std::size_t const n = std::min(inCount, chunk - intoChunk);
        // Sanitised straight into the plain path's line when it runs (no copy), where the conditioned path
        // reads them too.
        float* const clean = runsPlain ? plain.Reserve(n) : piece.data();
        if (conditioned) {
            // Into the conditioned path's history at the same time (its room wraps with its ring).
            ConditionedPath::HistoryRoom const room = conditioned->Room(n);
            std::size_t const second = n - room.firstCount;
            std::size_t bad =
                reader::SanitiseSamplesTwice(inSamples, room.firstCount, inStride, clean, room.first);
            if (second > 0) {
                bad += reader::SanitiseSamplesTwice(inSamples + room.firstCount * inStride, second, inStride,
                                                    clean + room.firstCount, room.second);
            }
            nonFinite += static_cast<std::int64_t>(bad);
        } else {
            nonFinite += static_cast<std::int64_t>(reader::SanitiseSamples(inSamples, n, inStride, clean));
        }
        ProcessPiece(clean, n);
        fed += static_cast<std::int64_t>(n);
        inSamples += n * inStride;
        inCount -= n;
        intoChunk += n;
        if (intoChunk == chunk) {
            intoChunk = 0;
            Decide();
        }
    }
}

void stream_detail::ReaderState::ProcessPiece(float const* inSamples, std::size_t inCount) {
    if (runsPlain) {
        plain.Read(inCount, plainEdges.buffer);
        Deliver(plainTracker, plainEdges, true);
    }
    if (conditioned) {
        conditioned->ProcessKept(inSamples, inCount, conditionedEdges.buffer);
        if (conditionedEdges.buffer.size > 0) Deliver(conditionedTracker, conditionedEdges, true);
    }
    Advance();
}

void stream_detail::ReaderState::Deliver(reader::BitTracker& ioTracker, EdgeStore& ioEdges,
                                         bool inStopsAreReal) {
    Edge* const edges = ioEdges.buffer.data;
    std::size_t const count = ioEdges.buffer.size;
    // Nothing lies before the stream's first sample. A stream that begins on a level or rises from its first
    // sample has its first flip placed before it: the plain path extrapolates the step back to where it
    // would have left zero, and the conditioned path's low-pass, reading zeros before the stream, smears it
    // back by up to its half span (5 samples at 384 kHz). Such a record is placed on the first sample.
    for (std::size_t k = 0; k < count && edges[k].position < 0.0; ++k) edges[k].position = 0.0;
    std::size_t from = 0;
    // The edges go to the tracker in runs that end at a silence record, so that the judge hears of each stop
    // after the frames before it and before those after it.
    while (from < count) {
        frames.Clear();
        std::size_t const to = from + ioTracker.ProcessRun(edges + from, count - from, frames);
        bool const stop = edges[to - 1].kind == EdgeKind::kSilence;
        for (RawFrame const& frame : frames) {
            judge.Push(frame);
            NoteFrame(frame);
        }
        std::uint8_t const path = &ioTracker == &plainTracker ? kPlainPath : kConditionedPath;
        if (to > from + (stop ? 1 : 0)) NoteRecord(path, edges[to - (stop ? 2 : 1)].position);
        if (stop && inStopsAreReal) NoteStop(path, edges[to - 1].position);
        from = to;
    }
    frames.Clear();
    ioEdges.buffer.Clear();
}

int stream_detail::ReaderState::RunningPaths() const {
    return (runsPlain ? 1 : 0) + (conditioned && conditioned->IsEngaged() ? 1 : 0);
}

// Stops of two readings lie this many bits apart at most when the signal stops (both find where it left its
// level, a sample or a few apart).
constexpr double kStopAgreementBits = 2.0;

double StopTolerance(double inBit) {
    return kStopAgreementBits * std::max(inBit, 4.0);
}

void stream_detail::ReaderState::NoteStop(std::uint8_t inPath, double inPosition) {
    if (RunningPaths() < 2) {
        judge.NoteSilence(inPosition);
        return;
    }
    PendingStops& other = stops[1 - inPath];
    double const tolerance = StopTolerance(lastPlainBit > 0.0 ? lastPlainBit : conditioned->DesignPeriod());
    for (std::size_t k = 0; k < other.size; ++k) {
        if (std::fabs(other.positions[k] - inPosition) > tolerance) continue;
        // Where the later of the two says: the other may have been drawn early by noise on the plateau.
        judge.NoteSilence(std::max(other.positions[k], inPosition));
        other.Remove(k);
        return;
    }
    stops[inPath].Add(inPosition);
}

void stream_detail::ReaderState::NoteRecord(std::uint8_t inPath, double inPosition) {
    // A reading that goes on flipping well past the other's stop did not stop.
    PendingStops& other = stops[1 - inPath];
    if (other.size == 0) return;
    double const tolerance = StopTolerance(lastPlainBit > 0.0 ? lastPlainBit
                                           : conditioned      ? conditioned->DesignPeriod()
                                                              : 4.0);
    for (std::size_t k = other.size; k-- > 0;)
        if (inPosition > other.positions[k] + tolerance) other.Remove(k);
}

void stream_detail::ReaderState::NoteFrame(RawFrame const& inFrame) {
    if (inFrame.path != kPlainPath) return;
    bool const follows =
        inFrame.spanBegin - lastPlainEnd <= kAdjacentBits * std::max(lastPlainBit, inFrame.bitPeriod);
    bool const clean = inFrame.jitter <= kCleanJitter;
    cleanRun = clean ? (follows ? cleanRun + 1 : 1) : 0;
    lastPlainEnd = inFrame.spanEnd;
    lastPlainBit = inFrame.bitPeriod;
    if (clean) lastCleanEnd = inFrame.spanEnd;
}

void stream_detail::ReaderState::Decide() {
    double const plainBit = plainTracker.GetBitPeriod();
    double const conditionedBit = conditioned ? conditionedTracker.GetBitPeriod() : 0.0;
    plain.SetBitPeriodHint(plainBit > 0.0 ? plainBit : conditionedBit);
    if (conditioned) {
        conditioned->SetBitPeriodHint(conditionedBit > 0.0 ? conditionedBit : plainBit);
        if (runsPlain) Gate();
        if (conditioned->IsEngaged()) Tune();
    }
    Advance();
}

void stream_detail::ReaderState::Gate() {
    double const lag = static_cast<double>(2 * reader::kWordSize + reader::kComparatorLookBack);
    bool const overdue =
        static_cast<double>(fed) - lastPlainEnd > kOverdueFrames * kBitsPerFrame * lastPlainBit + lag;
    bool const clean = cleanRun >= kCleanRun && !overdue;
    if (clean && conditioned->IsEngaged()) {
        conditioned->Disengage(conditionedEdges.buffer);
        Deliver(conditionedTracker, conditionedEdges, false);
        stops[0].Clear();
        stops[1].Clear();
    } else if (!clean && !conditioned->IsEngaged()) {
        stops[0].Clear();
        stops[1].Clear();
        // From the end of the last frame read cleanly: a frame the plain reading read badly is read again.
        EngageConditioned(lastCleanEnd - kResumeBits * lastPlainBit);
    }
}

void stream_detail::ReaderState::EngageConditioned(double inResumeFrom) {
    double const plainBit = plainTracker.GetBitPeriod();
    double const design =
        plainBit > 0.0 ? plainBit : (lastPlainBit > 0.0 ? lastPlainBit : conditioned->DesignPeriod());
    // Its reading starts afresh from where the plain one last read cleanly (before the last record it made
    // when it stopped, maybe): the tracker forgets its own past, and no frame of it can end before the bound
    // the horizon kept while it stood still (see Horizon).
    conditionedTracker.Reset();
    conditioned->Engage(design, inResumeFrom, true);
    CatchUp();
}

void stream_detail::ReaderState::CatchUp() {
    while (conditioned->CatchUp(conditionedEdges.buffer, chunk))
        Deliver(conditionedTracker, conditionedEdges, true);
    Deliver(conditionedTracker, conditionedEdges, true);
}

void stream_detail::ReaderState::Tune() {
    double hint = conditionedTracker.GetBitPeriod();
    if (hint <= 0.0) hint = plainTracker.GetBitPeriod();
    double const design = conditioned->DesignPeriod();
    if (hint > 0.0) {
        searchStep = 0;
        searchWaits = false;
        searchUntil = fed + static_cast<std::int64_t>(kSearchFrames * kBitsPerFrame * design);
        hint = std::clamp(hint, conditioned->ShortestPeriod(), conditioned->LongestPeriod());
        if (std::fabs(std::log(hint / design)) > std::log(kRetuneFactor)) {
            conditioned->Retune(hint);
            CatchUp();
        }
        return;
    }
    // No bit clock anywhere: stay with the design for a while (a dropout), then try the speeds in turn.
    bool const stopped =
        conditioned->Horizon() - conditioned->LastRecord() > kStoppedBits * conditioned->LongestPeriod();
    if (searchWaits) {
        if (stopped) return;
        // Records again: nominal for its while from here, then the others.
        searchWaits = false;
        searchStep = 1;
        searchUntil = fed + static_cast<std::int64_t>(kSearchFrames * kBitsPerFrame * design);
        return;
    }
    if (fed < searchUntil) return;
    if (stopped) {
        searchWaits = true;
        searchStep = 0;
    }
    double const next = std::clamp(conditioned->NominalPeriod() * kSearchPeriods[searchStep],
                                   conditioned->ShortestPeriod(), conditioned->LongestPeriod());
    searchStep = (searchStep + 1) % std::size(kSearchPeriods);
    searchUntil = fed + static_cast<std::int64_t>(kSearchFrames * kBitsPerFrame * next);
    if (next != design) {
        conditioned->Retune(next);
        CatchUp();
    }
}

double stream_detail::ReaderState::Horizon() const {
    double bound = kInfinity;
    if (runsPlain) bound = std::min(bound, plain.Horizon());
    if (conditioned) {
        if (conditioned->IsEngaged()) {
            bound = std::min(bound, conditioned->Horizon());
        } else {
            // Were it engaged now, its records would resume here (see Gate), and a frame of them would end
            // some way after.
            double const bit = std::max(lastPlainBit, conditioned->ShortestPeriod());
            double const resume = lastCleanEnd - kResumeBits * bit;
            bound = std::min(bound, resume + kShortestFrameBits * bit);
        }
    }
    return bound;
}

void stream_detail::ReaderState::Advance() {
    double const next = Horizon();
    if (next > horizon) horizon = next;
    if (horizon > -kInfinity) judge.Advance(horizon, output);
}

void stream_detail::ReaderState::Finish() {
    if (!usable || finished) return;
    if (runsPlain) {
        plain.Finish(plainEdges.buffer);
        Deliver(plainTracker, plainEdges, true);
    }
    if (conditioned) {
        conditioned->Finish(conditionedEdges.buffer);
        Deliver(conditionedTracker, conditionedEdges, true);
    }
    judge.Finish(static_cast<double>(fed), output);
    finished = true;
    UpdateStatistics();
}

void stream_detail::ReaderState::UpdateStatistics() const {
    ReaderStatistics const& counts = judge.GetStatistics();
    statistics = counts;
    statistics.samples = fed;
    statistics.nonFiniteSamples = nonFinite;
    statistics.framesOverflowed = output.Overflowed();
}

Reader::Reader(ReaderSettings const& inSettings) : state(std::make_unique<State>(inSettings)) {}
Reader::~Reader() = default;
Reader::Reader(Reader&& inOther) noexcept = default;
Reader& Reader::operator=(Reader&& inOther) noexcept = default;

void Reader::Feed(float const* inSamples, std::size_t inCount, std::size_t inStride) {
    if (state) state->Feed(inSamples, inCount, inStride);
}

void Reader::Finish() {
    if (state) state->Finish();
}

void Reader::Reset() {
    if (state) state->Reset();
}

bool Reader::NextFrame(ReaderFrame& outFrame) {
    return state && state->output.PopFrame(outFrame);
}

bool Reader::NextEvent(ReaderEvent& outEvent) {
    return state && state->output.PopEvent(outEvent);
}

LockState Reader::GetLockState() const noexcept {
    return state ? state->judge.GetLockState() : LockState::kSearching;
}

LtcRate Reader::GetRate() const noexcept {
    return state ? state->judge.GetRate() : LtcRate::kUnknown;
}

bool Reader::IsRateDetected() const noexcept {
    return state && state->judge.IsRateDetected();
}

double Reader::GetSpeed() const noexcept {
    return state ? state->judge.GetSpeed() : 0.0;
}

PlayDirection Reader::GetDirection() const noexcept {
    return state ? state->judge.GetDirection() : PlayDirection::kForward;
}

ReaderStatistics const& Reader::GetStatistics() const noexcept {
    static ReaderStatistics const kNone{};
    if (!state) return kNone;
    state->UpdateStatistics();
    return state->statistics;
}

ReaderSettings const& Reader::GetSettings() const noexcept {
    static ReaderSettings const kNone{};
    return state ? state->settings : kNone;
}

}  // namespace tessera
