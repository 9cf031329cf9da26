// White Gaussian noise at a signal-to-noise ratio, from a seeded generator with
// a portable transform, so that a noisy benchmark signal is the same on every
// machine.
#pragma once

#include <cstdint>
#include <vector>

namespace tessera::bench {

/// Adds white Gaussian noise inSnrDb below the mean power of ioSamples, drawn from a generator seeded with
/// inSeed.
void AddWhiteNoise(std::vector<float>& ioSamples, double inSnrDb, std::uint64_t inSeed);

}  // namespace tessera::bench
