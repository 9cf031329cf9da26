// Every label of a day survives label -> position -> label, its position is
// the first sample of the label, and is the exact ceiling of the label's
// start time in samples (counted independently from the label's index).
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include <tessera/utility.h>

#include <tessera/timecode_label.h>

#ifndef TESSERA_TIMING_DAY_STRIDE
// Every label is converted. Sanitizer builds define a larger stride (see
// CMakeLists.txt) and then convert every stride-th label plus every label of
// the first and last second of each minute, where drop-frame skips labels.
#define TESSERA_TIMING_DAY_STRIDE 1
#endif

namespace {

using tessera::TimecodeLabel;

struct DayCase {
    int fps;
    bool dropFrame;
    int sampleRate;
};

std::ostream& operator<<(std::ostream& os, DayCase const& c) {
    return os << c.fps << (c.dropFrame ? " drop-frame" : "") << " @" << c.sampleRate;
}

class WholeDay : public testing::TestWithParam<DayCase> {};

TEST_P(WholeDay, EveryLabelSurvivesTheRoundTrip) {
    DayCase const& c = GetParam();
    constexpr std::int64_t kStride = TESSERA_TIMING_DAY_STRIDE;
    std::int64_t const perDay = tessera::LabelsPerDay(c.fps, c.dropFrame);
    ASSERT_GT(perDay, 0);
    // One frame lasts rateFactor / (fps * 1000) seconds.
    __extension__ typedef __int128 Wide;
    Wide const rateFactor = c.dropFrame ? 1001 : 1000;
    Wide const frameDivisor = Wide{c.fps} * 1000;

    TimecodeLabel previous{};
    TimecodeLabel label{};
    std::int64_t checked = 0;
    for (std::int64_t index = 0; index < perDay; ++index, previous = label,
                      label = tessera::NextLabel(label, c.fps, c.dropFrame)) {
        if (index % kStride != 0 && label.seconds != 0 && label.seconds != 59) {
            continue;
        }
        ++checked;
        std::int64_t position = -1;
        ASSERT_TRUE(tessera::utility::ConvertTimecodeToSamplePosition(label.hours, label.minutes, label.seconds,
                                                                      label.frames, 0, c.fps, c.dropFrame,
                                                                      c.sampleRate, position))
            << tessera::FormatLabel(label, c.dropFrame);
        Wide const exactNumerator = Wide{index} * c.sampleRate * rateFactor;
        std::int64_t const expected = static_cast<std::int64_t>((exactNumerator + frameDivisor - 1) / frameDivisor);
        ASSERT_EQ(position, expected) << tessera::FormatLabel(label, c.dropFrame);

        std::uint8_t h = 0, m = 0, s = 0, f = 0, hundredths = 0;
        ASSERT_TRUE(tessera::utility::ConvertSamplePositionToTimecode(position, c.sampleRate, c.fps, c.dropFrame, h,
                                                                      m, s, f, hundredths));
        ASSERT_EQ((TimecodeLabel{h, m, s, f}), label) << tessera::FormatLabel(label, c.dropFrame);
        // A frame spans more than 100 samples at these rates, so its first sample is within its first hundredth.
        ASSERT_EQ(hundredths, 0) << tessera::FormatLabel(label, c.dropFrame);
        if (index == 0) {
            continue;
        }
        ASSERT_TRUE(tessera::utility::ConvertSamplePositionToTimecode(position - 1, c.sampleRate, c.fps, c.dropFrame,
                                                                      h, m, s, f, hundredths));
        ASSERT_EQ((TimecodeLabel{h, m, s, f}), previous) << "before " << tessera::FormatLabel(label, c.dropFrame);
        ASSERT_EQ(hundredths, 99) << "before " << tessera::FormatLabel(label, c.dropFrame);
    }
    // The loop ends where it began: the day wraps to midnight.
    EXPECT_EQ(label, TimecodeLabel{});
    EXPECT_GE(checked, perDay / kStride);
}

std::vector<DayCase> AllDays() {
    std::vector<DayCase> cases;
    struct Rate {
        int fps;
        bool dropFrame;
    };
    for (Rate rate : {Rate{24, false}, Rate{25, false}, Rate{30, false}, Rate{30, true}, Rate{60, false},
                      Rate{60, true}}) {
        for (int sampleRate : {44100, 48000, 96000}) {
            cases.push_back(DayCase{rate.fps, rate.dropFrame, sampleRate});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rates, WholeDay, testing::ValuesIn(AllDays()));

}  // namespace
