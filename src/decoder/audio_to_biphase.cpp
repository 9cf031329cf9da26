// First decoding stage: samples to the host times at which the level flips.
//
// The level tracker is a serial chain per sample: the middle level needs the
// previous middle level, an add and a division, and its arithmetic must stay
// exactly as designed (single precision, in the given order). That chain, not
// the work around it, bounds this stage, so:
//
// - The loops keep the tracker in registers and do everything else off the
//   chain: a crossing only notes its sample index (or a bit), without a branch,
//   and the indices become transition times after each span of samples. The
//   loops live in functions of their own, away from the appends to the
//   transition list (a call that may reach the allocator leaves no float in a
//   register).
// - Long spans run many chains at once, one per vector lane: four in a 4-float
//   vector (one vector division serves all four), or, where the processor has
//   them, 16 in two AVX2 vectors or 32 in two AVX-512 vectors (level_lanes.h).
//   The tracker forgets its past: a sample beyond a decayed peak replaces it,
//   and the middle level moves two thirds of the way to its target at every
//   sample, so two trackers that have seen the same samples for a while hold
//   bit for bit the same levels. A span is cut into one segment per lane; each
//   segment but the first is tracked from a guess that starts a warm-up early.
//   When the true levels at the end of a segment are exactly the levels the next
//   segment's guess held at that point, every later level of the guess is the
//   one the single chain computes; otherwise that segment is tracked again from
//   the true levels. Either way every sample gets the levels of the one serial
//   chain, bit for bit.
// - The warm-up follows the bit length: a guess has caught up once both extremes
//   have recurred and the middle has settled, which takes about two bits.
// - Traced passes run one chain or four: their cost is the writing.
#include <tessera/decoder.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "decoder/biphase_dump.h"
#include "decoder/level_lanes.h"
#include "decoder/level_tracker.h"
#include "decoder/level_tracker_path.h"
#include "decoder/path_decoder.h"
#include "decoder/tick_math.h"

