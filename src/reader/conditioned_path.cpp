#include "reader/conditioned_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tessera::reader {
namespace {

// LTC flips at least once per bit: after this many bit periods without a flip the signal has stopped.
constexpr double kSilenceBits = 2.5;
// A flip is moved back to the middle-level crossing before it by at most a quarter bit period (a clean edge
// needs under one sample; a channel-filtered or noisy edge a few).
constexpr double kLookBackBits = 0.25;
// Re-reading starts this many bit periods (plus the stages' delay) before the first record wanted, so that
// the envelope (attack over 4 bit periods) and the windows have settled there.
constexpr double kWarmUpBits = 24.0;
// A re-read does not place a record within this many bit periods after the last one emitted (that edge was
// read already).
constexpr double kResumeGapBits = 0.25;
// At the end of the stream, a signal that left its level within this many bits of the end is taken to
// have begun its closing edge there.
constexpr double kNearEndBits = 0.5;
// Nominal speed to start from: 25 frames per second, between 24 and 30 (the stages read 0.8 to 1.2 times
// their design speed well).
constexpr double kNominalBitsPerSecond = 25.0 * 80.0;
// The slowest play the path is tuned for: a tenth of 24 frames per second, with room.
constexpr double kSlowestBitsPerSecond = 24.0 * 80.0 * 0.08;
// Words the comparator's lines hold after their look-back.
constexpr std::size_t kLineWords = 8;

}  // namespace

ConditionedPath::ConditionedPath(double inSampleRate, double inHistorySeconds)
    : nominalPeriod(inSampleRate / kNominalBitsPerSecond),
      longestPeriod(std::max(2.0, inSampleRate / kSlowestBitsPerSecond)),
      designPeriod(nominalPeriod),
      lowPass(kMaxBlock),
      middle(std::max(2.0, inSampleRate / kSlowestBitsPerSecond), kMaxBlock),
      aligned(kLineWords),
      centred(kLineWords),
      filtered(kMaxBlock),
      alignedBlock(kMaxBlock + 8),
      centredBlock(kMaxBlock + 8),
      rawWord(kComparatorLookBack + kWordSize + GaussianLowPass::kMaxHalfSpan),
      history(static_cast<std::size_t>(std::ceil(std::max(inHistorySeconds, 0.0) * inSampleRate)) + kMaxBlock,
              0.0f) {
    Reset();
}

void ConditionedPath::Reset() {
    fed = 0;
    historyAt = 0;
    rereading = false;
    rereadFrom = 0;
    lastRecord = -1.0e300;
    engaged = true;
    hint = 0.0;
    designPeriod = nominalPeriod;
    envelope.level = 0.0f;
    Restart(0, -1.0e300);
}

std::size_t ConditionedPath::MaxDelayFor(double inSampleRate) {
    return GaussianLowPass::kMaxHalfSpan +
           MiddleLevel::MaxDelayFor(std::max(2.0, inSampleRate / kSlowestBitsPerSecond));
}

std::int64_t ConditionedPath::HistoryBegin() const noexcept {
    return std::max<std::int64_t>(0, fed - static_cast<std::int64_t>(history.size()));
}

void ConditionedPath::ApplyTimeout() {
    comparator.SetTimeout(kSilenceBits * (hint > 0.0 ? hint : designPeriod));
}

void ConditionedPath::SetBitPeriodHint(double inSamples) {
    hint = inSamples > 0.0 && std::isfinite(inSamples) ? inSamples : 0.0;
    ApplyTimeout();
}

void ConditionedPath::Restart(std::int64_t inFrom, double inEmitFrom) {
    lowPass.Tune(designPeriod);
    middle.Tune(designPeriod);
    envelope.Tune(designPeriod);
    aligned.Clear();
    centred.Clear();
    // The low-pass hands on one output per input from the first (the zeros before it come first); the middle
    // level holds its first outputs back until its windows are centred.
    wordStart = inFrom - static_cast<std::int64_t>(lowPass.Delay());
    comparator.Reset(wordStart);
    comparator.SetEmitFrom(inEmitFrom);
    comparator.SetLookBack(static_cast<std::size_t>(std::ceil(kLookBackBits * designPeriod)));
    comparator.SetOnsetReach(lowPass.Delay());
    ApplyTimeout();
}

