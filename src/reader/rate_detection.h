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
/// with a relative uncertainty inUncertainty. Played more than half a percent off both the counting's whole
/// and pulled-down rate, the period cannot tell them apart: drop-frame counting then goes with 29.97 and the
/// others with the whole rate. Near nominal speed, a measurement certain enough picks the nearer of the two;
/// an uncertain one keeps inCurrent when it counts alike, else drop-frame goes with 29.97 and the others with
/// the nearer.
LtcRate RateFor(LabelCount inCount, double inMeasuredFps, double inUncertainty = 1.0,
                LtcRate inCurrent = LtcRate::kUnknown) noexcept;

/// Of the countings in inAllowed (bit c for counting c), the one whose nominal frame rate lies nearest
/// inMeasuredFps (as a ratio); 30-label counting first when nothing was measured.
LabelCount NearestCount(double inMeasuredFps, unsigned inAllowed) noexcept;

/// The frame period over the current run of frames that follow each other: from its first frame to its last,
/// in label steps and stream samples, so that speed changes inside the run average out.
class RunMeter {
public:
    /// A run begins at a frame whose first edge (in stream order) lies at inPosition.
    void Start(double inPosition) noexcept;
    /// The run continues inSteps labels on, with a frame at inPosition. True when the run's length (in
    /// labels) reached a new power of two: the moments at which the rate is looked at again.
    bool Extend(double inPosition, std::int64_t inSteps) noexcept;
    /// Frames per second as played over the run (0 before it spans a frame).
    double FramesPerSecond(double inSampleRate) const noexcept;
    /// How far FramesPerSecond may be off, relative: the two halves of the run disagree by as much when the
    /// speed moves (a ramp, wow), and edges are placed to a few samples. 1 while the run has no two halves.
    double Uncertainty() const noexcept;
    /// Labels the run spans.
    std::int64_t Steps() const noexcept { return steps; }

private:
    double first = 0.0;
    double last = 0.0;
    std::int64_t steps = 0;
    // The run at the power of two before the last one reached (about its middle), and at the last one.
    double middle = 0.0;
    std::int64_t middleSteps = 0;
    double mark = 0.0;
    std::int64_t markSteps = 0;
};

}  // namespace tessera::reader