namespace tessera {

namespace {

using TransitionArray = std::vector<corbel::TickTime, plinth::StdAllocator<corbel::TickTime>>;

using decoder_detail::LevelTrackerPath;
using decoder_detail::SameLevels;
using Chain = decoder_detail::TrackerChain;

/// Samples per span of an untraced pass on one chain or four: their crossing indices fit in 16 bits.
constexpr std::size_t kSpanSamples = 8192;
/// Samples per span of a traced pass: one trace write (64 KiB of records) each.
constexpr std::size_t kTracedSpanSamples = decoder_detail::kBiphaseDumpRecordsPerWrite;
/// Samples per span of an untraced pass on the wide paths: the longer the span, the
/// smaller the share of the warm-ups (and the indices still fit in 16 bits).
constexpr std::size_t kWideSpanSamples = 16384;
/// The shortest and longest warm-up a guessing lane runs before its own segment.
constexpr std::size_t kMinWarmupSamples = 32;
constexpr std::size_t kMaxWarmupSamples = 256;

/// The samples a guessing lane runs before its own segment. A guess that starts low (see
/// decoder_detail::kGuessPeak) meets the true peak at the first sample that renews it, and
/// the trough likewise; on LTC both recur within a bit (a level lasts at most one), and the
/// middle then needs about 20 samples to settle. Measured on libltc's LTC at 48 kHz, 40
/// samples already suffice and 32 do not for a fifth of the guesses: one bit and 32 samples
/// leave a margin. Where they are not enough, a segment is tracked again, which costs time,
/// never results. At 48 kHz and 25 fps this is 57 samples.
std::size_t WarmupSamples(std::int64_t inSamplePeriod, std::int64_t inBitPeriod) {
    if (inSamplePeriod <= 0 || inBitPeriod <= 0) return kMaxWarmupSamples;
    // Whole samples per bit, rounded up by one; compared before the addition, which a bit period of the
    // largest tick count (a refused display) over one tick would overflow.
    std::int64_t const wholeSamples = inBitPeriod / inSamplePeriod;
    if (wholeSamples >= static_cast<std::int64_t>(kMaxWarmupSamples)) return kMaxWarmupSamples;
    std::size_t const samplesPerBit = static_cast<std::size_t>(wholeSamples) + 1;
    return std::clamp(samplesPerBit + 32, kMinWarmupSamples, kMaxWarmupSamples);
}

/// Channel 3 of a trace record: whether the sample lies above the middle level.
inline float SideOfMiddle(float inSample, float inMid) {
    return inSample - inMid > 0.0f ? 1.0f : -1.0f;
}

/// One chain over inCount samples; notes inIndexOffset + i for each crossing at sample i.
/// Traced, it also fills the record of every sample (outRecords: the first sample's record),
/// with the transition flag cleared; the flag is set once the crossing is recorded.
template <bool kTraced>
__attribute__((noinline)) std::size_t ScanOne(Chain& ioChain, float const* inSamples, std::size_t inCount,
                                              std::uint16_t* outCrossings, std::size_t inIndexOffset,
                                              float* outRecords) noexcept {
    float peak = ioChain.peak, trough = ioChain.trough, mid = ioChain.mid, previous = ioChain.previous;
    float upper, lower;
    std::size_t found = 0;
    for (std::size_t i = 0; i < inCount; ++i) {
        float const sample = decoder_detail::TrackedSample(inSamples[i]);
        decoder_detail::StepLevels(peak, upper, mid, lower, trough, sample);
        // Written every time, kept only when the count moves on: no branch.
        outCrossings[found] = static_cast<std::uint16_t>(i + inIndexOffset);
        found += decoder_detail::IsCrossing(sample, previous, upper, lower) ? 1 : 0;
        previous = sample;
        if (kTraced) {
            float* const record = outRecords + i * decoder_detail::kBiphaseDumpChannels;
            record[0] = sample;
            record[1] = 0.0f;
            record[2] = SideOfMiddle(sample, mid);
            record[3] = peak;
            record[4] = upper;
            record[5] = mid;
            record[6] = lower;
            record[7] = trough;
        }
    }
    ioChain = Chain{peak, trough, mid, previous};
    return found;
}

/// Four chains in lockstep, one per lane of a 4-float vector: the operations are the
/// same single-precision ones lane by lane, and one vector division serves four chains.
typedef float Floats4 __attribute__((vector_size(16)));
typedef std::int32_t Mask4 __attribute__((vector_size(16)));

/// inIfTrue where inMask is set, else inIfFalse (exact: a choice of bits, no arithmetic).
inline Floats4 Select(Mask4 inMask, Floats4 inIfTrue, Floats4 inIfFalse) {
    return reinterpret_cast<Floats4>((inMask & reinterpret_cast<Mask4>(inIfTrue)) |
                                     (~inMask & reinterpret_cast<Mask4>(inIfFalse)));
}

/// x > d ? x : d and x < d ? x : d, lane by lane. With SSE one instruction each, whose
/// rule for NaN and equal values (take the second operand) is exactly this choice.
#if defined(__SSE__)
inline Floats4 TakeIfGreater(Floats4 inX, Floats4 inD) {
    return reinterpret_cast<Floats4>(
        _mm_max_ps(reinterpret_cast<__m128>(inX), reinterpret_cast<__m128>(inD)));
}
inline Floats4 TakeIfLess(Floats4 inX, Floats4 inD) {
    return reinterpret_cast<Floats4>(
        _mm_min_ps(reinterpret_cast<__m128>(inX), reinterpret_cast<__m128>(inD)));
}
#else
inline Floats4 TakeIfGreater(Floats4 inX, Floats4 inD) {
    return Select(inX > inD, inX, inD);
}
inline Floats4 TakeIfLess(Floats4 inX, Floats4 inD) {
    return Select(inX < inD, inX, inD);
}
#endif

/// decoder_detail::TrackedSample lane by lane: not finite (all exponent bits set) reads as
/// 0, then the magnitude is held to kMaxTrackedMagnitude.
inline Floats4 TrackedSamples(Floats4 inX) {
    Mask4 const magnitude = reinterpret_cast<Mask4>(inX) & 0x7FFFFFFF;
    Mask4 const finite = magnitude < 0x7F800000;
    Floats4 const limit = {decoder_detail::kMaxTrackedMagnitude, decoder_detail::kMaxTrackedMagnitude,
                           decoder_detail::kMaxTrackedMagnitude, decoder_detail::kMaxTrackedMagnitude};
    Floats4 const x = reinterpret_cast<Floats4>(reinterpret_cast<Mask4>(inX) & finite);
    return TakeIfLess(TakeIfGreater(x, -limit), limit);
}

/// Bit j set when lane j of the mask is set (all ones).
inline unsigned CrossingBits(Mask4 inMask) {
#if defined(__SSE__)
    return static_cast<unsigned>(_mm_movemask_ps(reinterpret_cast<__m128>(inMask)));
#else
    return (static_cast<unsigned>(inMask[0]) & 1u) | (static_cast<unsigned>(inMask[1]) & 2u) |
           (static_cast<unsigned>(inMask[2]) & 4u) | (static_cast<unsigned>(inMask[3]) & 8u);
#endif
}

/// Writes the records of one step: lane j's sample goes to ioRecords + j * inLaneRecords.
inline void WriteRecords(float* ioRecords, std::size_t inLaneRecords, Floats4 inSample, Floats4 inSide,
                         Floats4 inPeak, Floats4 inUpper, Floats4 inMid, Floats4 inLower, Floats4 inTrough) {
#if defined(__SSE__)
    // Lanes to records: two 4 x 4 transposes, eight stores.
    __m128 a0 = reinterpret_cast<__m128>(inSample), a1 = _mm_setzero_ps(),
           a2 = reinterpret_cast<__m128>(inSide), a3 = reinterpret_cast<__m128>(inPeak);
    __m128 b0 = reinterpret_cast<__m128>(inUpper), b1 = reinterpret_cast<__m128>(inMid),
           b2 = reinterpret_cast<__m128>(inLower), b3 = reinterpret_cast<__m128>(inTrough);
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
    _mm_storeu_ps(ioRecords, a0);
    _mm_storeu_ps(ioRecords + 4, b0);
    _mm_storeu_ps(ioRecords + inLaneRecords, a1);
    _mm_storeu_ps(ioRecords + inLaneRecords + 4, b1);
    _mm_storeu_ps(ioRecords + 2 * inLaneRecords, a2);
    _mm_storeu_ps(ioRecords + 2 * inLaneRecords + 4, b2);
    _mm_storeu_ps(ioRecords + 3 * inLaneRecords, a3);
    _mm_storeu_ps(ioRecords + 3 * inLaneRecords + 4, b3);
#else
    for (int j = 0; j < 4; ++j) {
        float* const record = ioRecords + static_cast<std::size_t>(j) * inLaneRecords;
        record[0] = inSample[j];
        record[1] = 0.0f;
        record[2] = inSide[j];
        record[3] = inPeak[j];
        record[4] = inUpper[j];
        record[5] = inMid[j];
        record[6] = inLower[j];
        record[7] = inTrough[j];
    }
#endif
}

/// Four chains over inCount samples each; lane j reads inSamples + j * inStride. The
/// crossing of lane j at step i is noted as inStepOffset + i in outCrossings[j]; traced,
/// lane j's record of step i goes to outRecords + (j * inStride + i) records.
template <bool kTraced, std::size_t kLaneCapacity>
__attribute__((noinline)) void ScanFour(Chain (&ioChains)[4], float const* inSamples, std::size_t inStride,
                                        std::size_t inCount, std::uint16_t (*outCrossings)[kLaneCapacity],
                                        std::size_t (&ioFound)[4], std::size_t inStepOffset,
                                        float* outRecords) noexcept {
    Floats4 peak = {ioChains[0].peak, ioChains[1].peak, ioChains[2].peak, ioChains[3].peak};
    Floats4 trough = {ioChains[0].trough, ioChains[1].trough, ioChains[2].trough, ioChains[3].trough};
    Floats4 mid = {ioChains[0].mid, ioChains[1].mid, ioChains[2].mid, ioChains[3].mid};
    Floats4 previous = {ioChains[0].previous, ioChains[1].previous, ioChains[2].previous,
                        ioChains[3].previous};
    Floats4 const decay = {decoder_detail::kPeakDecay, decoder_detail::kPeakDecay, decoder_detail::kPeakDecay,
                           decoder_detail::kPeakDecay};
    Floats4 const three = {3.0f, 3.0f, 3.0f, 3.0f};
    Floats4 const half = {0.5f, 0.5f, 0.5f, 0.5f};
    Floats4 const zero = {0.0f, 0.0f, 0.0f, 0.0f};
    Floats4 const plusOne = {1.0f, 1.0f, 1.0f, 1.0f};
    Floats4 const minusOne = {-1.0f, -1.0f, -1.0f, -1.0f};
    std::size_t f0 = ioFound[0], f1 = ioFound[1], f2 = ioFound[2], f3 = ioFound[3];
    float const* p = inSamples;
    std::size_t const stride2 = 2 * inStride;
    std::size_t const stride3 = 3 * inStride;
    std::size_t const laneRecords = inStride * decoder_detail::kBiphaseDumpChannels;
    float* records = outRecords;
    for (std::size_t i = 0; i < inCount; ++i, ++p) {
        Floats4 const x = TrackedSamples(Floats4{p[0], p[inStride], p[stride2], p[stride3]});
        // As decoder_detail::StepLevels, lane by lane.
        peak = TakeIfGreater(x, peak * decay);
        trough = TakeIfLess(x, trough * decay);
        mid = (trough + peak + mid) / three;
        Floats4 const upper = (mid + peak) * half;
        Floats4 const lower = (mid + trough) * half;
        // As decoder_detail::IsCrossing.
        Mask4 const crossing = ((x >= upper) & (previous < upper)) | ((x <= lower) & (previous > lower));
        previous = x;
        unsigned const crossed = CrossingBits(crossing);
        auto const step = static_cast<std::uint16_t>(i + inStepOffset);
        // Each lane notes the step every time and moves on only when it crossed.
        outCrossings[0][f0] = step;
        f0 += crossed & 1u;
        outCrossings[1][f1] = step;
        f1 += (crossed >> 1) & 1u;
        outCrossings[2][f2] = step;
        f2 += (crossed >> 2) & 1u;
        outCrossings[3][f3] = step;
        f3 += (crossed >> 3) & 1u;
        if (kTraced) {
            // As SideOfMiddle, lane by lane.
            WriteRecords(records, laneRecords, x, Select((x - mid) > zero, plusOne, minusOne), peak, upper,
                         mid, lower, trough);
            records += decoder_detail::kBiphaseDumpChannels;
        }
    }
    for (int j = 0; j < 4; ++j) ioChains[j] = Chain{peak[j], trough[j], mid[j], previous[j]};
    ioFound[0] = f0;
    ioFound[1] = f1;
    ioFound[2] = f2;
    ioFound[3] = f3;
}

/// Turns crossing indices of one pass into transitions, dropping a crossing that lies no
/// more than one sample period after the transition before it.
class TransitionRecorder {
public:
    TransitionRecorder(TransitionArray& ioTransitions, std::int64_t inStart, std::int64_t inPeriod,
                       bool inTransitionAtPreviousSample)
        : transitions(ioTransitions),
          start(inStart),
          period(inPeriod),
          dropAtFirst(inTransitionAtPreviousSample) {}

