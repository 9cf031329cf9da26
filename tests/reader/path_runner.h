// Feeds a signal path of the reader (PlainPath, ConditionedPath) the way the
// reader does: samples sanitised into a block buffer, the path's records
// collected after every block, its horizon checked as it goes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

#include "edge_truth.h"
#include "reader/edge.h"
#include "reader/kernels.h"

namespace tessera::test {

/// What a run of a path gave.
struct PathRun {
    EdgeList records;                   ///< every record, in order
    std::size_t horizonViolations = 0;  ///< records placed before a horizon the path had reported
    std::size_t disorder = 0;           ///< records placed before the record ahead of them
};

/// Something to do to a path when the stream reaches a position (before that sample is fed): the action may
/// emit records into the buffer, calling the third argument to collect them whenever it may have filled it.
template <class Path>
struct PathEvent {
    std::size_t at = 0;
    std::function<void(Path&, reader::EdgeBuffer&, std::function<void()> const&)> action;
};

/// Runs inPath over inSamples in blocks whose sizes cycle through inBlocks (0 in the list: an empty block),
/// doing each of inEvents (sorted by position) when the stream reaches its position (blocks are cut there),
/// then finishes it.
template <class Path>
PathRun RunPath(Path& inPath, std::vector<float> const& inSamples, std::vector<std::size_t> const& inBlocks,
                std::vector<PathEvent<Path>> const& inEvents = {}) {
    PathRun run;
    std::size_t const largest = std::max<std::size_t>(1, *std::max_element(inBlocks.begin(), inBlocks.end()));
    std::vector<float> block(largest);
    // Re-reads after an event come in pieces of up to 1024 samples, collected after each.
    std::vector<reader::Edge> storage(4 * std::max<std::size_t>(largest, 1024) + 4 * reader::kWordSize + 16);
    reader::EdgeBuffer edges{storage.data(), 0, storage.size()};
    double horizon = -1.0e300;
    std::function<void()> const collect = [&] {
        for (std::size_t i = 0; i < edges.size; ++i) {
            reader::Edge const& edge = edges.data[i];
            if (edge.position < horizon) ++run.horizonViolations;
            if (!run.records.empty() && edge.position < run.records.back().position) ++run.disorder;
            run.records.push_back(edge);
        }
        edges.Clear();
    };
    std::size_t at = 0, turn = 0, event = 0;
    while (at < inSamples.size()) {
        while (event < inEvents.size() && inEvents[event].at <= at) {
            inEvents[event++].action(inPath, edges, collect);
            collect();
        }
        std::size_t n = std::min(inBlocks[turn++ % inBlocks.size()], inSamples.size() - at);
        if (event < inEvents.size()) n = std::min(n, inEvents[event].at - at);
        reader::SanitiseSamples(inSamples.data() + at, n, 1, block.data());
        inPath.Process(block.data(), n, edges);
        collect();
        horizon = std::max(horizon, inPath.Horizon());
        at += n;
    }
    inPath.Finish(edges);
    collect();
    return run;
}

}  // namespace tessera::test
