// The tessera program itself: bad input, round trips through audio files,
// libltc-made files, output formats, traces and parallel decoding.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tessera/sample_count.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "labels.h"
#include "support/libltc_signal.h"

namespace tessera::tool {
namespace {

std::string ToolPath() {
    char const* override = std::getenv("TESSERA_CLI");
    return override != nullptr && *override != '\0' ? override : TESSERA_CLI_PATH;
}

std::string Quote(std::string const& inText) {
    std::string quoted = "'";
    for (char c : inText) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string ReadText(std::string const& inPath) {
    std::ifstream in(inPath, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool Exists(std::string const& inPath) {
    struct stat status{};
    return ::lstat(inPath.c_str(), &status) == 0;
}

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the tool with the arguments; stdout and stderr are captured.
ToolRun RunTool(std::vector<std::string> const& inArgs) {
    std::string command = Quote(ToolPath());
    for (std::string const& arg : inArgs) command += " " + Quote(arg);
    command += " >tool.out 2>tool.err </dev/null";
    int raw = std::system(command.c_str());
    ToolRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
    run.out = ReadText("tool.out");
    run.err = ReadText("tool.err");
    std::remove("tool.out");
    std::remove("tool.err");
    return run;
}

std::vector<nlohmann::json> JsonLines(std::string const& inText) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(inText);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// Writes samples (interleaved when inChannels > 1) to an audio file.
void WriteAudio(std::string const& inPath, std::vector<float> const& inSamples, int inRate, int inChannels = 1,
                int inFormat = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
    SF_INFO info{};
    info.samplerate = inRate;
    info.channels = inChannels;
    info.format = inFormat;
    SNDFILE* file = sf_open(inPath.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_write_float(file, inSamples.data(), static_cast<sf_count_t>(inSamples.size()));
    sf_close(file);
}

test::LtcSignal LibltcSignal(double inRate, test::LtcFps inFps, std::size_t inFrames, bool inFilter = false,
                             std::size_t inSilence = 480) {
    test::LtcSignalSpec request;
    request.sampleRate = inRate;
    request.fps = inFps;
    request.frameCount = inFrames;
    request.filter = inFilter;
    request.leadingSilence = inSilence;
    request.start = test::LtcLabel{10, 0, 59, 0};
    request.userBits = 0x12345678u;
    return test::GenerateLtcSignal(request);
}

// ---------------------------------------------------------------- bad input

struct BadInputCase {
    char const* name;
    std::vector<std::string> args;  // "@" is replaced by the path of a prepared file
    char const* prepare;            // which file to prepare
    int status;
    char const* message;            // part of stderr
};
void PrintTo(BadInputCase const& c, std::ostream* os) { *os << c.name; }


void Prepare(std::string const& inKind) {
    if (inKind == "ltc") {
        test::LtcSignal signal = LibltcSignal(48000, test::LtcFps::k25, 20);
        WriteAudio("input.wav", signal.samples, 48000);
    } else if (inKind == "text") {
        std::ofstream("input.wav") << "this is not audio, only text\n";
    } else if (inKind == "empty") {
        std::ofstream("input.wav");
    } else if (inKind == "header") {
        WriteAudio("input.wav", {}, 48000);
    } else if (inKind == "truncated") {
        test::LtcSignal signal = LibltcSignal(48000, test::LtcFps::k25, 20);
        WriteAudio("input.wav", signal.samples, 48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        ASSERT_EQ(::truncate("input.wav", 1000), 0);
    } else if (inKind == "lowrate") {
        WriteAudio("input.wav", std::vector<float>(4000, 0.1f), 4000);
    } else if (inKind == "directory") {
        ::mkdir("input.wav", 0700);
    }
}

class BadInputTest : public testing::TestWithParam<BadInputCase> {};

TEST_P(BadInputTest, ClearErrorAndNothingElse) {
    BadInputCase const& c = GetParam();
    Prepare(c.prepare);
    std::vector<std::string> args;
    for (std::string const& arg : c.args) args.push_back(arg == "@" ? std::string("input.wav") : arg);
    ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << "stderr: " << run.err;
    if (c.status != 0) {
        EXPECT_EQ(run.out.find("sample_index"), std::string::npos) << run.out;
    }
    // Nothing is left behind: no output file, no temporary file, no trace.
    for (char const* left : {"out.txt", "out.wav", "biphase_dump.au"}) EXPECT_FALSE(Exists(left)) << left;
    for (auto const& stray : {".out.txt.tmp", ".out.wav.tmp"}) {
        std::string listing;
        FILE* pipe = ::popen("ls -A", "r");
        char buffer[256];
        while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) listing += buffer;
        if (pipe != nullptr) ::pclose(pipe);
        EXPECT_EQ(listing.find(stray), std::string::npos) << listing;
    }
    ::system("rm -rf input.wav");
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
    {"EncodeStartOutOfRange", {"encode", "-o", "out.wav", "--start", "24:00:00:00"}, "", 2, "--start"},
    {"EncodeFrameOutOfRange", {"encode", "-o", "out.wav", "--fps", "25", "--start", "00:00:00:25"}, "", 2, "--start"},
    {"EncodeSkippedDropLabel", {"encode", "-o", "out.wav", "--fps", "29.97df", "--start", "00:01:00;00"}, "", 2,
     "no such label"},
    {"EncodeDropLabelAtNonDrop", {"encode", "-o", "out.wav", "--fps", "30", "--start", "00:00:10;00"}, "", 2,
     "drop-frame"},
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
                         [](testing::TestParamInfo<BadInputCase> const& info) { return std::string(info.param.name); });

TEST(CliTest, NonFiniteSamplesDecodeWithoutCrash) {
    test::LtcSignal signal = LibltcSignal(48000, test::LtcFps::k25, 30);
    std::size_t middle = signal.frames[15].firstBitSample;
    signal.samples[middle + 3] = std::numeric_limits<float>::quiet_NaN();
    signal.samples[middle + 200] = std::numeric_limits<float>::infinity();
    signal.samples[middle + 400] = -std::numeric_limits<float>::infinity();
    WriteAudio("nan.wav", signal.samples, 48000);
    ToolRun run = RunTool({"decode", "--format", "json", "nan.wav"});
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
    ToolRun help = RunTool({"--help"});
    EXPECT_EQ(help.status, 0);
    for (char const* command : {"decode", "encode", "timecode", "position", "selftest"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
    for (char const* command : {"decode", "encode", "timecode", "position", "selftest"}) {
        ToolRun sub = RunTool({command, "--help"});
        EXPECT_EQ(sub.status, 0) << command;
        EXPECT_NE(sub.out.find("--help"), std::string::npos) << command;
    }
    ToolRun version = RunTool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("tessera"), std::string::npos);
}

// ---------------------------------------------------------------- round trips

struct RoundTripCase {
    int rate;
    char const* fps;
    char const* file;   // extension decides the container
    char const* bits;
};
void PrintTo(RoundTripCase const& c, std::ostream* os) { *os << c.rate << " Hz " << c.fps << " " << c.file << " " << c.bits; }


std::string CaseName(testing::TestParamInfo<RoundTripCase> const& info) {
    std::string name = std::to_string(info.param.rate) + "_" + info.param.fps + "_" + info.param.file + "_" +
                       info.param.bits;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class RoundTripTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, EveryLabelOnceInOrderAtItsPosition) {
    RoundTripCase const& c = GetParam();
    LtcRate rate = LtcRate::kUnknown;
    ASSERT_TRUE(ParseLtcRate(c.fps, rate));
    bool const drop = IsDropFrame(rate);
    std::string file = std::string("roundtrip.") + c.file;
    // Three seconds across a minute boundary (where drop-frame skips labels).
    char const* start = drop ? "00:00:58;00" : "00:00:58:00";
    ToolRun encode = RunTool({"encode", "-o", file, "--fps", c.fps, "--rate", std::to_string(c.rate), "--start", start,
                          "--duration", "3", "--bits", c.bits, "--user-bits", "4f434950", "-q"});
    ASSERT_EQ(encode.status, 0) << encode.err;
    ToolRun decode = RunTool({"decode", "--format", "json", "-q", file});
    ASSERT_EQ(decode.status, 0) << decode.err;
    std::vector<nlohmann::json> lines = JsonLines(decode.out);
    ASSERT_GE(lines.size(), 2u);

    long long expectedFrames = std::llround(3 * FramesPerSecondOf(rate));
    boost::rational<std::int64_t> perFrame =
        ComputeSampleCountPerBlock(static_cast<float>(c.rate), GetFrameRate(rate));
    Label label = *ParseLabelText(start);
    ASSERT_EQ(static_cast<long long>(lines.size()) - 1, expectedFrames);
    for (long long i = 0; i < expectedFrames; ++i) {
        nlohmann::json const& frame = lines[static_cast<std::size_t>(i)];
        ASSERT_EQ(frame["timecode"], FormatLabel(label, drop)) << "frame " << i;
        std::int64_t expected = tessera::ceil(perFrame * static_cast<std::int64_t>(i));
        EXPECT_LE(std::llabs(frame["sample_index"].get<std::int64_t>() - expected), 2) << "frame " << i;
        EXPECT_EQ(frame["user_bits_hex"], "4F434950");
        EXPECT_TRUE(frame["valid"].get<bool>());
        EXPECT_TRUE(frame["parity_ok"].get<bool>());
        label = NextLabel(label, GetLabelsPerSecond(rate), drop);
    }
    nlohmann::json summary = lines.back()["summary"];
    EXPECT_EQ(summary["frame_rate"], GetLtcRateDisplayName(rate));
    EXPECT_TRUE(summary["frame_rate_detected"].get<bool>());
    EXPECT_EQ(summary["frames_invalid"], 0);
    EXPECT_EQ(summary["frames_dropped"], 0);
    EXPECT_TRUE(summary["jumps"].empty());
    EXPECT_EQ(summary["samples"], tessera::ceil(perFrame * static_cast<std::int64_t>(expectedFrames)));
}

std::vector<RoundTripCase> RoundTripCases() {
    std::vector<RoundTripCase> cases;
    for (int rate : {44100, 48000, 96000})
        for (char const* fps : {"24", "25", "29.97", "29.97df", "30"})
            for (auto const& format : std::vector<std::pair<char const*, char const*>>{
                     {"wav", "16"}, {"wav", "float"}, {"flac", "16"}})
                cases.push_back(RoundTripCase{rate, fps, format.first, format.second});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, RoundTripTest, testing::ValuesIn(RoundTripCases()), CaseName);

// ---------------------------------------------------------------- libltc-made files

struct LibltcCase {
    double rate;
    test::LtcFps fps;
    bool filter;
    char const* expectedRate;
};
void PrintTo(LibltcCase const& c, std::ostream* os) { *os << c.rate << " Hz " << c.expectedRate << (c.filter ? " shaped" : " square"); }


class LibltcFileTest : public testing::TestWithParam<LibltcCase> {};

TEST_P(LibltcFileTest, DecodesFully) {
    LibltcCase const& c = GetParam();
    test::LtcSignal signal = LibltcSignal(c.rate, c.fps, 75, c.filter);
    // Stereo, LTC on the second channel: the tool finds it there.
    std::vector<float> stereo;
    for (float x : signal.samples) {
        stereo.push_back(0.0f);
        stereo.push_back(x);
    }
    WriteAudio("libltc.wav", stereo, static_cast<int>(c.rate), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    ToolRun run = RunTool({"decode", "--format", "json", "-q", "libltc.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), signal.frames.size() + 1);
    // Square edges reach the threshold at the first sample; libltc's shaped ones a few samples later.
    std::int64_t tolerance = c.filter ? 4 : 2;
    for (std::size_t i = 0; i < signal.frames.size(); ++i) {
        test::LtcSentFrame const& sent = signal.frames[i];
        nlohmann::json const& got = lines[i];
        EXPECT_EQ(got["hh"], sent.hours);
        EXPECT_EQ(got["mm"], sent.minutes);
        EXPECT_EQ(got["ss"], sent.seconds);
        EXPECT_EQ(got["ff"], sent.frames) << i;
        EXPECT_EQ(got["user_bits"], sent.userBits);
        EXPECT_LE(std::llabs(got["sample_index"].get<std::int64_t>() - static_cast<std::int64_t>(sent.firstBitSample)),
                  tolerance)
            << i;
    }
    nlohmann::json summary = lines.back()["summary"];
    EXPECT_EQ(summary["channel"], 2);
    EXPECT_EQ(summary["frame_rate"], c.expectedRate);
    EXPECT_TRUE(summary["jumps"].empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, LibltcFileTest,
                         testing::Values(LibltcCase{48000, test::LtcFps::k25, false, "25"},
                                         LibltcCase{44100, test::LtcFps::k2997Drop, false, "29.97 DF"},
                                         LibltcCase{96000, test::LtcFps::k24, true, "24"},
                                         LibltcCase{48000, test::LtcFps::k30, true, "30"}));

// ---------------------------------------------------------------- signals played off speed

struct SpeedCase {
    test::LtcFps fps;
    double speed;
    int nominal;
};

void PrintTo(SpeedCase const& c, std::ostream* os) { *os << test::LabelsPerSecond(c.fps) << " labels x" << c.speed; }

class SpeedTest : public testing::TestWithParam<SpeedCase> {};

TEST_P(SpeedTest, FollowsTheMeasuredBitPeriod) {
    SpeedCase const& c = GetParam();
    // Rendered for a sample rate 1/speed times 48 kHz and played at 48 kHz.
    test::LtcSignal signal = LibltcSignal(48000.0 / c.speed, c.fps, 60, true);
    WriteAudio("speed.wav", signal.samples, 48000);
    ToolRun run = RunTool({"decode", "--format", "json", "-q", "speed.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), signal.frames.size() + 1);
    for (std::size_t i = 0; i < signal.frames.size(); ++i) EXPECT_EQ(lines[i]["ff"], signal.frames[i].frames) << i;
    nlohmann::json summary = lines.back()["summary"];
    EXPECT_TRUE(summary["jumps"].empty());
    EXPECT_NEAR(summary["speed"].get<double>(), c.speed, 0.01);
    LtcRate reported = LtcRate::kUnknown;
    ASSERT_TRUE(ParseLtcRate(summary["frame_rate"].get<std::string>(), reported));
    EXPECT_EQ(GetLabelsPerSecond(reported), c.nominal);
}

INSTANTIATE_TEST_SUITE_P(Speeds, SpeedTest,
                         testing::Values(SpeedCase{test::LtcFps::k24, 0.8, 24}, SpeedCase{test::LtcFps::k24, 1.2, 24},
                                         SpeedCase{test::LtcFps::k25, 0.8, 25}, SpeedCase{test::LtcFps::k25, 1.2, 25},
                                         SpeedCase{test::LtcFps::k2997Drop, 0.8, 30},
                                         SpeedCase{test::LtcFps::k2997Drop, 1.2, 30},
                                         SpeedCase{test::LtcFps::k30, 0.8, 30}, SpeedCase{test::LtcFps::k30, 1.2, 30},
                                         // Far off nominal: the decoder's time base follows the signal.
                                         SpeedCase{test::LtcFps::k30, 1.6, 30}, SpeedCase{test::LtcFps::k24, 0.6, 24},
                                         SpeedCase{test::LtcFps::k25, 1.9, 25}));

// ---------------------------------------------------------------- formats, trace, parallel files

TEST(CliTest, CsvHasItsHeaderAndOneRowPerFrame) {
    ToolRun encode = RunTool({"encode", "-o", "a.wav", "--fps", "25", "--duration", "40f", "-q"});
    ASSERT_EQ(encode.status, 0) << encode.err;
    ToolRun run = RunTool({"decode", "--format", "csv", "a.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream in(run.out);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header.rfind("sample_index,timecode,", 0), 0u) << header;
    int rows = 0;
    std::string row;
    while (std::getline(in, row)) {
        ++rows;
        EXPECT_EQ(std::count(row.begin(), row.end(), ','), std::count(header.begin(), header.end(), ',')) << row;
    }
    EXPECT_EQ(rows, 40);
    // The summary goes to stderr.
    EXPECT_NE(run.err.find("frame rate: 25"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("jumps: none"), std::string::npos) << run.err;
}

TEST(CliTest, JsonSummaryIsTheLastLineAndHoldsTheJumps) {
    test::LtcSignal first = LibltcSignal(48000, test::LtcFps::k25, 30);
    test::LtcSignalSpec request;
    request.fps = test::LtcFps::k25;
    request.frameCount = 30;
    request.start = test::LtcLabel{11, 0, 0, 0};
    test::LtcSignal second = test::GenerateLtcSignal(request);
    std::vector<float> samples = first.samples;
    samples.insert(samples.end(), second.samples.begin(), second.samples.end());
    WriteAudio("jump.wav", samples, 48000);
    ToolRun run = RunTool({"decode", "--format", "json", "jump.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_GE(lines.size(), 2u);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_FALSE(lines[i].contains("summary"));
    nlohmann::json summary = lines.back()["summary"];
    ASSERT_EQ(summary["jumps"].size(), 1u);
    EXPECT_EQ(summary["jumps"][0]["to"], "11:00:00:00");
    EXPECT_EQ(summary["jumps"][0]["kind"], "jump");
    EXPECT_NEAR(summary["jumps"][0]["sample_index"].get<double>(), static_cast<double>(first.samples.size()), 2.0);
    EXPECT_NE(run.err.find("11:00:00:00"), std::string::npos);
}

TEST(CliTest, InputWithoutLtcExitsWithThree) {
    ASSERT_EQ(RunTool({"encode", "-o", "good.wav", "--duration", "10f", "-q"}).status, 0);
    WriteAudio("silence.wav", std::vector<float>(48000, 0.0f), 48000);
    ToolRun silent = RunTool({"decode", "--format", "json", "silence.wav"});
    EXPECT_EQ(silent.status, 3) << silent.err;
    EXPECT_NE(silent.err.find("no LTC found"), std::string::npos) << silent.err;
    std::vector<nlohmann::json> lines = JsonLines(silent.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0]["summary"]["no_ltc"].get<bool>());

    ToolRun good = RunTool({"decode", "--format", "json", "-q", "good.wav"});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_FALSE(JsonLines(good.out).back()["summary"]["no_ltc"].get<bool>());
    // One input without LTC among good ones is enough; a failure weighs more.
    EXPECT_EQ(RunTool({"decode", "-q", "good.wav", "silence.wav"}).status, 3);
    EXPECT_EQ(RunTool({"decode", "-q", "silence.wav", "good.wav", "missing.wav"}).status, 1);
    // Frames that are all invalid at the rate given are no good LTC either.
    EXPECT_EQ(RunTool({"decode", "-q", "--fps", "29.97df", "good.wav"}).status, 3);
}

TEST(CliTest, OutputNamesTheFileWhateverTheNumberOfInputs) {
    ASSERT_EQ(RunTool({"encode", "-o", "one.wav", "--duration", "5f", "-q"}).status, 0);
    ASSERT_EQ(RunTool({"encode", "-o", "two.wav", "--duration", "5f", "-q"}).status, 0);
    for (std::vector<std::string> const& files :
         {std::vector<std::string>{"one.wav"}, std::vector<std::string>{"one.wav", "two.wav"}}) {
        std::vector<std::string> args = {"decode", "-q", "--format", "csv"};
        args.insert(args.end(), files.begin(), files.end());
        ToolRun csv = RunTool(args);
        ASSERT_EQ(csv.status, 0) << csv.err;
        std::istringstream rows(csv.out);
        std::string row;
        std::getline(rows, row);
        EXPECT_EQ(row.substr(row.rfind(',') + 1), "file");
        std::size_t count = 0;
        while (std::getline(rows, row)) {
            EXPECT_EQ(row.substr(row.rfind(',') + 1), files[count / 5]) << row;
            ++count;
        }
        EXPECT_EQ(count, 5 * files.size());

        args[3] = "json";
        ToolRun json = RunTool(args);
        ASSERT_EQ(json.status, 0) << json.err;
        std::vector<nlohmann::json> lines = JsonLines(json.out);
        ASSERT_EQ(lines.size(), 6 * files.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            nlohmann::json const& object = lines[i].contains("summary") ? lines[i]["summary"] : lines[i];
            EXPECT_EQ(object["file"], files[i / 6]) << lines[i].dump();
        }

        args[3] = "text";
        ToolRun text = RunTool(args);
        ASSERT_EQ(text.status, 0) << text.err;
        for (std::string const& file : files) EXPECT_NE(text.out.find("# " + file + "\n"), std::string::npos);
    }
}

TEST(CliTest, OutputFileAppearsWhole) {
    ASSERT_EQ(RunTool({"encode", "-o", "a.flac", "--fps", "30", "--duration", "1", "-q"}).status, 0);
    ToolRun run = RunTool({"decode", "-q", "-o", "frames.txt", "a.flac"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.empty());
    std::string text = ReadText("frames.txt");
    EXPECT_NE(text.find("00:00:00:29"), std::string::npos);
}

TEST(CliTest, OutputThatIsNotARegularFileIsWrittenInPlace) {
    ASSERT_EQ(RunTool({"encode", "-o", "a.wav", "--duration", "10f", "-q"}).status, 0);
    // A FIFO (like /dev/null or /dev/stdout) must never be replaced by a renamed file.
    ASSERT_EQ(::mkfifo("out.fifo", 0600), 0);
    std::string command = "cat out.fifo > fifo.txt & " + Quote(ToolPath()) + " decode -q -o out.fifo a.wav; wait";
    ASSERT_EQ(std::system(command.c_str()), 0);
    struct stat status{};
    ASSERT_EQ(::lstat("out.fifo", &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_NE(ReadText("fifo.txt").find("00:00:00:09"), std::string::npos);
    // A symbolic link stays a link; the file it names gets the output.
    std::ofstream("real.txt") << "old";
    ASSERT_EQ(::symlink("real.txt", "link.txt"), 0);
    ASSERT_EQ(RunTool({"decode", "-q", "-o", "link.txt", "a.wav"}).status, 0);
    ASSERT_EQ(::lstat("link.txt", &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_NE(ReadText("real.txt").find("00:00:00:09"), std::string::npos);
    // The trace is kept only at a regular file.
    ToolRun trace = RunTool({"decode", "-q", "--trace", "out.fifo", "a.wav"});
    EXPECT_EQ(trace.status, 1);
    EXPECT_NE(trace.err.find("not a regular file"), std::string::npos) << trace.err;
}

TEST(CliTest, InterruptedRunLeavesNothingBehind) {
    // Half an hour at 8 kHz takes a while to render; interrupt it early. Either it was done
    // already (a complete file) or nothing at all is left, no temporary file either.
    ::mkdir("tmp", 0700);
    std::string command = "TMPDIR=tmp " + Quote(ToolPath()) +
                          " encode -q -o long.wav --rate 8000 --duration 1800 & pid=$!; sleep 0.05; kill -INT $pid; "
                          "wait $pid; echo $? > status.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    int status = std::atoi(ReadText("status.txt").c_str());
    std::string listing;
    FILE* pipe = ::popen("ls -A . tmp", "r");
    char buffer[256];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) listing += buffer;
    if (pipe != nullptr) ::pclose(pipe);
    EXPECT_EQ(listing.find(".tmp"), std::string::npos) << listing;
    if (status == 0) {
        EXPECT_TRUE(Exists("long.wav"));
    } else {
        EXPECT_EQ(status, 128 + SIGINT);
        EXPECT_FALSE(Exists("long.wav"));
    }
    std::remove("long.wav");
}

TEST(CliTest, TraceIsKeptOnlyWhenAsked) {
    ASSERT_EQ(RunTool({"encode", "-o", "a.wav", "--duration", "10f", "-q"}).status, 0);
    ASSERT_EQ(RunTool({"decode", "-q", "a.wav"}).status, 0);
    EXPECT_FALSE(Exists("biphase_dump.au"));
    ToolRun run = RunTool({"decode", "-q", "--trace", "kept.au", "a.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string trace = ReadText("kept.au");
    ASSERT_GE(trace.size(), 24u);
    EXPECT_EQ(trace.substr(0, 4), "dns.");
    EXPECT_FALSE(Exists("biphase_dump.au"));
}

TEST(CliTest, ManyFilesInParallelKeepArgumentOrder) {
    std::vector<std::string> args = {"decode", "--format", "csv", "--jobs", "3", "-q"};
    std::vector<std::string> starts = {"01:00:00:00", "02:00:00:00", "03:00:00:00", "04:00:00:00"};
    for (std::size_t i = 0; i < starts.size(); ++i) {
        std::string name = "f" + std::to_string(i) + ".wav";
        ASSERT_EQ(RunTool({"encode", "-o", name, "--start", starts[i], "--duration", "12f", "-q"}).status, 0);
        args.push_back(name);
    }
    ToolRun run = RunTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream in(run.out);
    std::string line;
    std::getline(in, line);
    EXPECT_NE(line.find(",file"), std::string::npos);
    std::vector<std::string> order;
    while (std::getline(in, line)) {
        std::string file = line.substr(line.rfind(',') + 1);
        if (order.empty() || order.back() != file) order.push_back(file);
        if (line.find(",12,") != std::string::npos) ADD_FAILURE() << line;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"f0.wav", "f1.wav", "f2.wav", "f3.wav"}));
}

TEST(CliTest, OneBadFileAmongGoodOnesFailsTheRun) {
    ASSERT_EQ(RunTool({"encode", "-o", "good.wav", "--duration", "10f", "-q"}).status, 0);
    ToolRun run = RunTool({"decode", "--format", "json", "-q", "good.wav", "missing.wav"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("missing.wav"), std::string::npos);
    std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back()["summary"]["file"], "missing.wav");
    EXPECT_TRUE(lines.back()["summary"].contains("error"));
}

TEST(CliTest, OddSampleRateDecodesWithExactPositions) {
    // 44056 Hz does not divide the tick rate: the decoder runs on the nearest whole tick.
    ASSERT_EQ(RunTool({"encode", "-o", "odd.wav", "--rate", "44056", "--fps", "25", "--duration", "50f", "-q"}).status,
              0);
    ToolRun run = RunTool({"decode", "--format", "json", "-q", "odd.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 51u);
    for (std::size_t i = 0; i < 50; ++i)
        EXPECT_LE(std::llabs(lines[i]["sample_index"].get<std::int64_t>() -
                             static_cast<std::int64_t>(std::ceil(i * 44056.0 / 25.0))),
                  2);
}

TEST(CliTest, ChannelOptionPicksTheChannel) {
    test::LtcSignal a = LibltcSignal(48000, test::LtcFps::k25, 20);
    test::LtcSignalSpec request;
    request.fps = test::LtcFps::k25;
    request.frameCount = 20;
    request.leadingSilence = 480;
    request.start = test::LtcLabel{5, 0, 0, 0};
    test::LtcSignal b = test::GenerateLtcSignal(request);
    std::vector<float> stereo;
    for (std::size_t i = 0; i < std::min(a.samples.size(), b.samples.size()); ++i) {
        stereo.push_back(a.samples[i]);
        stereo.push_back(b.samples[i]);
    }
    WriteAudio("two.wav", stereo, 48000, 2);
    ToolRun first = RunTool({"decode", "--format", "csv", "-q", "two.wav"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("10:00:59:00"), std::string::npos);
    ToolRun second = RunTool({"decode", "--format", "csv", "-q", "--channel", "2", "two.wav"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("05:00:00:00"), std::string::npos);
    EXPECT_EQ(second.out.find("10:00:59:00"), std::string::npos);
}

// Uniform noise of a given RMS level, reproducible.
void AddNoise(std::vector<float>& ioSamples, double inRms, std::uint32_t inSeed) {
    std::uint32_t state = inSeed;
    double const halfWidth = inRms * std::sqrt(3.0);
    for (float& x : ioSamples) {
        state = state * 1664525u + 1013904223u;
        x += static_cast<float>(halfWidth * (2.0 * (state >> 8) / 16777216.0 - 1.0));
    }
}

TEST(CliTest, FindsTheLtcChannelBesideNoiseAfterSilence) {
    test::LtcSignal signal = LibltcSignal(48000, test::LtcFps::k2997Drop, 60, true, 3 * 48000);
    std::vector<float> noise(signal.samples.size(), 0.0f);
    AddNoise(noise, 0.2, 7);
    std::vector<float> stereo;
    for (std::size_t i = 0; i < signal.samples.size(); ++i) {
        stereo.push_back(noise[i]);
        stereo.push_back(signal.samples[i]);
    }
    WriteAudio("late.wav", stereo, 48000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ToolRun run = RunTool({"decode", "--format", "json", "-q", "late.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<nlohmann::json> lines = JsonLines(run.out);
    nlohmann::json summary = lines.back()["summary"];
    EXPECT_EQ(summary["channel"], 2);
    EXPECT_EQ(summary["frames_valid"], 60);
    EXPECT_EQ(summary["frame_rate"], "29.97 DF");
}

TEST(CliTest, FirstChannelWinsWhenItsLtcStartsALittleLater) {
    test::LtcSignal late = LibltcSignal(48000, test::LtcFps::k25, 40, false, 9600);  // 0.2 s later
    test::LtcSignal early = LibltcSignal(48000, test::LtcFps::k30, 40, false, 0);
    std::vector<float> stereo;
    std::size_t const length = std::max(late.samples.size(), early.samples.size());
    for (std::size_t i = 0; i < length; ++i) {
        stereo.push_back(i < late.samples.size() ? late.samples[i] : 0.0f);
        stereo.push_back(i < early.samples.size() ? early.samples[i] : 0.0f);
    }
    WriteAudio("both.wav", stereo, 48000, 2);
    ToolRun run = RunTool({"decode", "--format", "json", "-q", "both.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    nlohmann::json summary = JsonLines(run.out).back()["summary"];
    EXPECT_EQ(summary["channel"], 1);
    EXPECT_EQ(summary["frame_rate"], "25");
}

TEST(CliTest, EveryFrameAtTenDecibelsSignalToNoise) {
    test::LtcSignal signal = LibltcSignal(44100, test::LtcFps::k25, 100, true);
    // The square wave's RMS is its amplitude, 0.5; 10 dB below it is 0.158.
    AddNoise(signal.samples, 0.5 / std::sqrt(10.0), 11);
    WriteAudio("noisy.wav", signal.samples, 44100);
    ToolRun run = RunTool({"decode", "--format", "json", "-q", "noisy.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), signal.frames.size() + 1);
    for (std::size_t i = 0; i < signal.frames.size(); ++i) {
        EXPECT_EQ(lines[i]["ff"], signal.frames[i].frames) << i;
        EXPECT_LE(std::llabs(lines[i]["sample_index"].get<std::int64_t>() -
                             static_cast<std::int64_t>(signal.frames[i].firstBitSample)),
                  4)
            << i;
    }
    EXPECT_TRUE(lines.back()["summary"]["jumps"].empty());
    // A signal this noisy does not read cleanly as it is: it was conditioned.
    EXPECT_TRUE(lines.back()["summary"]["conditioned"].get<bool>());
}

TEST(CliTest, ConditioningModes) {
    ASSERT_EQ(RunTool({"encode", "-o", "clean.wav", "--fps", "30", "--duration", "2", "-q"}).status, 0);
    for (auto const& mode : std::vector<std::pair<char const*, bool>>{{"auto", false}, {"never", false}, {"always", true}}) {
        ToolRun run = RunTool({"decode", "--format", "json", "-q", "--condition", mode.first, "clean.wav"});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<nlohmann::json> lines = JsonLines(run.out);
        nlohmann::json summary = lines.back()["summary"];
        EXPECT_EQ(summary["conditioned"].get<bool>(), mode.second) << mode.first;
        EXPECT_EQ(summary["frames_valid"], 60) << mode.first;
    }
    EXPECT_EQ(RunTool({"decode", "--condition", "sometimes", "clean.wav"}).status, 2);
}

// ---------------------------------------------------------------- conversions and self-check

struct ConvertCase {
    std::vector<std::string> args;
    char const* out;
};
void PrintTo(ConvertCase const& c, std::ostream* os) { *os << c.out; }


class ConvertTest : public testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertTest, PrintsTheLibraryConversion) {
    ToolRun run = RunTool(GetParam().args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(GetParam().out) + "\n");
}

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

TEST(CliTest, SelftestPassesEveryCase) {
    ToolRun run = RunTool({"selftest"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("BiPhaseMarkEncoderTest"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("FAIL"), std::string::npos) << run.out;
}

// ---------------------------------------------------------------- real recordings

struct RecordingCase {
    char const* file;
    char const* rate;
    char const* first;
    char const* last;
    int frames;
};
void PrintTo(RecordingCase const& c, std::ostream* os) { *os << c.file; }


class RecordingTest : public testing::TestWithParam<RecordingCase> {};

TEST_P(RecordingTest, DecodesCompletely) {
    RecordingCase const& c = GetParam();
    char const* folder = std::getenv("TESSERA_RECORDINGS_DIR");
    std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : TESSERA_RECORDINGS_DIR) + "/" + c.file;
    if (!Exists(path)) GTEST_SKIP() << "recordings not present: " << path;
    ToolRun run = RunTool({"decode", "--format", "json", "-q", path});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_FALSE(lines.empty());
    nlohmann::json summary = lines.back()["summary"];
    EXPECT_EQ(summary["frame_rate"], c.rate);
    EXPECT_EQ(summary["first"], c.first);
    EXPECT_EQ(summary["last"], c.last);
    EXPECT_EQ(summary["frames_valid"], c.frames);
    EXPECT_EQ(summary["frames_invalid"], 0);
    EXPECT_EQ(summary["frames_dropped"], 0);
    EXPECT_TRUE(summary["jumps"].empty()) << summary["jumps"].dump();
}

// Golden outputs: what the tool reads from the hardware recordings.
INSTANTIATE_TEST_SUITE_P(
    Golden, RecordingTest,
    testing::Values(RecordingCase{"24fps.wav", "24", "00:00:11:20", "00:00:31:18", 479},
                    RecordingCase{"25fps.wav", "25", "00:00:03:01", "00:00:22:24", 499},
                    RecordingCase{"2997fps_df.wav", "29.97 DF", "00:01:50;19", "00:02:10;19", 599},
                    RecordingCase{"2997fps_ndf.wav", "29.97", "00:00:08:29", "00:00:28:26", 598},
                    RecordingCase{"30fps_df.wav", "30 DF", "00:01:50;11", "00:02:10;11", 599},
                    RecordingCase{"30fps_ndf.wav", "30", "00:00:06:11", "00:00:26:09", 599},
                    RecordingCase{"syncio_25fps.wav", "25", "01:23:40:24", "01:24:00:22", 499}));

}  // namespace
}  // namespace tessera::tool