    /// Records the crossings at samples inOffset + inIndices[c] of the pass, in ascending order;
    /// when inFlags is given, sets the transition flag of the record of each one kept
    /// (the records start at sample inOffset).
    void Record(std::uint16_t const* inIndices, std::size_t inCount, std::size_t inOffset,
                float* inFlags = nullptr) {
        std::size_t c = 0;
        // Until this pass has kept a transition, and for a sample period that is not
        // positive, each crossing is compared by time.
        for (; c < inCount && (!any || period <= 0); ++c) {
            std::size_t const index = inOffset + inIndices[c];
            if (RecordOne(index) && inFlags != nullptr)
                inFlags[inIndices[c] * decoder_detail::kBiphaseDumpChannels] = 1.0f;
        }
        if (c == inCount) return;
        // Then by index: with a positive period, two samples of one pass lie more than one
        // period apart exactly when their indices differ by more than one.
        std::size_t const old = transitions.size();
        transitions.resize(old + (inCount - c));
        corbel::TickTime* const out = transitions.data() + old;
        std::size_t kept = 0;
        std::size_t last = lastIndex;
        for (; c < inCount; ++c) {
            std::size_t const index = inOffset + inIndices[c];
            bool const keep = index > last + 1;
            out[kept] = corbel::TickTime(decoder_detail::SampleTime(start, period, index));
            if (inFlags != nullptr && keep)
                inFlags[inIndices[c] * decoder_detail::kBiphaseDumpChannels] = 1.0f;
            kept += keep ? 1 : 0;
            last = keep ? index : last;
        }
        transitions.resize(old + kept);
        lastIndex = last;
    }

