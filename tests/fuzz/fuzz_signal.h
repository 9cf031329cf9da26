// Signals for the fuzzers that feed readers: a small seeded generator of
// pseudo-random numbers, and biphase-mark rendering of any 80 bits at any bit
// length, so that fuzzed codewords reach the bit trackers and the judge.
#pragma once

#include <bitset>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessera::fuzz {

/// splitmix64: cheap, and the same sequence for the same seed on every machine.
class Random {
public:
    explicit Random(std::uint64_t inSeed) : state(inSeed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    /// A number in [0, inBound) (0 when inBound is 0).
    std::uint64_t Below(std::uint64_t inBound) { return inBound == 0 ? 0 : Next() % inBound; }
    /// A float in [-1, 1).
    float Symmetric() { return static_cast<float>(static_cast<double>(Next() >> 11) * 0x1.0p-52 - 1.0); }

private:
    std::uint64_t state;
};

/// The sync word as transmitted, bits 64 to 79 of a codeword.
inline void SetSyncWord(std::bitset<80>& ioBits) {
    constexpr char kSync[] = "0011111111111101";
    for (std::size_t i = 0; i < 16; ++i) ioBits[64 + i] = kSync[i] == '1';
}

/// Appends the biphase-mark waveform of inBits (bit 0 first, or bit 79 first when inReverse) to ioSamples:
/// a level flip at every bit boundary and one in the middle of each 1, levels +-inAmplitude around
/// inOffset, bits of inSamplesPerBit samples each, each flip moved by up to inJitter samples. ioLevel and
/// ioTime carry the level and the position (in samples, fractional) from one call to the next.
inline void RenderBiphase(std::bitset<80> const& inBits, bool inReverse, double inSamplesPerBit,
                          float inAmplitude, float inOffset, double inJitter, Random& ioRandom, bool& ioLevel,
                          double& ioTime, std::vector<float>& ioSamples) {
    auto const flipAt = [&](double inTime) {
        // Every sample before the flip takes the current level.
        double const jittered = inTime + inJitter * static_cast<double>(ioRandom.Symmetric());
        while (static_cast<double>(ioSamples.size()) < jittered)
            ioSamples.push_back(inOffset + (ioLevel ? inAmplitude : -inAmplitude));
        ioLevel = !ioLevel;
    };
    for (std::size_t k = 0; k < 80; ++k) {
        bool const one = inBits[inReverse ? 79 - k : k];
        flipAt(ioTime);
        if (one) flipAt(ioTime + inSamplesPerBit / 2.0);
        ioTime += inSamplesPerBit;
    }
}

}  // namespace tessera::fuzz
