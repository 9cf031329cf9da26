// Signal conditioning in front of the LTC decoder.
//
// The decoder follows the signal with a fast level tracker (its peaks decay
// by 7 % per sample) and has no hysteresis between two crossings of the same
// threshold. Noise riding on a plateau therefore reads as extra level flips,
// a large DC offset squeezes its middle band, and an edge that takes more
// than a few samples (a band-limited signal at a high sample rate) can cross
// the moving threshold twice. The conditioner turns recorded LTC into the
// clean two-level wave with one-sample steps that the decoder reads best:
//
//   1. non-finite samples become 0 and huge ones are clamped;
//   2. a Gaussian FIR low-pass (cut-off 1.5 times the bit rate) removes the
//      noise above the band LTC occupies; being symmetric it smears each edge
//      evenly, so the edge's middle does not move;
//   3. DC and hum are removed by subtracting the middle level: the midpoint
//      between the highest and the lowest filtered value within two bit
//      periods (every bit has an edge, so the window always holds both
//      plateaus), averaged over two more bit periods. Unlike a running mean,
//      the midpoint does not depend on the bits sent, and it follows hum
//      closely;
//   4. a comparator with hysteresis (flipping when the signal passes 15 % of
//      its envelope on the far side of the middle level) decides the level,
//      so neither the input level (-60 dBFS included) nor noise of less than
//      the level itself moves it; each flip is placed back, through a short
//      look-back buffer, at the crossing of the middle level that led to it,
//      and the output is a square wave of constant level with a one-sample
//      step there. When no flip comes for two and a half bit periods (longer
//      than LTC ever holds a level) the signal has stopped, and the output
//      falls to 0 until the next edge, which is judged like the first one.
//
// Every stage has a constant delay, so the conditioned signal is the input
// delayed by GetDelaySamples() samples, which the caller subtracts from the
// positions it reads. Processing is streaming, deterministic and allocates
// nothing after construction. Noise alone makes the output flip at random,
// as it makes the decoder's own thresholds flip: frames decoded from it must
// still be judged by their validity and their sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessera::tools {

/// Streaming conditioner that cleans up recorded LTC before it reaches the decoder.
class SignalConditioner {
public:
    /// A conditioner for a sample rate in Hz and an LTC bit rate in bits per second (80 x frames per second;
    /// best the rate measured from the signal, though signals from 0.8 to 1.2 times it condition well).
    /// Rates that are not finite and positive, or a bit rate at or above a quarter of the sample rate,
    /// give a conditioner that only replaces non-finite samples and clamps huge ones (delay 0).
    SignalConditioner(double inSampleRate, double inBitRate);

    /// Conditions inCount samples from inSamples into outSamples (the two may be the same array).
    void Process(float const* inSamples, float* outSamples, std::size_t inCount);
    /// Constant delay in samples between an input sample and the output sample that represents it.
    double GetDelaySamples() const;
    /// Forgets all history, as after construction.
    void Reset();

    /// Peak level of the conditioned output.
    static constexpr float kOutputLevel = 0.5f;

private:
    /// One entry of a sliding-window extreme: the sample's index and value.
    struct Extreme {
        std::uint64_t index;
        float value;
    };
    /// Sliding maximum (or minimum, of negated values) over the last `length` values, in a fixed ring.
    struct SlidingMaximum {
        std::vector<Extreme> ring;
        std::size_t head = 0;   // position of the oldest entry
        std::size_t count = 0;  // entries held, values decreasing from the oldest
        void Clear() { head = count = 0; }
        float Push(std::uint64_t inIndex, float inValue, std::size_t inLength);
    };

    bool enabled = false;
    // Gaussian FIR over the sanitised input.
    std::vector<float> lowPassTaps;
    std::vector<float> lowPassRing;  // twice the tap count, so every window is contiguous
    std::size_t lowPassIndex = 0;
    // Middle level: midpoint of the window's extremes, averaged over a second window.
    std::size_t extremeLength = 1;  // odd
    SlidingMaximum maximum;
    SlidingMaximum minimum;
    std::size_t averageLength = 1;  // odd
    std::vector<float> middleRing;
    std::size_t middleIndex = 0;
    std::size_t middleFill = 0;
    std::size_t middleRefresh = 0;
    double middleSum = 0.0;
    // The filtered signal, delayed to line up with its middle level.
    std::vector<float> alignRing;
    std::size_t alignIndex = 0;
    std::uint64_t filteredIndex = 0;
    // Envelope of the signal around its middle level.
    double envelope = 0.0;
    double attack = 0.0;   // envelope step towards a larger magnitude, per sample
    double release = 0.0;  // envelope step towards a smaller magnitude, per sample
    // Comparator with hysteresis and its look-back buffer of lookBack + 1 output samples.
    std::size_t lookBack = 0;
    std::vector<float> history;
    std::uint64_t sampleIndex = 0;  // index of the sample being decided
    std::uint64_t lastRise = 0;     // first sample of the latest run at or above the middle level
    std::uint64_t lastFall = 0;     // first sample of the latest run below the middle level
    bool previousNegative = false;
    int state = 0;  // -1 low, +1 high, 0 before the first decision
    // The first edge out of silence.
    std::vector<float> stepHistory;  // the filtered signal over the look-back span
    bool firstPending = false;
    int firstSign = 0;
    std::uint64_t firstStart = 0;
    std::uint64_t lastFlip = 0;       // sample of the latest flip
    std::uint64_t silenceLength = 0;  // samples without a flip after which the signal has stopped

    /// Sets the output from sample inFrom to sample inNow to the current state.
    void Flip(std::uint64_t inFrom, std::uint64_t inNow);
    /// Makes the first decision, placing the first edge at the half height of the first step.
    void FirstEdge(std::uint64_t inNow, float inFiltered, double inThreshold);
};

}  // namespace tessera::tools
