// A frame's edges to a raw frame: where it lies (straight from its edges, to
// a fraction of a sample), how fast it played, and how well its edges fit a
// smooth bit clock of its own.
#pragma once

#include <tessera/reader.h>

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>

#include "reader/raw_frame.h"

namespace tessera::reader {

/// The edges of one frame in stream order, each with its place on the frame's bit clock in half bits (0 at
/// the first edge, 160 at the last). Filled from either end: a frame read backwards from its sync word is
/// built from the back.
class FrameEdges {
public:
    /// 81 bit boundaries and at most 80 flips in the middle of ones.
    static constexpr std::size_t kCapacity = 161;

    void Clear() noexcept { first = last = kCapacity; }
    /// Appends an edge after the others; false when the frame cannot hold it.
    bool PushBack(double inTime, int inHalf) noexcept {
        if (last - first == kCapacity) return false;
        time[last] = inTime;
        half[last] = static_cast<std::uint8_t>(inHalf);
        ++last;
        return true;
    }
    /// Puts an edge before the others; false when the frame cannot hold it.
    bool PushFront(double inTime, int inHalf) noexcept {
        if (last - first == kCapacity) return false;
        --first;
        time[first] = inTime;
        half[first] = static_cast<std::uint8_t>(inHalf);
        return true;
    }
    std::size_t Size() const noexcept { return last - first; }
    /// Keeps the first inCount edges (of a frame built from the front).
    void Truncate(std::size_t inCount) noexcept { last = std::min(last, first + inCount); }
    double const* Times() const noexcept { return time + first; }
    std::uint8_t const* Halves() const noexcept { return half + first; }

private:
    // Room for a whole frame either side of the middle.
    double time[2 * kCapacity];
    std::uint8_t half[2 * kCapacity];
    std::size_t first = kCapacity;
    std::size_t last = kCapacity;
};

/// Edges further than this from the frame's own bit clock (in bits) mean the frame is no codeword. A quarter
/// bit is halfway between an edge's place and the next place a half bit away; flips quantized to whole
/// samples at two samples per bit (5 kHz at 30 fps) already stray that far from an even clock, and the fit
/// adds a little: 0.32 keeps those frames (measured up to 0.28) and still refuses flips a half bit out of
/// place.
inline constexpr float kMaxJitter = 0.32f;

/// The bits of the sync word (bits 64 to 79), as transmitted.
std::bitset<80> SyncWordBits() noexcept;

/// Builds the raw frame of inBits (as transmitted) from its edges. inClosedBySilence: the last edge is where
/// the signal stopped, not a flip; it bounds the span but is left out of the fit. Returns false, leaving
/// outFrame undefined, when the edges do not fit a bit clock whose speed changes smoothly over the frame
/// (jitter above kMaxJitter, or a clock that doubles or collapses within the frame).
bool AssembleFrame(FrameEdges const& inEdges, std::bitset<80> const& inBits, PlayDirection inDirection,
                   bool inClosedBySilence, std::uint8_t inPath, RawFrame& outFrame) noexcept;

}  // namespace tessera::reader
