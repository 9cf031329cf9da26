// Renders LTC codewords as a biphase-mark waveform with shaped edges.
// Internal to the library (not exported); reachable through tessera_core.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include <boost/rational.hpp>

#include <plinth/plinth.h>

#include "encoder/sample_fifo.h"

namespace tessera {

/// Biphase-mark encoder: one 80-bit codeword at a time into a one-channel sample ring.
class BiPhaseMarkEncoder {
public:
    /// An encoder for a sample rate (sets only the edge time constant), a peak amplitude and exact samples per bit.
    BiPhaseMarkEncoder(float inSampleRate, float inAmplitude, boost::rational<std::int64_t> const& inSamplesPerBit);
    ~BiPhaseMarkEncoder();
    BiPhaseMarkEncoder(BiPhaseMarkEncoder const&) = delete;
    BiPhaseMarkEncoder& operator=(BiPhaseMarkEncoder const&) = delete;

    /// Renders the 80 bits, bit 0 first; renders nothing and returns false when the ring lacks room for the frame.
    bool EncodeFrame(std::bitset<80> const& inBits);
    /// Rendered samples waiting in the ring.
    std::uint32_t GetDataLength() const;
    /// Moves inCount samples out of the ring into outSamples; does nothing when fewer are waiting.
    void GetData(float* outSamples, std::uint32_t inCount);

    // (private members: owned by the encoder work)
};

}  // namespace tessera
