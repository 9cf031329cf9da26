// Truth for the reader's signal paths: where the edges of a rendered LTC
// signal lie, and how a path's edge records match them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "reader/edge.h"

namespace tessera::test {

/// The edges of a clean rendered signal (either test encoder, before any degradation), in samples. Both
/// encoders change level between two samples of equal magnitude and opposite sign (the edge lies halfway), or
/// through one sample of 0 (the edge lies on it); a signal rising out of two or more samples of 0 has its
/// edge half a sample before its first sample, as a level held into the next sample would.
std::vector<double> CleanSignalEdges(std::vector<float> const& inSamples);

/// Where a signal of the test encoders stops (enters two or more samples of 0, or ends): half a sample before
/// the first sample of the silence.
std::vector<double> CleanSignalStops(std::vector<float> const& inSamples);

/// Edge records of a path, in order.
using EdgeList = std::vector<reader::Edge>;

/// How a path's records meet the truth over a stretch of the stream.
struct EdgeMatch {
    std::size_t expected = 0;  ///< truth edges in the stretch
    std::size_t matched = 0;   ///< of them, those with a record of a level flip within the tolerance
    std::size_t extra = 0;     ///< flip records in the stretch that match no truth edge
    double meanError = 0.0;    ///< mean signed error (record - truth) of the matched ones
    double maxError = 0.0;     ///< largest absolute error of the matched ones
    std::string firstMiss;     ///< where the first unmatched truth edge or extra record lies, for messages
};

/// Matches the flip records (kRising, kFalling) against inTruth over [inFrom, inTo]: each truth edge takes
/// the nearest unused record within inTolerance samples.
EdgeMatch MatchEdges(EdgeList const& inRecords, std::vector<double> const& inTruth, double inFrom,
                     double inTo, double inTolerance);

}  // namespace tessera::test