    /// Records crossings given as bits: bit i of inWords[w] stands for a crossing at sample
    /// inFirst + 64 w + i of the pass; inBits of them are set. In ascending order, as Record.
    void RecordWords(std::uint64_t const* inWords, std::size_t inWordCount, std::size_t inFirst,
                     std::size_t inBits) {
        std::size_t total = inBits;
        if (total == 0) return;
        std::size_t w = 0;
        std::uint64_t bits = inWords[0];
        // Until this pass has kept a transition, and for a sample period that is not
        // positive, each crossing is compared by time.
        while (!any || period <= 0) {
            while (bits == 0) {
                if (++w == inWordCount) return;
                bits = inWords[w];
            }
            RecordOne(inFirst + 64 * w + static_cast<std::size_t>(__builtin_ctzll(bits)));
            bits &= bits - 1;
            if (--total == 0) return;
        }
        // Then by index (see Record). A word whose crossings lie apart, the first not next to
        // the last one kept, keeps all of them; otherwise each is compared with the one before.
        std::size_t const old = transitions.size();
        transitions.resize(old + total);
        corbel::TickTime* const out = transitions.data() + old;
        std::size_t kept = 0;
        std::size_t last = lastIndex;
        for (;;) {
            std::size_t const base = inFirst + 64 * w;
            if (bits != 0) {
                std::size_t const first = base + static_cast<std::size_t>(__builtin_ctzll(bits));
                if ((bits & (bits >> 1)) == 0 && first > last + 1) {
                    last = base + 63 - static_cast<std::size_t>(__builtin_clzll(bits));
                    do {
                        std::size_t const index = base + static_cast<std::size_t>(__builtin_ctzll(bits));
                        out[kept++] = corbel::TickTime(decoder_detail::SampleTime(start, period, index));
                        bits &= bits - 1;
                    } while (bits != 0);
                } else {
                    do {
                        std::size_t const index = base + static_cast<std::size_t>(__builtin_ctzll(bits));
                        bool const keep = index > last + 1;
                        out[kept] = corbel::TickTime(decoder_detail::SampleTime(start, period, index));
                        kept += keep ? 1 : 0;
                        last = keep ? index : last;
                        bits &= bits - 1;
                    } while (bits != 0);
                }
            }
            if (++w == inWordCount) break;
            bits = inWords[w];
        }
        transitions.resize(old + kept);
        lastIndex = last;
    }

