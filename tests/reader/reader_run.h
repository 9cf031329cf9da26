// Runs a tessera::Reader over a signal the way a host does (blocks, draining
// after every block) and scores what it released against the truth.
#pragma once

#include <tessera/reader.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "path_signals.h"

namespace tessera::test {

/// What a reader released, and when.
struct ReaderRun {
    std::vector<ReaderFrame> frames;
    std::vector<std::int64_t> frameReleased;  ///< samples fed when each frame came out
    std::vector<ReaderEvent> events;
    ReaderStatistics statistics;
    LtcRate rate = LtcRate::kUnknown;
    bool rateDetected = false;
};

/// Feeds inSamples to a reader made with inSettings in blocks whose sizes cycle through inBlocks, draining
/// after every block, then finishes it.
ReaderRun RunReader(ReaderSettings const& inSettings, std::vector<float> const& inSamples,
                    std::vector<std::size_t> const& inBlocks);

/// How the good frames meet the truth.
struct FrameScore {
    std::size_t expected = 0;  ///< frames played whole
    std::size_t right = 0;  ///< reported good, with the bits, direction and position (within the tolerance)
    std::size_t falseGood = 0;  ///< reported good, but no frame was played so at that place
    double maxError = 0.0;      ///< largest position error of the right ones, samples
    std::string firstProblem;
};

/// Scores a run against the frames of a signal (a frame reported good that differs from every frame played
/// within a frame of its place is false).
FrameScore ScoreFrames(ReaderRun const& inRun, PathSignal const& inSignal, double inTolerance);

/// Whether two runs released the same frames and events, field by field.
bool SameOutput(ReaderRun const& inA, ReaderRun const& inB, std::string& outDifference);

}  // namespace tessera::test
