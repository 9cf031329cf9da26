// The bit clock: places each level flip on a clock of half bits that it follows
// from every flip, tells half bits from whole bits by the distance from the
// clock's last place, and pairs half bits into ones (biphase mark: every bit
// flips the level at its start, a one flips it again in its middle).
//
// The clock is a second-order tracking loop (an alpha-beta filter) on the flip
// times: it keeps where the last flip should have been and the length of a half
// bit, and moves both by a share of each flip's error. Measuring each interval
// from the clock's place rather than from the previous flip halves the effect
// of edge jitter on the half/whole decision, and the period follows ramps,
// steps and wow within a few bits.
#pragma once

#include <cstdint>

namespace tessera::reader {

/// Follows the bit clock across a run of flips and turns them into bits. Runs either way in time.
class BitClock {
public:
    /// What one flip made.
    enum class Step : std::uint8_t {
        kHalf,   ///< the first half of a one: the bit is not complete yet
        kZero,   ///< a whole bit: a zero
        kOne,    ///< the second half of a one
        kMisfit  ///< a flip the clock cannot place (too early, too late, or a whole bit after a lone half)
    };

    /// A flip less than this share of a bit after the clock's last place ends a half bit, more a whole bit:
    /// halfway between the two, with room for the jitter of edges four samples apart.
    static constexpr double kHalfBelow = 0.75;
    /// Sooner than this share of a bit, a flip is no part of the clock (a spurious flip).
    static constexpr double kShortest = 0.25;
    /// Later than this share, a flip ends no bit: a gap, or a speed change the clock cannot follow.
    static constexpr double kLongest = 1.5;
    /// A half bit closed by the end of the signal (a silence marker) may come this late: the marker is placed
    /// where the signal left its level, which a decaying last edge blurs.
    static constexpr double kLatestClosingHalf = 1.0;
    /// ... and this early: a stream that ends on the last half bit of a channel that delays its edges (a
    /// low-pass: 5 samples at 4 kHz) has that half bit's opening flip late and its closing marker at the end,
    /// about 0.2 of a bit after it at 30 fps.
    static constexpr double kEarliestClosingHalf = 0.15;
    /// How the clock weighs each flip.
    enum class Mode : std::uint8_t {
        /// A second-order loop on the flip times: each decision is taken against where the clock puts the
        /// last
        /// flip, which averages independent edge jitter (noise) over several flips.
        kPhase,
        /// Each decision against the previous flip itself, with the period still followed: better where edge
        /// errors are not independent, as in signals whose flips are quantized to whole samples at two
        /// samples per bit (one sample per half bit), whose error swings as a sawtooth across a frame.
        kInterval
    };
    /// Share of a flip's error taken into the clock's place, and (per half bit) into the half-bit length, in
    /// each mode. The phase gains are near critical damping (period gain = phase gain squared / (2 - phase
    /// gain)); both pairs chosen by trial on the jitter, ramp, stop, wow and low-rate tables of the tests:
    /// higher gains let jitter through to the decisions, lower ones lag behind a tape that stops.
    static constexpr double kPhaseGain[2] = {0.3, 1.0};
    static constexpr double kPeriodGain[2] = {0.06, 0.1};

    /// Starts at a bit boundary: a flip at inEdge (samples), a bit of inPeriod samples; inDirection +1 takes
    /// later flips, -1 earlier ones (reading a frame backwards from its sync word).
    void Start(double inEdge, double inPeriod, int inDirection = 1, Mode inMode = Mode::kPhase) noexcept {
        direction = inDirection < 0 ? -1.0 : 1.0;
        phaseGain = kPhaseGain[static_cast<int>(inMode)];
        periodGain = kPeriodGain[static_cast<int>(inMode)];
        place = direction * inEdge;
        half = 0.5 * inPeriod;
        halfPending = false;
    }

    /// Takes the next flip; inClosing: it is where the signal stopped, not a flip (it may close a bit, and
    /// says nothing about the clock).
    Step Take(double inEdge, bool inClosing = false) noexcept {
        // Against multiples of the bit rather than a ratio, and with arithmetic rather than branches where
        // the data decides: this is the step every flip of every frame takes.
        double const elapsed = direction * inEdge - place;
        double const bit = 2.0 * half;
        bool const isHalf = elapsed < kHalfBelow * bit;
        if (inClosing) return TakeClosing(elapsed, bit, isHalf);
        if ((elapsed < kShortest * bit) | (elapsed > kLongest * bit) | (!isHalf & halfPending))
            return Step::kMisfit;
        double const halves = isHalf ? 1.0 : 2.0;
        double const error = elapsed - halves * half;
        place += halves * half + phaseGain * error;
        half += (isHalf ? periodGain : 0.5 * periodGain) * error;
        bool const completes = halfPending;
        halfPending = isHalf & !completes;
        return isHalf ? (completes ? Step::kOne : Step::kHalf) : Step::kZero;
    }

    /// The followed period (samples per bit).
    double Period() const noexcept { return 2.0 * half; }
    /// Whether a half bit waits for its pair.
    bool HalfPending() const noexcept { return halfPending; }

private:
    // The flip where the signal stopped: it may close a bit, and says nothing about the clock.
    Step TakeClosing(double inElapsed, double inBit, bool inIsHalf) noexcept {
        if (inElapsed < kEarliestClosingHalf * inBit) return Step::kMisfit;
        place += inElapsed;
        if (halfPending) {
            halfPending = false;
            return inElapsed < kLatestClosingHalf * inBit ? Step::kOne : Step::kMisfit;
        }
        if (inIsHalf) {
            halfPending = true;
            return Step::kHalf;
        }
        return inElapsed > kLongest * inBit ? Step::kMisfit : Step::kZero;
    }

    double direction = 1.0;
    double phaseGain = kPhaseGain[0];
    double periodGain = kPeriodGain[0];
    double place = 0.0;  // where the last flip should have been, times direction
    double half = 0.0;   // samples per half bit
    bool halfPending = false;
};

}  // namespace tessera::reader
