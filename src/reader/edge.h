// What the reader's front end hands to its bit trackers: level flips found in
// the signal, at fractional sample positions, and the places where the signal
// stops.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessera::reader {

/// What an edge record says.
enum class EdgeKind : std::uint8_t {
    kRising,   ///< the level flips from low to high at position
    kFalling,  ///< the level flips from high to low at position
    kSilence   ///< the signal stopped: it left its last level at position and no flip follows until the next
               ///< edge record. No bit may join bits on both sides of it; a bit tracker may take the place as
               ///< the closing edge of the last bit when it falls where an edge is due (a signal that ends on
               ///< a decaying edge or in digital silence).
};

/// One edge record.
struct Edge {
    /// Stream position in samples (sample 0 is the first sample fed), in the input's own clock: any delay of
    /// the path that found it is already taken off. An edge sent at time t reads as t.
    double position = 0.0;
    EdgeKind kind = EdgeKind::kRising;
};

/// A fixed-capacity run of edge records, filled by a front end for one block and consumed by a bit tracker.
/// Capacity is set once (no allocation afterwards); each front end says how many records one call may append
/// (the reader's signal paths: at most two per sample read, a flip and the silence record before it, plus a
/// few per word of kWordSize samples, counting samples an earlier call held back).
struct EdgeBuffer {
    Edge* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
    /// Appends a record; returns false (and drops it) when full.
    bool Push(Edge const& inEdge) noexcept {
        if (size == capacity) return false;
        data[size++] = inEdge;
        return true;
    }
    void Clear() noexcept { size = 0; }
};

}  // namespace tessera::reader
