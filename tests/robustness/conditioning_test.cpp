#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "conditioning.h"
#include "support/degrade.h"

// Every heap request of this program is counted, so that a test can show that
// conditioning a stream asks for none once the conditioner exists.
namespace {
std::size_t gAllocations = 0;
}  // namespace

void* operator new(std::size_t inSize) {
    ++gAllocations;
    if (void* p = std::malloc(inSize == 0 ? 1 : inSize)) {
        return p;
    }
    throw std::bad_alloc();
}
// The replaced operator new hands out malloc's memory, which free releases
// (GCC does not see through the replacement and would warn).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* inPointer) noexcept { std::free(inPointer); }
void operator delete(void* inPointer, std::size_t) noexcept { std::free(inPointer); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace tessera::test {
namespace {

using tools::SignalConditioner;

constexpr double kPi = 3.14159265358979323846;

struct Wave {
    std::vector<float> samples;
    std::vector<double> edges;  // exact flip times in samples
};

// A biphase-mark wave of inBits pseudo-random bits (a fixed linear congruential
// sequence), amplitude 0.5, edges shaped as 25 us raised-cosine ramps centred
// on the exact flip times, after a lead of one bit period at level 0.
Wave BiphaseWave(double inSampleRate, double inBitRate, int inBits) {
    Wave wave;
    double const perBit = inSampleRate / inBitRate;
    std::uint32_t lcg = 12345;
    for (int b = 0; b < inBits; ++b) {
        double const start = (b + 1) * perBit;
        wave.edges.push_back(start);
        lcg = lcg * 1664525u + 1013904223u;
        if ((lcg >> 16) & 1u) {
            wave.edges.push_back(start + perBit / 2.0);
        }
    }
    double const rise = 25e-6 * inSampleRate;
    auto const count = static_cast<std::size_t>((inBits + 2) * perBit);
    wave.samples.assign(count, 0.0f);
    std::size_t next = 0;
    double level = -0.5;  // level before the next edge (the lead is 0 regardless)
    for (std::size_t i = 0; i < count; ++i) {
        auto const t = static_cast<double>(i);
        while (next < wave.edges.size() && wave.edges[next] + rise / 2.0 <= t) {
            level = -level;
            ++next;
        }
        double v = next == 0 && t < wave.edges[0] - rise / 2.0 ? 0.0 : level;
        if (next < wave.edges.size() && wave.edges[next] - rise / 2.0 < t) {
            double const phase = (t - (wave.edges[next] - rise / 2.0)) / rise;
            // The first ramp rises out of the silent lead.
            v = next == 0 ? -level * 0.5 * (1.0 - std::cos(kPi * phase)) : level * std::cos(kPi * phase);
        }
        wave.samples[i] = static_cast<float>(v);
    }
    return wave;
}

std::vector<float> Condition(SignalConditioner& ioConditioner, std::vector<float> const& inSamples) {
    std::vector<float> out(inSamples.size());
    ioConditioner.Process(inSamples.data(), out.data(), inSamples.size());
    return out;
}

// Indices at which the output changes value.
std::vector<std::size_t> Steps(std::vector<float> const& inSamples) {
    std::vector<std::size_t> steps;
    for (std::size_t i = 1; i < inSamples.size(); ++i) {
        if (inSamples[i] != inSamples[i - 1]) {
            steps.push_back(i);
        }
    }
    return steps;
}

struct Rates {
    double sampleRate;
    double bitRate;
};

class ConditionerRates : public ::testing::TestWithParam<Rates> {};

// Every flip of a clean wave comes out as one step, delayed by the reported
// delay and landing within one sample of the first sample past the true flip.
TEST_P(ConditionerRates, CleanEdgesComeOutAtTheReportedDelay) {
    auto const [sampleRate, bitRate] = GetParam();
    Wave const wave = BiphaseWave(sampleRate, bitRate, 400);
    SignalConditioner conditioner(sampleRate, bitRate);
    double const delay = conditioner.GetDelaySamples();
    EXPECT_GT(delay, 0.0);
    EXPECT_EQ(delay, std::floor(delay));
    std::vector<float> padded = wave.samples;
    padded.resize(padded.size() + static_cast<std::size_t>(delay) + 1, 0.0f);
    std::vector<std::size_t> const steps = Steps(Condition(conditioner, padded));
    // The first step is the start from silence; the last the fall into the padding.
    ASSERT_GE(steps.size(), wave.edges.size());
    std::size_t matched = 0;
    for (std::size_t s = 0; s + 1 < steps.size(); ++s) {
        double const position = static_cast<double>(steps[s]) - delay;
        // The first edges pass while the envelope builds up; judge from the tenth on.
        auto const nearest = std::min_element(wave.edges.begin(), wave.edges.end(), [&](double a, double b) {
            return std::fabs(a - position) < std::fabs(b - position);
        });
        if (nearest - wave.edges.begin() < 10 || wave.edges.end() - nearest < 10) {
            continue;
        }
        EXPECT_LE(std::fabs(position - std::ceil(*nearest)), 1.0) << "step " << s << " at " << steps[s] << " edge " << *nearest;
        ++matched;
    }
    EXPECT_EQ(matched, wave.edges.size() - 19);
}

// The output is a two-level wave of the fixed output level.
TEST_P(ConditionerRates, OutputHasTwoLevels) {
    auto const [sampleRate, bitRate] = GetParam();
    Wave const wave = BiphaseWave(sampleRate, bitRate, 200);
    SignalConditioner conditioner(sampleRate, bitRate);
    for (float v : Condition(conditioner, wave.samples)) {
        ASSERT_TRUE(v == 0.0f || v == SignalConditioner::kOutputLevel || v == -SignalConditioner::kOutputLevel) << v;
    }
}

INSTANTIATE_TEST_SUITE_P(SampleAndBitRates, ConditionerRates,
                         ::testing::Values(Rates{44100, 1920}, Rates{44100, 2400}, Rates{48000, 2000},
                                           Rates{48000, 2400}, Rates{96000, 1920}, Rates{96000, 2400},
                                           Rates{192000, 2400}, Rates{8000, 1920}),
                         [](::testing::TestParamInfo<Rates> const& inInfo) {
                             return std::to_string(static_cast<int>(inInfo.param.sampleRate)) + "Hz_" +
                                    std::to_string(static_cast<int>(inInfo.param.bitRate)) + "bps";
                         });

struct Degradation {
    char const* name;
    void (*apply)(std::vector<float>&);
    double shift;      // delay the degradation itself puts on the edges, in samples
    double tolerance;  // spread allowed around it, in samples
};

class ConditionerDegraded : public ::testing::TestWithParam<Degradation> {};

// Degraded waves give exactly one step per flip, each near its clean position.
TEST_P(ConditionerDegraded, OneStepPerFlip) {
    Degradation const degradation = GetParam();
    double const sampleRate = 48000, bitRate = 2400;
    Wave wave = BiphaseWave(sampleRate, bitRate, 400);
    degradation.apply(wave.samples);
    SignalConditioner conditioner(sampleRate, bitRate);
    double const delay = conditioner.GetDelaySamples() + degradation.shift;
    wave.samples.resize(wave.samples.size() + static_cast<std::size_t>(delay) + 1, 0.0f);
    std::vector<std::size_t> const steps = Steps(Condition(conditioner, wave.samples));
    // Judge the flips from the twentieth to the tenth last (the envelope builds up first).
    double const from = wave.edges[20] - 3.0, to = wave.edges[wave.edges.size() - 10] + 3.0;
    std::vector<double> positions;
    for (std::size_t step : steps) {
        double const position = static_cast<double>(step) - delay;
        if (position >= from && position <= to) {
            positions.push_back(position);
        }
    }
    ASSERT_EQ(positions.size(), wave.edges.size() - 29);
    for (std::size_t k = 0; k < positions.size(); ++k) {
        EXPECT_LE(std::fabs(positions[k] - std::ceil(wave.edges[20 + k])), 1.0 + degradation.tolerance) << "flip " << 20 + k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, ConditionerDegraded,
    ::testing::Values(
        Degradation{"Minus60dBFS", [](std::vector<float>& s) { ScaleToPeak(s, -60.0); }, 0.0, 0.0},
        Degradation{"Minus100dBFS", [](std::vector<float>& s) { ScaleToPeak(s, -100.0); }, 0.0, 0.0},
        Degradation{"Plus20dB", [](std::vector<float>& s) { ApplyGain(s, 20.0); }, 0.0, 0.0},
        Degradation{"Dc0p5", [](std::vector<float>& s) { AddDcOffset(s, 0.5); }, 0.0, 0.0},
        Degradation{"Dc2", [](std::vector<float>& s) { AddDcOffset(s, 2.0); }, 0.0, 0.0},
        Degradation{"Inverted", [](std::vector<float>& s) { InvertPolarity(s); }, 0.0, 0.0},
        Degradation{"Hum50", [](std::vector<float>& s) { AddHum(s, 48000, 50, 1.0); }, 0.0, 0.0},
        Degradation{"Hum60", [](std::vector<float>& s) { AddHum(s, 48000, 60, 1.0); }, 0.0, 0.0},
        Degradation{"Snr10", [](std::vector<float>& s) { AddWhiteNoise(s, 10.0, 7); }, 0.0, 1.0},
        Degradation{"Quantised8Bit", [](std::vector<float>& s) { Quantise(s, 8); }, 0.0, 0.0},
        // The 4 kHz Butterworth itself delays the edges by about 5.5 samples at 48 kHz.
        Degradation{"LowPass4k", [](std::vector<float>& s) { LowPass(s, 48000, 4000); }, 5.0, 1.0}),
    [](::testing::TestParamInfo<Degradation> const& inInfo) { return std::string(inInfo.param.name); });

// A level change by any factor gives the same steps (the comparator is relative).
TEST(Conditioner, StepsDoNotDependOnLevel) {
    // 22.05 samples per bit: no flip falls exactly on a sample, where rounding could pick either one.
    Wave const wave = BiphaseWave(44100, 2000, 200);
    std::vector<float> quiet = wave.samples;
    ApplyGain(quiet, -60.0);
    SignalConditioner loud(44100, 2000), soft(44100, 2000);
    std::vector<std::size_t> a = Steps(Condition(loud, wave.samples)), b = Steps(Condition(soft, quiet));
    // The first step, out of silence, comes once the envelope has risen from its floor.
    ASSERT_GT(a.size(), 250u);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(std::equal(a.begin() + 1, a.end(), b.begin() + 1));
}

// Feeding in blocks of any size gives the same output as one block.
TEST(Conditioner, BlockSizeDoesNotMatter) {
    Wave wave = BiphaseWave(44100, 1920, 300);
    AddWhiteNoise(wave.samples, 6.0, 11);
    SignalConditioner whole(44100, 1920), pieces(44100, 1920);
    std::vector<float> const expected = Condition(whole, wave.samples);
    std::vector<float> got(wave.samples.size());
    std::size_t const sizes[] = {1, 7, 0, 64, 1000, 3, 4096};
    std::size_t at = 0, turn = 0;
    while (at < wave.samples.size()) {
        std::size_t const n = std::min(sizes[turn++ % std::size(sizes)], wave.samples.size() - at);
        pieces.Process(wave.samples.data() + at, got.data() + at, n);
        at += n;
    }
    EXPECT_EQ(got, expected);
}

// A dropout silences the output (the signal has stopped), and the first edge
// after it comes out where it was sent, judged like the first edge of all.
TEST(Conditioner, DropoutFallsSilentAndResumesOnTheEdge) {
    Wave wave = BiphaseWave(48000, 2400, 600);
    // Silence from the middle of bit 200 to the middle of bit 300 (the edges in between are gone).
    auto const from = static_cast<std::size_t>(201.5 * 20), to = static_cast<std::size_t>(301.5 * 20);
    Dropout(wave.samples, from, to - from);
    SignalConditioner conditioner(48000, 2400);
    double const delay = conditioner.GetDelaySamples();
    wave.samples.resize(wave.samples.size() + static_cast<std::size_t>(delay) + 1, 0.0f);
    std::vector<float> const out = Condition(conditioner, wave.samples);
    // Well inside the dropout the output is silent.
    for (std::size_t i = from + 200; i < to; ++i) {
        ASSERT_EQ(out[i + static_cast<std::size_t>(delay)], 0.0f) << i;
    }
    // After it (and the step of the signal resuming in the middle of a bit), every
    // edge has its step at its place, from the first one on.
    std::vector<std::size_t> const steps = Steps(out);
    std::size_t s = 0;
    while (s < steps.size() && static_cast<double>(steps[s]) - delay < static_cast<double>(to) + 3.0) ++s;
    std::size_t e = 0;
    while (wave.edges[e] < static_cast<double>(to)) ++e;
    for (std::size_t k = 0; k < 50; ++k, ++s, ++e) {
        ASSERT_LT(s, steps.size());
        EXPECT_LE(std::fabs(static_cast<double>(steps[s]) - delay - std::ceil(wave.edges[e])), 1.0) << "edge " << e;
    }
}

TEST(Conditioner, ProcessingAllocatesNothing) {
    Wave wave = BiphaseWave(96000, 1920, 400);
    AddWhiteNoise(wave.samples, 6.0, 5);
    std::vector<float> out(wave.samples.size());
    SignalConditioner conditioner(96000, 1920);
    std::size_t const before = gAllocations;
    for (std::size_t at = 0; at < wave.samples.size(); at += 333) {
        std::size_t const n = std::min<std::size_t>(333, wave.samples.size() - at);
        conditioner.Process(wave.samples.data() + at, out.data() + at, n);
    }
    conditioner.Reset();
    conditioner.Process(wave.samples.data(), out.data(), wave.samples.size());
    EXPECT_EQ(gAllocations, before);
}

TEST(Conditioner, ProcessesInPlace) {
    Wave const wave = BiphaseWave(48000, 2400, 100);
    SignalConditioner a(48000, 2400), b(48000, 2400);
    std::vector<float> const expected = Condition(a, wave.samples);
    std::vector<float> inPlace = wave.samples;
    b.Process(inPlace.data(), inPlace.data(), inPlace.size());
    EXPECT_EQ(inPlace, expected);
}

TEST(Conditioner, ResetForgetsHistory) {
    Wave const wave = BiphaseWave(48000, 2000, 150);
    SignalConditioner fresh(48000, 2000), used(48000, 2000);
    Condition(used, std::vector<float>(5000, 0.7f));
    Condition(used, wave.samples);
    used.Reset();
    EXPECT_EQ(Condition(used, wave.samples), Condition(fresh, wave.samples));
}

TEST(Conditioner, SilenceStaysSilent) {
    SignalConditioner conditioner(48000, 2400);
    std::vector<float> const silence(20000, 0.0f);
    EXPECT_EQ(Condition(conditioner, silence), silence);
}

// Non-finite and huge samples give finite output of the two levels, and the
// conditioner recovers: a clean wave after them is conditioned as usual.
TEST(Conditioner, SurvivesNonFiniteAndHugeSamples) {
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    std::vector<float> junk = {nan, inf, -inf, 3.0e38f, -3.0e38f, 1.0e-45f, nan, 0.0f, -1.0e30f};
    junk.resize(2000, nan);
    SignalConditioner conditioner(48000, 2400);
    for (float v : Condition(conditioner, junk)) {
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_LE(std::fabs(v), SignalConditioner::kOutputLevel);
    }
    Wave wave = BiphaseWave(48000, 2400, 2000);
    double const delay = conditioner.GetDelaySamples();
    wave.samples.resize(wave.samples.size() + static_cast<std::size_t>(delay) + 1, 0.0f);
    std::vector<std::size_t> const steps = Steps(Condition(conditioner, wave.samples));
    // The clamped junk leaves a raised envelope for a while; from bit 500 on every flip has its step.
    double const from = wave.edges[750] - 3.0, to = wave.edges[wave.edges.size() - 10] + 3.0;
    auto const inRange = [&](double inPosition) { return inPosition >= from && inPosition <= to; };
    auto const late = std::count_if(steps.begin(), steps.end(),
                                    [&](std::size_t s) { return inRange(static_cast<double>(s) - delay); });
    auto const lateEdges = std::count_if(wave.edges.begin(), wave.edges.end(), inRange);
    EXPECT_EQ(late, lateEdges);
}

struct BadRates {
    double sampleRate;
    double bitRate;
};

class ConditionerBadRates : public ::testing::TestWithParam<BadRates> {};

// Rates it cannot work with give a pass-through that only cleans the samples.
TEST_P(ConditionerBadRates, PassesThroughCleaned) {
    auto const [sampleRate, bitRate] = GetParam();
    SignalConditioner conditioner(sampleRate, bitRate);
    EXPECT_EQ(conditioner.GetDelaySamples(), 0.0);
    std::vector<float> const in = {0.25f, std::numeric_limits<float>::quiet_NaN(), -0.5f,
                                   std::numeric_limits<float>::infinity(), 2.0e7f};
    std::vector<float> const expected = {0.25f, 0.0f, -0.5f, 0.0f, 1.0e6f};
    EXPECT_EQ(Condition(conditioner, in), expected);
}

INSTANTIATE_TEST_SUITE_P(Refused, ConditionerBadRates,
                         ::testing::Values(BadRates{0, 2400}, BadRates{48000, 0}, BadRates{-48000, 2400},
                                           BadRates{48000, -1}, BadRates{std::nan(""), 2400},
                                           BadRates{48000, std::numeric_limits<double>::infinity()},
                                           BadRates{8000, 2000}, BadRates{5000, 2400}));

TEST(Conditioner, NullPointersDoNothing) {
    SignalConditioner conditioner(48000, 2400);
    float sample = 0.5f;
    conditioner.Process(nullptr, &sample, 1);
    conditioner.Process(&sample, nullptr, 1);
    EXPECT_EQ(sample, 0.5f);
}

}  // namespace
}  // namespace tessera::test
