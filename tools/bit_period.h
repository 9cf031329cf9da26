// Measures the LTC bit period of a signal from the intervals between its
// level flips, before any decoder runs, so that the decoder can be given the
// display format whose bit period is nearest to what the signal really has
// (signals played faster or slower than nominal included).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <corbel/corbel.h>

namespace tessera::tool {

/// Collects flip intervals from a stream of samples.
class BitPeriodMeter {
public:
    /// A meter for a sample rate.
    explicit BitPeriodMeter(int inSampleRate);

    /// Looks at more samples (non-finite samples count as 0).
    void Feed(float const* inSamples, std::size_t inCount, std::size_t inStride = 1);
    /// Whether enough intervals have been seen for a firm measurement.
    bool HasEnough() const { return intervals.size() >= kEnoughIntervals; }
    /// Forgets the intervals seen so far (after a stretch that did not look like LTC).
    void Restart() { intervals.clear(); }
    /// Intervals seen so far.
    std::size_t IntervalCount() const { return intervals.size(); }
    /// The bit period in samples, when the intervals look like biphase-mark code.
    std::optional<double> BitPeriod() const;

    /// Intervals that make a firm measurement: about half a second of LTC.
    static constexpr std::size_t kEnoughIntervals = 1500;

private:
    int sampleRate;
    double minInterval;
    double maxInterval;
    // Envelope follower and hysteresis state.
    double mean = 0.0;
    double envelope = 0.0;
    float previous = 0.0f;
    int state = 0;
    double lastFlip = -1.0;
    std::int64_t position = 0;
    std::vector<float> intervals;
};

/// The accepted decoder display (100, 101, 102 or 104) whose bit period at inSampleRate is
/// nearest to inBitPeriod samples.
corbel::TimeDisplay NearestDecoderDisplay(double inBitPeriod, int inSampleRate);

}  // namespace tessera::tool
