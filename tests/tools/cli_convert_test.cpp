// `tessera timecode`, `tessera position` and `tessera selftest` as programs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"

namespace tessera::tool {
namespace {

// ---------------------------------------------------------------- conversions and self-check

struct ConvertCase {
    // The subcommand and its options, handed to RunTool unchanged as the program's argument list.
    std::vector<std::string> args;
    // Expected standard output without its final newline, which the test adds before comparing.
    char const* out;
};
// GoogleTest finds this overload by argument lookup and shows the expected text for a failing case
// instead of the struct's raw bytes.
void PrintTo(ConvertCase const& c, std::ostream* os) {
    *os << c.out;
}

class ConvertTest : public testing::TestWithParam<ConvertCase> {};

// Compares the whole output, so an extra line or a missing newline fails as surely as a wrong
// conversion.
TEST_P(ConvertTest, PrintsTheLibraryConversion) {
    ProgramRun run = RunTool(GetParam().args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(GetParam().out) + "\n");
}

// Positions round up to the first whole sample of a frame, and timecodes round down to the frame
// in progress. At 44100 Hz and 24 fps a frame lasts 1837.5 samples, so frame 1 is at 1838. For
// 29.97df, an hour has 108000 - 108 = 107892 frames of 1601.6 samples, or 172799827.2, which gives
// 172799828. Cases without --rate count at 48000 Hz.
INSTANTIATE_TEST_SUITE_P(
    Table, ConvertTest,
    testing::Values(ConvertCase{{"timecode", "48000", "--rate", "48000", "--fps", "30"}, "00:00:01:00"},
                    ConvertCase{{"timecode", "2400", "--fps", "30", "--hundredths"}, "00:00:00:01.50"},
                    ConvertCase{{"timecode", "2882880", "--fps", "29.97df"}, "00:01:00;02"},
                    ConvertCase{{"timecode", "1838", "--rate", "44100", "--fps", "24"}, "00:00:00:01"},
                    ConvertCase{{"position", "01:00:00:00", "--fps", "30"}, "172800000"},
                    ConvertCase{{"position", "01:00:00;00", "--fps", "29.97df"}, "172799828"},
                    ConvertCase{{"position", "01:00:00:00", "--fps", "29.97df"}, "172799828"},
                    ConvertCase{{"position", "00:00:00:01", "--rate", "44100", "--fps", "24"}, "1838"},
                    ConvertCase{{"timecode", "28799972", "--fps", "29.97df"}, "00:10:00;00"},
                    ConvertCase{{"position", "00:01:00;02", "--fps", "29.97df"}, "2882880"},
                    // The default rate is 25 fps.
                    ConvertCase{{"timecode", "1920"}, "00:00:00:01"},
                    ConvertCase{{"position", "00:00:01:00"}, "48000"},
                    // 23.976 counts 24 labels at 24000/1001 frames per second.
                    ConvertCase{{"position", "00:00:01:00", "--fps", "23.976"}, "48048"},
                    ConvertCase{{"timecode", "48048", "--fps", "23.976"}, "00:00:01:00"},
                    ConvertCase{{"timecode", "48047", "--fps", "23.976", "--hundredths"}, "00:00:00:23.99"},
                    // 29.97 counts 30 labels at 30000/1001: an hour of labels lasts 3.6 s longer.
                    ConvertCase{{"position", "01:00:00:00", "--fps", "29.97"}, "172972800"},
                    ConvertCase{{"timecode", "172972799", "--fps", "29.97"}, "00:59:59:29"},
                    // 30df: drop-frame labels at exactly 30 frames per second.
                    ConvertCase{{"position", "00:01:00;02", "--fps", "30df"}, "2880000"},
                    ConvertCase{{"timecode", "2880000", "--fps", "30df"}, "00:01:00;02"},
                    // The last sample of the day still has its label.
                    ConvertCase{{"timecode", "4147199999", "--fps", "25"}, "23:59:59:24"},
                    ConvertCase{{"position", "23:59:59;29", "--fps", "29.97df"}, "4147194252"}));

// The exit status and the report must agree: status 0 with FAIL anywhere in the output still fails
// here.
TEST(CliTest, SelftestPassesEveryCase) {
    ProgramRun run = RunTool({"selftest"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Without this, a selftest that ran nothing and printed nothing would satisfy the other two
    // checks.
    EXPECT_NE(run.out.find("BiPhaseMarkEncoderTest"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("FAIL"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace tessera::tool
