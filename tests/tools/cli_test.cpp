// The tessera program's front door: every kind of bad input, option or
// output gives a clear error with the right exit status and leaves nothing
// behind; help and version.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"
#include "support/temp_dir.h"

namespace tessera::tool {
namespace {

// ---------------------------------------------------------------- bad input

// What must hold after a run beyond its status and message.
using Check = void (*)(ProgramRun const& inRun);

struct BadInputCase {
    char const* name;
    std::vector<std::string> args;  // "@" is replaced by the prepared input's name
    char const* prepare;            // what to prepare (see Prepare)
    int status;
    char const* message;                    // part of stderr
    char const* stdoutTo = "";              // a prepared file that standard output goes to ("": captured)
    std::vector<std::string> creates = {};  // what the run may add to the directory (a success's output)
    Check check = nullptr;
    char const* input = "input.wav";  // the prepared input's name
};
void PrintTo(BadInputCase const& c, std::ostream* os) {
    *os << c.name;
}

void WriteLtc(std::string const& inPath, std::size_t inFrames = 20) {
    test::LtcSignal signal = LibltcSignal(48000, test::LtcFps::k25, inFrames);
    WriteSoundFile(inPath, signal.samples, 48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

// A character device like /dev/full (1,7: every write fails with ENOSPC), made here, in the
// test's own directory; false where the process may not make devices.
bool MakeFullDevice(std::string const& inPath) {
    return ::mknod(inPath.c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0;
}

// Prepares the case's files in the working directory: the input, and what the case writes to.
void Prepare(std::string const& inKind, std::string const& inInput) {
    if (inKind == "ltc") {
        WriteLtc(inInput);
    } else if (inKind == "text") {
        std::ofstream(inInput) << "this is not audio, only text\n";
    } else if (inKind == "empty") {
        std::ofstream{inInput};
    } else if (inKind == "header") {
        WriteSoundFile(inInput, {}, 48000);
    } else if (inKind == "truncated") {
        test::LtcSignal signal = LibltcSignal(48000, test::LtcFps::k25, 20);
        WriteSoundFile(inInput, signal.samples, 48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        ASSERT_EQ(::truncate(inInput.c_str(), 1000), 0);
    } else if (inKind == "lowrate") {
        WriteSoundFile(inInput, std::vector<float>(4000, 0.1f), 4000);
    } else if (inKind == "directory") {
        ::mkdir(inInput.c_str(), 0700);
    } else if (inKind == "full") {
        // Output far beyond any stdio buffer, so that writes fail on the way, not only at the end.
        WriteLtc(inInput, 500);
        if (!MakeFullDevice("full")) GTEST_SKIP() << "cannot make a device here: " << std::strerror(errno);
    } else if (inKind == "target0600") {
        WriteLtc(inInput);
        std::ofstream("out.txt") << "old\n";
        ASSERT_EQ(::chmod("out.txt", 0600), 0);
    } else if (inKind == "dangling") {
        WriteLtc(inInput);
        ASSERT_EQ(::symlink("real.txt", "out.txt"), 0);
    } else if (inKind == "linked") {
        WriteLtc(inInput);
        ASSERT_EQ(::symlink(inInput.c_str(), "soft.wav"), 0);
        ASSERT_EQ(::link(inInput.c_str(), "hard.wav"), 0);
    }
}

class BadInputTest : public testing::TestWithParam<BadInputCase> {};

// Every case runs in a directory of its own, which afterwards holds what was prepared and nothing
// else (no output file, no temporary file, no trace), unless the case says what it creates.
TEST_P(BadInputTest, ClearErrorAndNothingElse) {
    BadInputCase const& c = GetParam();
    test::ScopedWorkingDir directory;
    Prepare(c.prepare, c.input);
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
    std::string const before = ListDirectory(".");
    std::vector<std::string> args;
    for (std::string const& arg : c.args) args.push_back(arg == "@" ? std::string(c.input) : arg);
    RunOptions options;
    options.output = c.stdoutTo;
    ProgramRun run = RunTool(args, options);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << "stderr: " << run.err;
    if (c.status != 0) {
        EXPECT_EQ(run.out.find("sample_index"), std::string::npos) << run.out;
    }
    // No crash, no message of the runtime's own.
    EXPECT_EQ(run.err.find("terminate"), std::string::npos) << run.err;
    std::string expected = before;
    for (std::string const& created : c.creates) expected += created + "\n";
    std::string const after = ListDirectory(".");
    std::vector<std::string> names;
    std::istringstream lines(expected);
    for (std::string name; std::getline(lines, name);) names.push_back(name);
    std::sort(names.begin(), names.end());
    std::string sorted;
    for (std::string const& name : names) sorted += name + "\n";
    EXPECT_EQ(after, sorted);
    if (c.check != nullptr) c.check(run);
}

void CheckReplacementName(ProgramRun const& inRun) {
    std::vector<nlohmann::json> lines = JsonLines(inRun.out);  // throws unless every line is JSON
    ASSERT_EQ(lines.size(), 21u);
    for (nlohmann::json const& line : lines) {
        nlohmann::json const& object = line.contains("summary") ? line["summary"] : line;
        EXPECT_EQ(object["file"], "bad\xEF\xBF\xBD.wav");
    }
}

void CheckPermissionsKept(ProgramRun const&) {
    struct stat info {};
    ASSERT_EQ(::stat("out.txt", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_NE(ReadWholeFile("out.txt").find("10:00:59:19"), std::string::npos);
}

void CheckLinkKept(ProgramRun const&) {
    struct stat info {};
    ASSERT_EQ(::lstat("out.txt", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_NE(ReadWholeFile("real.txt").find("10:00:59:19"), std::string::npos);
}

// One row per case, kept on one line each for reading the table.
// clang-format off
std::vector<BadInputCase> const kBadInput = {
    {"MissingFile", {"decode", "missing.wav"}, "", 1, "missing.wav: cannot open"},
    {"Directory", {"decode", "@"}, "directory", 1, "input.wav: cannot open: it is a directory"},
    {"NotAudio", {"decode", "@"}, "text", 1, "input.wav: not a readable audio file"},
    {"EmptyFile", {"decode", "@"}, "empty", 1, "input.wav: the file is empty"},
    {"HeaderOnly", {"decode", "@"}, "header", 1, "input.wav: the file holds no audio samples"},
    {"Truncated", {"decode", "@"}, "truncated", 1, "input.wav"},
    {"NoSuchChannel", {"decode", "--channel", "3", "@"}, "ltc", 1, "channel 3 does not exist"},
    {"ChannelZero", {"decode", "--channel", "0", "@"}, "ltc", 2, "--channel"},
    {"RateTooLow", {"decode", "@"}, "lowrate", 1, "below 5000 Hz"},
    {"BadFps", {"decode", "--fps", "31", "@"}, "ltc", 2, "--fps 31"},
    {"BadFormat", {"decode", "--format", "xml", "@"}, "ltc", 2, "--format xml"},
    {"UnknownOption", {"decode", "--bogus", "@"}, "ltc", 2, "bogus"},
    {"NoInput", {"decode"}, "", 2, "files"},
    {"NoCommand", {}, "", 2, "subcommand"},
    {"TraceWithTwoFiles", {"decode", "--trace", "t.au", "@", "@"}, "ltc", 2, "--trace"},
    {"UnwritableOutput", {"decode", "-o", "no/such/dir/out.txt", "@"}, "ltc", 1, "no/such/dir/out.txt"},
    {"OutputIsDirectory", {"decode", "-o", ".", "@"}, "ltc", 1, "it is a directory"},
    // A file name that is not UTF-8: JSON carries U+FFFD for the stray byte.
    {"NameNotUtf8", {"decode", "-q", "--format", "json", "@"}, "ltc", 0, "", "", {}, CheckReplacementName, "bad\xFF.wav"},
    // A full device, as standard output and as -o; and for the other commands' output.
    {"StdoutOnAFullDevice", {"decode", "-q", "--format", "json", "@"}, "full", 1, "standard output: cannot write the output: No space left on device", "full"},
    {"OutputOnAFullDevice", {"decode", "-q", "-o", "full", "@"}, "full", 1, "full: cannot write the output: No space left on device"},
    {"TextOnAFullDevice", {"decode", "@"}, "full", 1, "No space left on device", "full"},
    {"TimecodeOnAFullDevice", {"timecode", "1000"}, "full", 1, "standard output: cannot write the output: No space left on device", "full"},
    {"EncodeOnAFullDevice", {"encode", "-q", "-o", "-", "--format", "wav", "--duration", "1"}, "full", 1, "No space left on device", "full"},
    // No output may be an input or another output.
    {"OutputIsTheInput", {"decode", "@", "-o", "@"}, "ltc", 2, "-o input.wav: the same file as the input input.wav"},
    {"TraceIsTheInput", {"decode", "@", "--trace", "@"}, "ltc", 2, "--trace input.wav: the same file as the input input.wav"},
    {"TraceIsTheOutput", {"decode", "@", "-o", "x.au", "--trace", "x.au"}, "ltc", 2, "--trace x.au: the same file as -o x.au"},
    {"OutputLinksToTheInput", {"decode", "@", "-o", "soft.wav"}, "linked", 2, "-o soft.wav: the same file as the input input.wav"},
    {"OutputIsAHardLinkOfTheInput", {"decode", "@", "-o", "hard.wav"}, "linked", 2, "-o hard.wav: the same file as the input input.wav"},
    {"OutputIsTheSecondInput", {"decode", "hard.wav", "@", "-o", "@"}, "linked", 2, "the same file as the input hard.wav"},
    // Replacing an output keeps its permission bits; a dangling link gets the file it names.
    {"OutputKeepsItsMode", {"decode", "-q", "-o", "out.txt", "@"}, "target0600", 0, "", "", {}, CheckPermissionsKept},
    {"OutputThroughADanglingLink", {"decode", "-q", "-o", "out.txt", "@"}, "dangling", 0, "", "", {"real.txt"}, CheckLinkKept},
    {"EncodeStartOutOfRange", {"encode", "-o", "out.wav", "--start", "24:00:00:00"}, "", 2, "--start"},
    {"EncodeFrameOutOfRange", {"encode", "-o", "out.wav", "--fps", "25", "--start", "00:00:00:25"}, "", 2, "--start"},
    {"EncodeSkippedDropLabel", {"encode", "-o", "out.wav", "--fps", "29.97df", "--start", "00:01:00;00"}, "", 2, "no such label"},
    {"EncodeDropLabelAtNonDrop", {"encode", "-o", "out.wav", "--fps", "30", "--start", "00:00:10;00"}, "", 2, "drop-frame"},
    {"EncodeMalformedLabel", {"encode", "-o", "out.wav", "--start", "1:2:3"}, "", 2, "--start"},
    {"EncodeBadDuration", {"encode", "-o", "out.wav", "--duration", "soon"}, "", 2, "--duration"},
    {"EncodeBadUserBits", {"encode", "-o", "out.wav", "--user-bits", "XYZ"}, "", 2, "--user-bits"},
    {"EncodeBadLevel", {"encode", "-o", "out.wav", "--level", "6"}, "", 2, "--level"},
    {"EncodeLowRate", {"encode", "-o", "out.wav", "--rate", "4000"}, "", 2, "--rate"},
    {"EncodeUnknownContainer", {"encode", "-o", "out.xyz"}, "", 2, "unknown audio format"},
    {"EncodeUnwritable", {"encode", "-o", "no/such/dir/out.wav", "--duration", "1"}, "", 1, "no/such/dir/out.wav"},
    {"EncodeNoOutput", {"encode"}, "", 2, "--output"},
    {"TimecodeNotANumber", {"timecode", "abc"}, "", 2, "abc"},
    {"TimecodeNegative", {"timecode", "--", "-5"}, "", 2, "from 0"},
    {"PositionMalformed", {"position", "10:00"}, "", 2, "10:00"},
    {"PositionOutOfRange", {"position", "00:00:00:30", "--fps", "30"}, "", 2, "no label"},
    {"PositionBadFps", {"position", "00:00:00:00", "--fps", "27"}, "", 2, "--fps 27"},
    {"PositionDropLabelAtNonDrop", {"position", "00:00:10;00", "--fps", "30"}, "", 2, "drop-frame"},
    {"PositionPastOneDay", {"position", "24:00:00:00"}, "", 1, "past one day"},
    {"TimecodePastOneDay", {"timecode", "44236800000", "--rate", "48000", "--fps", "30"}, "", 1, "past one day"},
    {"TimecodeFirstSampleOfTheNextDay", {"timecode", "4147200000", "--fps", "25"}, "", 1, "0 to 4147199999"},
    {"TimecodeRateNotInTheList", {"timecode", "1000", "--fps", "60"}, "", 2, "--fps 60: expected 24, 23.976"},
    {"TimecodeDropFrameIsARate", {"timecode", "1000", "--df"}, "", 2, "--df"},
    {"DecodeRateSpelledOtherwise", {"decode", "--fps", "23.98", "@"}, "ltc", 2, "--fps 23.98: expected auto"},
    {"EncodeRateNotInTheList", {"encode", "-o", "out.wav", "--fps", "59.94df"}, "", 2, "--fps 59.94df"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, BadInputTest, testing::ValuesIn(kBadInput),
                         [](testing::TestParamInfo<BadInputCase> const& info) {
                             return std::string(info.param.name);
                         });

TEST(CliTest, NonFiniteSamplesDecodeWithoutCrash) {
    test::LtcSignal signal = LibltcSignal(48000, test::LtcFps::k25, 30);
    std::size_t middle = signal.frames[15].firstBitSample;
    signal.samples[middle + 3] = std::numeric_limits<float>::quiet_NaN();
    signal.samples[middle + 200] = std::numeric_limits<float>::infinity();
    signal.samples[middle + 400] = -std::numeric_limits<float>::infinity();
    WriteSoundFile("nan.wav", signal.samples, 48000);
    ProgramRun run = RunTool({"decode", "--format", "json", "nan.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_FALSE(lines.empty());
    nlohmann::json summary = lines.back()["summary"];
    EXPECT_EQ(summary["non_finite_samples"], 3);
    // Only the frame that holds the bad samples may be lost.
    EXPECT_GE(summary["frames_valid"].get<int>(), 28);
    EXPECT_EQ(summary["jumps"].size(), summary["frames_valid"].get<int>() == 30 ? 0u : 1u);
}

TEST(CliTest, HelpAndVersion) {
    ProgramRun help = RunTool({"--help"});
    EXPECT_EQ(help.status, 0);
    for (char const* command : {"decode", "encode", "timecode", "position", "selftest"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
    for (char const* command : {"decode", "encode", "timecode", "position", "selftest"}) {
        ProgramRun sub = RunTool({command, "--help"});
        EXPECT_EQ(sub.status, 0) << command;
        EXPECT_NE(sub.out.find("--help"), std::string::npos) << command;
    }
    ProgramRun version = RunTool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("tessera"), std::string::npos);
}

// Every command that takes --fps lists the same names, exactly those it accepts, and the same default
// where one makes sense.
TEST(CliTest, EveryCommandListsTheRatesItTakes) {
    std::string const names = "24, 23.976, 25, 29.97, 29.97df, 30 or 30df";
    ProgramRun const help = RunTool({"--help"});
    for (char const* command : {"decode", "encode", "timecode", "position", "generate"}) {
        if (help.out.find(std::string("  ") + command + " ") == std::string::npos)
            continue;  // not in this build
        bool const detects = std::string(command) == "decode";
        ProgramRun const sub = RunTool({command, "--help"});
        std::size_t const at = sub.out.find("--fps TEXT=");
        ASSERT_NE(at, std::string::npos) << command;
        std::string const line = sub.out.substr(at, sub.out.find('\n', at) - at);
        EXPECT_EQ(line.rfind(std::string("--fps TEXT=") + (detects ? "auto " : "25 "), 0), 0u) << line;
        EXPECT_NE(line.find(std::string("Frame rate: ") + (detects ? "auto, " : "") + names),
                  std::string::npos)
            << line;
    }
    for (char const* name : {"24", "23.976", "25", "29.97", "29.97df", "30", "30df"}) {
        EXPECT_EQ(RunTool({"timecode", "48000", "--fps", name}).status, 0) << name;
        EXPECT_EQ(RunTool({"position", "00:00:01:00", "--fps", name}).status, 0) << name;
    }
}

}  // namespace
}  // namespace tessera::tool
