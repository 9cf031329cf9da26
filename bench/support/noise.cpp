/*
 * Measures the mean power of the signal, derives the noise's standard deviation from it, and adds
 * Gaussian values in pairs, each pair made from two uniform draws.
 */
#include "support/noise.h"

#include <cmath>
#include <random>

namespace tessera::bench {

void AddWhiteNoise(std::vector<float>& ioSamples, double inSnrDb, std::uint64_t inSeed) {
    if (ioSamples.empty()) return;
    double power = 0.0;
    for (float v : ioSamples) power += static_cast<double>(v) * static_cast<double>(v);
    power /= static_cast<double>(ioSamples.size());
    // At 10 dB the noise variance is a tenth of the signal's mean power.
    double const sigma = std::sqrt(power / std::pow(10.0, inSnrDb / 10.0));
    // Box-Muller on a 64-bit Mersenne Twister, whose sequence the standard fixes.
    std::mt19937_64 engine(inSeed);
    constexpr double kTwoPi = 6.283185307179586;
    for (std::size_t i = 0; i < ioSamples.size(); i += 2) {
        // Adding 1 keeps u1 above zero, so the logarithm stays finite.
        double const u1 = (static_cast<double>(engine() >> 11) + 1.0) / 9007199254740992.0;
        double const u2 = static_cast<double>(engine() >> 11) / 9007199254740992.0;
        double const r = sigma * std::sqrt(-2.0 * std::log(u1));
        ioSamples[i] += static_cast<float>(r * std::cos(kTwoPi * u2));
        if (i + 1 < ioSamples.size()) ioSamples[i + 1] += static_cast<float>(r * std::sin(kTwoPi * u2));
    }
}

}  // namespace tessera::bench
