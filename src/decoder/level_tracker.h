// The level tracker's per-sample step and the crossing test. The one-chain loops
// call these; the four-lane loop repeats exactly the same operations lane by lane.
//
// The arithmetic is single precision and in exactly this order: results are
// compared bit for bit with the tracker as designed, so nothing here may be
// rearranged (no reciprocal for the division, no fused or reassociated sums).
#pragma once

namespace tessera::decoder_detail {

/// Per-sample decay of the peak and the trough (the float nearest 0.93). Every sample beyond
/// a peak pulls it back out, so on steady LTC the peak follows the high level and the trough
/// the low one; while the signal stays on one side the other peak decays (to about half in
/// ten samples, a half bit at 48 kHz and 30 fps) and the middle drifts towards that side,
/// which keeps both thresholds inside the current swing.
inline constexpr float kPeakDecay = 0.93f;

/// The rising threshold: halfway between the middle and the peak.
inline float UpperThreshold(float inMid, float inPeak) noexcept { return (inMid + inPeak) * 0.5f; }
/// The falling threshold: halfway between the middle and the trough.
inline float LowerThreshold(float inMid, float inTrough) noexcept { return (inMid + inTrough) * 0.5f; }

/// Updates the levels for one sample. A NaN sample fails both comparisons, so the
/// peak and the trough just decay.
inline void StepLevels(float& ioPeak, float& ioUpper, float& ioMid, float& ioLower, float& ioTrough, float inSample) noexcept {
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
    unsigned const rising = static_cast<unsigned>(inSample >= inUpper) & static_cast<unsigned>(inPrevious < inUpper);
    unsigned const falling = static_cast<unsigned>(inSample <= inLower) & static_cast<unsigned>(inPrevious > inLower);
    return (rising | falling) != 0;
}

}  // namespace tessera::decoder_detail
