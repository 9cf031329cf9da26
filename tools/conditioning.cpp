#include "conditioning.h"

#include <algorithm>
#include <cmath>

namespace tessera::tools {
namespace {

// Inputs beyond this magnitude are clamped: no audio file holds them as
// signal, and the sums stay exact enough in double precision.
constexpr float kClampLevel = 1.0e6f;

// The low-pass cut-off (-3 dB) is 1.5 times the bit rate. Measured with
// white noise at 44.1, 48 and 96 kHz and 24 to 30 fps: 1.2 to 1.5 lose about
// 1 % of the frames at an SNR of 3 dB and none at 6 dB; twice the bit rate
// loses more at 3 dB; at the bit rate itself, one bits that a channel has
// already low-passed at 2 kHz get too weak. A Gaussian kernel has a monotone
// step response (no ringing that could flip the comparator).
constexpr double kLowPassBitRateFactor = 1.5;
// -3 dB frequency of a Gaussian of standard deviation sigma (seconds) is 0.1325 / sigma.
constexpr double kGaussianCutoffProduct = 0.1325;
// The kernel is truncated at 3.5 standard deviations (the weights left out sum below 0.05 %).
constexpr double kGaussianSpan = 3.5;

// The extremes are taken over two bit periods: every bit period holds an
// edge, so two always hold a full plateau of each sign. Their midpoint is
// then averaged over four more bit periods against noise (over two, 60 %
// more frames are lost at an SNR of 3 dB). Over six bit periods in all,
// 50/60 Hz hum departs from a straight line, which the midpoint follows, by
// about 1 % of its swing at 24 fps.
constexpr double kExtremeBits = 2.0;
constexpr double kAverageBits = 4.0;

// The envelope follows the rectified signal with a fast attack (4 bit
// periods) and a slow release (160 bit periods, two frames), so it sits near
// the plateau level and a dropout of a few bits hardly moves it. A sample
// counts at most kEnvelopeJump times the envelope, so that a click or a burst
// of clamped garbage raises the envelope by a few per cent and not by orders
// of magnitude (which would blind the comparator for seconds); a real rise in
// level is followed within a few tens of bits.
constexpr double kAttackBits = 4.0;
constexpr double kReleaseBits = 160.0;
constexpr double kEnvelopeJump = 4.0;
// The comparator flips when the signal passes this fraction of the envelope
// on the far side of the middle level. Measured as above: 0.15 loses the
// fewest frames at 3 dB (0.35 loses five times as many, and at 30 fps drops
// the one bits of signals low-passed at 2 kHz); noise must still swing by
// more than the signal level itself to flip it falsely.
constexpr double kHysteresisFraction = 0.15;
// Envelope floor, about -110 dBFS: quieter input is treated as silence and
// flips nothing.
constexpr double kEnvelopeFloor = 3.0e-6;
// A flip is moved back to the middle-level crossing before it by at most a
// quarter bit period (a clean edge needs under one sample; a channel-filtered
// or noisy edge a few).
constexpr double kLookBackBits = 0.25;
// LTC flips at least once per bit period; after this many bit periods without
// a flip the signal is taken to have stopped.
constexpr double kSilenceBits = 2.5;
// The first edge, out of silence, is judged once the low-passed step has
// risen to its plateau, which takes about six standard deviations of the
// Gaussian from the start of its tail; the look-back buffer holds at least
// eight.
constexpr double kFirstEdgeSigmas = 8.0;

float Sanitise(float inSample) {
    if (!std::isfinite(inSample)) {
        return 0.0f;
    }
    return std::clamp(inSample, -kClampLevel, kClampLevel);
}

std::size_t OddLength(double inSamples) {
    return static_cast<std::size_t>(std::lround(inSamples / 2.0)) * 2 + 1;
}

}  // namespace

float SignalConditioner::SlidingMaximum::Push(std::uint64_t inIndex, float inValue, std::size_t inLength) {
    std::size_t const capacity = ring.size();
    // Entries that can never be the maximum again leave from the back.
    while (count > 0 && ring[(head + count - 1) % capacity].value <= inValue) {
        --count;
    }
    ring[(head + count) % capacity] = Extreme{inIndex, inValue};
    ++count;
    // The oldest entry leaves the window from the front.
    if (inIndex - ring[head].index >= inLength) {
        head = (head + 1) % capacity;
        --count;
    }
    return ring[head].value;
}

SignalConditioner::SignalConditioner(double inSampleRate, double inBitRate) {
    enabled = std::isfinite(inSampleRate) && std::isfinite(inBitRate) && inSampleRate > 0.0 && inBitRate > 0.0 &&
              inBitRate * 4.0 < inSampleRate;
    if (enabled) {
        double const samplesPerBit = inSampleRate / inBitRate;
        double const sigma = kGaussianCutoffProduct / (kLowPassBitRateFactor * inBitRate) * inSampleRate;
        auto const halfSpan = static_cast<std::size_t>(std::ceil(kGaussianSpan * sigma));
        lowPassTaps.resize(2 * halfSpan + 1);
        double sum = 0.0;
        for (std::size_t k = 0; k < lowPassTaps.size(); ++k) {
            double const t = static_cast<double>(k) - static_cast<double>(halfSpan);
            sum += std::exp(-0.5 * t * t / (sigma * sigma));
        }
        for (std::size_t k = 0; k < lowPassTaps.size(); ++k) {
            double const t = static_cast<double>(k) - static_cast<double>(halfSpan);
            lowPassTaps[k] = static_cast<float>(std::exp(-0.5 * t * t / (sigma * sigma)) / sum);
        }
        extremeLength = OddLength(kExtremeBits * samplesPerBit);
        averageLength = OddLength(kAverageBits * samplesPerBit);
        attack = 1.0 - std::exp(-inBitRate / (kAttackBits * inSampleRate));
        release = 1.0 - std::exp(-inBitRate / (kReleaseBits * inSampleRate));
        lookBack = static_cast<std::size_t>(
            std::ceil(std::max(kLookBackBits * samplesPerBit, kFirstEdgeSigmas * sigma)));
        silenceLength = static_cast<std::uint64_t>(std::ceil(kSilenceBits * samplesPerBit));
    }
    lowPassRing.assign(2 * std::max<std::size_t>(lowPassTaps.size(), 1), 0.0f);
    maximum.ring.assign(extremeLength + 1, Extreme{0, 0.0f});
    minimum.ring.assign(extremeLength + 1, Extreme{0, 0.0f});
    middleRing.assign(averageLength, 0.0f);
    alignRing.assign((extremeLength - 1) / 2 + (averageLength - 1) / 2 + 1, 0.0f);
    history.assign(lookBack + 1, 0.0f);
    stepHistory.assign(lookBack + 1, 0.0f);
    Reset();
}

double SignalConditioner::GetDelaySamples() const {
    if (!enabled) {
        return 0.0;
    }
    return static_cast<double>((lowPassTaps.size() - 1) / 2 + (extremeLength - 1) / 2 + (averageLength - 1) / 2 +
                               lookBack);
}

void SignalConditioner::Reset() {
    std::fill(lowPassRing.begin(), lowPassRing.end(), 0.0f);
    lowPassIndex = 0;
    maximum.Clear();
    minimum.Clear();
    std::fill(middleRing.begin(), middleRing.end(), 0.0f);
    middleIndex = 0;
    middleFill = 0;
    middleRefresh = 0;
    middleSum = 0.0;
    std::fill(alignRing.begin(), alignRing.end(), 0.0f);
    alignIndex = 0;
    filteredIndex = 0;
    envelope = 0.0;
    std::fill(history.begin(), history.end(), 0.0f);
    std::fill(stepHistory.begin(), stepHistory.end(), 0.0f);
    firstPending = false;
    firstSign = 0;
    firstStart = 0;
    lastFlip = 0;
    sampleIndex = 0;
    lastRise = 0;
    lastFall = 0;
    previousNegative = false;
    state = 0;
}

void SignalConditioner::Flip(std::uint64_t inFrom, std::uint64_t inNow) {
    lastFlip = inNow;
    std::size_t const historySize = history.size();
    for (std::uint64_t t = inFrom; t <= inNow; ++t) {
        history[t % historySize] = static_cast<float>(state) * kOutputLevel;
    }
}

void SignalConditioner::FirstEdge(std::uint64_t inNow, float inFiltered, double inThreshold) {
    // Before the first decision the signal comes out of silence, against
    // which its middle level means nothing yet (the middle of the first bits,
    // already ahead of the decision, would show the silence as a step): the
    // first edge is the first step away from silence, placed where the
    // filtered signal reaches half of the step's height.
    std::size_t const historySize = history.size();
    if (!firstPending) {
        if (envelope <= kEnvelopeFloor || std::fabs(static_cast<double>(inFiltered)) <= inThreshold) {
            return;
        }
        firstPending = true;
        firstSign = inFiltered > 0.0f ? 1 : -1;
        firstStart = inNow;
        return;
    }
    float const previous = static_cast<float>(firstSign) * stepHistory[(inNow - 1) % historySize];
    float const current = static_cast<float>(firstSign) * inFiltered;
    bool const peaked = current <= previous;
    if (!peaked && inNow - firstStart < lookBack) {
        return;
    }
    float const height = std::max(previous, current);
    std::uint64_t t = firstStart;
    while (t < inNow && static_cast<float>(firstSign) * stepHistory[t % historySize] < 0.5f * height) {
        ++t;
    }
    state = firstSign;
    firstPending = false;
    Flip(t, inNow);
}

void SignalConditioner::Process(float const* inSamples, float* outSamples, std::size_t inCount) {
    if (inSamples == nullptr || outSamples == nullptr) {
        return;
    }
    if (!enabled) {
        for (std::size_t i = 0; i < inCount; ++i) {
            outSamples[i] = Sanitise(inSamples[i]);
        }
        return;
    }
    std::size_t const taps = lowPassTaps.size();
    std::size_t const historySize = history.size();
    std::size_t const alignSize = alignRing.size();
    for (std::size_t i = 0; i < inCount; ++i) {
        // Gaussian low-pass over the last `taps` samples (mirrored ring).
        float const x = Sanitise(inSamples[i]);
        lowPassRing[lowPassIndex] = x;
        lowPassRing[lowPassIndex + taps] = x;
        lowPassIndex = lowPassIndex + 1 == taps ? 0 : lowPassIndex + 1;
        float const* window = &lowPassRing[lowPassIndex];
        float filtered = 0.0f;
        for (std::size_t k = 0; k < taps; ++k) {
            filtered += lowPassTaps[k] * window[k];
        }

        // Middle level: midpoint of the extremes of the last extremeLength
        // filtered values (centred on the middle one), averaged over the last
        // averageLength midpoints. Until the average has filled once it is
        // taken over the midpoints seen so far.
        std::uint64_t const f = filteredIndex++;
        float const high = maximum.Push(f, filtered, extremeLength);
        float const low = -minimum.Push(f, -filtered, extremeLength);
        float const midpoint = 0.5f * high + 0.5f * low;
        middleSum += static_cast<double>(midpoint) - static_cast<double>(middleRing[middleIndex]);
        middleRing[middleIndex] = midpoint;
        middleIndex = middleIndex + 1 == averageLength ? 0 : middleIndex + 1;
        middleFill = std::min(middleFill + 1, averageLength);
        if (++middleRefresh == averageLength) {
            // Re-add the ring once per turn so rounding cannot accumulate.
            middleRefresh = 0;
            double exact = 0.0;
            for (float v : middleRing) {
                exact += static_cast<double>(v);
            }
            middleSum = exact;
        }
        double const middle = middleFill > 0 ? middleSum / static_cast<double>(middleFill) : 0.0;

        // The filtered value that the middle level belongs to left the
        // filter alignSize - 1 samples ago.
        alignRing[alignIndex] = filtered;
        alignIndex = alignIndex + 1 == alignSize ? 0 : alignIndex + 1;
        auto const centred = static_cast<float>(static_cast<double>(alignRing[alignIndex]) - middle);

        // Envelope around the middle level.
        double const floor = std::max(envelope, kEnvelopeFloor);
        double const magnitude = std::min(std::fabs(static_cast<double>(centred)), kEnvelopeJump * floor);
        envelope += (magnitude > envelope ? attack : release) * (magnitude - envelope);

        // Crossings of the middle level.
        std::uint64_t const n = sampleIndex++;
        bool const negative = centred < 0.0f;
        if (negative != previousNegative) {
            (negative ? lastFall : lastRise) = n;
            previousNegative = negative;
        }

        // Comparator with hysteresis; a flip rewrites the look-back buffer
        // from the crossing that led to it.
        history[n % historySize] = static_cast<float>(state) * kOutputLevel;
        float const aligned = alignRing[alignIndex];
        stepHistory[n % historySize] = aligned;
        double const threshold = kHysteresisFraction * envelope;
        if (state != 0 && n - lastFlip > silenceLength) {
            // No flip for longer than LTC ever holds a level: the signal has stopped (a
            // dropout, or the end). The output falls to silence too, and the next edge is
            // judged as one out of silence, at the half height of its step.
            state = 0;
            Flip(n, n);
        }
        if (state == 0) {
            FirstEdge(n, aligned, threshold);
        } else if (envelope > kEnvelopeFloor) {
            int next = state;
            if (state > 0 && centred < -threshold) {
                next = -1;
            } else if (state < 0 && centred > threshold) {
                next = 1;
            }
            if (next != state) {
                state = next;
                std::uint64_t const crossing = state > 0 ? lastRise : lastFall;
                std::uint64_t const earliest = n >= lookBack ? n - lookBack : 0;
                Flip(std::max(crossing, earliest), n);
            }
        }
        // The oldest entry of the buffer leaves it now.
        outSamples[i] = n >= lookBack ? history[(n - lookBack) % historySize] : 0.0f;
    }
}

}  // namespace tessera::tools
