/*
 * Derives the true edge and stop positions of a rendered signal from its samples alone, then pairs
 * a path's records with them. The first two functions run on the signal before degradation, since
 * they rely on exact zeros and sign changes that noise would destroy. Their ascending positions
 * are the truth handed to MatchEdges, which walks them in order and marks each record it uses, so
 * one record cannot satisfy two edges.
 */
#include "edge_truth.h"

#include <algorithm>
#include <cmath>

namespace tessera::test {
namespace {

int Sign(float inValue) {
    return inValue > 0.0f ? 1 : (inValue < 0.0f ? -1 : 0);
}

}  // namespace

std::vector<double> CleanSignalEdges(std::vector<float> const& inSamples) {
    std::vector<double> edges;
    int last = 0;           // sign of the latest non-zero sample
    std::size_t zeros = 0;  // zero samples since it
    bool started = false;   // a non-zero sample has been seen
    for (std::size_t i = 0; i < inSamples.size(); ++i) {
        int const sign = Sign(inSamples[i]);
        if (sign == 0) {
            ++zeros;
            continue;
        }
        auto const at = static_cast<double>(i);
        if (started && zeros == 0 && sign != last) {
            float const a = inSamples[i - 1], b = inSamples[i];
            // Linear interpolation: 0.5 then -0.5 gives 0.5 / 1.0, halfway. The signs differ, so
            // the divisor is never zero.
            edges.push_back(at - 1.0 + static_cast<double>(a / (a - b)));
        } else if (started && zeros == 1 && sign != last) {
            edges.push_back(at - 1.0);
        } else if (zeros >= 2 || (!started && i > 0)) {
            // A signal that starts on sample 0 gets no edge; 0, 0, 0.5 gives 1.5.
            edges.push_back(at - 0.5);
        }
        started = true;
        last = sign;
        zeros = 0;
    }
    return edges;
}

std::vector<double> CleanSignalStops(std::vector<float> const& inSamples) {
    std::vector<double> stops;
    for (std::size_t i = 1; i < inSamples.size(); ++i) {
        // A single zero between two levels is an edge, not a stop, so a second zero or the end
        // must follow.
        bool const silenceStarts = inSamples[i] == 0.0f && inSamples[i - 1] != 0.0f &&
                                   (i + 1 == inSamples.size() || inSamples[i + 1] == 0.0f);
        if (silenceStarts) stops.push_back(static_cast<double>(i) - 0.5);
    }
    if (!inSamples.empty() && inSamples.back() != 0.0f)
        stops.push_back(static_cast<double>(inSamples.size()) - 0.5);
    return stops;
}

EdgeMatch MatchEdges(EdgeList const& inRecords, std::vector<double> const& inTruth, double inFrom,
                     double inTo, double inTolerance) {
    EdgeMatch match;
    std::vector<double> flips;
    for (reader::Edge const& edge : inRecords) {
        if (edge.kind != reader::EdgeKind::kSilence) flips.push_back(edge.position);
    }
    std::vector<bool> used(flips.size(), false);
    double errorSum = 0.0;
    for (double truth : inTruth) {
        if (truth < inFrom || truth > inTo) continue;
        ++match.expected;
        // The binary search needs the records in ascending order.
        auto const it = std::lower_bound(flips.begin(), flips.end(), truth - inTolerance);
        std::size_t best = flips.size();
        for (auto k = static_cast<std::size_t>(it - flips.begin()); k < flips.size(); ++k) {
            if (flips[k] > truth + inTolerance) break;
            if (!used[k] &&
                (best == flips.size() || std::fabs(flips[k] - truth) < std::fabs(flips[best] - truth))) {
                best = k;
            }
        }
        if (best == flips.size()) {
            if (match.firstMiss.empty()) match.firstMiss = "no record near edge at " + std::to_string(truth);
            continue;
        }
        used[best] = true;
        ++match.matched;
        double const error = flips[best] - truth;
        errorSum += error;
        match.maxError = std::max(match.maxError, std::fabs(error));
    }
    for (std::size_t k = 0; k < flips.size(); ++k) {
        // The stretch is narrowed by the tolerance, because a record at its rim may belong to a
        // truth edge just outside that was not looked at.
        if (!used[k] && flips[k] >= inFrom + inTolerance && flips[k] <= inTo - inTolerance) {
            ++match.extra;
            if (match.firstMiss.empty()) match.firstMiss = "extra record at " + std::to_string(flips[k]);
        }
    }
    if (match.matched > 0) match.meanError = errorSum / static_cast<double>(match.matched);
    return match;
}

}  // namespace tessera::test
