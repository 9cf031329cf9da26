// A frame's edges to a raw frame: where it lies (straight from its edges, to
// a fraction of a sample), how fast it played, and how well its edges fit a
// smooth bit clock of its own.
#pragma once

#include <tessera/reader.h>

#include <bitset>
#include <cstddef>
#include <cstdint>

#include "reader/raw_frame.h"

namespace tessera::reader {

/// The edges of one frame in stream order, each with its place on the frame's bit clock in half bits.
struct FrameEdges {
    /// 81 bit boundaries and at most 80 flips in the middle of ones.
    static constexpr std::size_t kCapacity = 161;
    double time[kCapacity];
    std::int16_t half[kCapacity];
    std::size_t count = 0;

    void Clear() noexcept { count = 0; }
    /// Appends an edge; false when full.
    bool Push(double inTime, int inHalf) noexcept {
        if (count == kCapacity) return false;
        time[count] = inTime;
        half[count] = static_cast<std::int16_t>(inHalf);
        ++count;
        return true;
    }
};

/// Edges further than this from the frame's own bit clock (in bits) mean the frame is no codeword: a quarter
/// bit is halfway between an edge's place and the next place a half bit away.
inline constexpr float kMaxJitter = 0.25f;

/// The bits of the sync word (bits 64 to 79), as transmitted.
std::bitset<80> SyncWordBits() noexcept;

/// Builds the raw frame of inBits (as transmitted) from its edges (stream order, half places rising from 0 at
/// the first to 160 at the last). inClosedBySilence: the last edge is where the signal stopped, not a flip;
/// it bounds the span but is left out of the fit. Returns false, leaving outFrame undefined, when the edges
/// do not fit a bit clock whose speed changes smoothly over the frame (jitter above kMaxJitter).
bool AssembleFrame(FrameEdges const& inEdges, std::bitset<80> const& inBits, PlayDirection inDirection,
                   bool inClosedBySilence, std::uint8_t inPath, RawFrame& outFrame) noexcept;

}  // namespace tessera::reader
