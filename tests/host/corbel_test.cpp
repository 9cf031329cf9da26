#include <gtest/gtest.h>

#include <limits>

#include <corbel/corbel.h>

namespace {

using corbel::FrameRate;
using corbel::TickTime;

TEST(Corbel, TickArithmeticWrapsInsteadOfOverflowing) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ((TickTime(kMax) + TickTime(1)).GetTicks(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ((TickTime(5) - TickTime(7)).GetTicks(), -2);
    TickTime t(10);
    t += TickTime(5);
    EXPECT_EQ(t.GetTicks(), 15);
}

TEST(Corbel, RateTimesIntegerDividesThePeriod) {
    EXPECT_EQ((corbel::kFrameRate_Video30 * 80).GetTicks(), 105840000);
    EXPECT_EQ((TickTime(105840000) * 0.75).GetTicks(), 79380000);
}

TEST(Corbel, ToFrame64TruncatesTowardZeroKeepingTheSign) {
    EXPECT_EQ(TickTime(8467200000 * 3 + 1).ToFrame64(corbel::kFrameRate_Video30), 3);
    EXPECT_EQ(TickTime(-8467200000 * 3 - 1).ToFrame64(corbel::kFrameRate_Video30), -3);
    EXPECT_EQ(TickTime(123).ToFrame64(FrameRate(0)), 0);
}

}  // namespace
