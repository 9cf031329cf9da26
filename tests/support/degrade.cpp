/*
 * Damages sample buffers in controlled, repeatable ways, from noise, hum and offset to filtering,
 * speed change, quantising and gaps. Effects given relative to the signal first measure the buffer
 * with MeanPower or PeakLevel, so their result depends on what was applied earlier. Generator and
 * filter state live only within one call, so the same input and seed give the same output. Samples
 * may leave the range -1 to 1, as only Quantise limits them.
 */
#include "support/degrade.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace tessera::test {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Standard normal numbers from a 64-bit Mersenne Twister (whose sequence the
// standard fixes) through the Box-Muller transform (the standard library's
// normal distribution differs between implementations).
class Gaussian {
public:
    explicit Gaussian(std::uint64_t inSeed) : engine(inSeed) {}

    // Each pair of uniform numbers yields two independent normal ones; the second is kept for the
    // following call, so the engine advances only on every other call.
    double Next() {
        if (haveSpare) {
            haveSpare = false;
            return spare;
        }
        // Uniform in (0, 1]: 53 random bits, shifted off zero.
        double const u1 = (static_cast<double>(engine() >> 11) + 1.0) / 9007199254740992.0;
        double const u2 = static_cast<double>(engine() >> 11) / 9007199254740992.0;
        double const r = std::sqrt(-2.0 * std::log(u1));
        spare = r * std::sin(2.0 * kPi * u2);
        haveSpare = true;
        return r * std::cos(2.0 * kPi * u2);
    }

private:
    std::mt19937_64 engine;
    double spare = 0.0;
    bool haveSpare = false;
};

struct Biquad {
    double b0, b1, b2, a1, a2;
    // The memory of the filter between samples. An instance must therefore see one signal only, in
    // order.
    double z1 = 0.0, z2 = 0.0;

    double Run(double x) {
        double const y = b0 * x + z1;
        // Uses z2 from the previous sample, so it must run before z2 is replaced.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// Low-pass biquad with quality factor q (bilinear transform, prewarped).
Biquad LowPassSection(double inSampleRate, double inCutoffHz, double inQ) {
    double const w = 2.0 * kPi * inCutoffHz / inSampleRate;
    double const alpha = std::sin(w) / (2.0 * inQ);
    double const cosw = std::cos(w);
    double const a0 = 1.0 + alpha;
    Biquad s{};
    // Dividing every coefficient by a0 lets Run do without it. The gain at zero frequency is
    // exactly 1, so a constant level passes unchanged once the filter has settled.
    s.b0 = (1.0 - cosw) / 2.0 / a0;
    s.b1 = (1.0 - cosw) / a0;
    s.b2 = s.b0;
    s.a1 = -2.0 * cosw / a0;
    s.a2 = (1.0 - alpha) / a0;
    return s;
}

}  // namespace

double MeanPower(std::vector<float> const& inSamples) {
    // Avoids dividing zero by zero; an empty signal counts as silent.
    if (inSamples.empty()) {
        return 0.0;
    }
    double sum = 0.0;
    for (float v : inSamples) {
        sum += static_cast<double>(v) * v;
    }
    return sum / static_cast<double>(inSamples.size());
}

float PeakLevel(std::vector<float> const& inSamples) {
    float peak = 0.0f;
    for (float v : inSamples) {
        peak = std::max(peak, std::fabs(v));
    }
    return peak;
}

void AddWhiteNoise(std::vector<float>& ioSamples, double inSnrDb, std::uint64_t inSeed) {
    // The ratio is one of powers, hence the division by 10 and the root. A sine of amplitude 0.5
    // has power 0.125; at 10 dB the noise gets 0.0125, a sigma of about 0.112.
    double const sigma = std::sqrt(MeanPower(ioSamples) / std::pow(10.0, inSnrDb / 10.0));
    Gaussian noise(inSeed);
    for (auto& v : ioSamples) {
        v = static_cast<float>(v + sigma * noise.Next());
    }
}

void ApplyGain(std::vector<float>& ioSamples, double inGainDb) {
    // Amplitudes take 20 per decade, not 10: -20 dB is a factor of 0.1.
    double const gain = std::pow(10.0, inGainDb / 20.0);
    for (auto& v : ioSamples) {
        v = static_cast<float>(v * gain);
    }
}

void ScaleToPeak(std::vector<float>& ioSamples, double inPeakDbfs) {
    float const peak = PeakLevel(ioSamples);
    // Silence has no level in decibels and stays as it is. Otherwise the gain is the distance to
    // the target: from a peak of 0.5 (-6.02 dB) to -20 dB it is -13.98 dB, a factor of 0.2.
    if (peak > 0.0f) {
        ApplyGain(ioSamples, inPeakDbfs - 20.0 * std::log10(static_cast<double>(peak)));
    }
}

void AddDcOffset(std::vector<float>& ioSamples, double inFraction) {
    // Taken before the loop, as the peak changes once samples are shifted.
    auto const offset = static_cast<float>(inFraction * PeakLevel(ioSamples));
    for (auto& v : ioSamples) {
        v += offset;
    }
}

void InvertPolarity(std::vector<float>& ioSamples) {
    for (auto& v : ioSamples) {
        v = -v;
    }
}

std::vector<float> Resample(std::vector<float> const& inSamples, double inSpeed) {
    std::vector<float> out;
    // Written as a negation so that NaN is refused too.
    if (inSamples.empty() || !(inSpeed > 0.0)) {
        return out;
    }
    auto const count = static_cast<std::size_t>(static_cast<double>(inSamples.size()) / inSpeed);
    out.reserve(count);
    // Positions outside the signal repeat its first or last sample. The cubic needs this at both
    // ends, where it reads one sample before and two after the current position.
    auto at = [&](std::ptrdiff_t i) {
        i = std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(inSamples.size()) - 1);
        return static_cast<double>(inSamples[static_cast<std::size_t>(i)]);
    };
    for (std::size_t n = 0; n < count; ++n) {
        double const position = static_cast<double>(n) * inSpeed;
        auto const i = static_cast<std::ptrdiff_t>(std::floor(position));
        double const t = position - static_cast<double>(i);
        double const p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
        // Catmull-Rom cubic through the four neighbours.
        double const v = p1 + 0.5 * t * (p2 - p0 + t * (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3 + t * (3.0 * (p1 - p2) + p3 - p0)));
        out.push_back(static_cast<float>(v));
    }
    return out;
}

