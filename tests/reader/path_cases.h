// The table rows of the signal paths' tests: a signal, a degradation and the
// position error allowed, and the check that a path gave every edge.
#pragma once

#include <cstddef>
#include <vector>

#include "edge_truth.h"
#include "path_runner.h"
#include "path_signals.h"

namespace tessera::test {

/// What is done to a signal after it is played.
enum class Degrade {
    kNone,
    kMinus60dBFS,
    kMinus100dBFS,
    kMinus108dBFSNoisy,  ///< -108 dBFS (a peak of 3.8e-6, just above the floor of silence), noise of 3/8 of
                         ///< it
    kDc0p5,              ///< half the peak level of DC
    kDc2,                ///< twice the peak level of DC
    kInverted,
    kHum50,      ///< 50 Hz at half the peak level (-6 dB)
    kHum50Full,  ///< 50 Hz at the peak level
    kHum60,      ///< 60 Hz at half the peak level
    kSnr20,
    kSnr10,
    kSnr6,
    kSnr3,
    kLowPass4k,  ///< fourth-order Butterworth at 4 kHz
    kLowPass2k,
    kVoice  ///< a voice-like interferer at -8 dB RMS: harmonics of a gliding 110-170 Hz pitch, formant at 500
            ///< Hz
};

/// One row.
struct PathCase {
    char const* name;
    PathSignalRequest request;
    Degrade degrade = Degrade::kNone;
    double tolerance = 0.5;  ///< largest position error allowed, samples
    /// Fraction of the edges that must be found (and most that may be extra); below 1 only where noise
    /// reaches the level of the signal itself.
    double share = 1.0;
};

/// A request of 20 frames (6 below half speed, which take longer to play).
PathSignalRequest Request(Encoder inEncoder, double inSampleRate, LtcFps inFps, double inSpeed = 1.0);

/// The case's signal, degraded; its truth moved by the delay the degradation itself puts on the edges (a
/// channel low-pass).
PathSignal MakeCaseSignal(PathCase const& inCase);

/// Checks that a run gave every edge of the signal once, within the case's tolerance and without bias, from
/// eight bits after the first edge to four before the last, with its records in order and never before a
/// horizon it had reported.
void ExpectEveryEdge(PathRun const& inRun, PathSignal const& inSignal, PathCase const& inCase);

}  // namespace tessera::test
