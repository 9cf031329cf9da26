// Second stage: intervals between transitions to timed bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "decoder/test_decoder.h"

namespace tessera::test {
namespace {

using corbel::FrameRate;
using corbel::TickTime;

/// Bit period used by these tests, in ticks: the limit is 75 ticks.
constexpr std::int64_t kBit = 100;

struct Bit {
    std::int64_t time;
    bool value;
    bool operator==(Bit const& o) const { return time == o.time && value == o.value; }
};

std::ostream& operator<<(std::ostream& out, Bit const& inBit) {
    return out << (inBit.value ? "1@" : "0@") << inBit.time;
}

/// A decoder whose short-interval limit is 0.75 of kBit.
TestDecoder MakeDecoder() {
    TestDecoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
    decoder.shortIntervalLimit = TickTime(kBit * 3 / 4);
    return decoder;
}

std::vector<Bit> Bits(TestDecoder const& inDecoder) {
    std::vector<Bit> out;
    for (auto const& bit : inDecoder.bits) out.push_back({bit.time.GetTicks(), bit.value});
    return out;
}

void Pass(TestDecoder& ioDecoder, std::vector<std::int64_t> const& inTransitions) {
    for (std::int64_t t : inTransitions) ioDecoder.transitions.push_back(TickTime(t));
    EXPECT_EQ(ioDecoder.BiphaseToBits(), kDecoderState_Success);
}

struct IntervalCase {
    std::vector<std::int64_t> transitions;
    std::vector<Bit> bits;
};

class IntervalRuleTest : public testing::TestWithParam<IntervalCase> {};

TEST_P(IntervalRuleTest, LongIntervalsAreZerosAndPairsOfShortOnesAreOnes) {
    TestDecoder decoder = MakeDecoder();
    Pass(decoder, GetParam().transitions);
    EXPECT_EQ(Bits(decoder), GetParam().bits);
    EXPECT_TRUE(decoder.transitions.empty());
    EXPECT_EQ(decoder.pendingTransition.GetTicks(), GetParam().transitions.back());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, IntervalRuleTest,
    testing::Values(
        // 0, 1.0, 1.5, 2.0, 3.0 bit periods: a one bit carries the start of its first half.
        IntervalCase{{0, 100, 150, 200, 300}, {{0, false}, {100, true}, {200, false}}},
        // An interval equal to the limit is short.
        IntervalCase{{0, 75, 150}, {{0, true}}},
        IntervalCase{{0, 76, 152}, {{0, false}, {76, false}}},
        // A lone short interval before a long one yields only the zero bit.
        IntervalCase{{0, 50, 150}, {{50, false}}},
        // Short intervals pair up from the last long one on.
        IntervalCase{{0, 50, 100, 150, 250, 300, 350}, {{0, true}, {150, false}, {250, true}}},
        IntervalCase{{0, 100}, {{0, false}}}));

TEST(BiphaseToBitsTest, ALimitOfZeroMakesOnlyZeroBits) {
    TestDecoder decoder = MakeDecoder();
    decoder.shortIntervalLimit = TickTime(0);
    Pass(decoder, {0, 50, 100, 150, 250});
    EXPECT_EQ(Bits(decoder), (std::vector<Bit>{{0, false}, {50, false}, {100, false}, {150, false}}));
}

TEST(BiphaseToBitsTest, ALoneTransitionWaitsForTheNextPass) {
    TestDecoder decoder = MakeDecoder();
    ASSERT_EQ(decoder.pendingTransition, corbel::kTime_Invalid);
    Pass(decoder, {500});
    EXPECT_TRUE(decoder.bits.empty());
    ASSERT_EQ(decoder.transitions.size(), 1u);
    EXPECT_EQ(decoder.pendingTransition, corbel::kTime_Invalid);
    Pass(decoder, {600});
    EXPECT_EQ(Bits(decoder), (std::vector<Bit>{{500, false}}));
}

TEST(BiphaseToBitsTest, TheIntervalAcrossPassesIsMeasuredThroughThePendingTransition) {
    TestDecoder decoder = MakeDecoder();
    Pass(decoder, {0, 100});
    Pass(decoder, {200});
    Pass(decoder, {});  // nothing new: the chain is kept
    Pass(decoder, {300, 350});
    EXPECT_EQ(Bits(decoder), (std::vector<Bit>{{0, false}, {100, false}, {200, false}}));
    EXPECT_EQ(decoder.pendingTransition.GetTicks(), 350);
    EXPECT_EQ(decoder.shortIntervalCount, 1);
}

TEST(BiphaseToBitsTest, ATransitionNotLaterThanThePendingOneStartsAfresh) {
    TestDecoder decoder = MakeDecoder();
    Pass(decoder, {1000, 1100, 1150});  // a half bit waits for its pair
    ASSERT_EQ(decoder.shortIntervalCount, 1);
    Pass(decoder, {1150});  // the host time went back (here: not later)
    EXPECT_EQ(decoder.pendingTransition.GetTicks(), 1150);
    EXPECT_EQ(decoder.transitions.size(), 1u);
    EXPECT_EQ(decoder.shortIntervalCount, 0);  // the half bit cannot pair across the jump
    Pass(decoder, {1200});
    // The pending transition stayed until this pass of two transitions replaced it;
    // 1150..1200 is a new half bit.
    EXPECT_EQ(Bits(decoder), (std::vector<Bit>{{1000, false}}));
    EXPECT_EQ(decoder.pendingTransition.GetTicks(), 1200);
    EXPECT_EQ(decoder.shortIntervalCount, 1);
    EXPECT_EQ(decoder.shortIntervalStart.GetTicks(), 1150);
}

TEST(BiphaseToBitsTest, AGapAfterADiscontinuityIsOneLongInterval) {
    TestDecoder decoder = MakeDecoder();
    Pass(decoder, {0, 50});
    Pass(decoder, {100000, 100050, 100100});
    EXPECT_EQ(Bits(decoder), (std::vector<Bit>{{50, false}, {100000, true}}));
}

TEST(BiphaseToBitsTest, AfterResetAnOlderPendingTransitionOpensTheFirstInterval) {
    TestDecoder decoder = MakeDecoder();
    Pass(decoder, {0, 100, 150});
    decoder.Reset();
    EXPECT_EQ(decoder.shortIntervalCount, 0);
    Pass(decoder, {5000, 5100});
    EXPECT_EQ(Bits(decoder), (std::vector<Bit>{{150, false}, {5000, false}}));
}

TEST(BiphaseToBitsTest, IntervalsSpanningTheWholeTimeRangeDoNotOverflow) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    TestDecoder decoder = MakeDecoder();
    Pass(decoder, {kMin + 1, kMin + 51, kMax - 100, kMax - 50, kMax});
    EXPECT_EQ(Bits(decoder), (std::vector<Bit>{{kMin + 51, false}, {kMax - 100, true}}));
    decoder.shortIntervalLimit = TickTime(kMax);
    Pass(decoder, {kMin});  // earlier than pending: not joined
    Pass(decoder, {kMax});
    EXPECT_EQ(decoder.bits.back().time.GetTicks(), kMin);
}

// A one bit whose halves fall in different passes comes out all the same, with the
// same time, wherever the passes are split.
class SplitPassTest : public testing::TestWithParam<std::size_t> {};

TEST_P(SplitPassTest, BitsDoNotDependOnWhereThePassesSplit) {
    std::vector<std::int64_t> const transitions = {0, 100, 150, 200, 250, 300, 400, 450, 500, 600, 650, 700, 750, 800};
    TestDecoder whole = MakeDecoder();
    Pass(whole, transitions);
    std::vector<Bit> const expected = {{0, false}, {100, true},  {200, true},  {300, false}, {400, true},
                                       {500, false}, {600, true}, {700, true}};
    ASSERT_EQ(Bits(whole), expected);

    std::size_t const split = GetParam();
    TestDecoder parts = MakeDecoder();
    Pass(parts, std::vector<std::int64_t>(transitions.begin(), transitions.begin() + static_cast<std::ptrdiff_t>(split)));
    Pass(parts, std::vector<std::int64_t>(transitions.begin() + static_cast<std::ptrdiff_t>(split), transitions.end()));
    EXPECT_EQ(Bits(parts), expected);
}

INSTANTIATE_TEST_SUITE_P(Splits, SplitPassTest, testing::Range<std::size_t>(1, 14));

TEST(BiphaseToBitsTest, ADiscontinuityOrResetDropsAWaitingHalfBit) {
    for (bool reset : {false, true}) {
        TestDecoder decoder = MakeDecoder();
        Pass(decoder, {0, 100, 150});
        ASSERT_EQ(decoder.shortIntervalCount, 1);
        float sample = 0.0f;
        if (reset) decoder.Reset();
        else EXPECT_EQ(decoder.FeedDecoder(&sample, 1, TickTime(12345)), kDecoderState_Discontinuity);
        EXPECT_EQ(decoder.shortIntervalCount, 0);
        decoder.bits.clear();
        Pass(decoder, {200, 300});
        // The interval 150..200 is a lone half bit now; without the discontinuity it
        // would have completed the one bit at 100.
        EXPECT_EQ(Bits(decoder), (std::vector<Bit>{{200, false}}));
    }
}

}  // namespace
}  // namespace tessera::test
