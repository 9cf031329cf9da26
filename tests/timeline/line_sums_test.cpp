// The fit's arithmetic: the nominal frame length as an exact fraction, and
// running sums that keep their digits far from the origin.
#include "timeline/line_sums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

using tessera::timeline::LineSums;
using tessera::timeline::NominalPeriod;
using tessera::timeline::PooledSums;

TEST(NominalPeriod, MultiplesAreExactFractions) {
    // 48000 / (30000/1001) = 8008/5 samples per frame: every multiple is a whole number of fifths.
    NominalPeriod const period(48000.0, 30000, 1001);
    EXPECT_DOUBLE_EQ(period.Value(), 1601.6);
    for (std::int64_t count : {0LL, 1LL, 5LL, 2589407LL, 123456789LL, -7LL}) {
        std::int64_t const fifths = count * 8008;
        double const expected = static_cast<double>(fifths / 5) + static_cast<double>(fifths % 5) / 5.0;
        EXPECT_EQ(period.Times(count), expected) << count;
    }
    // 44100 / (24000/1001): 44144.1 / 24 per frame; three days of frames, exact to the double.
    NominalPeriod const film(44100.0, 24000, 1001);
    std::int64_t const count = 3 * 2073600;
    EXPECT_EQ(film.Times(count),
              static_cast<double>(count * 441441 / 240) + static_cast<double>(count * 441441 % 240) / 240.0);
}

TEST(NominalPeriod, RatesThatAreNoWholeNumberOfMillihertzFallBackToADouble) {
    double const rate = 48000.0 + 1.0 / 3.0;
    NominalPeriod const period(rate, 25, 1);
    EXPECT_DOUBLE_EQ(period.Value(), rate / 25.0);
    EXPECT_NEAR(period.Times(1000000), rate / 25.0 * 1e6, 1e-6);
    EXPECT_EQ(NominalPeriod(0.0, 25, 1).Value(), 0.0);
}

TEST(LineSums, KeepTheSlopeFarFromTheOrigin) {
    // Points on y = 1e9 + 1920.0001 x around x = 1e7: raw sums of x^2 would lose every digit of the slope.
    LineSums sums;
    for (int i = 0; i < 100000; ++i) {
        double const x = 1e7 + i;
        sums.Add(x, 1e9 + 1920.0001 * x);
    }
    EXPECT_NEAR(sums.sxy / sums.sxx, 1920.0001, 1e-8);
    EXPECT_NEAR(sums.MeanX(), 1e7 + 49999.5, 1e-6);
}

TEST(PooledSums, ShareOneSlopeBetweenGroupsWithTheirOwnIntercepts) {
    LineSums a;
    LineSums b;
    for (int i = 0; i < 10; ++i) a.Add(i, 3.0 + 2.0 * i);
    for (int i = 0; i < 20; ++i) b.Add(i, -50.0 + 2.0 * i);
    PooledSums pooled;
    pooled.Add(a);
    pooled.Add(b);
    pooled.Add(LineSums{});  // an empty group adds nothing
    EXPECT_EQ(pooled.groups, 2);
    EXPECT_EQ(pooled.Freedom(), 27);
    EXPECT_NEAR(pooled.Slope(), 2.0, 1e-12);
    EXPECT_NEAR(pooled.ResidualVariance(), 0.0, 1e-12);
    PooledSums single;
    LineSums two;
    two.Add(0, 0);
    two.Add(1, 1);
    single.Add(two);
    EXPECT_TRUE(std::isinf(single.SlopeVariance()));
}

}  // namespace
