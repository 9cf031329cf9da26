// What a bit tracker hands to the frame judge: one codeword found between two
// sync words, with where and how fast it was played.
#pragma once

#include <tessera/reader.h>

#include <bitset>
#include <cstdint>

namespace tessera::reader {

/// One codeword as a bit tracker assembled it, before any judging.
struct RawFrame {
    /// The 80 bits as transmitted, bit 0 first (a frame played in reverse is turned back).
    std::bitset<80> bits;
    PlayDirection direction = PlayDirection::kForward;
    /// Stream position (samples) of the edge that begins bit 0: forward, the frame's first edge; in reverse,
    /// its last edge.
    double start = 0.0;
    /// The frame's first and last edge in stream order (spanBegin <= spanEnd).
    double spanBegin = 0.0;
    double spanEnd = 0.0;
    /// Mean bit length over the frame, in samples (spanEnd - spanBegin over 80).
    double bitPeriod = 0.0;
    /// How well the frame's edges fit a steady bit clock: the largest deviation of an edge from where the
    /// frame's own bit clock puts it, in bits (0: perfect). Lets the judge prefer the cleaner of two
    /// readings.
    float jitter = 0.0f;
    /// Which reading of the signal found it (0: plain, 1: conditioned).
    std::uint8_t path = 0;
};

}  // namespace tessera::reader
