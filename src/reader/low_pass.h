// Conditioning stage 1: a Gaussian low-pass FIR that removes the noise above
// the band LTC occupies.
//
// The cut-off (-3 dB) lies at 1.5 times the bit rate the path is tuned to.
// Measured with white noise at 44.1, 48 and 96 kHz and 24 to 30 fps: 1.2 to 1.5
// lose about 1 % of the frames at an SNR of 3 dB and none at 6 dB; twice the bit
// rate loses more at 3 dB; at the bit rate itself, one bits that a channel has
// already low-passed at 2 kHz get too weak. A Gaussian kernel has a monotone
// step response (no ringing that could flip the comparator), and being
// symmetric it smears each edge evenly, so the edge's middle does not move:
// the stage delays the signal by exactly its half span.
//
// Where the cut-off would lie at a quarter of the sample rate or above (six
// samples a bit or fewer: fast play, low sample rates) the stage passes the
// signal through: there is no band above LTC's left to remove. The kernel is
// truncated at 3.5 standard deviations (the weights left out sum below 0.05 %)
// and at kMaxHalfSpan, which only slow play reaches (the band is then kept wider
// than its ideal). Vectorised (SymmetricFir).
#pragma once

#include <cstddef>
#include <vector>

namespace tessera::reader {

/// Symmetric Gaussian FIR over blocks of samples.
struct GaussianLowPass {
    /// Largest half span in samples (97 taps).
    static constexpr std::size_t kMaxHalfSpan = 48;

    /// A filter for blocks of up to inMaxBlock samples.
    explicit GaussianLowPass(std::size_t inMaxBlock);
    /// Tunes the filter to a bit period of inBitPeriod samples and forgets its history (zeros before).
    void Tune(double inBitPeriod);
    /// Forgets the history.
    void Clear();
    /// Filters inCount (up to the block size) samples into outSamples: output i is the filtered input
    /// i - Delay() (counting this block's first sample as 0).
    void Process(float const* inSamples, std::size_t inCount, float* outSamples);
    /// The delay in samples (the half span; 0 when the filter passes the signal through).
    std::size_t Delay() const noexcept { return halfSpan; }

private:
    std::size_t halfSpan = 0;
    std::vector<float> taps;    // halfSpan + 1 weights, the outermost first and the centre last
    std::vector<float> window;  // the last 2 halfSpan samples, then the block
};

}  // namespace tessera::reader