    /// Whether a crossing was kept at sample inIndex (used for the last sample of the pass).
    bool RecordedAt(std::size_t inIndex) const { return any && lastIndex == inIndex; }

private:
    bool RecordOne(std::size_t inIndex) {
        // A transition recorded at the last sample of the previous pass is adjacent to
        // the first sample of this one, as it would be within one long pass; the list
        // that would show it has been consumed by the next stage since.
        if (inIndex == 0 && dropAtFirst) return false;
        std::int64_t const time = decoder_detail::SampleTime(start, period, inIndex);
        if (!transitions.empty() &&
            !decoder_detail::IntervalExceeds(time, transitions.back().GetTicks(), period))
            return false;
        transitions.push_back(corbel::TickTime(time));
        lastIndex = inIndex;
        any = true;
        return true;
    }

    TransitionArray& transitions;
    std::int64_t start;
    std::int64_t period;
    bool dropAtFirst;
    std::size_t lastIndex = 0;
    bool any = false;
};

/// Tracks the samples of one pass on one chain or four and records their crossings; traced,
/// fills one record per sample in ioRecords (room for a span) and appends each span's
/// records to the trace.
///
/// A long span is cut into four segments, one per lane. Lane 0 starts from the true
/// levels; lane j > 0 starts inWarmup samples early from the same levels (a guess) and
/// keeps its levels at the start of its own segment. Lane j's segment is taken when the
/// true levels at the end of segment j - 1 equal, bit for bit, the levels its guess held
/// there; otherwise the segment is tracked again from the true levels. (The records a
/// guess writes during its warm-up belong to earlier segments, whose lanes write them
/// again afterwards, in the second phase.)
template <bool kTraced, std::size_t kSpan>
void ScanPass(Chain& ioChain, float const* inSamples, std::size_t inCount, TransitionRecorder& ioRecorder,
              float* ioRecords, decoder_detail::BiphaseDumpWriter* ioDump, std::size_t inWarmup,
              bool inFourLanes) {
    constexpr std::size_t kLaneCapacity = kSpan / 4 + kMaxWarmupSamples + 4;
    constexpr std::size_t kChannels = decoder_detail::kBiphaseDumpChannels;
    std::uint16_t crossings[4][kLaneCapacity];
    // The transition flags of the records of a span (channel 2), or none.
    auto flagsAt = [ioRecords](std::size_t inSample) {
        return kTraced ? ioRecords + inSample * kChannels + 1 : nullptr;
    };
    // Four lanes take (length + 3 warm-ups) / 4 steps for a span, so from three warm-ups
    // on they need at most half the steps of one.
    std::size_t const minFourLaneSpan = inFourLanes ? 3 * inWarmup : kSpan + 1;
    for (std::size_t base = 0; base < inCount; base += kSpan) {
        std::size_t const length = std::min(kSpan, inCount - base);
        float const* const span = inSamples + base;
        if (length < minFourLaneSpan) {
            std::size_t const found = ScanOne<kTraced>(ioChain, span, length, crossings[0], 0, ioRecords);
            ioRecorder.Record(crossings[0], found, base, flagsAt(0));
        } else {
            // Lane j tracks [j * stride, j * stride + steps); its own segment begins inWarmup in.
            std::size_t const steps = (length + 3 * inWarmup) / 4;
            std::size_t const stride = steps - inWarmup;
            // The guesses start low (see decoder_detail::kGuessPeak) with the true middle.
            Chain const guess{decoder_detail::kGuessPeak, -decoder_detail::kGuessPeak, ioChain.mid,
                              ioChain.previous};
            Chain chains[4] = {ioChain, guess, guess, guess};
            std::size_t found[4] = {0, 0, 0, 0};
            ScanFour<kTraced, kLaneCapacity>(chains, span, stride, inWarmup, crossings, found, 0, ioRecords);
            Chain const guesses[4] = {chains[0], chains[1], chains[2], chains[3]};
            std::size_t const firstOwn[4] = {found[0], found[1], found[2],
                                             found[3]};  // earlier ones: warm-up
            ScanFour<kTraced, kLaneCapacity>(chains, span + inWarmup, stride, steps - inWarmup, crossings,
                                             found, inWarmup,
                                             kTraced ? ioRecords + inWarmup * kChannels : nullptr);
            // The last segment also takes the few samples the division left over.
            std::size_t const tracked = 4 * steps - 3 * inWarmup;
            if (tracked < length) {
                found[3] +=
                    ScanOne<kTraced>(chains[3], span + tracked, length - tracked, crossings[3] + found[3],
                                     steps, kTraced ? ioRecords + tracked * kChannels : nullptr);
            }
            ioRecorder.Record(crossings[0], found[0], base, flagsAt(0));
            Chain truth = chains[0];
            for (std::size_t j = 1; j < 4; ++j) {
                std::size_t const begin = j * stride + inWarmup;
                std::size_t const end = j == 3 ? length : begin + stride;
                if (SameLevels(truth, guesses[j])) {
                    ioRecorder.Record(crossings[j] + firstOwn[j], found[j] - firstOwn[j], base + j * stride,
                                      flagsAt(j * stride));
                    truth = chains[j];
                } else {
                    std::size_t const redone =
                        ScanOne<kTraced>(truth, span + begin, end - begin, crossings[j], begin,
                                         kTraced ? ioRecords + begin * kChannels : nullptr);
                    ioRecorder.Record(crossings[j], redone, base, flagsAt(0));
                }
            }
            ioChain = truth;
        }
        if (kTraced) ioDump->Write(ioRecords, length);
    }
}

#if defined(TESSERA_LEVEL_LANES_X86)
/// Tracks the samples of an untraced pass on a wide path (AVX2 or AVX-512) and records
/// their crossings. Each span is laid out over the path's lanes (level_lanes.h); a span too
/// short for the lanes to pay off runs on one chain.
void ScanPassWide(LevelTrackerPath inPath, Chain& ioChain, float const* inSamples, std::size_t inCount,
                  TransitionRecorder& ioRecorder, std::size_t inWarmup) {
    std::size_t const lanes =
        inPath == LevelTrackerPath::kAvx512 ? decoder_detail::kAvx512Lanes : decoder_detail::kAvx2Lanes;
    // The most steps a lane runs in a span, with the warm-up's remainder; and room for them.
    constexpr std::size_t kMaxSteps = (kWideSpanSamples - kMaxWarmupSamples) / decoder_detail::kAvx2Lanes +
                                      kMaxWarmupSamples + decoder_detail::kAvx512Lanes;
    constexpr std::size_t kMaskStride = kMaxSteps + decoder_detail::kLaneMaskSlack;
    constexpr std::size_t kMaskGroups = decoder_detail::kAvx512Lanes / 8;
    alignas(32) std::uint8_t masks[kMaskGroups * kMaskStride];
    Chain guesses[decoder_detail::kAvx512Lanes];
    Chain ends[decoder_detail::kAvx512Lanes];
    std::uint16_t crossings[kMaxSteps + 8];
    std::uint64_t words[kMaxSteps / 64 + 2];
    decoder_detail::LaneResults const results{guesses, ends, masks, kMaskStride};
    // The slack is read (and masked off) 64 steps at a time: it holds no stale bits.
    for (std::size_t g = 0; g < lanes / 8; ++g)
        std::memset(masks + g * kMaskStride + kMaxSteps, 0, kMaskStride - kMaxSteps);
    // Below this the lanes' steps, with the warm-ups and the work around them, would not
    // be clearly fewer than one chain's.
    std::size_t const minWideSpan = 2 * inWarmup + 4 * lanes;
    for (std::size_t base = 0; base < inCount; base += kWideSpanSamples) {
        std::size_t const length = std::min(kWideSpanSamples, inCount - base);
        float const* const span = inSamples + base;
        if (length < minWideSpan) {
            std::size_t const found = ScanOne<false>(ioChain, span, length, crossings, 0, nullptr);
            ioRecorder.Record(crossings, found, base);
            continue;
        }
        decoder_detail::LaneLayout const layout = decoder_detail::LayOutLanes(length, lanes, inWarmup);
        if (inPath == LevelTrackerPath::kAvx512) {
            decoder_detail::TrackLanesAvx512(ioChain, span, layout, results);
        } else {
            decoder_detail::TrackLanesAvx2(ioChain, span, layout, results);
        }
        // Lane 0 tracked the true levels from the start.
        std::size_t crossed = 0;
        std::size_t count =
            decoder_detail::LaneCrossingWordsAvx2(results, 0, 0, layout.steps, words, crossed);
        ioRecorder.RecordWords(words, count, base, crossed);
        Chain truth = ends[0];
        for (std::size_t j = 1; j < lanes; ++j) {
            std::size_t const begin = j * layout.stride + layout.warmup;  // the lane's own first sample
            if (SameLevels(truth, guesses[j])) {
                crossed = 0;
                count = decoder_detail::LaneCrossingWordsAvx2(results, j, layout.warmup, layout.steps, words,
                                                              crossed);
                ioRecorder.RecordWords(words, count, base + begin, crossed);
                truth = ends[j];
            } else {
                std::size_t const found =
                    ScanOne<false>(truth, span + begin, layout.stride, crossings, begin, nullptr);
                ioRecorder.Record(crossings, found, base);
            }
        }
        ioChain = truth;
    }
}
#endif

/// The records of one traced span, from the host's allocator, which keeps the block for
/// the next pass: no heap request per pass, and no large buffer on the host's stack.
struct TracedSpanRecords {
    static constexpr std::size_t kBytes = kTracedSpanSamples * decoder_detail::kBiphaseDumpRecordSize;
    float* const records = static_cast<float*>(plinth::SmallBlockAllocator::Allocate(kBytes));
    TracedSpanRecords() = default;
    TracedSpanRecords(TracedSpanRecords const&) = delete;
    TracedSpanRecords& operator=(TracedSpanRecords const&) = delete;
    ~TracedSpanRecords() { plinth::SmallBlockAllocator::Dispose(records, kBytes); }
};

}  // namespace

DecoderState Decoder::AudioToBiphase() {
    return decoder_detail::PathDecoder::RunAudioToBiphase(*this, decoder_detail::kMachineLevelTrackerPath);
}

DecoderState decoder_detail::PathDecoder::RunAudioToBiphase(Decoder& ioDecoder, LevelTrackerPath inPath) {
    // The members of ioDecoder this stage reads and updates, under their own names. A member
    // of a class derived from Decoder may form pointers to Decoder's protected members (named
    // through the derived class), and those pointers reach the members of any decoder.
    auto& samples = ioDecoder.*&PathDecoder::samples;
    auto& samplesStartTime = ioDecoder.*&PathDecoder::samplesStartTime;
    auto const& sampleRate = ioDecoder.*&PathDecoder::sampleRate;
    auto const& bitRate = ioDecoder.*&PathDecoder::bitRate;
    auto& transitions = ioDecoder.*&PathDecoder::transitions;
    auto& peakLevel = ioDecoder.*&PathDecoder::peakLevel;
    auto& upperThreshold = ioDecoder.*&PathDecoder::upperThreshold;
    auto& midLevel = ioDecoder.*&PathDecoder::midLevel;
    auto& lowerThreshold = ioDecoder.*&PathDecoder::lowerThreshold;
    auto& troughLevel = ioDecoder.*&PathDecoder::troughLevel;
    auto& boundarySample = ioDecoder.*&PathDecoder::boundarySample;
    auto& boundarySampleKept = ioDecoder.*&PathDecoder::boundarySampleKept;
    auto& boundaryTransition = ioDecoder.*&PathDecoder::boundaryTransition;

    if (samples.empty()) return kDecoderState_NeedMoreData;

    std::int64_t const period = sampleRate.GetTicks();
    std::int64_t const start = samplesStartTime.GetTicks();
    std::size_t const count = samples.size();
    std::int64_t end = 0;
    if (sampleRate == corbel::kFrameRate_Zero || !decoder_detail::OffsetTime(start, period, count, end)) {
        // Only reachable when samples were placed without FeedDecoder: their times
        // do not exist, so they are dropped undecoded.
        samples.clear();
        boundarySampleKept = false;
        boundaryTransition = false;
        return kDecoderState_NeedMoreData;
    }

    TransitionRecorder recorder(transitions, start, period, boundarySampleKept && boundaryTransition);
    // Without a kept sample the first sample is compared with NaN, which makes no crossing.
    Chain chain{peakLevel, troughLevel, midLevel,
                boundarySampleKept ? boundarySample : std::numeric_limits<float>::quiet_NaN()};
    float const* const data = samples.data();
    std::size_t const warmup = WarmupSamples(period, bitRate.GetTicks());
    LevelTrackerPath const path = inPath;
    bool const fourLanes = path != LevelTrackerPath::kSerial;
    {
        decoder_detail::BiphaseDumpWriter dump;
        if (dump.IsOpen()) {
            TracedSpanRecords buffer;
            ScanPass<true, kTracedSpanSamples>(chain, data, count, recorder, buffer.records, &dump, warmup,
                                               fourLanes);
#if defined(TESSERA_LEVEL_LANES_X86)
        } else if (path == LevelTrackerPath::kAvx2 || path == LevelTrackerPath::kAvx512) {
            ScanPassWide(path, chain, data, count, recorder, warmup);
#endif
        } else {
            ScanPass<false, kSpanSamples>(chain, data, count, recorder, nullptr, nullptr, warmup, fourLanes);
        }
    }
    peakLevel = chain.peak;
    troughLevel = chain.trough;
    midLevel = chain.mid;
    upperThreshold = decoder_detail::UpperThreshold(midLevel, peakLevel);
    lowerThreshold = decoder_detail::LowerThreshold(midLevel, troughLevel);

    boundarySample = decoder_detail::TrackedSample(data[count - 1]);
    boundarySampleKept = true;
    boundaryTransition = recorder.RecordedAt(count - 1);
    samplesStartTime = corbel::TickTime(end);
    samples.clear();
    return kDecoderState_Success;
}

}  // namespace tessera
