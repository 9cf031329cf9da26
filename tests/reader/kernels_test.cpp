// The reader's per-sample kernels: the AVX2 forms give exactly what the
// portable forms give, on random data and on the values that tell them apart
// when they differ (signed zeros, ties, thresholds hit exactly, extremes).
#include "reader/kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace tessera::test {
namespace {

using namespace reader;

std::vector<float> Samples(std::uint32_t inSeed, std::size_t inCount) {
    std::mt19937 engine(inSeed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> samples(inCount);
    for (float& s : samples) s = uniform(engine);
    // Values at the thresholds used below, zeros of both signs, repeats.
    float const special[] = {0.25f, -0.25f, 0.5f, -0.5f, 0.0f, -0.0f, 1.0f, -1.0f, 0.25f};
    for (std::size_t i = 0; i < inCount; i += 7) samples[i] = special[(i / 7) % std::size(special)];
    return samples;
}

template <class Run>
void ExpectSameBothWays(Run&& inRun) {
    if (!UsesAvx2()) GTEST_SKIP() << "this processor runs the portable kernels only";
    auto const vector = inRun();
    AllowAvx2(false);
    auto const portable = inRun();
    AllowAvx2(true);
    EXPECT_EQ(std::memcmp(&vector, &portable, sizeof vector), 0);
}

TEST(Kernels, SanitiseAgrees) {
    std::vector<float> in = Samples(1, 1003);
    float const nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    float const odd[] = {nan, inf, -inf, 3.0e38f, -3.0e38f, kClampLevel, -kClampLevel, 1.0e-45f, -0.0f};
    for (std::size_t i = 0; i < std::size(odd); ++i) in[3 + 11 * i] = odd[i];
    for (std::size_t n : {std::size_t{0}, std::size_t{5}, std::size_t{8}, in.size()}) {
        std::vector<float> a(n), b(n);
        std::size_t const badA = SanitiseSamples(in.data(), n, 1, a.data());
        if (!UsesAvx2()) GTEST_SKIP();
        AllowAvx2(false);
        std::size_t const badB = SanitiseSamples(in.data(), n, 1, b.data());
        AllowAvx2(true);
        EXPECT_EQ(badA, badB);
        EXPECT_TRUE(n == 0 || std::memcmp(a.data(), b.data(), n * sizeof(float)) == 0);
        // Written twice, both ways: the same samples in both places.
        for (bool const vector : {true, false}) {
            AllowAvx2(vector);
            std::vector<float> c(n), copy(n);
            EXPECT_EQ(SanitiseSamplesTwice(in.data(), n, 1, c.data(), copy.data()), badA);
            EXPECT_EQ(c, copy);
            EXPECT_TRUE(n == 0 || std::memcmp(a.data(), c.data(), n * sizeof(float)) == 0);
        }
        AllowAvx2(true);
    }
    std::vector<float> out(in.size());
    EXPECT_EQ(SanitiseSamples(in.data(), in.size(), 1, out.data()), 3u);
    for (float v : out) {
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_LE(std::fabs(v), kClampLevel);
        ASSERT_FALSE(v == 0.0f && std::signbit(v));
    }
    // Every second sample of an interleaved pair.
    std::vector<float> half(in.size() / 2);
    SanitiseSamples(in.data() + 1, half.size(), 2, half.data());
    for (std::size_t i = 0; i < half.size(); ++i) {
        if (std::isfinite(in[2 * i + 1]) && std::fabs(in[2 * i + 1]) <= kClampLevel) {
            ASSERT_EQ(half[i], in[2 * i + 1] + 0.0f);
        }
    }
}

TEST(Kernels, WordKernelsAgree) {
    std::vector<float> const in = Samples(2, 64 * kWordSize);
    for (std::size_t w = 0; w < 64; ++w) {
        float const* word = in.data() + w * kWordSize;
        ExpectSameBothWays([&] { return CompareWord(word, 0.25f, -0.25f, 0.5f, -0.5f); });
        ExpectSameBothWays([&] { return CompareWordThresholds(word, 0.25f, -0.25f); });
        ExpectSameBothWays([&] { return CompareWordThresholds(word, -0.5f, 0.5f); });
        ExpectSameBothWays([&] { return WordExtremes(word, kWordSize); });
        ExpectSameBothWays([&] { return WordClampedMeanMagnitude(word, 0.7f); });
        ExpectSameBothWays([&] { return WordDeviation(word, kWordSize, 0.125f); });
    }
}

TEST(Kernels, FirAgrees) {
    std::vector<float> const in = Samples(3, 2000);
    std::vector<float> taps(17);
    for (std::size_t k = 0; k < taps.size(); ++k) taps[k] = 0.01f * static_cast<float>(k + 1);
    for (std::size_t half : {std::size_t{1}, std::size_t{4}, std::size_t{16}}) {
        for (std::size_t n : {std::size_t{3}, std::size_t{8}, std::size_t{1001}}) {
            std::vector<float> a(n), b(n);
            SymmetricFir(in.data(), n, taps.data(), half, a.data());
            if (!UsesAvx2()) GTEST_SKIP();
            AllowAvx2(false);
            SymmetricFir(in.data(), n, taps.data(), half, b.data());
            AllowAvx2(true);
            EXPECT_EQ(std::memcmp(a.data(), b.data(), n * sizeof(float)), 0) << half << " " << n;
        }
    }
}

// A frame's edges as the bit tracker hands them over: places 0 to 160 in steps of one or two half bits, times
// near a clock of 24 samples a bit with some jitter, and counts that leave 0 to 3 edges after the last group.
TEST(Kernels, FrameClockAgrees) {
    std::mt19937 engine(4);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    for (int frame = 0; frame < 200; ++frame) {
        std::vector<double> times;
        std::vector<std::uint8_t> halves;
        for (int h = 0; h <= 160; h += (engine() % 2 == 0 ? 1 : 2)) {
            halves.push_back(static_cast<std::uint8_t>(h));
            times.push_back(1.0e6 + 12.0 * h + jitter(engine));
        }
        for (std::size_t n : {halves.size(), halves.size() - 1, halves.size() - 2, std::size_t{81}}) {
            ExpectSameBothWays([&] { return FrameClockSums(times.data(), halves.data(), n, times[0]); });
            ExpectSameBothWays([&] {
                return FrameClockResidual(times.data(), halves.data(), n, 1.0e6 + 960.0, 960.0, 0.1);
            });
        }
    }
}

}  // namespace
}  // namespace tessera::test
