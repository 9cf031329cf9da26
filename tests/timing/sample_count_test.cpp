/*
 * Pins the exact sample counts that a sample rate and a frame length in ticks give for one block
 * and one bit, as reduced fractions of 64-bit integers. Two tables feed the same test body, one of
 * ordinary rates and one of arguments at or beyond the 64-bit limits, where 0/1 stands for a
 * result that cannot be held. A sweep over extreme arguments then checks that nothing throws and
 * that block and bit lengths agree. The last table covers the functions that turn such a fraction
 * into a whole number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>

#include <tessera/sample_count.h>

namespace {

using Fraction = boost::rational<std::int64_t>;
using corbel::FrameRate;

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

struct SampleCountCase {
    float sampleRate;
    std::int64_t ticksPerFrame;
    Fraction perBlock;
    Fraction perBit;
};

// gtest prints a failing parameter through this operator; without it the struct would show as raw
// bytes. It has to stay in the namespace of the struct, where argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, SampleCountCase const& c) {
    return os << c.sampleRate << " Hz, " << c.ticksPerFrame << " ticks";
}

class SampleCountTable : public testing::TestWithParam<SampleCountCase> {};

TEST_P(SampleCountTable, GivesExactBlockAndBitLengths) {
    SampleCountCase const& c = GetParam();
    Fraction const block = tessera::ComputeSampleCountPerBlock(c.sampleRate, FrameRate(c.ticksPerFrame));
    Fraction const bit = tessera::ComputeSampleCountPerBit(c.sampleRate, FrameRate(c.ticksPerFrame));
    // The expected fractions are in lowest terms, since boost::rational reduces on construction,
    // so comparing the parts is exact and a failure shows which part is off.
    EXPECT_EQ(block.numerator(), c.perBlock.numerator());
    EXPECT_EQ(block.denominator(), c.perBlock.denominator());
    EXPECT_EQ(bit.numerator(), c.perBit.numerator());
    EXPECT_EQ(bit.denominator(), c.perBit.denominator());
}

// Ticks in one frame. Frame length times frames per second gives the same second: 30 * 8467200000
// = 25 * 10160640000 = 24 * 10584000000 = 254016000000 ticks.
constexpr std::int64_t k30 = 8467200000;
// k30 times 1001/1000; k23976 is k24 stretched by the same factor.
constexpr std::int64_t kNtsc = 8475667200;
constexpr std::int64_t k23976 = 10594584000;
constexpr std::int64_t k25 = 10160640000;
constexpr std::int64_t k24 = 10584000000;

// A block is rate * ticks / 254016000000 samples and a bit one 80th of it. For 48000 Hz and kNtsc
// that is 48000 * 1001 / 30000 = 1601.6 = 8008/5, and 1601.6 / 80 = 20.02 = 1001/50. The kInt64Max
// row is (2^63 - 1) / 5292000, where both sides share the factor 49, which leaves the denominator
// 108000.
INSTANTIATE_TEST_SUITE_P(
    KnownRates, SampleCountTable,
    testing::Values(SampleCountCase{48000.0f, k30, Fraction(1600, 1), Fraction(20, 1)},
                    SampleCountCase{48000.0f, kNtsc, Fraction(8008, 5), Fraction(1001, 50)},
                    SampleCountCase{48000.0f, k23976, Fraction(2002, 1), Fraction(1001, 40)},
                    SampleCountCase{48000.0f, k25, Fraction(1920, 1), Fraction(24, 1)},
                    SampleCountCase{44100.0f, kNtsc, Fraction(147147, 100), Fraction(147147, 8000)},
                    SampleCountCase{44100.0f, k23976, Fraction(147147, 80), Fraction(147147, 6400)},
                    SampleCountCase{44100.0f, k24, Fraction(3675, 2), Fraction(735, 32)},
                    SampleCountCase{44100.0f, k25, Fraction(1764, 1), Fraction(441, 20)},
                    SampleCountCase{96000.0f, kNtsc, Fraction(16016, 5), Fraction(1001, 25)},
                    // The fraction of the sample rate is dropped.
                    SampleCountCase{44100.9f, k25, Fraction(1764, 1), Fraction(441, 20)},
                    // A rate of 0 ticks per frame: one second's samples per block.
                    SampleCountCase{48000.0f, 0, Fraction(48000, 1), Fraction(600, 1)},
                    SampleCountCase{0.5f, k30, Fraction(0), Fraction(0)},
                    SampleCountCase{0.5f, kInt64Max, Fraction(0), Fraction(0)},
                    SampleCountCase{0.5f, 0, Fraction(0), Fraction(0)},
                    // The zero rate is no special case; the product exceeds 64 bits before it is reduced.
                    SampleCountCase{48000.0f, kInt64Max, Fraction(188232082384791343, 108000),
                                    Fraction(188232082384791343, 8640000)}));

// Arguments beyond what a fraction of 64-bit integers can hold get 0/1, and
// negative ones the negative value of the same formula.
INSTANTIATE_TEST_SUITE_P(
    OutOfRange, SampleCountTable,
    testing::Values(SampleCountCase{std::numeric_limits<float>::infinity(), k30, Fraction(0), Fraction(0)},
                    SampleCountCase{-std::numeric_limits<float>::infinity(), k30, Fraction(0), Fraction(0)},
                    SampleCountCase{std::numeric_limits<float>::quiet_NaN(), k30, Fraction(0), Fraction(0)},
                    SampleCountCase{9.3e18f, k30, Fraction(0), Fraction(0)},
                    SampleCountCase{-9223372036854775808.0f, 0, Fraction(0), Fraction(0)},
                    SampleCountCase{std::numeric_limits<float>::max(), k30, Fraction(0), Fraction(0)},
                    // 2^62 samples per second at the zero rate: far beyond 64 bits.
                    SampleCountCase{4611686018427387904.0f, kInt64Max, Fraction(0), Fraction(0)},
                    // Just representable: 2^62 / 1 per block at 0 ticks, and 2^62/80 = 2^58/5 per bit.
                    SampleCountCase{4611686018427387904.0f, 0, Fraction(4611686018427387904, 1),
                                    Fraction(288230376151711744, 5)},
                    SampleCountCase{-48000.0f, k30, Fraction(-1600, 1), Fraction(-20, 1)},
                    SampleCountCase{48000.0f, -k30, Fraction(-1600, 1), Fraction(-20, 1)},
                    SampleCountCase{-48000.0f, -kNtsc, Fraction(8008, 5), Fraction(1001, 50)},
                    // The most negative tick count: -2^63 / 5292000 per block, reduced.
                    SampleCountCase{48000.0f, kInt64Min, Fraction(-288230376151711744, 165375),
                                    Fraction(-18014398509481984, 826875)}));

TEST(SampleCount, BlockLengthNeverThrows) {
    // Chosen around the limits of a 64-bit integer: 3e18 still fits, 1e30 and lowest() do not, and
    // denorm_min() truncates to 0.
    float const rates[] = {0.0f, -0.0f, 1.0f, -1.0f, 48000.0f, 1e10f, -1e10f, 3e18f, -3e18f, 1e30f,
                           std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::lowest()};
    std::int64_t const ticks[] = {0, 1, -1, 2, 7, k30, kNtsc, kInt64Max, kInt64Min, kInt64Min + 1};
    for (float rate : rates) {
        for (std::int64_t t : ticks) {
            // Declared outside the macros because ASSERT_NO_THROW runs its statement in a block of
            // its own.
            Fraction block;
            Fraction bit;
            ASSERT_NO_THROW(block = tessera::ComputeSampleCountPerBlock(rate, FrameRate(t))) << rate << " " << t;
            ASSERT_NO_THROW(bit = tessera::ComputeSampleCountPerBit(rate, FrameRate(t))) << rate << " " << t;
            EXPECT_GT(block.denominator(), 0);
            EXPECT_GT(bit.denominator(), 0);
            // A representable bit length is one 80th of a representable block length.
            if (block.numerator() != 0 && bit.numerator() != 0 && block.denominator() <= kInt64Max / 80) {
                // Zeros are skipped since 0/1 may also mean that the value did not fit: a block of
                // 2^63 samples cannot be held, yet its 80th, 2^59/5, can. The denominator bound
                // keeps denominator * 80 within 64 bits for the division here.
                EXPECT_EQ(bit, block / 80) << rate << " " << t;
            }
        }
    }
}

struct RoundingCase {
    Fraction value;
    // Cut toward zero, so for negative values this is not the mathematical floor: 8008/5 = 1601.6
    // gives 1601 and -3/2 gives -1.
    std::int64_t floor;
    // The truncated value plus one when a remainder is left: 1601.6 gives 1602, 1600 stays 1600
    // and -3/2 gives 0.
    std::int64_t ceil;
};

std::ostream& operator<<(std::ostream& os, RoundingCase const& c) { return os << c.value; }

class Rounding : public testing::TestWithParam<RoundingCase> {};

TEST_P(Rounding, TruncatesAndRoundsUp) {
    RoundingCase const& c = GetParam();
    EXPECT_EQ(tessera::floor(c.value), c.floor);
    EXPECT_EQ(tessera::ceil(c.value), c.ceil);
}

// The negative limit rows start from kInt64Min + 1 because its magnitude still fits in 64 bits,
// unlike that of kInt64Min.
INSTANTIATE_TEST_SUITE_P(
    Fractions, Rounding,
    testing::Values(RoundingCase{Fraction(8008, 5), 1601, 1602}, RoundingCase{Fraction(1001, 50), 20, 21},
                    RoundingCase{Fraction(1600, 1), 1600, 1600}, RoundingCase{Fraction(0), 0, 0},
                    // Negative fractions: truncation toward zero, and one more when not whole.
                    RoundingCase{Fraction(-3, 2), -1, 0}, RoundingCase{Fraction(-2, 1), -2, -2},
                    RoundingCase{Fraction(kInt64Max, 1), kInt64Max, kInt64Max},
                    RoundingCase{Fraction(kInt64Max, 2), kInt64Max / 2, kInt64Max / 2 + 1},
                    RoundingCase{Fraction(kInt64Min + 1, 1), kInt64Min + 1, kInt64Min + 1},
                    RoundingCase{Fraction(kInt64Min + 1, 2), (kInt64Min + 1) / 2, (kInt64Min + 1) / 2 + 1}));

}  // namespace