void ConditionedPath::Engage(double inDesignPeriod, double inResumeFrom, bool inAfresh) {
    designPeriod = std::clamp(inDesignPeriod, ShortestPeriod(), longestPeriod);
    if (inAfresh) lastRecord = -1.0e300;
    double const resume = std::max(inResumeFrom, lastRecord + kResumeGapBits * designPeriod);
    double const warmUp = kWarmUpBits * designPeriod;
    // The stages' delay is counted at the new tuning.
    lowPass.Tune(designPeriod);
    middle.Tune(designPeriod);
    double const start = std::clamp(std::floor(resume - warmUp) - static_cast<double>(Delay()),
                                    static_cast<double>(HistoryBegin()), static_cast<double>(fed));
    auto const from = static_cast<std::int64_t>(start);
    engaged = true;
    Restart(from, resume);
    rereadFrom = from;
    rereading = rereadFrom < fed;
}

void ConditionedPath::Retune(double inDesignPeriod) {
    double const resume = std::max(comparator.Horizon(), lastRecord + kResumeGapBits * designPeriod);
    Engage(inDesignPeriod, resume);
}

void ConditionedPath::Disengage(EdgeBuffer& ioEdges) {
    if (!engaged) return;
    if (!comparator.IsSilent()) {
        std::size_t const from = ioEdges.size;
        Edge const stop{std::max(comparator.Horizon(), lastRecord), EdgeKind::kSilence};
        ioEdges.Push(stop);
        Collect(ioEdges, from);
    }
    engaged = false;
    rereading = false;
}

bool ConditionedPath::CatchUp(EdgeBuffer& ioEdges, std::size_t inMaxSamples) {
    if (!rereading) return false;
    std::size_t const capacity = history.size();
    auto const at = static_cast<std::size_t>(rereadFrom % static_cast<std::int64_t>(capacity));
    std::size_t const count =
        std::min({inMaxSamples, kMaxBlock, static_cast<std::size_t>(fed - rereadFrom), capacity - at});
    Run(history.data() + at, count, ioEdges);
    rereadFrom += static_cast<std::int64_t>(count);
    rereading = rereadFrom < fed;
    return rereading;
}

void ConditionedPath::Process(float const* inSamples, std::size_t inCount, EdgeBuffer& ioEdges) {
    while (inCount > 0) {
        std::size_t const take = std::min(inCount, kMaxBlock);
        HistoryRoom const room = Room(take);
        std::memcpy(room.first, inSamples, room.firstCount * sizeof(float));
        if (room.firstCount < take)
            std::memcpy(room.second, inSamples + room.firstCount, (take - room.firstCount) * sizeof(float));
        ProcessKept(inSamples, take, ioEdges);
        inSamples += take;
        inCount -= take;
    }
}

ConditionedPath::HistoryRoom ConditionedPath::Room(std::size_t inCount) noexcept {
    std::size_t const first = std::min(inCount, history.size() - historyAt);
    return HistoryRoom{history.data() + historyAt, first, history.data()};
}

void ConditionedPath::ProcessKept(float const* inSamples, std::size_t inCount, EdgeBuffer& ioEdges) {
    std::size_t const capacity = history.size();
    historyAt = historyAt + inCount < capacity ? historyAt + inCount : historyAt + inCount - capacity;
    fed += static_cast<std::int64_t>(inCount);
    if (engaged) {
        Run(inSamples, inCount, ioEdges);
        rereadFrom = fed;
    }
}

void ConditionedPath::Run(float const* inSamples, std::size_t inCount, EdgeBuffer& ioEdges) {
    std::size_t const from = ioEdges.size;
    RunStages(inSamples, inCount, std::numeric_limits<std::int64_t>::max(), ioEdges);
    Collect(ioEdges, from);
}

