// Sample positions to labels and back at every rate of the tool's vocabulary,
// against the label sequence and the library's conversions.
#include "convert_commands.h"

#include <gtest/gtest.h>
#include <tessera/utility.h>

#include <cstdint>
#include <optional>
#include <string>

#include "labels.h"

namespace tessera::tool {
namespace {

class ConversionTest : public testing::TestWithParam<LtcRate> {};

// Labels spread over the day, each checked both ways: its first sample gives it back, and the
// sample before it gives the label before.
TEST_P(ConversionTest, EveryLabelSurvivesTheRoundTripAndStartsWhereItsFrameDoes) {
    LtcRate const rate = GetParam();
    int const labels = GetLabelsPerSecond(rate);
    bool const drop = IsDropFrame(rate);
    std::int64_t const day = LabelsPerDay(labels, drop);
    for (int sampleRate : {8000, 44100, 48000, 192000}) {
        for (std::int64_t index = 0; index < day; index += 7919) {
            TimecodeLabel const label = FrameIndexToLabel(index, labels, drop);
            std::optional<std::int64_t> position = LabelToPosition(label, sampleRate, rate);
            ASSERT_TRUE(position.has_value()) << FormatLabel(label, drop);
            std::optional<LabelAtPosition> back = PositionToLabel(*position, sampleRate, rate);
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(back->label, label) << sampleRate << " Hz, " << FormatLabel(label, drop);
            if (index > 0) {
                std::optional<LabelAtPosition> before = PositionToLabel(*position - 1, sampleRate, rate);
                ASSERT_TRUE(before.has_value());
                EXPECT_EQ(before->label, FrameIndexToLabel(index - 1, labels, drop))
                    << FormatLabel(label, drop);
            }
            // The frame starts at index / fps seconds: the first sample is at or after it, by less than one.
            double const start = static_cast<double>(index) * sampleRate / FramesPerSecondOf(rate);
            EXPECT_GE(static_cast<double>(*position) + 1e-6, start);
            EXPECT_LT(static_cast<double>(*position), start + 1.0);
        }
    }
}

TEST_P(ConversionTest, OneDayOfLabelsAndNotASampleMore) {
    LtcRate const rate = GetParam();
    int const labels = GetLabelsPerSecond(rate);
    bool const drop = IsDropFrame(rate);
    std::int64_t const end = SamplesPerLabelDay(48000, rate);
    std::optional<LabelAtPosition> last = PositionToLabel(end - 1, 48000, rate);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->label, FrameIndexToLabel(LabelsPerDay(labels, drop) - 1, labels, drop));
    EXPECT_FALSE(PositionToLabel(end, 48000, rate).has_value());
    EXPECT_FALSE(PositionToLabel(-1, 48000, rate).has_value());
    EXPECT_FALSE(LabelToPosition(TimecodeLabel{24, 0, 0, 0}, 48000, rate).has_value());
}

INSTANTIATE_TEST_SUITE_P(Rates, ConversionTest, testing::ValuesIn(kLtcRates),
                         [](testing::TestParamInfo<LtcRate> const& info) {
                             std::string name = GetLtcRateName(info.param);
                             for (char& c : name)
                                 if (c == '.') c = '_';
                             return name;
                         });

// Where the library's conversions know the rate (whole frames per second, or drop-frame at
// 30000/1001), the tool's give the same samples, labels and hundredths.
TEST(ConversionTest, AgreesWithTheLibraryWhereItHasTheRate) {
    struct Known {
        LtcRate rate;
        int fps;
        bool drop;
    };
    for (Known const& k : {Known{LtcRate::k24, 24, false}, Known{LtcRate::k25, 25, false},
                           Known{LtcRate::k30, 30, false}, Known{LtcRate::k2997Drop, 30, true}}) {
        for (int sampleRate : {44100, 48000, 96000}) {
            std::int64_t const end = SamplesPerLabelDay(sampleRate, k.rate);
            for (std::int64_t position = 0; position < end; position += 104729 + sampleRate / 7) {
                std::uint8_t h = 0, m = 0, s = 0, f = 0, hundredths = 0;
                ASSERT_TRUE(utility::ConvertSamplePositionToTimecode(position, sampleRate, k.fps, k.drop, h,
                                                                     m, s, f, hundredths));
                std::optional<LabelAtPosition> ours = PositionToLabel(position, sampleRate, k.rate);
                ASSERT_TRUE(ours.has_value());
                EXPECT_EQ(ours->label, (TimecodeLabel{h, m, s, f})) << position;
                EXPECT_EQ(ours->hundredths, hundredths) << position;
                std::int64_t first = 0;
                ASSERT_TRUE(utility::ConvertTimecodeToSamplePosition(h, m, s, f, 0, k.fps, k.drop, sampleRate,
                                                                     first));
                EXPECT_EQ(LabelToPosition(ours->label, sampleRate, k.rate), first) << position;
            }
        }
    }
}

}  // namespace
}  // namespace tessera::tool
