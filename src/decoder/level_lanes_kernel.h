// The loop of the wide level trackers, written once for any vector width. Each
// instruction set's file includes it inside its own target region and anonymous
// namespace, after every other header, with an Ops class that supplies:
//
//   V, kWidth                 the vector type and its floats
//   Flags, NoFlags()          an accumulator of what Block and Column saw, and its start
//   Unusual(flags)            whether a sample seen was not finite or beyond
//                             kMaxTrackedMagnitude (one that TrackedSample changes)
//   Broadcast(f), Load(p)     a vector of f; kWidth floats from p
//   Block<kTake>(rows, t, out, flags)
//                             the samples t .. t + 7 of kWidth rows, transposed (out[k]
//                             holds sample t + k of every row); with kTake each taken as
//                             TrackedSample gives it, otherwise as they are, noting in
//                             flags whether any would have changed
//   Column<kTake>(rows, t, flags)
//                             sample t of every row, the same way
//   TakeIfGreater(x, d)       x > d ? x : d lane by lane (and TakeIfLess)
//   Crossings(x, prev, u, l)  the crossing test, bit j for lane j
//
// The arithmetic is the serial tracker's (level_tracker.h), lane by lane, in the
// same order and precision; the lanes' steps are interleaved only to keep the
// vector units busy while each chain waits on its division. Samples that need
// TrackedSample's change are rare, so a span is first tracked as it is, with a
// cheap test of every sample on the side; only a span that holds such a sample
// is tracked again, taking every sample through it.

/// kVectors vectors of Ops::kWidth lanes each, one chain per lane.
template <class Ops, std::size_t kVectors>
struct LaneKernel {
    using V = typename Ops::V;
    static constexpr std::size_t kWidth = Ops::kWidth;
    static constexpr std::size_t kLanes = kWidth * kVectors;
    /// Steps read at a time: one transpose of eight samples of each row.
    static constexpr std::size_t kBlock = 8;
    static_assert(kWidth % 8 == 0, "crossing bits are stored eight lanes to a byte");

    /// Runs the steps [inFrom, inTo) of every lane; the levels and the previous samples
    /// are carried in and out through the arrays. With kTake the samples are taken as
    /// TrackedSample gives them; without, they are taken as they are, and the result
    /// tells whether one of them would have changed (the steps then do not count).
    template <bool kTake>
    static bool Run(float const* const* inRows, std::size_t inFrom, std::size_t inTo, V (&ioPeak)[kVectors],
                    V (&ioTrough)[kVectors], V (&ioMid)[kVectors], V (&ioPrevious)[kVectors],
                    std::uint8_t* outMasks, std::size_t inMaskStride) noexcept {
        typename Ops::Flags flags = Ops::NoFlags();
        V const decay = Ops::Broadcast(kPeakDecay);
        V const three = Ops::Broadcast(3.0f);
        V const half = Ops::Broadcast(0.5f);
        V peak[kVectors], trough[kVectors], mid[kVectors], previous[kVectors];
#pragma GCC unroll 4
        for (std::size_t v = 0; v < kVectors; ++v) {
            peak[v] = ioPeak[v];
            trough[v] = ioTrough[v];
            mid[v] = ioMid[v];
            previous[v] = ioPrevious[v];
        }
        std::size_t t = inFrom;
        for (; t + kBlock <= inTo; t += kBlock) {
            V x[kVectors][kBlock];
#pragma GCC unroll 4
            for (std::size_t v = 0; v < kVectors; ++v)
                Ops::template Block<kTake>(inRows + v * kWidth, t, x[v], flags);
#pragma GCC unroll 8
            for (std::size_t k = 0; k < kBlock; ++k) {
#pragma GCC unroll 4
                for (std::size_t v = 0; v < kVectors; ++v) {
                    Step(x[v][k], peak[v], trough[v], mid[v], previous[v], decay, three, half,
                         outMasks + v * (kWidth / 8) * inMaskStride + t + k, inMaskStride);
                }
            }
        }
        for (; t < inTo; ++t) {
#pragma GCC unroll 4
            for (std::size_t v = 0; v < kVectors; ++v) {
                Step(Ops::template Column<kTake>(inRows + v * kWidth, t, flags), peak[v], trough[v], mid[v],
                     previous[v], decay, three, half, outMasks + v * (kWidth / 8) * inMaskStride + t,
                     inMaskStride);
            }
        }
#pragma GCC unroll 4
        for (std::size_t v = 0; v < kVectors; ++v) {
            ioPeak[v] = peak[v];
            ioTrough[v] = trough[v];
            ioMid[v] = mid[v];
            ioPrevious[v] = previous[v];
        }
        return !kTake && Ops::Unusual(flags);
    }

