#include "encoder/biphase_mark_encoder.h"

#include <cmath>
#include <limits>

#include <tessera/sample_count.h>

namespace tessera {

namespace {

constexpr std::int64_t kBitsPerFrame = 80;
// The ring takes one frame of long bits plus the slot that tells full from
// empty, and its capacity is a 32-bit signed count.
constexpr std::int64_t kMaxLongBitLength = (std::numeric_limits<std::int32_t>::max() - 1) / kBitsPerFrame;

// The waveform sets hold, in this order: -A whole bit, +A whole bit, -A then +A, +A then -A.
enum : int { kMinusWhole = 0, kPlusWhole = 1, kMinusPlus = 2, kPlusMinus = 3 };

// Bits 0 ... 63 of a codeword.
std::bitset<80> const kLowWordMask(~std::uint64_t{0});

}  // namespace

BiPhaseMarkEncoder::BiPhaseMarkEncoder(float inSampleRate, float inAmplitude,
                                       boost::rational<std::int64_t> const& inSamplesPerBit)
    : sampleRate(inSampleRate),
      amplitude(inAmplitude),
      samplesPerBit(inSamplesPerBit),
      fractionalPart(inSamplesPerBit - tessera::floor(inSamplesPerBit)),
      sampleLead(0),
      startPolarity(0),
      waveformTable{},
      accepted(false),
      shortBitLength(0),
      fractionNumerator(0),
      leadDenominator(1) {
    // The denominator is positive, so "at least 1" is numerator >= denominator.
    accepted = samplesPerBit.numerator() >= samplesPerBit.denominator() &&
               tessera::ceil(samplesPerBit) <= kMaxLongBitLength;
    if (accepted) {
        shortBitLength = static_cast<std::uint32_t>(tessera::floor(samplesPerBit));
        leadDenominator = samplesPerBit.denominator();
        fractionNumerator = samplesPerBit.numerator() % leadDenominator;
    }
    Initialize();
}

BiPhaseMarkEncoder::~BiPhaseMarkEncoder() = default;

void BiPhaseMarkEncoder::Initialize() {
    if (accepted) {
        BuildBitShapes(static_cast<std::uint32_t>(tessera::floor(samplesPerBit)), shortBitWaveforms);
        BuildBitShapes(static_cast<std::uint32_t>(tessera::ceil(samplesPerBit)), longBitWaveforms);
        // Entry long x 4 + start polarity x 2 + bit.
        Waveform const* sets[2] = {shortBitWaveforms, longBitWaveforms};
        for (int isLong = 0; isLong < 2; ++isLong) {
            waveformTable[isLong * 4 + 0] = sets[isLong][kPlusWhole].data();
            waveformTable[isLong * 4 + 1] = sets[isLong][kPlusMinus].data();
            waveformTable[isLong * 4 + 2] = sets[isLong][kMinusWhole].data();
            waveformTable[isLong * 4 + 3] = sets[isLong][kMinusPlus].data();
        }
        std::int64_t const capacity = kBitsPerFrame * tessera::ceil(samplesPerBit) + 1;
        outputQueue.Allocate(1, static_cast<std::uint32_t>(capacity));
    }
    Reset();
}

void BiPhaseMarkEncoder::Reset() {
    outputQueue.Reset();
    sampleLead = 0;
    startPolarity = 0;
}

void BiPhaseMarkEncoder::FillSegment(float inTimeConstant, float inLevel, std::uint32_t inCount,
                                     float* outSamples) {
    float const alpha = inTimeConstant > 0.0f ? 1.0f - std::exp(-1.0f / inTimeConstant) : 1.0f;
    std::uint32_t const half = inCount / 2 + inCount % 2;
    float y = 0.0f;
    for (std::uint32_t k = 0; k < half; ++k) {
        y = y + (inLevel - y) * alpha;
        outSamples[k] = y;
    }
    // The falling half mirrors the rising one; for an odd count the middle
    // sample is written twice with the same value.
    for (std::uint32_t k = 0; k < half; ++k) outSamples[inCount - 1 - k] = outSamples[k];
}

void BiPhaseMarkEncoder::BuildBitShapes(std::uint32_t inLength, Waveform (&outShapes)[4]) const {
    // 25 microseconds in samples, in single precision in this order.
    float const timeConstant = sampleRate * 0.00005f * 0.5f;
    for (Waveform& shape : outShapes) shape.assign(inLength, 0.0f);
    FillSegment(timeConstant, -amplitude, inLength, outShapes[kMinusWhole].data());
    FillSegment(timeConstant, amplitude, inLength, outShapes[kPlusWhole].data());
    // The split waveforms change level at the middle; for an odd length the
    // middle sample stays 0.
    std::uint32_t const half = inLength / 2;
    FillSegment(timeConstant, -amplitude, half, outShapes[kMinusPlus].data());
    FillSegment(timeConstant, amplitude, half, outShapes[kMinusPlus].data() + (inLength - half));
    FillSegment(timeConstant, amplitude, half, outShapes[kPlusMinus].data());
    FillSegment(timeConstant, -amplitude, half, outShapes[kPlusMinus].data() + (inLength - half));
}

std::uint32_t BiPhaseMarkEncoder::CountFrameSamples() const {
    std::int64_t longBits = 0;
    if (fractionNumerator != 0) {
        if (fractionNumerator <= std::numeric_limits<std::int64_t>::max() / kBitsPerFrame) {
            // After the frame the lead is lead - 80 f + k (over the
            // denominator) and lies in 0 ... 1: k is the least whole number
            // that brings it to 0 or above.
            std::int64_t const deficit = kBitsPerFrame * fractionNumerator - sampleLead;
            if (deficit > 0) longBits = deficit / leadDenominator + (deficit % leadDenominator != 0);
        } else {
            std::int64_t lead = sampleLead;
            for (std::int64_t i = 0; i < kBitsPerFrame; ++i) {
                if (lead < fractionNumerator) {
                    ++longBits;
                    lead += leadDenominator - fractionNumerator;
                } else {
                    lead -= fractionNumerator;
                }
            }
        }
    }
    return static_cast<std::uint32_t>(kBitsPerFrame * shortBitLength + longBits);
}

bool BiPhaseMarkEncoder::EncodeFrame(std::bitset<80> const& inBits) {
    if (!accepted) return false;
    // Never overwrite unread samples: the whole frame or nothing.
    if (outputQueue.GetWriteAvailable() < CountFrameSamples()) return false;

    // The bits go straight into the ring from the write position, two pieces
    // at the wrap; the write position is stored once, after the whole frame,
    // by a write of no channels (which only moves the position).
    float* const ring = outputQueue.GetChannelBuffer(0);
    float* const ringEnd = ring + outputQueue.GetCapacity();
    float* out = ring + outputQueue.GetWritePosition();
    std::uint32_t written = 0;
    std::uint32_t const shortLength = shortBitLength;
    std::int64_t const f = fractionNumerator;
    std::int64_t const longStep = leadDenominator - fractionNumerator;
    float const* const* const table = waveformTable;
    unsigned polarity = startPolarity;
    std::int64_t lead = sampleLead;
    // Bits 0 ... 63, then 64 ... 79, as two words read once.
    std::uint64_t const words[2] = {(inBits & kLowWordMask).to_ullong(), (inBits >> 64).to_ullong()};
    for (int w = 0; w < 2; ++w) {
        std::uint64_t word = words[w];
        for (int j = w == 0 ? 64 : 16; j > 0; --j, word >>= 1) {
            unsigned const bit = static_cast<unsigned>(word & 1u);
            // A bit is long exactly when the lead is below the fractional
            // part, which keeps the lead in 0 ... 1 (exclusive). With no
            // fractional part the lead stays 0 and no bit is long.
            unsigned isLong = 0;
            if (lead < f) {
                isLong = 1;
                lead += longStep;
            } else {
                lead -= f;
            }
            float const* const waveform = table[isLong * 4 + polarity * 2 + bit];
            std::uint32_t const count = shortLength + isLong;
            auto const room = static_cast<std::uint32_t>(ringEnd - out);
            if (count > room) {
                vantor::utility::Copy(room, waveform, out);
                vantor::utility::Copy(count - room, waveform + room, ring);
                out = ring + (count - room);
            } else {
                vantor::utility::Copy(count, waveform, out);
                out += count;
            }
            written += count;
            // A 0 bit makes the next bit start at the other level; a 1 bit
            // has already changed level at its middle.
            polarity ^= bit ^ 1u;
        }
    }
    outputQueue.Write(nullptr, 0, 0, static_cast<std::int32_t>(written));
    startPolarity = static_cast<std::uint8_t>(polarity);
    sampleLead = lead;
    return true;
}

std::uint32_t BiPhaseMarkEncoder::GetDataLength() const { return outputQueue.GetReadAvailable(); }

void BiPhaseMarkEncoder::GetData(float* outSamples, std::uint32_t inCount) {
    if (inCount == 0 || inCount > GetDataLength() || outSamples == nullptr) return;
    float* const destinations[1] = {outSamples};
    outputQueue.Read(destinations, 1, static_cast<std::int32_t>(inCount), static_cast<std::int32_t>(inCount));
}

}  // namespace tessera