void ConditionedPath::RunStages(float const* inSamples, std::size_t inCount, std::int64_t inBefore,
                                EdgeBuffer& ioEdges) {
    lowPass.Process(inSamples, inCount, filtered.data());
    std::size_t produced = middle.Process(filtered.data(), inCount, alignedBlock.data(), centredBlock.data());
    std::int64_t const next = wordStart + static_cast<std::int64_t>(centred.Fill());
    if (next + static_cast<std::int64_t>(produced) > inBefore) {
        produced = static_cast<std::size_t>(std::max<std::int64_t>(0, inBefore - next));
    }
    for (std::size_t done = 0; done < produced;) {
        std::size_t const take = std::min(produced - done, kWordSize - centred.Fill());
        std::memcpy(aligned.End(), alignedBlock.data() + done, take * sizeof(float));
        std::memcpy(centred.End(), centredBlock.data() + done, take * sizeof(float));
        aligned.Added(take);
        centred.Added(take);
        done += take;
        if (centred.HasWord()) {
            ReadWord(kWordSize, ioEdges);
            aligned.NextWord();
            centred.NextWord();
            wordStart += static_cast<std::int64_t>(kWordSize);
        }
    }
}

float const* ConditionedPath::RawWord() {
    // The look-back, the word and the low-pass's half span after it (fed already: the stages delay the word
    // by more). Zeros before the stream; samples the history no longer holds read as far off any quiet level
    // (the comparator then keeps its own placement); at the end, the last sample stays.
    constexpr float kUnknown = 1.0e30f;
    auto const size = static_cast<std::int64_t>(history.size());
    std::int64_t const begin = HistoryBegin();
    std::int64_t index = wordStart - static_cast<std::int64_t>(kComparatorLookBack);
    for (float& sample : rawWord) {
        std::int64_t const at = std::min(index, fed - 1);
        sample = at < 0 ? 0.0f : at < begin ? kUnknown : history[static_cast<std::size_t>(at % size)];
        ++index;
    }
    return rawWord.data() + kComparatorLookBack;
}

void ConditionedPath::ReadWord(std::size_t inCount, EdgeBuffer& ioEdges) {
    float const* c = centred.Word();
    float const* y = aligned.Word();
    envelope.Update(c);
    WordLevels levels = envelope.Levels();
    // A step out of silence is placed on the input itself (only a silent comparator reads it).
    float const* raw = comparator.IsSilent() ? RawWord() : nullptr;
    std::size_t at = 0;
    while (at < inCount) {
        WordComparator::Start start;
        at = comparator.Scan(c, y, raw, wordStart, at, inCount, levels, ioEdges, start);
        if (start.started) {
            envelope.Seed(start.height);
            levels = envelope.Levels();
        }
    }
}

void ConditionedPath::Collect(EdgeBuffer& ioEdges, std::size_t inFrom) {
    if (ioEdges.size > inFrom) lastRecord = std::max(lastRecord, ioEdges.data[ioEdges.size - 1].position);
}

void ConditionedPath::Finish(EdgeBuffer& ioEdges) {
    if (!engaged) return;
    std::size_t const from = ioEdges.size;
    // The stages still hold the last Delay() samples: they come out while the signal is taken to stay where
    // it ended, up to the last sample fed.
    // The level it is taken to stay at: the mean of the samples the low-pass held last (a noisy last sample
    // would drag the filtered signal off its plateau).
    std::size_t const span =
        std::min<std::size_t>(2 * lowPass.Delay() + 1, static_cast<std::size_t>(fed - HistoryBegin()));
    double sum = 0.0;
    for (std::size_t k = 1; k <= span; ++k) {
        sum += history[static_cast<std::size_t>((fed - static_cast<std::int64_t>(k)) %
                                                static_cast<std::int64_t>(history.size()))];
    }
    float const last = span > 0 ? static_cast<float>(sum / static_cast<double>(span)) : 0.0f;
    float hold[kWordSize];
    std::fill(hold, hold + kWordSize, last);
    while (wordStart + static_cast<std::int64_t>(centred.Fill()) < fed)
        RunStages(hold, kWordSize, fed, ioEdges);
    std::size_t const fill = centred.Fill();
    if (fill > 0) {
        // The rest of the word repeats its last sample (the envelope reads whole words).
        std::fill(aligned.Word() + fill, aligned.Word() + kWordSize, aligned.Word()[fill - 1]);
        std::fill(centred.Word() + fill, centred.Word() + kWordSize, centred.Word()[fill - 1]);
        ReadWord(fill, ioEdges);
    }
    comparator.Finish(static_cast<double>(fed), kNearEndBits * (hint > 0.0 ? hint : designPeriod), ioEdges);
    Collect(ioEdges, from);
}

}  // namespace tessera::reader
