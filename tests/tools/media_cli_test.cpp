// `tessera decode` on camera-style files and pipes, run as a program: the
// stream and channel the channel search settles on, every frame at its place,
// standard input read as the file is, frames printed as they come, and the
// errors of inputs without audio. Containers are made with the ffmpeg program
// (the cases that need it skip visibly without it).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.h"
#include "support/temp_dir.h"

namespace tessera::tool {
namespace {

bool HaveFfmpeg() {
    static bool const have = test::HasProgram("ffmpeg");
    return have;
}

#define REQUIRE_FFMPEG() \
    if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed: containers cannot be made"

std::vector<float> ProgramNoise(std::size_t inCount, std::uint32_t inSeed) {
    std::vector<float> noise(inCount, 0.0f);
    AddNoise(noise, 0.1, inSeed);
    return noise;
}

// The frames of a JSON output, without their file field (so that outputs of differently named inputs
// compare), and its summary.
struct Decoded {
    std::vector<nlohmann::json> frames;
    nlohmann::json summary;
};

Decoded Parse(std::string const& inOutput) {
    Decoded decoded;
    for (nlohmann::json& line : JsonLines(inOutput)) {
        if (line.contains("summary")) {
            decoded.summary = line["summary"];
        } else {
            line.erase("file");
            decoded.frames.push_back(line);
        }
    }
    return decoded;
}

// ---------------------------------------------------------------- camera files

struct CameraCase {
    char const* name;
    char const* file;
    char const* audioArgs;
    int streams;    // audio streams, one source each
    int channels;   // channels of each
    int ltcStream;  // where the LTC is (from 0 among the audio streams)
    int ltcChannel;
    bool video;
    int summaryStream;  // the container's number of the LTC's stream
    int maxShift;       // samples a frame may move (0: exact, PCM)
};
void PrintTo(CameraCase const& c, std::ostream* os) {
    *os << c.name;
}

class CameraFileTest : public testing::TestWithParam<CameraCase> {
    test::ScopedWorkingDir directory;
};

TEST_P(CameraFileTest, EveryFrameFromTheStreamAndChannelThatCarryIt) {
    REQUIRE_FFMPEG();
    CameraCase const& c = GetParam();
    test::LtcSignal ltc = LibltcSignal(48000, test::LtcFps::k25, 100, false, 4800);
    std::size_t const length = ltc.samples.size();
    std::string inputs = c.video ? " -f lavfi -i testsrc=size=64x48:rate=25:duration=4.3" : "";
    std::string maps = c.video ? " -map 0:v" : "";
    for (int s = 0; s < c.streams; ++s) {
        std::vector<std::vector<float>> channels;
        for (int ch = 0; ch < c.channels; ++ch)
            channels.push_back(
                s == c.ltcStream && ch == c.ltcChannel ? ltc.samples : ProgramNoise(length, 10 * s + ch + 1));
        std::string name = "in" + std::to_string(s) + ".wav";
        test::WriteChannels(name, channels, 48000);
        inputs += " -i " + name;
        maps += " -map " + std::to_string(s + (c.video ? 1 : 0)) + ":a";
    }
    std::string video = !c.video                                                ? ""
                        : std::string(c.file).find(".mxf") != std::string::npos ? " -c:v mpeg2video"
                                                                                : " -c:v mpeg4";
    ASSERT_EQ(test::RunFfmpeg(inputs + maps + video + " " + c.audioArgs + " " + c.file), "");

    ProgramRun run = RunTool({"decode", "--format", "json", "-q", c.file});
    ASSERT_EQ(run.status, 0) << run.err;
    Decoded decoded = Parse(run.out);
    EXPECT_EQ(decoded.summary["stream"], c.summaryStream);
    EXPECT_EQ(decoded.summary["audio_streams"], c.streams);
    EXPECT_EQ(decoded.summary["channel"], c.ltcChannel + 1);
    EXPECT_EQ(decoded.summary["frame_rate"], "25");
    EXPECT_TRUE(decoded.summary["jumps"].empty());
    // Every frame sent, once, in order, where it was sent (within the codec's delay).
    ASSERT_GE(decoded.frames.size(), ltc.frames.size() - 1);
    std::size_t k = 0;
    for (nlohmann::json const& frame : decoded.frames) {
        while (k < ltc.frames.size() && ltc.frames[k].frames != frame["ff"].get<int>()) ++k;
        ASSERT_LT(k, ltc.frames.size()) << frame.dump();
        EXPECT_EQ(frame["ss"], ltc.frames[k].seconds);
        EXPECT_LE(std::llabs(frame["sample_index"].get<std::int64_t>() -
                             static_cast<std::int64_t>(ltc.frames[k].firstBitSample)),
                  c.maxShift)
            << frame.dump();
    }
}

// Measured shifts: AAC in MP4 and Opus in Matroska come out where they were sent (FFmpeg takes their
// priming out; 0 samples here, 2 allowed); AC-3 in MPEG-TS keeps its encoder's 256 samples of delay.
std::vector<CameraCase> const kCameraFiles = {
    {"MovPcm24LtcOnChannel2Of2", "clip.mov", "-c:a pcm_s24le", 1, 2, 0, 1, true, 1, 1},
    {"Mp4Aac128k", "clip.mp4", "-c:a aac -b:a 128k", 1, 1, 0, 0, true, 1, 2},
    {"MxfFourMonoStreamsLtcInTheThird", "clip.mxf", "-c:a pcm_s24le", 4, 1, 2, 0, true, 3, 1},
    {"MkvOpus", "clip.mkv", "-c:a libopus -b:a 128k", 1, 1, 0, 0, false, 0, 2},
    {"MtsAc3", "clip.mts", "-c:a ac3 -b:a 384k -f mpegts", 1, 2, 0, 1, true, 1, 260},
};

INSTANTIATE_TEST_SUITE_P(Table, CameraFileTest, testing::ValuesIn(kCameraFiles),
                         [](testing::TestParamInfo<CameraCase> const& info) {
                             return std::string(info.param.name);
                         });

TEST(MediaCliTest, StreamOptionPicksTheStream) {
    REQUIRE_FFMPEG();
    test::ScopedWorkingDir directory;
    test::LtcSignal a = LibltcSignal(48000, test::LtcFps::k25, 40);
    test::LtcSignal b = LibltcSignal(48000, test::LtcFps::k30, 40);
    WriteSoundFile("a.wav", a.samples, 48000);
    WriteSoundFile("b.wav", b.samples, 48000);
    ASSERT_EQ(test::RunFfmpeg("-i a.wav -i b.wav -map 0:a -map 1:a -c:a pcm_s16le two.mkv"), "");
    Decoded first = Parse(RunTool({"decode", "--format", "json", "-q", "two.mkv"}).out);
    EXPECT_EQ(first.summary["stream"], 0);
    EXPECT_EQ(first.summary["frame_rate"], "25");
    Decoded second = Parse(RunTool({"decode", "--format", "json", "-q", "--stream", "1", "two.mkv"}).out);
    EXPECT_EQ(second.summary["stream"], 1);
    EXPECT_EQ(second.summary["frame_rate"], "30");
    ProgramRun none = RunTool({"decode", "-q", "--stream", "2", "two.mkv"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("two.mkv: stream 2 is not an audio stream"), std::string::npos) << none.err;
}

// ---------------------------------------------------------------- pipes and standard input

struct PipeCase {
    char const* name;
    std::vector<std::string> args;  // before "-"
    bool raw;                       // standard input gets the samples without a header
};
void PrintTo(PipeCase const& c, std::ostream* os) {
    *os << c.name;
}

class StandardInputTest : public testing::TestWithParam<PipeCase> {
    test::ScopedWorkingDir directory;
};

TEST_P(StandardInputTest, ReadsAsTheFileIsRead) {
    PipeCase const& c = GetParam();
    test::LtcSignal ltc = LibltcSignal(48000, test::LtcFps::k2997Drop, 60);
    std::vector<std::vector<float>> const stereo = {ProgramNoise(ltc.samples.size(), 5), ltc.samples};
    test::WriteChannels("file.wav", stereo, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    if (c.raw) test::WriteChannels("file.raw", stereo, 48000, SF_FORMAT_RAW | SF_FORMAT_PCM_16);
    ProgramRun fromFile = RunTool({"decode", "--format", "json", "-q", "file.wav"});
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    std::vector<std::string> args = {"decode", "--format", "json", "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("-");
    RunOptions options;
    options.input = c.raw ? "file.raw" : "file.wav";
    ProgramRun fromPipe = RunTool(args, options);
    ASSERT_EQ(fromPipe.status, 0) << fromPipe.err;
    Decoded file = Parse(fromFile.out), pipe = Parse(fromPipe.out);
    EXPECT_EQ(pipe.frames, file.frames);
    EXPECT_EQ(pipe.summary["file"], "-");
    EXPECT_EQ(pipe.summary["channel"], 2);
    EXPECT_EQ(pipe.summary["frames_valid"], file.summary["frames_valid"]);
    EXPECT_EQ(pipe.summary["frames_valid"], 60);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StandardInputTest,
    testing::Values(PipeCase{"Wav", {}, false},
                    PipeCase{
                        "RawS16le", {"--raw-format", "s16le", "--rate", "48000", "--channels", "2"}, true}),
    [](testing::TestParamInfo<PipeCase> const& info) { return std::string(info.param.name); });

// A pipe whose writer pauses: the frames before the pause are out before the writer goes on.
TEST(MediaCliTest, FramesFromAPipeComeAsTheyAreRead) {
    test::ScopedWorkingDir directory;
    test::LtcSignal ltc = LibltcSignal(48000, test::LtcFps::k25, 250);
    WriteSoundFile("ltc.wav", ltc.samples, 48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::string const command =
        "(head -c 200000 ltc.wav; sleep 3; tail -c +200001 ltc.wav) | " + ShellQuote(ToolPath()) +
        " decode -q --format json - > out.json 2>err.txt & " + "sleep 2; cp out.json early.json; wait";
    ASSERT_EQ(std::system(("bash -c " + ShellQuote(command)).c_str()), 0) << ReadWholeFile("err.txt");
    std::vector<nlohmann::json> early = JsonLines(ReadWholeFile("early.json"));
    std::vector<nlohmann::json> all = JsonLines(ReadWholeFile("out.json"));
    // 200000 bytes hold about 100000 samples: some 50 frames, nearly all out before the rest came.
    EXPECT_GE(early.size(), 40u);
    EXPECT_LT(early.size(), 60u);
    ASSERT_EQ(all.size(), ltc.frames.size() + 1);
    EXPECT_TRUE(all.back().contains("summary"));
}

// ---------------------------------------------------------------- truncated files

// Every container `tessera encode` writes, cut to two thirds: exit 1, "truncated", and no frame printed
// (a file's size shows the cut before anything is read), except FLAC and Ogg, where only the end shows it.
class TruncatedFileTest : public testing::TestWithParam<char const*> {
    test::ScopedWorkingDir directory;
};

TEST_P(TruncatedFileTest, ExitsWithOneAndSaysTruncated) {
    std::string const file = std::string("cut.") + GetParam();
    ProgramRun made = RunTool({"encode", "-q", "-o", file, "--duration", "3"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string bytes = ReadWholeFile(file);
    ASSERT_GT(bytes.size(), 3000u);
    bytes.resize(bytes.size() * 2 / 3);
    {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    ProgramRun run = RunTool({"decode", "--format", "json", file});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(file + ": the file is truncated"), std::string::npos) << run.err;
    std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back()["summary"].contains("error"));
    if (std::string(GetParam()) != "flac" && std::string(GetParam()) != "ogg") {
        EXPECT_EQ(lines.size(), 1u);
    }
}

// A FLAC stream written to a pipe by ffmpeg leaves its length unknown (STREAMINFO says 0 samples): not a
// declared length, the file decodes whole.
TEST(MediaCliTest, StreamedFlacIsNotTruncated) {
    REQUIRE_FFMPEG();
    test::ScopedWorkingDir directory;
    ASSERT_EQ(RunTool({"encode", "-q", "-o", "ltc.wav", "--fps", "25", "--duration", "50f"}).status, 0);
    ASSERT_EQ(test::RunFfmpeg("-i ltc.wav -f flac - > streamed.flac"), "");
    ProgramRun run = RunTool({"decode", "-q", "--format", "json", "streamed.flac"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(JsonLines(run.out).back()["summary"]["frames_valid"], 50);
}

INSTANTIATE_TEST_SUITE_P(Containers, TruncatedFileTest,
                         testing::Values("wav", "rf64", "w64", "aiff", "au", "caf", "flac", "ogg"));

// ---------------------------------------------------------------- inputs without audio

TEST(MediaCliTest, InputsWithoutAudioSaySo) {
    test::ScopedWorkingDir directory;
    ProgramRun empty = RunTool({"decode", "-"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("-: nothing on standard input"), std::string::npos) << empty.err;
    EXPECT_EQ(empty.out, "");
    if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed: no video file can be made";
    ASSERT_EQ(test::RunFfmpeg("-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v mpeg4 video.mp4"), "");
    ProgramRun video = RunTool({"decode", "video.mp4"});
    EXPECT_EQ(video.status, 1);
    EXPECT_NE(video.err.find("video.mp4: the file has no audio stream (it holds video only)"),
              std::string::npos)
        << video.err;
}

}  // namespace
}  // namespace tessera::tool
