// However the decoder speeds up its first stage, every sample must get the
// levels of the one serial level tracker, bit for bit, and the crossings that
// follow from them. Checked against a plain reference tracker written here
// from the arithmetic as designed, on clean and noisy LTC, noise, silence and
// special values, fed in blocks of many sizes (around the lengths at which a
// decoder might change strategy), after every decoding pass, on every way of
// running the tracker that this processor supports (the others are skipped).
#include <corbel/corbel.h>
#include <gtest/gtest.h>
#include <tessera/decoder.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "decoder/level_tracker_path.h"
#include "decoder/path_decoder.h"
#include "support/libltc_signal.h"
#include "support/trace_dir.h"

namespace {

// The five levels in the decoder's member order.
struct Levels {
    float peak = 1.0f;
    float upper = 0.5f;
    float mid = 0.0f;
    float lower = -0.5f;
    float trough = -1.0f;
};

bool SameBits(Levels const& inA, Levels const& inB) {
    return std::memcmp(&inA, &inB, sizeof(Levels)) == 0;
}

std::string Describe(Levels const& inLevels) {
    char text[160];
    std::snprintf(text, sizeof text, "peak %a upper %a mid %a lower %a trough %a", inLevels.peak,
                  inLevels.upper, inLevels.mid, inLevels.lower, inLevels.trough);
    return text;
}

// The reference: one serial tracker over the whole stream, as if it were one
// long pass. A sample that is not finite reads as 0, and magnitudes beyond half
// the largest float are held there. A crossing needs the sample before it (none
// for the very first) and is recorded only more than one sample after the last
// recorded one.
class ReferenceTracker {
public:
    void Step(float inSample, std::int64_t inIndex) {
        float const limit = std::numeric_limits<float>::max() / 2.0f;
        float const sample = std::isfinite(inSample) ? std::clamp(inSample, -limit, limit) : 0.0f;
        float const decayedPeak = levels.peak * 0.93f;
        levels.peak = sample > decayedPeak ? sample : decayedPeak;
        float const decayedTrough = levels.trough * 0.93f;
        levels.trough = sample < decayedTrough ? sample : decayedTrough;
        levels.mid = (levels.trough + levels.peak + levels.mid) / 3.0f;
        levels.upper = (levels.mid + levels.peak) * 0.5f;
        levels.lower = (levels.mid + levels.trough) * 0.5f;
        if (inIndex > 0) {
            bool const rising = sample >= levels.upper && previous < levels.upper;
            bool const falling = sample <= levels.lower && previous > levels.lower;
            if ((rising || falling) && (lastRecorded < 0 || inIndex > lastRecorded + 1)) {
                crossings.push_back(inIndex);
                lastRecorded = inIndex;
            }
        }
        previous = sample;
    }

    Levels levels;
    std::vector<std::int64_t> crossings;

private:
    float previous = 0.0f;
    std::int64_t lastRecorded = -1;
};

// Reaches the first stage and the levels of a decoder on a chosen path.
class Probe : public tessera::decoder_detail::PathDecoder {
public:
    using PathDecoder::PathDecoder;

    /// Runs the first stage over what is buffered; moves the transitions found into outTimes.
    void Pass(std::vector<std::int64_t>& outTimes) {
        AudioToBiphase();
        for (corbel::TickTime const& time : transitions) outTimes.push_back(time.GetTicks());
        transitions.clear();
    }
    Levels CurrentLevels() const {
        return Levels{peakLevel, upperThreshold, midLevel, lowerThreshold, troughLevel};
    }
};

struct SignalCase {
    char const* name;
    std::vector<float> (*make)();
};

std::vector<float> CleanLtc() {
    tessera::test::LtcSignalRequest request;
    request.frameCount = 50;
    request.filter = true;
    return tessera::test::GenerateLtcSignal(request).samples;
}

std::vector<float> NoisyLtc() {
    tessera::test::LtcSignalRequest request;
    request.fps = tessera::test::LtcFps::k2997Drop;
    request.frameCount = 50;
    std::vector<float> samples = tessera::test::GenerateLtcSignal(request).samples;
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        float const gain = (i / 30000) % 2 == 0 ? 1.0f : 0.05f;  // loud and faint stretches
        samples[i] = samples[i] * gain + noise(random) * gain;
    }
    return samples;
}

std::vector<float> WhiteNoise() {
    std::vector<float> samples(100000);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (float& sample : samples) sample = uniform(random);
    return samples;
}

// Silence long enough for the levels to decay to denormals and zero, a burst,
// then silence again.
std::vector<float> SilenceAndBurst() {
    std::vector<float> samples(60000, 0.0f);
    for (std::size_t i = 20000; i < 24000; ++i) samples[i] = (i / 10) % 2 == 0 ? 0.7f : -0.7f;
    return samples;
}

