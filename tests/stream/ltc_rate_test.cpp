/*
 * Pins down what is reported for seven LTC rates: labels per second, drop-frame flag, exact frames
 * per second, frame length in ticks, display format and name. The name is then parsed back to the
 * rate, which holds the two directions to each other. Further tests cover alternative spellings,
 * refused text and the answers given for the unknown rate.
 */
#include <gtest/gtest.h>
#include <tessera/ltc_rate.h>

#include <string>

namespace {

using tessera::LtcRate;

struct RateCase {
    LtcRate rate;
    char const* name;
    // The nominal count of labels, which differs from the true speed at fractional rates: 29.97
    // numbers its frames 0 to 29 but runs at 30000/1001 frames per second.
    int labels;
    bool dropFrame;
    std::int64_t fpsNumerator;
    std::int64_t fpsDenominator;
    // A whole number even at fractional rates: 8475667200 / 1001 * 30000 is 254016000000, the same
    // second that 24 frames of 10584000000 ticks fill.
    std::int64_t ticksPerFrame;
    corbel::TimeDisplay display;
};

class LtcRateTable : public ::testing::TestWithParam<RateCase> {};

TEST_P(LtcRateTable, EveryFactOfARate) {
    RateCase const& c = GetParam();
    EXPECT_EQ(tessera::GetLabelsPerSecond(c.rate), c.labels);
    EXPECT_EQ(tessera::IsDropFrame(c.rate), c.dropFrame);
    EXPECT_EQ(tessera::GetFramesPerSecond(c.rate),
              boost::rational<std::int64_t>(c.fpsNumerator, c.fpsDenominator));
    EXPECT_EQ(tessera::GetFrameRate(c.rate).GetTicks(), c.ticksPerFrame);
    EXPECT_EQ(tessera::GetTimeDisplay(c.rate), c.display);
    EXPECT_STREQ(tessera::GetLtcRateName(c.rate), c.name);
    // Ticks per frame times frames per second is one second, exactly.
    EXPECT_EQ(boost::rational<std::int64_t>(c.ticksPerFrame) * tessera::GetFramesPerSecond(c.rate),
              boost::rational<std::int64_t>(corbel::kTicksPerSecond));
    LtcRate parsed = LtcRate::kUnknown;
    ASSERT_TRUE(tessera::ParseLtcRate(c.name, parsed));
    EXPECT_EQ(parsed, c.rate);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, LtcRateTable,
    ::testing::Values(
        RateCase{LtcRate::k24, "24", 24, false, 24, 1, 10584000000, corbel::kTimeDisplay_Film24},
        RateCase{LtcRate::k23976, "23.976", 24, false, 24000, 1001, 10594584000, corbel::kTimeDisplay_Film24},
        RateCase{LtcRate::k25, "25", 25, false, 25, 1, 10160640000, corbel::kTimeDisplay_PAL25},
        RateCase{LtcRate::k2997, "29.97", 30, false, 30000, 1001, 8475667200, corbel::kTimeDisplay_NTSC30},
        RateCase{LtcRate::k2997Drop, "29.97df", 30, true, 30000, 1001, 8475667200,
                 corbel::kTimeDisplay_NTSC30Drop},
        RateCase{LtcRate::k30, "30", 30, false, 30, 1, 8467200000, corbel::kTimeDisplay_Video30},
        RateCase{LtcRate::k30Drop, "30df", 30, true, 30, 1, 8467200000, corbel::kTimeDisplay_NTSC30Drop}),
    [](::testing::TestParamInfo<RateCase> const& info) {
        // Test names may hold only letters, digits and underscores, so "29.97df" becomes
        // "fps29_97df". The names must also stay distinct within the suite.
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == '.') ch = '_';
        return "fps" + name;
    });

TEST(LtcRateNames, AliasesAndSpellingsAreRead) {
    struct Alias {
        char const* text;
        LtcRate rate;
    };
    // Case does not matter, a space, hyphen or underscore may precede the suffix, and "ndf"
    // selects the rate without drop-frame.
    for (Alias const& alias : {Alias{"29.97 DF", LtcRate::k2997Drop}, Alias{"29.97-df", LtcRate::k2997Drop},
                               Alias{"30DF", LtcRate::k30Drop}, Alias{"23.98", LtcRate::k23976},
                               Alias{"29.97ndf", LtcRate::k2997}, Alias{"30_ndf", LtcRate::k30}}) {
        LtcRate parsed = LtcRate::kUnknown;
        EXPECT_TRUE(tessera::ParseLtcRate(alias.text, parsed)) << alias.text;
        EXPECT_EQ(parsed, alias.rate) << alias.text;
    }
}

TEST(LtcRateNames, UnknownNamesLeaveTheOutputAlone) {
    for (char const* text : {"", "auto", "60", "29.9", "2997", "24 fps please", "30dfdfdfdfdfdfdfdfdf"}) {
        // Starts from a real rate, so that a refused name which still wrote to the output would
        // show.
        LtcRate parsed = LtcRate::k25;
        EXPECT_FALSE(tessera::ParseLtcRate(text, parsed)) << text;
        EXPECT_EQ(parsed, LtcRate::k25);
    }
    // The unknown rate yields zeros, so a caller must check for it before dividing by these
    // values.
    EXPECT_EQ(tessera::GetLabelsPerSecond(LtcRate::kUnknown), 0);
    EXPECT_EQ(tessera::GetFrameRate(LtcRate::kUnknown), corbel::kFrameRate_Zero);
    EXPECT_STREQ(tessera::GetLtcRateDisplayName(LtcRate::kUnknown), "unknown");
}

}  // namespace
