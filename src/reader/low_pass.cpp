/*
 * Tune turns a bit period into half of a normalised Gaussian kernel, or into a half span of 0 that
 * makes Process a plain copy. Otherwise Process appends each block to the history in window,
 * convolves, and keeps the newest samples for the next call.
 */
#include "reader/low_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "reader/kernels.h"

namespace tessera::reader {
namespace {

constexpr double kCutoffBitRates = 1.5;
// -3 dB frequency of a Gaussian of standard deviation sigma (seconds) is 0.1325 / sigma.
constexpr double kGaussianCutoffProduct = 0.1325;
constexpr double kGaussianSpan = 3.5;
// Cut-offs at or above this fraction of the sample rate pass the signal through.
constexpr double kHighestCutoff = 0.25;

}  // namespace

GaussianLowPass::GaussianLowPass(std::size_t inMaxBlock)
    : taps(kMaxHalfSpan + 1, 0.0f), window(2 * kMaxHalfSpan + inMaxBlock, 0.0f) {
    Tune(0.0);
}

void GaussianLowPass::Tune(double inBitPeriod) {
    // The cut-off in cycles per sample is kCutoffBitRates / inBitPeriod.
    halfSpan = 0;
    if (inBitPeriod > 0.0 && kCutoffBitRates / inBitPeriod < kHighestCutoff) {
        double const sigma = kGaussianCutoffProduct * inBitPeriod / kCutoffBitRates;
        // A bit period of 25 gives sigma 2.21, and 3.5 sigma is 7.73, so the half span is 8.
        halfSpan = std::min(kMaxHalfSpan, static_cast<std::size_t>(std::ceil(kGaussianSpan * sigma)));
        double sum = 0.0;
        for (std::size_t d = 0; d <= halfSpan; ++d) {
            double const w = std::exp(-0.5 * static_cast<double>(d * d) / (sigma * sigma));
            // Each weight but the centre occurs twice in the full kernel; dividing by this sum
            // keeps a constant level unchanged, even when the span is capped.
            sum += d == 0 ? w : 2.0 * w;
        }
        taps.assign(halfSpan + 1, 0.0f);
        for (std::size_t k = 0; k <= halfSpan; ++k) {
            auto const d = static_cast<double>(halfSpan - k);
            taps[k] = static_cast<float>(std::exp(-0.5 * d * d / (sigma * sigma)) / sum);
        }
    }
    Clear();
}

void GaussianLowPass::Clear() {
    std::fill(window.begin(), window.end(), 0.0f);
}

void GaussianLowPass::Process(float const* inSamples, std::size_t inCount, float* outSamples) {
    if (halfSpan == 0) {
        std::memcpy(outSamples, inSamples, inCount * sizeof(float));
        return;
    }
    std::size_t const tail = 2 * halfSpan;
    // inCount must not exceed the constructor's inMaxBlock, or this writes past window.
    std::memcpy(window.data() + tail, inSamples, inCount * sizeof(float));
    SymmetricFir(window.data(), inCount, taps.data(), halfSpan, outSamples);
    // The ranges overlap when inCount is below tail, hence memmove; short blocks thus retain part
    // of the older history.
    std::memmove(window.data(), window.data() + inCount, tail * sizeof(float));
}

}  // namespace tessera::reader
