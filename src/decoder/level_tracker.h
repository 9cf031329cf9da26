// The level tracker's per-sample step and the crossing test. The one-chain loops
// call these; the four-lane loop repeats exactly the same operations lane by lane.
//
// The arithmetic is single precision and in exactly this order: results are
// compared bit for bit with the tracker as designed, so nothing here may be
// rearranged (no reciprocal for the division, no fused or reassociated sums).
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

namespace tessera::decoder_detail {

/// Per-sample decay of the peak and the trough (the float nearest 0.93). Every sample beyond
/// a peak pulls it back out, so on steady LTC the peak follows the high level and the trough
/// the low one; while the signal stays on one side the other peak decays (to about half in
/// ten samples, a half bit at 48 kHz and 30 fps) and the middle drifts towards that side,
/// which keeps both thresholds inside the current swing.
inline constexpr float kPeakDecay = 0.93f;

/// The part of the tracker carried from sample to sample (the thresholds follow from
/// the levels), with the sample before the next one for the crossing test.
struct TrackerChain {
    float peak;
    float trough;
    float mid;
    float previous;  ///< NaN when there is none, which makes no crossing
};

/// The peak a guessing chain starts from (the trough: its negative): seven times the smallest
/// positive float. A peak that decays from above stops there (0.93 times 7 units of the last
/// place rounds back to 7, times 8 to 7), and no sample below it can lower it, so the true
/// peak never falls below it. A guess from it therefore stays at or below the true peak, step
/// after step, takes the very value of the true peak at the first sample that renews it,
/// whatever the level before, and in long silence both rest at it.
inline constexpr float kGuessPeak = 7 * std::numeric_limits<float>::denorm_min();

/// Whether two chains hold bit for bit the same levels (from then on they track alike).
inline bool SameLevels(TrackerChain const& inA, TrackerChain const& inB) noexcept {
    return std::memcmp(&inA.peak, &inB.peak, sizeof(float)) == 0 &&
           std::memcmp(&inA.trough, &inB.trough, sizeof(float)) == 0 &&
           std::memcmp(&inA.mid, &inB.mid, sizeof(float)) == 0;
}

/// The rising threshold: halfway between the middle and the peak.
inline float UpperThreshold(float inMid, float inPeak) noexcept {
    return (inMid + inPeak) * 0.5f;
}
/// The falling threshold: halfway between the middle and the trough.
inline float LowerThreshold(float inMid, float inTrough) noexcept {
    return (inMid + inTrough) * 0.5f;
}

/// The largest magnitude a sample is tracked at: half the largest float (about 1.7e38).
/// The peak is never negative and the trough never positive, and neither, nor the middle,
/// ever exceeds the largest sample in magnitude; so with samples no larger than this no
/// sum of the tracker (two levels, then the middle) can overflow, whereas one larger
/// sample could make the middle infinite for good.
inline constexpr float kMaxTrackedMagnitude = std::numeric_limits<float>::max() / 2.0f;

/// The value the tracker takes for a sample: a sample that is not finite (NaN or an
/// infinity) reads as 0, one beyond kMaxTrackedMagnitude as that magnitude with its sign;
/// every other sample, signed zeros and denormals included, is taken as it is.
inline float TrackedSample(float inSample) noexcept {
    std::uint32_t bits;
    std::memcpy(&bits, &inSample, sizeof bits);
    if ((bits & 0x7FFFFFFFu) >= 0x7F800000u) return 0.0f;
    float const raised = inSample > -kMaxTrackedMagnitude ? inSample : -kMaxTrackedMagnitude;
    return raised < kMaxTrackedMagnitude ? raised : kMaxTrackedMagnitude;
}

/// Updates the levels for one sample, taken as TrackedSample gives it (finite, so every
/// comparison here decides).
inline void StepLevels(float& ioPeak, float& ioUpper, float& ioMid, float& ioLower, float& ioTrough,
                       float inSample) noexcept {
    float const decayedPeak = ioPeak * kPeakDecay;
    ioPeak = inSample > decayedPeak ? inSample : decayedPeak;
    float const decayedTrough = ioTrough * kPeakDecay;
    ioTrough = inSample < decayedTrough ? inSample : decayedTrough;
    ioMid = (ioTrough + ioPeak + ioMid) / 3.0f;
    ioUpper = UpperThreshold(ioMid, ioPeak);
    ioLower = LowerThreshold(ioMid, ioTrough);
}

/// Whether the sample reaches a threshold that the previous sample had not reached,
/// in the direction that leaves the middle band. Any NaN makes no crossing, which is
/// also how a pass without a previous sample tests its first one.
inline bool IsCrossing(float inSample, float inPrevious, float inUpper, float inLower) noexcept {
    // Bitwise operators on purpose: no branch in the per-sample loop.
    unsigned const rising =
        static_cast<unsigned>(inSample >= inUpper) & static_cast<unsigned>(inPrevious < inUpper);
    unsigned const falling =
        static_cast<unsigned>(inSample <= inLower) & static_cast<unsigned>(inPrevious > inLower);
    return (rising | falling) != 0;
}

}  // namespace tessera::decoder_detail
