// The biphase-mark encoder: waveform shapes, exact sample counts, polarity
// carried across frames, the ring's limits, and the rates it refuses.
#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <boost/rational.hpp>

#include "encoder/biphase_mark_encoder.h"

namespace {

using Fraction = boost::rational<std::int64_t>;
using tessera::BiPhaseMarkEncoder;

std::vector<float> Drain(BiPhaseMarkEncoder& ioEncoder) {
    std::vector<float> samples(ioEncoder.GetDataLength());
    ioEncoder.GetData(samples.data(), static_cast<std::uint32_t>(samples.size()));
    return samples;
}

std::vector<float> RenderFrame(BiPhaseMarkEncoder& ioEncoder, std::bitset<80> const& inBits) {
    EXPECT_TRUE(ioEncoder.EncodeFrame(inBits));
    return Drain(ioEncoder);
}

// A codeword whose zero bits are exactly the listed positions.
std::bitset<80> ZerosAt(std::vector<int> const& inPositions) {
    std::bitset<80> bits;
    bits.set();
    for (int p : inPositions) bits.reset(static_cast<std::size_t>(p));
    return bits;
}

TEST(BiPhaseMarkEncoder, ZeroBitFromPlusHasTheShapedEdges) {
    BiPhaseMarkEncoder encoder(48000.0f, 0.5f, Fraction(20));
    std::vector<float> const samples = RenderFrame(encoder, std::bitset<80>());
    ASSERT_EQ(samples.size(), 1600u);
    // tau = 1.2 samples: each sample closes 1 - e^(-1/1.2) of the gap to the level.
    float const rising[10] = {0.283f, 0.406f, 0.459f, 0.482f, 0.492f, 0.497f, 0.499f, 0.499f, 0.500f, 0.500f};
    for (int k = 0; k < 10; ++k) {
        EXPECT_NEAR(samples[k], rising[k], 0.0006f) << k;
        EXPECT_EQ(samples[19 - k], samples[k]) << k;  // mirror image
        EXPECT_EQ(samples[20 + k], -samples[k]) << k;  // the next zero bit starts at -A
    }
    EXPECT_LT(samples[9], 0.5f);  // approaches the level but never exceeds it
}

class OddBitLength : public testing::TestWithParam<Fraction> {};

TEST_P(OddBitLength, OneBitOfOddLengthIsZeroAtItsMiddle) {
    // The first bit after construction is long, so its length is the ceiling.
    Fraction const perBit = GetParam();
    std::int64_t const length = perBit.numerator() / perBit.denominator() + (perBit.denominator() != 1);
    ASSERT_EQ(length % 2, 1);
    BiPhaseMarkEncoder encoder(48000.0f, 0.5f, perBit);
    std::vector<float> const samples = RenderFrame(encoder, std::bitset<80>().set());
    std::int64_t const middle = length / 2;
    EXPECT_EQ(samples[middle], 0.0f);
    EXPECT_GT(samples[middle - 1], 0.2f);
    EXPECT_LT(samples[middle + 1], -0.2f);
}

INSTANTIATE_TEST_SUITE_P(Lengths, OddBitLength,
                         testing::Values(Fraction(21), Fraction(1001, 50), Fraction(3), Fraction(41, 2)));

TEST(BiPhaseMarkEncoder, SampleRateZeroGivesASquareWave) {
    BiPhaseMarkEncoder encoder(0.0f, 0.5f, Fraction(20));
    std::vector<float> const samples = RenderFrame(encoder, ZerosAt({0, 1, 2, 3}));
    ASSERT_EQ(samples.size(), 1600u);
    // Bits 0 ... 3 are zeros (+A, -A, +A, -A), then ones starting at +A.
    for (int k = 0; k < 80; ++k) {
        EXPECT_EQ(samples[k], (k / 20) % 2 == 0 ? 0.5f : -0.5f) << k;
    }
    for (int k = 80; k < 1600; ++k) {
        EXPECT_EQ(samples[k], (k % 20) < 10 ? 0.5f : -0.5f) << k;
    }
}

class WholeBitLength : public testing::TestWithParam<std::int64_t> {};

TEST_P(WholeBitLength, EveryBitHasExactlyThatManySamples) {
    std::int64_t const n = GetParam();
    BiPhaseMarkEncoder encoder(48000.0f, 0.5f, Fraction(n));
    // Alternating bits: a zero bit keeps one level throughout, a one bit
    // changes level once at its middle.
    std::bitset<80> bits;
    for (std::size_t i = 0; i < 80; i += 2) bits.set(i);
    for (int frame = 0; frame < 50; ++frame) {
        std::vector<float> const samples = RenderFrame(encoder, bits);
        ASSERT_EQ(samples.size(), static_cast<std::size_t>(80 * n)) << frame;
        for (std::int64_t i = 0; i + 1 < 80 && n >= 2; ++i) {
            // Every bit boundary is a change of level.
            float const last = samples[(i + 1) * n - 1];
            float const first = samples[(i + 1) * n];
            EXPECT_LT(last * first, 0.0f) << "frame " << frame << " bit " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, WholeBitLength, testing::Values(1, 2, 3, 20, 21, 40, 1000));

// After N bits the rendered total is ceil(N x samples per bit), for fractions
// with small and very large denominators (the latter take the frame count's
// slow path).
class ExactTotal : public testing::TestWithParam<Fraction> {};

TEST_P(ExactTotal, TotalAfterEveryFrameIsTheCeilingOfTheExactCount) {
    Fraction const perBit = GetParam();
    BiPhaseMarkEncoder encoder(48000.0f, 0.5f, perBit);
    __int128 const p = perBit.numerator();
    __int128 const q = perBit.denominator();
    __int128 total = 0;
    std::bitset<80> const bits = ZerosAt({3, 9, 27, 44, 60});
    for (std::int64_t frame = 1; frame <= 3000; ++frame) {
        ASSERT_TRUE(encoder.EncodeFrame(bits)) << frame;
        total += encoder.GetDataLength();
        Drain(encoder);
        __int128 const exact = p * 80 * frame;  // over q
        __int128 const ceiling = exact / q + (exact % q != 0);
        ASSERT_TRUE(total == ceiling) << "frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fractions, ExactTotal,
    testing::Values(Fraction(1001, 50), Fraction(441, 20), Fraction(1839, 80), Fraction(12, 5), Fraction(3, 2),
                    Fraction(20, 1), Fraction(200000001, 10000000),
                    // Denominators beyond INT64_MAX / 80: the counting loop.
                    Fraction((std::int64_t{1} << 60) * 3 + 12345, std::int64_t{1} << 60),
                    Fraction((std::int64_t{1} << 60) * 5 + (std::int64_t{1} << 59) + 1, std::int64_t{1} << 60)));

TEST(BiPhaseMarkEncoder, EvenZeroCountKeepsThePolarityOddReversesIt) {
    BiPhaseMarkEncoder encoder(48000.0f, 0.5f, Fraction(20));
    RenderFrame(encoder, ZerosAt({5, 70}));
    EXPECT_GT(RenderFrame(encoder, ZerosAt({}))[0], 0.2f);  // two zeros: starts at +A again
    // That frame had no zeros either; now one zero reverses it.
    RenderFrame(encoder, ZerosAt({33}));
    std::vector<float> const next = RenderFrame(encoder, ZerosAt({1, 2, 3}));
    EXPECT_LT(next[0], -0.2f);
    // Three zeros reverse it once more.
    EXPECT_GT(RenderFrame(encoder, std::bitset<80>().set())[0], 0.2f);
}

TEST(BiPhaseMarkEncoder, GetDataBeyondTheQueueDoesNothingAndAllOfItEmpties) {
    BiPhaseMarkEncoder encoder(48000.0f, 0.5f, Fraction(20));
    ASSERT_TRUE(encoder.EncodeFrame(std::bitset<80>()));
    ASSERT_EQ(encoder.GetDataLength(), 1600u);
    std::vector<float> out(1601, 7.0f);
    encoder.GetData(out.data(), 1601);
    EXPECT_EQ(encoder.GetDataLength(), 1600u);
    EXPECT_EQ(out[0], 7.0f);
    encoder.GetData(nullptr, 10);  // no destination: nothing moves
    EXPECT_EQ(encoder.GetDataLength(), 1600u);
    encoder.GetData(out.data(), 0);
    EXPECT_EQ(encoder.GetDataLength(), 1600u);
    encoder.GetData(out.data(), 1600);
    EXPECT_EQ(encoder.GetDataLength(), 0u);
    EXPECT_GT(out[0], 0.2f);
    EXPECT_EQ(out[1600], 7.0f);
}

// Renders frames, draining only some samples in between, and compares the
// stream with one rendered by an encoder that is drained completely.
TEST(BiPhaseMarkEncoder, FrameWaitsForRoomAndNothingUnreadIsOverwritten) {
    Fraction const perBit(1001, 50);  // 20.02: frames of 1602 or 1601 samples, ring of 1681
    BiPhaseMarkEncoder reference(48000.0f, 0.5f, perBit);
    BiPhaseMarkEncoder encoder(48000.0f, 0.5f, perBit);
    std::vector<std::bitset<80>> frames;
    for (int k = 0; k < 12; ++k) frames.push_back(ZerosAt({k, 20 + 3 * k, 79 - k}));

    std::vector<float> expected;
    for (auto const& bits : frames) {
        std::vector<float> const s = RenderFrame(reference, bits);
        expected.insert(expected.end(), s.begin(), s.end());
    }

    std::vector<float> actual;
    std::size_t next = 0;
    int refusals = 0;
    std::vector<float> chunk(2000);
    while (actual.size() < expected.size()) {
        if (next < frames.size()) {
            std::uint32_t const before = encoder.GetDataLength();
            if (encoder.EncodeFrame(frames[next])) {
                ++next;
            } else {
                ++refusals;
                EXPECT_EQ(encoder.GetDataLength(), before);  // nothing rendered
                EXPECT_GT(before + 1602u, 1680u);             // and only when the frame did not fit
            }
        }
        // Take out a varying part of what waits: sometimes all, sometimes a few samples only.
        std::uint32_t const waiting = encoder.GetDataLength();
        std::uint32_t const take = (next % 3 == 0) ? waiting : std::min<std::uint32_t>(waiting, 70 + 500 * (next % 3));
        encoder.GetData(chunk.data(), take);
        actual.insert(actual.end(), chunk.begin(), chunk.begin() + take);
    }
    EXPECT_GT(refusals, 0);
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected);
}

TEST(BiPhaseMarkEncoder, FrameFitsBesideAFewUnreadSamples) {
    // 20.02 samples per bit: after the first frame (1602 samples) the next has
    // 1601 or 1602, and the ring holds 1680; two unread samples leave room.
    BiPhaseMarkEncoder encoder(48000.0f, 0.5f, Fraction(1001, 50));
    ASSERT_TRUE(encoder.EncodeFrame(std::bitset<80>()));
    std::vector<float> out(1600);
    encoder.GetData(out.data(), 1600);
    ASSERT_EQ(encoder.GetDataLength(), 2u);
    EXPECT_TRUE(encoder.EncodeFrame(std::bitset<80>()));
    EXPECT_GE(encoder.GetDataLength(), 2u + 1601u);
    // Now a third frame cannot fit until the queue is drained.
    EXPECT_FALSE(encoder.EncodeFrame(std::bitset<80>()));
}

struct RefusedCase {
    std::string name;
    Fraction perBit;
};

class RefusedRate : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedRate, EncoderRendersNothing) {
    BiPhaseMarkEncoder encoder(48000.0f, 0.5f, GetParam().perBit);
    EXPECT_FALSE(encoder.EncodeFrame(std::bitset<80>()));
    EXPECT_FALSE(encoder.EncodeFrame(std::bitset<80>().set()));
    EXPECT_EQ(encoder.GetDataLength(), 0u);
    float sample = 3.0f;
    encoder.GetData(&sample, 1);
    encoder.GetData(&sample, 0);
    EXPECT_EQ(sample, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, RefusedRate,
    testing::Values(RefusedCase{"Zero", Fraction(0)}, RefusedCase{"Negative", Fraction(-20)},
                    RefusedCase{"NegativeFraction", Fraction(-1, 3)}, RefusedCase{"Half", Fraction(1, 2)},
                    RefusedCase{"JustBelowOne", Fraction(999, 1000)},
                    // 80 x ceil + 1 beyond the 32-bit signed range.
                    RefusedCase{"RingTooLarge", Fraction(26843546)},
                    RefusedCase{"RingTooLargeFraction", Fraction(26843545 * 2 + 1, 2)},
                    RefusedCase{"Huge", Fraction(std::numeric_limits<std::int64_t>::max())}),
    [](testing::TestParamInfo<RefusedCase> const& info) { return info.param.name; });

TEST(BiPhaseMarkEncoder, OneSamplePerBitIsAccepted) {
    BiPhaseMarkEncoder encoder(48000.0f, 0.5f, Fraction(1));
    ASSERT_TRUE(encoder.EncodeFrame(std::bitset<80>()));
    std::vector<float> const samples = Drain(encoder);
    ASSERT_EQ(samples.size(), 80u);
    for (std::size_t i = 0; i < 80; ++i) EXPECT_EQ(samples[i] > 0.0f, i % 2 == 0) << i;
}

}  // namespace
