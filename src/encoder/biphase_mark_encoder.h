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
///
/// Samples per bit below 1 (zero and negative included), or so large that a frame of long bits plus one
/// slot (80 x ceil + 1) leaves the 32-bit signed range, are refused: the encoder then holds no waveforms
/// and no ring, EncodeFrame renders nothing and returns false, and GetDataLength stays 0.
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

private:
    using Waveform = std::vector<float, plinth::StdAllocator<float>>;

    // Builds the waveforms, the table and the ring, then resets.
    void Initialize();
    // Empties the ring; sample lead 0, next bit starts at +A.
    void Reset();
    // The four waveforms of one bit length, in the order -A whole, +A whole, -A then +A, +A then -A.
    void BuildBitShapes(std::uint32_t inLength, Waveform (&outShapes)[4]) const;
    // One shaped segment of inCount samples at level inLevel, rising from and falling back towards 0.
    static void FillSegment(float inTimeConstant, float inLevel, std::uint32_t inCount, float* outSamples);
    // The samples the next frame will take, from the sample lead.
    std::uint32_t CountFrameSamples() const;

    float sampleRate;
    float amplitude;
    boost::rational<std::int64_t> samplesPerBit;
    boost::rational<std::int64_t> fractionalPart;
    // The sample lead as a numerator over the denominator of samplesPerBit: the
    // same values as the reduced fraction, without a division per bit.
    std::int64_t sampleLead;
    std::uint8_t startPolarity;
    Waveform shortBitWaveforms[4];
    Waveform longBitWaveforms[4];
    float const* waveformTable[8];
    SampleFifo<float> outputQueue;

    // Derived once from samplesPerBit.
    bool accepted;                     // samples per bit within 1 ... the largest the ring can hold
    std::uint32_t shortBitLength;      // floor(samples per bit)
    std::int64_t fractionNumerator;    // fractionalPart over the denominator of samplesPerBit
    std::int64_t leadDenominator;      // the denominator of samplesPerBit
};

}  // namespace tessera