    /// One sample of every lane of one vector: decoder_detail::StepLevels and IsCrossing.
    /// The crossing bits go to outMask, eight lanes a byte, inMaskStride bytes apart.
    __attribute__((always_inline)) static inline void Step(V inX, V& ioPeak, V& ioTrough, V& ioMid,
                                                           V& ioPrevious, V inDecay, V inThree, V inHalf,
                                                           std::uint8_t* outMask,
                                                           std::size_t inMaskStride) noexcept {
        ioPeak = Ops::TakeIfGreater(inX, ioPeak * inDecay);
        ioTrough = Ops::TakeIfLess(inX, ioTrough * inDecay);
        ioMid = (ioTrough + ioPeak + ioMid) / inThree;
        V const upper = (ioMid + ioPeak) * inHalf;
        V const lower = (ioMid + ioTrough) * inHalf;
        unsigned const crossed = Ops::Crossings(inX, ioPrevious, upper, lower);
        ioPrevious = inX;
#pragma GCC unroll 2
        for (std::size_t g = 0; g < kWidth / 8; ++g)
            outMask[g * inMaskStride] = static_cast<std::uint8_t>(crossed >> (8 * g));
    }

    /// Tracks one span (see level_lanes.h): every lane starts from inStart, lane 0 with its
    /// previous sample, the guessing lanes with none (their warm-up's crossings are not used).
    static void Track(TrackerChain const& inStart, float const* inSamples, LaneLayout const& inLayout,
                      LaneResults const& outResults) noexcept {
        if (TrackAs<false>(inStart, inSamples, inLayout, outResults))
            TrackAs<true>(inStart, inSamples, inLayout, outResults);
    }

    /// Track, taking the samples as they are (false) or as TrackedSample gives them (true);
    /// the first tells whether that was wrong for some sample.
    template <bool kTake>
    static bool TrackAs(TrackerChain const& inStart, float const* inSamples, LaneLayout const& inLayout,
                        LaneResults const& outResults) noexcept {
        float const* rows[kLanes];
        for (std::size_t j = 0; j < kLanes; ++j) rows[j] = inSamples + j * inLayout.stride;
        float firstPrevious[kWidth];
        for (std::size_t i = 0; i < kWidth; ++i) firstPrevious[i] = __builtin_nanf("");
        firstPrevious[0] = inStart.previous;
        // Lane 0 starts from the true levels, the guesses from kGuessPeak and its negative
        // (see level_tracker.h) and the true middle.
        float firstPeak[kWidth], firstTrough[kWidth];
        for (std::size_t i = 0; i < kWidth; ++i) {
            firstPeak[i] = kGuessPeak;
            firstTrough[i] = -kGuessPeak;
        }
        firstPeak[0] = inStart.peak;
        firstTrough[0] = inStart.trough;
        V peak[kVectors], trough[kVectors], mid[kVectors], previous[kVectors];
        for (std::size_t v = 0; v < kVectors; ++v) {
            peak[v] = Ops::Broadcast(kGuessPeak);
            trough[v] = Ops::Broadcast(-kGuessPeak);
            mid[v] = Ops::Broadcast(inStart.mid);
            previous[v] = Ops::Broadcast(__builtin_nanf(""));
        }
        peak[0] = Ops::Load(firstPeak);
        trough[0] = Ops::Load(firstTrough);
        previous[0] = Ops::Load(firstPrevious);
        bool unusual = Run<kTake>(rows, 0, inLayout.warmup, peak, trough, mid, previous, outResults.masks,
                                  outResults.maskStride);
        Save(peak, trough, mid, previous, outResults.guesses);
        unusual = Run<kTake>(rows, inLayout.warmup, inLayout.steps, peak, trough, mid, previous,
                             outResults.masks, outResults.maskStride) ||
                  unusual;
        Save(peak, trough, mid, previous, outResults.ends);
        return unusual;
    }

    static void Save(V const (&inPeak)[kVectors], V const (&inTrough)[kVectors], V const (&inMid)[kVectors],
                     V const (&inPrevious)[kVectors], TrackerChain* outChains) noexcept {
        for (std::size_t v = 0; v < kVectors; ++v) {
            for (std::size_t i = 0; i < kWidth; ++i) {
                outChains[v * kWidth + i] =
                    TrackerChain{inPeak[v][i], inTrough[v][i], inMid[v][i], inPrevious[v][i]};
            }
        }
    }
};

/// The crossings of lane inLane at the steps [inFrom, inTo) as bits, 64 steps a word (see
/// LaneCrossingWordsAvx2). The lane's bit, shifted to the top of its byte, is gathered from
/// 32 bytes by one movemask. Needs AVX2 and POPCNT (which every processor with AVX-512 has).
inline std::size_t LaneCrossingWords(LaneResults const& inResults, std::size_t inLane, std::size_t inFrom,
                                     std::size_t inTo, std::uint64_t* outWords,
                                     std::size_t& ioCrossings) noexcept {
    std::uint8_t const* const row = inResults.masks + (inLane / 8) * inResults.maskStride;
    __m128i const shift = _mm_cvtsi32_si128(static_cast<int>(7 - inLane % 8));
    std::size_t count = 0;
    for (std::size_t t = inFrom; t < inTo; t += 64) {
        __m256i const low = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(row + t));
        __m256i const high = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(row + t + 32));
        std::uint64_t bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_sll_epi16(low, shift))) |
                             static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                                 _mm256_movemask_epi8(_mm256_sll_epi16(high, shift))))
                                 << 32;
        if (inTo - t < 64) bits &= (std::uint64_t{1} << (inTo - t)) - 1;
        outWords[count++] = bits;
        ioCrossings += static_cast<std::size_t>(_mm_popcnt_u64(bits));
    }
    return count;
}
