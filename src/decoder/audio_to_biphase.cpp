// First decoding stage: samples to the host times at which the level flips.
//
// The level tracker is a serial chain per sample: the middle level needs the
// previous middle level, an add and a division, and its arithmetic must stay
// exactly as designed (single precision, in the given order). That chain, not
// the work around it, bounds this stage, so:
//
// - The loops keep the tracker in registers and do everything else off the
//   chain: a crossing only notes its sample index, without a branch, and the
//   indices become transition times after each span of samples. The loops live
//   in functions of their own, away from the appends to the transition list
//   (a call that may reach the allocator leaves no float in a register).
// - Long spans run four chains at once, one per lane of a 4-float vector (one
//   vector division serves all four). The tracker forgets its past: a sample
//   beyond a decayed peak replaces it, and the middle level moves two thirds of
//   the way to its target at every sample, so two trackers that have seen the
//   same samples for a while hold bit for bit the same levels. A span is cut
//   into four segments; each segment but the first is tracked from a guess that
//   starts some samples early. When the true levels at the end of a segment are
//   exactly the levels the next segment's guess held at that point, every later
//   level of the guess is the one the single chain computes; otherwise that
//   segment is tracked again from the true levels. Either way every sample gets
//   the levels of the one serial chain, bit for bit.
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
#include "decoder/level_tracker.h"
#include "decoder/tick_math.h"

