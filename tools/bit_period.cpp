#include "bit_period.h"

#include <algorithm>
#include <cmath>

namespace tessera::tool {

namespace {

// LTC runs at 24 to 30 frames per second, 80 bits per frame. The meter looks
// for half bits and whole bits of signals between a quarter and four times
// nominal speed (shuttling tape, varispeed), far wider than the 0.8x to 1.2x
// the decoder is meant to follow.
constexpr double kFastestHalfBitsPerSecond = 30.0 * 80.0 * 2.0 * 4.0;
constexpr double kSlowestBitsPerSecond = 24.0 * 80.0 * 0.25;
// Hysteresis: a flip is counted when the signal passes this fraction of its envelope
// on the other side of its mean.
constexpr double kHysteresis = 0.3;

}  // namespace

BitPeriodMeter::BitPeriodMeter(int inSampleRate)
    : sampleRate(inSampleRate),
      minInterval(inSampleRate / kFastestHalfBitsPerSecond),
      maxInterval(inSampleRate / kSlowestBitsPerSecond) {
    intervals.reserve(kEnoughIntervals);
}

void BitPeriodMeter::Feed(float const* inSamples, std::size_t inCount, std::size_t inStride) {
    if (HasEnough()) {
        position += static_cast<std::int64_t>(inCount);
        lastFlip = -1.0;
        return;
    }
    // The mean follows over about 5 ms, the envelope decays over about 20 ms.
    double const meanAlpha = 1.0 / (0.005 * sampleRate);
    double const envelopeDecay = 1.0 - 1.0 / (0.02 * sampleRate);
    for (std::size_t i = 0; i < inCount; ++i, ++position) {
        float x = inSamples[i * inStride];
        if (!std::isfinite(x)) x = 0.0f;
        mean += (x - mean) * meanAlpha;
        double y = x - mean;
        double magnitude = std::fabs(y);
        envelope = magnitude > envelope ? magnitude : envelope * envelopeDecay;
        double threshold = kHysteresis * envelope;
        int next = state;
        if (y > threshold && state <= 0) next = 1;
        if (y < -threshold && state >= 0) next = -1;
        if (next != state && envelope > 1e-6) {
            // Place the flip between the two samples by linear interpolation at the threshold.
            double yPrev = previous - mean;
            double level = next > 0 ? threshold : -threshold;
            double fraction = y != yPrev ? (level - yPrev) / (y - yPrev) : 1.0;
            fraction = std::clamp(fraction, 0.0, 1.0);
            double flip = static_cast<double>(position - 1) + fraction;
            if (state != 0 && lastFlip >= 0.0) {
                double interval = flip - lastFlip;
                if (interval >= minInterval && interval <= maxInterval && !HasEnough())
                    intervals.push_back(static_cast<float>(interval));
            }
            lastFlip = flip;
            state = next;
        }
        previous = x;
    }
}

std::optional<double> BitPeriodMeter::BitPeriod() const {
    if (intervals.size() < 100) return std::nullopt;
    std::vector<float> sorted(intervals);
    std::sort(sorted.begin(), sorted.end());
    // Whole bits (zeros) are the longest intervals; every frame holds at least the
    // three zeros of its sync word, so the 99th percentile is a whole bit.
    double period = sorted[sorted.size() * 99 / 100];
    for (int round = 0; round < 4; ++round) {
        double limit = 0.75 * period;
        double sum = 0.0;
        std::size_t count = 0;
        for (float interval : sorted) {
            if (interval > 1.5 * period) continue;
            sum += interval > limit ? interval : 2.0 * interval;
            ++count;
        }
        if (count == 0) return std::nullopt;
        period = sum / static_cast<double>(count);
    }
    // Biphase-mark intervals cluster at half and whole bits with hardly any in between;
    // noise spreads its intervals evenly.
    std::size_t fitting = 0, longOnes = 0, between = 0;
    for (float interval : sorted) {
        double ratio = interval / period;
        if (std::fabs(ratio - 0.5) < 0.15) ++fitting;
        if (std::fabs(ratio - 1.0) < 0.2) {
            ++fitting;
            ++longOnes;
        }
        if (ratio > 0.67 && ratio < 0.83) ++between;
    }
    if (fitting < sorted.size() * 8 / 10 || longOnes == 0 || between > sorted.size() / 20) return std::nullopt;
    return period;
}

corbel::TimeDisplay NearestDecoderDisplay(double inBitPeriod, int inSampleRate) {
    struct Candidate {
        corbel::TimeDisplay display;
        double framesPerSecond;
    };
    // 104 before 102: at nominal 30 and 29.97 they are equally good.
    static constexpr Candidate kCandidates[] = {{corbel::kTimeDisplay_Film24, 24.0},
                                                {corbel::kTimeDisplay_PAL25, 25.0},
                                                {corbel::kTimeDisplay_Video30, 30.0},
                                                {corbel::kTimeDisplay_NTSC30Drop, 30000.0 / 1001.0}};
    corbel::TimeDisplay best = corbel::kTimeDisplay_Video30;
    double bestDistance = 1e300;
    for (Candidate const& candidate : kCandidates) {
        double period = inSampleRate / (candidate.framesPerSecond * 80.0);
        double distance = std::fabs(std::log(inBitPeriod / period));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate.display;
        }
    }
    return best;
}

}  // namespace tessera::tool
