// `tessera encode`'s options: durations in seconds, frames or label-lengths,
// and the container and sample format chosen from a name and options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encode_command.h"
#include "encode_output.h"
#include "tool_common.h"

namespace tessera::tool {
namespace {

// One duration text, the frame rate name it is read at, and the frame count expected from the
// pair.
struct DurationCase {
    char const* text;
    char const* fps;
    long long frames;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DurationCase; without it a failing case is printed as raw bytes.
void PrintTo(DurationCase const& c, std::ostream* os) {
    *os << c.text << " at " << c.fps;
}

class DurationTest : public testing::TestWithParam<DurationCase> {};

TEST_P(DurationTest, CountsFrames) {
    DurationCase const& c = GetParam();
    LtcRate const rate = ParseRateOption(c.fps, false);
    EXPECT_EQ(ParseDuration(c.text, rate), c.frames) << c.text;
}

// At 29.97df, ten minutes are 10 * 1800 = 18000 labels less two skipped in nine of the minutes, so
// 17982 frames. 00:01:00:00 names a skipped label yet still counts as 1800, the frames before that
// minute. Plain 10 is real time: 10 * 30000 / 1001 = 299.7, rounded to 300.
INSTANTIATE_TEST_SUITE_P(Forms, DurationTest,
                         testing::Values(DurationCase{"10", "25", 250}, DurationCase{"2.5", "24", 60},
                                         DurationCase{"1800f", "30", 1800},
                                         DurationCase{"00:10:00:00", "25", 15000},
                                         DurationCase{"00:10:00;00", "29.97df", 17982},
                                         DurationCase{"00:01:00:00", "29.97df", 1800},
                                         DurationCase{"10", "29.97df", 300}));

TEST(DurationTest, RefusesMalformedText) {
    // At 30 fps the frame field ends at 29, so 00:00:00:30 is out of range. The words nan and inf
    // matter because common number parsers accept them.
    for (char const* text : {"", "abc", "-1", "12x", "f", "1.5f", "00:00:00:30", "nan", "inf"}) {
        try {
            ParseDuration(text, LtcRate::k30);
            // Records a failure without leaving the loop, so the remaining texts are still tried.
            ADD_FAILURE() << "accepted " << text;
        } catch (ToolError const& error) {
            EXPECT_EQ(error.ExitStatus(), kExitUsage) << text;
        }
    }
}

// ---------------------------------------------------------------- audio formats

struct FormatCase {
    char const* path;
    // Empty leaves the choice to the extension of the path; otherwise it wins over the extension,
    // as a.wav with flac gives FLAC.
    char const* container;
    // Empty selects the default sample format: 16-bit PCM, or Vorbis for Ogg.
    char const* bits;
    int major;
    int subtype;
};
void PrintTo(FormatCase const& c, std::ostream* os) {
    *os << c.path << " " << c.container << " " << c.bits;
}

class AudioFormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(AudioFormatTest, FollowsNameAndOptions) {
    FormatCase const& c = GetParam();
    AudioFormat format = ChooseAudioFormat(c.path, c.container, c.bits);
    EXPECT_EQ(format.major, c.major);
    EXPECT_EQ(format.subtype, c.subtype);
}

INSTANTIATE_TEST_SUITE_P(Choices, AudioFormatTest,
                         testing::Values(FormatCase{"a.wav", "", "", SF_FORMAT_WAV, SF_FORMAT_PCM_16},
                                         FormatCase{"a.WAV", "", "float", SF_FORMAT_WAV, SF_FORMAT_FLOAT},
                                         FormatCase{"a.flac", "", "24", SF_FORMAT_FLAC, SF_FORMAT_PCM_24},
                                         FormatCase{"a.aif", "", "", SF_FORMAT_AIFF, SF_FORMAT_PCM_16},
                                         FormatCase{"a.caf", "", "32", SF_FORMAT_CAF, SF_FORMAT_PCM_32},
                                         FormatCase{"a.ogg", "", "", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
                                         FormatCase{"noextension", "rf64", "", SF_FORMAT_RF64,
                                                    SF_FORMAT_PCM_16},
                                         FormatCase{"a.wav", "flac", "", SF_FORMAT_FLAC, SF_FORMAT_PCM_16}));

TEST(AudioFormatTest, RefusesWhatCannotBeWritten) {
    // Each row is path, container, bits: an unknown extension, no extension to go by, an
    // unsupported depth, and float for FLAC, which holds only integer samples.
    for (auto const& c : std::vector<std::vector<char const*>>{
             {"a.mp9", "", ""}, {"noextension", "", ""}, {"a.wav", "", "12"}, {"a.flac", "", "float"}}) {
        EXPECT_THROW(ChooseAudioFormat(c[0], c[1], c[2]), ToolError) << c[0] << " " << c[2];
    }
}

}  // namespace
}  // namespace tessera::tool
