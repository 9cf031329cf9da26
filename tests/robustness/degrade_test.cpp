/*
 * Exercises the signal-damaging helpers on generated sines and short hand-written vectors, and
 * compares the outcome with values that can be worked out by hand. The noise and filter tests take
 * their level or frequency as a parameter and compare mean powers in decibels. Most helpers
 * overwrite the vector they are given, so a test that needs the undamaged signal copies it or
 * generates it again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/degrade.h"

namespace tessera::test {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<float> Sine(double inSampleRate, double inFrequency, std::size_t inCount, double inAmplitude = 0.5) {
    std::vector<float> s(inCount);
    for (std::size_t n = 0; n < inCount; ++n) {
        s[n] = static_cast<float>(inAmplitude * std::sin(2.0 * kPi * inFrequency * static_cast<double>(n) / inSampleRate));
    }
    return s;
}

class NoiseLevels : public ::testing::TestWithParam<double> {};

// The noise added has the requested power below the signal's.
TEST_P(NoiseLevels, AddsNoiseAtTheRequestedSnr) {
    double const snr = GetParam();
    std::vector<float> const clean = Sine(48000, 1000, 200000);
    std::vector<float> noisy = clean;
    AddWhiteNoise(noisy, snr, 99);
    double noise = 0.0;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        noise += (static_cast<double>(noisy[i]) - clean[i]) * (static_cast<double>(noisy[i]) - clean[i]);
    }
    noise /= static_cast<double>(clean.size());
    // The measured power of 200000 random samples scatters by about 0.014 dB, so 0.05 leaves room
    // for chance while still catching a wrong scale. The fixed seed makes the outcome repeatable.
    EXPECT_NEAR(10.0 * std::log10(MeanPower(clean) / noise), snr, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Snr, NoiseLevels, ::testing::Values(20.0, 10.0, 6.0, 3.0, 0.0));

TEST(Degrade, NoiseIsReproducibleBySeed) {
    std::vector<float> a = Sine(48000, 1000, 1000), b = a, c = a;
    AddWhiteNoise(a, 6.0, 5);
    AddWhiteNoise(b, 6.0, 5);
    AddWhiteNoise(c, 6.0, 6);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST(Degrade, LevelsAndOffsets) {
    std::vector<float> s = Sine(48000, 1000, 4800);
    ScaleToPeak(s, -20.0);
    // Each step builds on the one before: the peak becomes 0.1, the offset is half of that, 0.05,
    // which lifts the maximum to 0.15, and inversion turns that into the minimum.
    EXPECT_NEAR(PeakLevel(s), 0.1, 1e-6);
    AddDcOffset(s, 0.5);
    EXPECT_NEAR(*std::max_element(s.begin(), s.end()), 0.15, 1e-6);
    InvertPolarity(s);
    EXPECT_NEAR(*std::min_element(s.begin(), s.end()), -0.15, 1e-6);
}

struct Filter {
    double frequency;
    double gainDb;
};

class LowPassResponse : public ::testing::TestWithParam<Filter> {};

// A fourth-order Butterworth at 2 kHz: -3 dB at the cut-off; an octave above,
// -24.7 dB (the bilinear transform maps 4 kHz to 2.035 times the analogue cut-off).
TEST_P(LowPassResponse, MatchesButterworth) {
    auto const [frequency, gainDb] = GetParam();
    std::vector<float> s = Sine(48000, frequency, 48000);
    LowPass(s, 48000, 2000);
    // The first half second holds the filter's settling and is left out. The remaining 24000
    // samples span whole periods at each tested frequency, so their mean power compares directly
    // with the reference.
    std::vector<float> const tail(s.begin() + 24000, s.end());
    std::vector<float> const reference(Sine(48000, frequency, 24000));
    EXPECT_NEAR(10.0 * std::log10(MeanPower(tail) / MeanPower(reference)), gainDb, 0.3);
}

INSTANTIATE_TEST_SUITE_P(Points, LowPassResponse,
                         ::testing::Values(Filter{500, 0.0}, Filter{2000, -3.01}, Filter{4000, -24.7}));

TEST(Degrade, ResampleChangesLengthAndPitch) {
    std::vector<float> const s = Sine(48000, 1000, 48000);
    std::vector<float> const fast = Resample(s, 1.2);
    EXPECT_EQ(fast.size(), 40000u);
    // 1.2 times faster: the sine now has a period of 40 samples.
    for (std::size_t n = 100; n < 1000; ++n) {
        EXPECT_NEAR(fast[n], 0.5 * std::sin(2.0 * kPi * 1200.0 * static_cast<double>(n) / 48000.0), 2e-3);
    }
    EXPECT_TRUE(Resample({}, 0.9).empty());
    EXPECT_TRUE(Resample(s, 0.0).empty());
}

TEST(Degrade, QuantiseRoundsAndClips) {
    std::vector<float> s = {0.0f, 0.3f, -1.0f, 1.0f, 0.004f, -0.006f};
    Quantise(s, 8);
    // Eight bits give steps of 1/128: 0.3 is 38.4 steps and rounds to 38, 0.004 is 0.512 and
    // rounds to 1, and 1.0 would be step 128, so it is clipped to 127.
    EXPECT_EQ(s, (std::vector<float>{0.0f, 38.0f / 128, -1.0f, 127.0f / 128, 1.0f / 128, -1.0f / 128}));
}

TEST(Degrade, DropoutSilenceAndLead) {
    std::vector<float> s(10, 1.0f);
    Dropout(s, 8, 100);
    EXPECT_EQ(s, (std::vector<float>{1, 1, 1, 1, 1, 1, 1, 1, 0, 0}));
    // A start beyond the end changes nothing, so the vector now holds eight ones and two zeros.
    Dropout(s, 20, 5);
    PrependSilence(s, 2);
    EXPECT_EQ(s.size(), 12u);
    EXPECT_EQ(s[0], 0.0f);
    DropLeading(s, 3);
    EXPECT_EQ(s.size(), 9u);
    EXPECT_EQ(s[0], 1.0f);
    DropLeading(s, 50);
    EXPECT_TRUE(s.empty());
}

TEST(Degrade, HumHasTheRequestedLevelAndFrequency) {
    std::vector<float> s(48000, 0.0f);
    // The hum's amplitude is a fraction of the peak, so a silent vector would get none. Here it is
    // 0.5 * 0.5 = 0.25, and the samples read below hold hum alone.
    s[0] = 0.5f;  // peak of the "signal"
    AddHum(s, 48000, 50, 0.5);
    EXPECT_NEAR(s[240], 0.25, 1e-6);  // a quarter period of 50 Hz
    EXPECT_NEAR(s[480], 0.0, 1e-6);
}

}  // namespace
}  // namespace tessera::test