namespace tessera {

namespace {

using TransitionArray = std::vector<corbel::TickTime, plinth::StdAllocator<corbel::TickTime>>;

/// Samples per span of an untraced pass: their crossing indices fit in 16 bits.
constexpr std::size_t kSpanSamples = 8192;
/// Samples per span of a traced pass: one trace write (64 KiB of records) each.
constexpr std::size_t kTracedSpanSamples = decoder_detail::kBiphaseDumpRecordsPerWrite;
/// Samples a guessing lane runs before its own segment begins. On LTC at 44.1 to
/// 96 kHz both extremes recur within one bit (at most 50 samples at 96 kHz and 24 fps),
/// and the middle level then needs about 20 samples to settle to the last bit: 192 is
/// ample, and only a few per cent of a long span.
constexpr std::size_t kWarmupSamples = 192;
/// Spans shorter than this run as one chain. Four lanes take (length + 3 warm-ups) / 4
/// steps for a span, so from three warm-ups on they need at most half the steps of one.
constexpr std::size_t kMinPairedSpan = 3 * kWarmupSamples;

/// The carried part of the tracker: the thresholds follow from these three.
struct Chain {
    float peak;
    float trough;
    float mid;
    float previous;  ///< the sample before the next one (NaN: none, which makes no crossing)
};

bool SameLevels(Chain const& inA, Chain const& inB) {
    return std::memcmp(&inA.peak, &inB.peak, sizeof(float)) == 0 &&
           std::memcmp(&inA.trough, &inB.trough, sizeof(float)) == 0 &&
           std::memcmp(&inA.mid, &inB.mid, sizeof(float)) == 0;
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
/// A kFixedStride other than 0 is the stride, known when compiling (that of a whole span):
/// the lanes' addresses then become constant offsets and free registers.
template <bool kTraced, std::size_t kLaneCapacity, std::size_t kFixedStride>
__attribute__((noinline)) void ScanFour(Chain (&ioChains)[4], float const* inSamples,
                                        std::size_t inDynamicStride, std::size_t inCount,
                                        std::uint16_t (*outCrossings)[kLaneCapacity],
                                        std::size_t (&ioFound)[4], std::size_t inStepOffset,
                                        float* outRecords) noexcept {
    std::size_t const inStride = kFixedStride != 0 ? kFixedStride : inDynamicStride;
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

/// Tracks the samples of one pass and records their crossings; traced, fills one record
/// per sample in ioRecords (room for a span) and appends each span's records to the trace.
///
/// A long span is cut into four segments, one per lane. Lane 0 starts from the true
/// levels; lane j > 0 starts kWarmupSamples early from the same levels (a guess) and
/// keeps its levels at the start of its own segment. Lane j's segment is taken when the
/// true levels at the end of segment j - 1 equal, bit for bit, the levels its guess held
/// there; otherwise the segment is tracked again from the true levels. (The records a
/// guess writes during its warm-up belong to earlier segments, whose lanes write them
/// again afterwards, in the second phase.)
template <bool kTraced, std::size_t kSpan>
void ScanPass(Chain& ioChain, float const* inSamples, std::size_t inCount, TransitionRecorder& ioRecorder,
              float* ioRecords, decoder_detail::BiphaseDumpWriter* ioDump) {
    constexpr std::size_t kLaneCapacity = kSpan / 4 + kWarmupSamples + 4;
    constexpr std::size_t kFullStride = (kSpan + 3 * kWarmupSamples) / 4 - kWarmupSamples;
    constexpr std::size_t kChannels = decoder_detail::kBiphaseDumpChannels;
    std::uint16_t crossings[4][kLaneCapacity];
    // The transition flags of the records of a span (channel 2), or none.
    auto flagsAt = [ioRecords](std::size_t inSample) {
        return kTraced ? ioRecords + inSample * kChannels + 1 : nullptr;
    };
    for (std::size_t base = 0; base < inCount; base += kSpan) {
        std::size_t const length = std::min(kSpan, inCount - base);
        float const* const span = inSamples + base;
        if (length < kMinPairedSpan) {
            std::size_t const found = ScanOne<kTraced>(ioChain, span, length, crossings[0], 0, ioRecords);
            ioRecorder.Record(crossings[0], found, base, flagsAt(0));
        } else {
            // Lane j tracks [j * stride, j * stride + steps); its own segment begins kWarmupSamples in.
            std::size_t const steps = (length + 3 * kWarmupSamples) / 4;
            std::size_t const stride = steps - kWarmupSamples;
            Chain chains[4] = {ioChain, ioChain, ioChain, ioChain};
            std::size_t found[4] = {0, 0, 0, 0};
            auto scanFour = [&](float const* inFrom, std::size_t inCount, std::size_t inStepOffset,
                                float* outRecords) {
                if (length == kSpan) {
                    ScanFour<kTraced, kLaneCapacity, kFullStride>(chains, inFrom, stride, inCount, crossings,
                                                                  found, inStepOffset, outRecords);
                } else {
                    ScanFour<kTraced, kLaneCapacity, 0>(chains, inFrom, stride, inCount, crossings, found,
                                                        inStepOffset, outRecords);
                }
            };
            scanFour(span, kWarmupSamples, 0, ioRecords);
            Chain const guesses[4] = {chains[0], chains[1], chains[2], chains[3]};
            std::size_t const firstOwn[4] = {found[0], found[1], found[2],
                                             found[3]};  // earlier ones: warm-up
            scanFour(span + kWarmupSamples, steps - kWarmupSamples, kWarmupSamples,
                     kTraced ? ioRecords + kWarmupSamples * kChannels : nullptr);
            // The last segment also takes the few samples the division left over.
            std::size_t const tracked = 4 * steps - 3 * kWarmupSamples;
            if (tracked < length) {
                found[3] +=
                    ScanOne<kTraced>(chains[3], span + tracked, length - tracked, crossings[3] + found[3],
                                     steps, kTraced ? ioRecords + tracked * kChannels : nullptr);
            }
            ioRecorder.Record(crossings[0], found[0], base, flagsAt(0));
            Chain truth = chains[0];
            for (std::size_t j = 1; j < 4; ++j) {
                std::size_t const begin = j * stride + kWarmupSamples;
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
    {
        decoder_detail::BiphaseDumpWriter dump;
        if (dump.IsOpen()) {
            TracedSpanRecords buffer;
            ScanPass<true, kTracedSpanSamples>(chain, data, count, recorder, buffer.records, &dump);
        } else {
            ScanPass<false, kSpanSamples>(chain, data, count, recorder, nullptr, nullptr);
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