// NaN, infinities, signed zeros, denormals and huge values among a square wave.
std::vector<float> SpecialValues() {
    float const specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              -0.0f,
                              0.0f,
                              std::numeric_limits<float>::denorm_min(),
                              -1.0e-40f,
                              3.0e38f,
                              -3.0e38f,
                              1.0e-30f};
    std::vector<float> samples(50000);
    std::mt19937 random(13);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = (i / 12) % 2 == 0 ? 0.5f : -0.5f;
        if (random() % 97 == 0) samples[i] = specials[random() % (sizeof specials / sizeof specials[0])];
    }
    return samples;
}

using tessera::decoder_detail::LevelTrackerPath;
using tessera::test::TraceFile;

char const* PathName(LevelTrackerPath inPath) {
    switch (inPath) {
        case LevelTrackerPath::kSerial:
            return "Serial";
        case LevelTrackerPath::kFourLanes:
            return "FourLanes";
        case LevelTrackerPath::kAvx2:
            return "Avx2";
        case LevelTrackerPath::kAvx512:
            return "Avx512";
    }
    return "Unknown";
}

class LevelTrackerIdentity
    : public testing::TestWithParam<std::tuple<SignalCase, TraceFile, LevelTrackerPath>> {};

TEST_P(LevelTrackerIdentity, EveryPassEndsWithTheSerialLevelsAndCrossings) {
    LevelTrackerPath const path = std::get<2>(GetParam());
    if (!tessera::decoder_detail::CanRunLevelTrackerPath(path, tessera::decoder_detail::DetectCpuFeatures()))
        GTEST_SKIP() << "this processor cannot run the " << PathName(path) << " tracker";
    tessera::test::ScopedTraceDir traceDir(std::get<1>(GetParam()));
    std::vector<float> samples = std::get<0>(GetParam()).make();
    std::int64_t const period = corbel::kTicksPerSecond / 48000;
    Probe decoder(corbel::FrameRate(period), corbel::kTimeDisplay_PAL25, path);
    ASSERT_EQ(decoder.GetPath(), path);
    ReferenceTracker reference;

    // Block sizes around the lengths where a decoder may switch between ways of
    // scanning, cycled in an order that puts each next to the others.
    // (At 48 kHz and 25 fps the wide trackers take spans from 178 or 242 samples on, in
    // spans of 16384.)
    std::size_t const blocks[] = {1,    3,    64,   177,  178,   242,   1000,  1535,  1536,  1537,
                                  4096, 8191, 8192, 8193, 16384, 16385, 20000, 16562, 48000, 7};
    std::vector<std::int64_t> times;
    std::size_t pos = 0;
    int pass = 0;
    corbel::TickTime time(0);
    while (pos < samples.size()) {
        std::size_t const count =
            std::min(blocks[pass % (sizeof blocks / sizeof blocks[0])], samples.size() - pos);
        decoder.FeedDecoder(samples.data() + pos, count, time);
        decoder.Pass(times);
        for (std::size_t k = 0; k < count; ++k)
            reference.Step(samples[pos + k], static_cast<std::int64_t>(pos + k));
        ASSERT_TRUE(SameBits(decoder.CurrentLevels(), reference.levels))
            << "after pass " << pass << " (samples " << pos << " to " << pos + count << ")\n decoder   "
            << Describe(decoder.CurrentLevels()) << "\n reference " << Describe(reference.levels);
        pos += count;
        time += corbel::TickTime(period * static_cast<std::int64_t>(count));
        ++pass;
    }
    ASSERT_EQ(times.size(), reference.crossings.size());
    for (std::size_t c = 0; c < times.size(); ++c)
        ASSERT_EQ(times[c], reference.crossings[c] * period) << "transition " << c;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, LevelTrackerIdentity,
    testing::Combine(testing::Values(SignalCase{"CleanLtc", CleanLtc}, SignalCase{"NoisyLtc", NoisyLtc},
                                     SignalCase{"WhiteNoise", WhiteNoise},
                                     SignalCase{"SilenceAndBurst", SilenceAndBurst},
                                     SignalCase{"SpecialValues", SpecialValues}),
                     testing::Values(TraceFile::kSuppressed, TraceFile::kWritten),
                     testing::Values(LevelTrackerPath::kSerial, LevelTrackerPath::kFourLanes,
                                     LevelTrackerPath::kAvx2, LevelTrackerPath::kAvx512)),
    [](testing::TestParamInfo<std::tuple<SignalCase, TraceFile, LevelTrackerPath>> const& inInfo) {
        return std::string(std::get<0>(inInfo.param).name) +
               (std::get<1>(inInfo.param) == TraceFile::kWritten ? "_Traced_" : "_Quiet_") +
               PathName(std::get<2>(inInfo.param));
    });

}  // namespace