void LowPass(std::vector<float>& ioSamples, double inSampleRate, double inCutoffHz) {
    // Fourth-order Butterworth: two sections with Q = 1 / (2 cos(pi/8)) and 1 / (2 cos(3 pi/8)).
    Biquad first = LowPassSection(inSampleRate, inCutoffHz, 0.54119610);
    Biquad second = LowPassSection(inSampleRate, inCutoffHz, 1.30656296);
    // Both sections start from zero, so the beginning of the output contains their settling.
    for (auto& v : ioSamples) {
        v = static_cast<float>(second.Run(first.Run(v)));
    }
}

void Quantise(std::vector<float>& ioSamples, int inBits) {
    if (inBits < 2 || inBits > 31) {
        return;
    }
    double const scale = std::ldexp(1.0, inBits - 1);
    for (auto& v : ioSamples) {
        // With 8 bits the steps run from -128 to 127, so -1.0 is kept while 1.0 becomes 127/128.
        double const q = std::clamp(std::nearbyint(v * scale), -scale, scale - 1.0);
        v = static_cast<float>(q / scale);
    }
}

void Dropout(std::vector<float>& ioSamples, std::size_t inStart, std::size_t inLength) {
    if (inStart >= ioSamples.size()) {
        return;
    }
    // Limiting the length to what remains, rather than adding first, keeps a huge inLength from
    // wrapping round.
    std::size_t const end = inStart + std::min(inLength, ioSamples.size() - inStart);
    std::fill(ioSamples.begin() + static_cast<std::ptrdiff_t>(inStart), ioSamples.begin() + static_cast<std::ptrdiff_t>(end),
              0.0f);
}

void AddHum(std::vector<float>& ioSamples, double inSampleRate, double inFrequencyHz, double inFraction) {
    // Measured once before the loop, which changes the samples. The hum starts at phase zero, and
    // silence gets none.
    double const amplitude = inFraction * PeakLevel(ioSamples);
    double const step = 2.0 * kPi * inFrequencyHz / inSampleRate;
    for (std::size_t n = 0; n < ioSamples.size(); ++n) {
        ioSamples[n] = static_cast<float>(ioSamples[n] + amplitude * std::sin(step * static_cast<double>(n)));
    }
}

void PrependSilence(std::vector<float>& ioSamples, std::size_t inCount) {
    ioSamples.insert(ioSamples.begin(), inCount, 0.0f);
}

void DropLeading(std::vector<float>& ioSamples, std::size_t inCount) {
    // A count beyond the size empties the vector instead of passing its end.
    ioSamples.erase(ioSamples.begin(), ioSamples.begin() + static_cast<std::ptrdiff_t>(std::min(inCount, ioSamples.size())));
}

}  // namespace tessera::test
