// Frame-rate detection: which label counting the frames follow, and which of
// the whole and the pulled-down rate they are played at, from the frame period
// measured over a run of frames that follow each other.
#pragma once

#include <tessera/ltc_rate.h>

#include <cstdint>

#include "reader/reader_frame.h"

namespace tessera::reader {

/// Frames per second of a rate at nominal speed (0 for kUnknown).
double NominalFramesPerSecond(LtcRate inRate) noexcept;

/// The rate of a counting for frames measured at inMeasuredFps frames per second as played (0: not measured),
/// known to a relative uncertainty inUncertainty. Played more than half a percent off both the counting's
/// whole and pulled-down rate, the period cannot tell them apart: drop-frame counting then goes with 29.97
/// and the others with the whole rate. Near nominal speed, a measurement whose uncertainty keeps it on one
/// side of the middle between the two picks that side; an uncertain one keeps inCurrent when it counts alike,
/// else drop-frame goes with 29.97 and the others with the nearer.
LtcRate RateFor(LabelCount inCount, double inMeasuredFps, double inUncertainty = 1.0,
                LtcRate inCurrent = LtcRate::kUnknown) noexcept;

/// Of the countings in inAllowed (bit c for counting c), the one whose nominal frame rate lies nearest
/// inMeasuredFps (as a ratio); 30-label counting first when nothing was measured.
LabelCount NearestCount(double inMeasuredFps, unsigned inAllowed) noexcept;

/// The frame period over the current run of frames that follow each other: a straight line fitted to the
/// frames' places against their label steps, so that edge noise and speed changes inside the run average out,
/// and the scatter about the line tells how well the period is known. Memory is a few sums, whatever the
/// run's length.
class RunMeter {
public:
    /// A run begins at a frame whose first edge (in stream order) lies at inPosition.
    void Start(double inPosition) noexcept;
    /// The run continues inSteps labels on, with a frame at inPosition. True at the moments at which the rate
    /// is looked at again: when the run's length (in labels) reaches a power of two, and every kReviewSteps
    /// labels after that.
    bool Extend(double inPosition, std::int64_t inSteps) noexcept;
    /// Frames per second as played over the run (0 before it spans a frame).
    double FramesPerSecond(double inSampleRate) const noexcept;
    /// How far FramesPerSecond may be off, relative: four standard errors of the fitted period (edge noise,
    /// and a speed that moves, scatter the frames about the line), and no less than the two halves of the run
    /// disagree (wow that the scatter alone would hide). 1 while the run holds fewer than kMinimumFrames
    /// frames.
    double Uncertainty() const noexcept;
    /// Labels the run spans.
    std::int64_t Steps() const noexcept { return steps; }

    /// Labels between looks at the rate once the run is that long.
    static constexpr std::int64_t kReviewSteps = 8;
    /// Frames a run holds before its period counts as measured.
    static constexpr std::int64_t kMinimumFrames = 8;

private:
    double SamplesPerFrame() const noexcept;

    double first = 0.0;
    std::int64_t steps = 0;
    // The fit, in label steps and samples from the first frame, as running means and centred sums.
    std::int64_t frames = 0;
    double meanSteps = 0.0;
    double meanSamples = 0.0;
    double stepSpread = 0.0;
    double covariance = 0.0;
    double sampleSpread = 0.0;
    double last = 0.0;
    // The run at the power of two before the last one reached (about its middle), and at the last one.
    double middle = 0.0;
    std::int64_t middleSteps = 0;
    double mark = 0.0;
    std::int64_t markSteps = 0;
};

}  // namespace tessera::reader
