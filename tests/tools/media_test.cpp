// The tool's media input: camera-style containers made with ffmpeg from
// rendered LTC, pipes and standard input, and inputs that are cut, empty or
// hold no audio. Tests that need the ffmpeg program skip visibly without it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <tessera/decoder.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/media_source.h"
#include "media/read_ahead.h"
#include "support/decode_helpers.h"
#include "support/run_tool.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"
#include "support/tessera_signal.h"
#include "tool_common.h"

namespace tessera::tool::media {
namespace {

using test::ReadBytes;
using test::RunFfmpeg;
using test::WriteBytes;
using test::WriteChannels;

bool HaveFfmpeg() {
    static bool const have = test::HasProgram("ffmpeg");
    return have;
}

#define REQUIRE_FFMPEG() \
    if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed: containers cannot be made"

// 4 s of 25 fps LTC at 48 kHz after a little silence.
test::TesseraSignal Ltc() {
    test::TesseraSignalRequest request;
    request.display = corbel::kTimeDisplay_PAL25;
    request.frameCount = 100;
    request.leadingSilence = 1000;
    request.startTime = test::LabelTime(corbel::kTimeDisplay_PAL25, 1, 0, 0, 0);
    return test::RenderTesseraSignal(request);
}

// Program sound beside the LTC: noise at about -20 dBFS, different for every seed.
std::vector<float> Program(std::size_t inCount, unsigned inSeed) {
    std::mt19937 random(inSeed);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> samples(inCount);
    for (float& s : samples) s = std::clamp(noise(random), -0.9f, 0.9f);
    return samples;
}

// Every stream and channel of an input, read to its end: [stream][channel][sample].
using Decoded = std::vector<std::vector<std::vector<float>>>;

Decoded ReadAll(MediaSource& ioSource) {
    MediaInfo const& info = ioSource.Info();
    Decoded out(info.streams.size());
    for (std::size_t s = 0; s < info.streams.size(); ++s)
        out[s].resize(static_cast<std::size_t>(info.streams[s].channels));
    AudioBlock block;
    while (ioSource.Next(block)) {
        auto& channels = out[block.stream];
        EXPECT_EQ(block.firstFrame, static_cast<std::int64_t>(channels[0].size()))
            << "blocks follow each other";
        for (std::size_t c = 0; c < channels.size(); ++c)
            for (std::size_t i = 0; i < block.frames; ++i)
                channels[c].push_back(block.Channel(c)[i * block.stride]);
    }
    return out;
}

Decoded ReadAll(std::string const& inPath, OpenOptions const& inOptions = {}) {
    std::unique_ptr<MediaSource> source = OpenMedia(inPath, inOptions);
    return ReadAll(*source);
}

// The sample index and label of every valid frame the library's decoder reads from 25 fps LTC.
struct Found {
    std::int64_t sample;
    int hours, minutes, seconds, frames;
    int Key() const { return ((hours * 100 + minutes) * 100 + seconds) * 100 + frames; }
};

std::vector<Found> DecodeLtc(std::vector<float> const& inSamples) {
    corbel::FrameRate const period = test::SamplePeriodOf(48000.0f);
    Decoder decoder(period, corbel::kTimeDisplay_PAL25);
    std::vector<Found> found;
    for (test::DecodedFrame const& d : test::DecodeInBlocks(decoder, inSamples, period, 4096, true)) {
        if (!d.frame.IsValid()) continue;
        found.push_back({d.time.GetTicks() / period.GetTicks(), static_cast<int>(d.frame.GetNumHours()),
                         static_cast<int>(d.frame.GetNumMinutes()), static_cast<int>(d.frame.GetNumSeconds()),
                         static_cast<int>(d.frame.GetNumFrames())});
    }
    return found;
}

// ---------------------------------------------------------------- containers

struct ContainerCase {
    char const* name;
    char const* file;           // the container is chosen by ffmpeg from the extension
    char const* audioArgs;      // codec options
    int streams;                // audio streams (one source file each)
    int channels;               // channels per stream
    int ltcStream, ltcChannel;  // where the LTC is (0-based)
    bool video;                 // a video stream beside the audio
    char const* codec;          // codec name as reported
    bool lossless;
    int maxShift;  // how far (samples) the codec may move the LTC's frames
};
void PrintTo(ContainerCase const& c, std::ostream* os) {
    *os << c.name;
}

class ContainerTest : public testing::TestWithParam<ContainerCase> {
    test::ScopedWorkingDir directory;  // each case makes its files afresh
};

TEST_P(ContainerTest, EveryStreamAndChannelInOnePass) {
    REQUIRE_FFMPEG();
    ContainerCase const& c = GetParam();
    test::TesseraSignal ltc = Ltc();
    std::size_t const length = ltc.samples.size();
    // One 32-bit float WAV per stream; LTC in its place, program sound everywhere else.
    std::string inputs, maps;
    if (c.video) {
        inputs += " -f lavfi -i testsrc=size=64x48:rate=25:duration=4.2";
        maps += " -map 0:v";
    }
    std::vector<std::vector<std::vector<float>>> sent(static_cast<std::size_t>(c.streams));
    for (int s = 0; s < c.streams; ++s) {
        for (int ch = 0; ch < c.channels; ++ch)
            sent[s].push_back(s == c.ltcStream && ch == c.ltcChannel
                                  ? ltc.samples
                                  : Program(length, static_cast<unsigned>(10 * s + ch)));
        std::string name = "in" + std::to_string(s) + ".wav";
        WriteChannels(name, sent[s], 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        inputs += " -i " + name;
        maps += " -map " + std::to_string(s + (c.video ? 1 : 0)) + ":a";
    }
    std::string videoArgs =
        c.video ? (std::string(c.file).find(".mxf") != std::string::npos ? " -c:v mpeg2video" : " -c:v mpeg4")
                : "";
    ASSERT_EQ(RunFfmpeg(inputs + maps + videoArgs + " " + c.audioArgs + " " + c.file), "");

    std::unique_ptr<MediaSource> source = OpenMedia(c.file);
    MediaInfo const& info = source->Info();
    EXPECT_EQ(info.library, "libav");
    EXPECT_EQ(info.videoStreams, c.video ? 1 : 0);
    ASSERT_EQ(info.streams.size(), static_cast<std::size_t>(c.streams));
    for (StreamInfo const& stream : info.streams) {
        EXPECT_EQ(stream.channels, c.channels);
        EXPECT_EQ(stream.sampleRate, 48000);
        EXPECT_EQ(stream.codec, c.codec);
    }
    Decoded decoded = ReadAll(*source);

    if (c.lossless) {
        // 24-bit PCM: every sample of every channel as sent, to the last bit of 24.
        for (int s = 0; s < c.streams; ++s)
            for (int ch = 0; ch < c.channels; ++ch) {
                std::vector<float> const& got = decoded[s][ch];
                // MXF wraps audio in frames of the video: the last one is filled up with silence.
                ASSERT_GE(got.size(), length) << "stream " << s << " channel " << ch;
                ASSERT_LT(got.size(), length + 1920) << "stream " << s << " channel " << ch;
                for (std::size_t i = 0; i < got.size(); ++i)
                    ASSERT_NEAR(got[i], i < length ? sent[s][ch][i] : 0.0f, 1.0 / (1 << 23))
                        << "stream " << s << " channel " << ch << " sample " << i;
            }
    }
    // Every frame the decoder reads in the sent signal, it reads from the container's LTC channel too, where
    // it was (within the codec's shift); and nothing that was not sent.
    std::map<int, std::int64_t> reference, found;
    for (Found const& f : DecodeLtc(ltc.samples)) reference[f.Key()] = f.sample;
    for (Found const& f : DecodeLtc(decoded[c.ltcStream][c.ltcChannel]))
        EXPECT_TRUE(found.emplace(f.Key(), f.sample).second);
    ASSERT_GE(reference.size(), ltc.frames.size() - 1);
    std::set<int> sentLabels;
    for (test::TesseraSentFrame const& f : ltc.frames)
        sentLabels.insert(Found{0, f.hours, f.minutes, f.seconds, f.frames}.Key());
    for (auto const& [label, sample] : reference) {
        auto it = found.find(label);
        if (it == found.end()) {
            ADD_FAILURE() << "frame " << label << " (sample " << sample << ") not read from the container";
            continue;
        }
        EXPECT_LE(std::abs(it->second - sample), c.maxShift) << "frame " << label;
    }
    for (auto const& [label, sample] : found)
        EXPECT_EQ(sentLabels.count(label), 1u) << label << " at " << sample;
}

std::vector<ContainerCase> const kContainers = {
    {"MovPcm24LtcOnChannel2Of2", "clip.mov", "-c:a pcm_s24le", 1, 2, 0, 1, true, "pcm_s24le", true, 0},
    {"Mp4Aac128k", "clip.mp4", "-c:a aac -b:a 128k", 1, 1, 0, 0, true, "aac", false, 2},
    {"MxfFourMonoStreamsLtcInTheThird", "clip.mxf", "-c:a pcm_s24le -ar 48000", 4, 1, 2, 0, true, "pcm_s24le",
     true, 0},
    {"MkvOpus", "clip.mkv", "-c:a libopus -b:a 128k", 1, 1, 0, 0, false, "opus", false, 2},
    {"MtsAc3", "clip.mts", "-c:a ac3 -b:a 384k -f mpegts", 1, 2, 0, 0, true, "ac3", false, 260},
};

INSTANTIATE_TEST_SUITE_P(Table, ContainerTest, testing::ValuesIn(kContainers),
                         [](testing::TestParamInfo<ContainerCase> const& info) {
                             return std::string(info.param.name);
                         });

TEST(MediaTest, StreamStartTimeIsTheContainersExactly) {
    REQUIRE_FFMPEG();
    test::ScopedWorkingDir directory;
    WriteChannels("in.wav", {Ltc().samples}, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    ASSERT_EQ(
        RunFfmpeg("-f lavfi -i testsrc=size=64x48:rate=25:duration=4 -i in.wav -map 0:v -map 1:a -c:v mpeg4 "
                  "-c:a pcm_s24le -output_ts_offset 3.5 late.mov"),
        "");
    std::unique_ptr<MediaSource> source = OpenMedia("late.mov");
    ASSERT_EQ(source->Info().streams.size(), 1u);
    ExactTime const start = source->Info().streams[0].start;
    EXPECT_EQ(start.count * 2 * start.num, 7 * start.den)
        << start.count << " x " << start.num << "/" << start.den;
    EXPECT_DOUBLE_EQ(start.Seconds(), 3.5);
    EXPECT_EQ(source->Info().streams[0].index, 1) << "the container's own stream number";
}

// ---------------------------------------------------------------- audio files, both libraries

struct AudioFileCase {
    char const* name;
    char const* file;
    int format;
};
void PrintTo(AudioFileCase const& c, std::ostream* os) {
    *os << c.name;
}

std::vector<AudioFileCase> const kAudioFiles = {
    {"Wav16", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"Wav24", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
    {"WavFloat", "a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    {"Rf64", "a.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24},
    {"W64", "a.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
    {"Aiff", "a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
    {"Au", "a.au", SF_FORMAT_AU | SF_FORMAT_PCM_16},
    {"Caf", "a.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24},
    {"Flac", "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"Ogg", "a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
};

class AudioFileTest : public testing::TestWithParam<AudioFileCase> {
    test::ScopedWorkingDir directory;  // each case makes its files afresh
};

// Both libraries read the same samples from a file (lossy Ogg aside, where decoders may differ slightly),
// and both find a truncated copy truncated.
TEST_P(AudioFileTest, BothLibrariesReadItAlikeAndFindItTruncated) {
    AudioFileCase const& c = GetParam();
    test::TesseraSignal ltc = Ltc();
    WriteChannels(c.file, {Program(ltc.samples.size(), 7), ltc.samples}, 48000, c.format);
    OpenOptions sndfile, libav;
    sndfile.library = MediaLibrary::kSndfile;
    libav.library = MediaLibrary::kLibav;
    Decoded a = ReadAll(c.file, sndfile);
    Decoded b = ReadAll(c.file, libav);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    ASSERT_EQ(a[0].size(), 2u);
    ASSERT_EQ(b[0].size(), 2u);
    bool const lossy = (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        ASSERT_EQ(a[0][ch].size(), ltc.samples.size());
        ASSERT_EQ(b[0][ch].size(), ltc.samples.size());
        for (std::size_t i = 0; i < ltc.samples.size(); ++i)
            ASSERT_NEAR(a[0][ch][i], b[0][ch][i], lossy ? 1e-3 : 0.0) << "channel " << ch << " sample " << i;
    }

    std::vector<std::uint8_t> bytes = ReadBytes(c.file);
    bytes.resize(bytes.size() * 2 / 3);
    std::string const cut = std::string("cut-") + c.file;
    WriteBytes(cut, bytes);
    for (OpenOptions const* options : {&sndfile, &libav}) {
        try {
            ReadAll(cut, *options);
            ADD_FAILURE() << cut << " read without an error ("
                          << (options == &sndfile ? "libsndfile" : "libav") << ")";
        } catch (ToolError const& error) {
            EXPECT_NE(std::string(error.what()).find(cut + ": the file is truncated"), std::string::npos)
                << error.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AudioFileTest, testing::ValuesIn(kAudioFiles),
                         [](testing::TestParamInfo<AudioFileCase> const& info) {
                             return std::string(info.param.name);
                         });

TEST(MediaTest, ReadAheadGivesTheSameSamplesAndTheSameErrors) {
    test::ScopedWorkingDir directory;
    test::TesseraSignal ltc = Ltc();
    WriteChannels("a.wav", {Program(ltc.samples.size(), 1), ltc.samples}, 48000,
                  SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    Decoded direct = ReadAll("a.wav");
    std::unique_ptr<MediaSource> ahead = ReadAhead(OpenMedia("a.wav"));
    EXPECT_EQ(ahead->Info().streams.size(), 1u);
    EXPECT_EQ(ReadAll(*ahead), direct);
    EXPECT_EQ(ahead->FramesRead(0), static_cast<std::int64_t>(ltc.samples.size()));

    // A cut FLAC file shows only at its end: the blocks before come first, then the error.
    WriteChannels("a.flac", {ltc.samples}, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    std::vector<std::uint8_t> bytes = ReadBytes("a.flac");
    bytes.resize(bytes.size() / 2);
    WriteBytes("a.flac", bytes);
    ahead = ReadAhead(OpenMedia("a.flac"));
    AudioBlock block;
    std::int64_t frames = 0;
    try {
        while (ahead->Next(block)) frames += static_cast<std::int64_t>(block.frames);
        ADD_FAILURE() << "no error";
    } catch (ToolError const& error) {
        EXPECT_NE(std::string(error.what()).find("truncated"), std::string::npos) << error.what();
    }
    EXPECT_GT(frames, 0);
}

// A header declaring many channels does not set the memory: blocks hold at most a few megabytes of audio
// however many channels there are (1024 channels came in blocks of 32 MB, and 128 MB read ahead), and
// every sample still comes through at its place.
TEST(MediaTest, ManyChannelsComeInBlocksOfBoundedSize) {
    test::ScopedWorkingDir directory;
    constexpr std::size_t kChannels = 1024;
    constexpr std::size_t kFrames = 3000;
    std::vector<float> interleaved(kChannels * kFrames);
    for (std::size_t i = 0; i < kFrames; ++i)
        for (std::size_t c = 0; c < kChannels; ++c)
            interleaved[i * kChannels + c] = static_cast<float>((i * 7 + c * 13) % 1000) / 1024.0f;
    test::WriteSoundFile("many.wav", interleaved, 48000, static_cast<int>(kChannels));
    for (bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "read ahead" : "direct");
        std::unique_ptr<MediaSource> source =
            ahead ? ReadAhead(OpenMedia("many.wav")) : OpenMedia("many.wav");
        ASSERT_EQ(source->Info().streams.size(), 1u);
        ASSERT_EQ(source->Info().streams[0].channels, static_cast<int>(kChannels));
        AudioBlock block;
        std::size_t at = 0;
        bool same = true;
        while (source->Next(block)) {
            EXPECT_LE(block.frames * kChannels * sizeof(float), std::size_t{4} << 20);
            for (std::size_t i = 0; i < block.frames; ++i)
                for (std::size_t c = 0; c < kChannels; ++c)
                    same =
                        same && block.Channel(c)[i * block.stride] == interleaved[(at + i) * kChannels + c];
            at += block.frames;
        }
        EXPECT_EQ(at, kFrames);
        EXPECT_TRUE(same);
    }
}

// ---------------------------------------------------------------- standard input

// Replaces standard input with a pipe for its lifetime; a thread writes the bytes into it, the second
// half only once the reader has taken a block (or after a time-out), so that a reader that waited for
// the end of its input shows.
class PipedStdin {
public:
    explicit PipedStdin(std::vector<std::uint8_t> inBytes, bool inWaitForBlock = false)
        : bytes(std::move(inBytes)) {
        int ends[2];
        if (::pipe(ends) != 0) throw std::runtime_error("pipe");
        std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early makes the writer's write fail, no more
        saved = ::dup(STDIN_FILENO);
        ::dup2(ends[0], STDIN_FILENO);
        ::close(ends[0]);
        writer = std::thread([this, fd = ends[1], inWaitForBlock] {
            std::size_t const half = bytes.size() / 2;
            Write(fd, 0, half);
            auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (inWaitForBlock && !blockTaken.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            secondHalfAfterBlock = blockTaken.load();
            Write(fd, half, bytes.size());
            ::close(fd);
        });
    }
    ~PipedStdin() {
        // Standard input back first: a writer still blocked in the pipe then fails and ends.
        ::dup2(saved, STDIN_FILENO);
        ::close(saved);
        if (writer.joinable()) writer.join();
    }
    /// The reader calls this when a block came.
    void BlockTaken() { blockTaken.store(true); }
    /// Whether a block came before the writer had written all (valid once the input is read to its end).
    bool StreamedAsItCame() {
        if (writer.joinable()) writer.join();
        return secondHalfAfterBlock;
    }

private:
    void Write(int inFd, std::size_t inFrom, std::size_t inTo) {
        while (inFrom < inTo) {
            ssize_t wrote = ::write(inFd, bytes.data() + inFrom, inTo - inFrom);
            if (wrote <= 0) return;  // the reader went away
            inFrom += static_cast<std::size_t>(wrote);
        }
    }

    std::vector<std::uint8_t> bytes;
    int saved = -1;
    std::atomic<bool> blockTaken{false};
    bool secondHalfAfterBlock = false;
    std::thread writer;
};

struct PipeCase {
    char const* name;
    int fileFormat;  // what is written to the file
    bool raw;        // the pipe carries the file's audio without a header
};
void PrintTo(PipeCase const& c, std::ostream* os) {
    *os << c.name;
}

class StdinTest : public testing::TestWithParam<PipeCase> {
    test::ScopedWorkingDir directory;  // each case makes its files afresh
};

TEST_P(StdinTest, ReadsAsTheFileAndAsTheBytesCome) {
    PipeCase const& c = GetParam();
    test::TesseraSignal ltc = Ltc();
    // 10 s: more than the demuxer's look-ahead, so that streaming shows.
    std::vector<float> longer = ltc.samples;
    while (longer.size() < 480000) longer.insert(longer.end(), ltc.samples.begin(), ltc.samples.end());
    WriteChannels("file", {Program(longer.size(), 3), longer}, 48000, c.fileFormat);
    Decoded reference = ReadAll("file");
    std::vector<std::uint8_t> bytes = ReadBytes("file");
    OpenOptions options;
    if (c.raw) {
        WriteChannels("file.raw", {Program(longer.size(), 3), longer}, 48000,
                      SF_FORMAT_RAW | SF_FORMAT_PCM_16);
        bytes = ReadBytes("file.raw");
        options.raw = RawFormat{RawSampleFormat::kS16le, 48000, 2};
    }
    PipedStdin input(bytes, true);
    std::unique_ptr<MediaSource> source = OpenMedia("-", options);
    EXPECT_EQ(source->Info().path, "-");
    Decoded decoded(1, std::vector<std::vector<float>>(2));
    AudioBlock block;
    while (source->Next(block)) {
        input.BlockTaken();
        ASSERT_EQ(block.stream, 0u);
        for (std::size_t ch = 0; ch < 2; ++ch)
            for (std::size_t i = 0; i < block.frames; ++i)
                decoded[0][ch].push_back(block.Channel(ch)[i * block.stride]);
    }
    EXPECT_TRUE(input.StreamedAsItCame()) << "the first block came only after the whole input";
    ASSERT_EQ(decoded[0][1].size(), reference[0][1].size());
    for (std::size_t ch = 0; ch < 2; ++ch)
        for (std::size_t i = 0; i < reference[0][ch].size(); ++i)
            ASSERT_EQ(decoded[0][ch][i], reference[0][ch][i]) << "channel " << ch << " sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Table, StdinTest,
                         testing::Values(PipeCase{"Wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false},
                                         PipeCase{"Wav24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, false},
                                         PipeCase{"Au", SF_FORMAT_AU | SF_FORMAT_PCM_16, false},
                                         PipeCase{"RawS16le", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true}),
                         [](testing::TestParamInfo<PipeCase> const& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------- inputs that must fail, and some that must
// not

struct InputCase {
    char const* name;
    std::function<void()> prepare;  // makes "input" (or leaves it absent)
    char const* path;               // what is opened ("-": standard input, fed from "input")
    char const* message;            // part of the error; "" : it must read without one
    bool needsFfmpeg;
};
void PrintTo(InputCase const& c, std::ostream* os) {
    *os << c.name;
}

void MakeAudio(int inFormat) {
    WriteChannels("input", {Ltc().samples}, 48000, inFormat);
}

// ffmpeg turns an LTC WAV into another file (inArgs holds everything after the input).
void MakeWithFfmpeg(std::string const& inArgs) {
    WriteChannels("source.wav", {Ltc().samples}, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::string error = RunFfmpeg(inArgs);
    if (!error.empty()) throw std::runtime_error(error);
}

void CutTo(double inFraction) {
    std::vector<std::uint8_t> bytes = ReadBytes("input");
    std::size_t size = static_cast<std::size_t>(static_cast<double>(bytes.size()) * inFraction);
    if (size % 188 == 0 || size % 192 == 0) --size;  // never a whole number of transport packets
    bytes.resize(size);
    WriteBytes("input", bytes);
}

std::function<void()> Cut(std::function<void()> inMake, double inFraction = 0.6) {
    return [inMake, inFraction] {
        inMake();
        CutTo(inFraction);
    };
}

std::function<void()> Audio(int inFormat) {
    return [inFormat] { MakeAudio(inFormat); };
}

std::function<void()> WithFfmpeg(std::string inArgs) {
    return [inArgs] { MakeWithFfmpeg(inArgs); };
}

class InputTest : public testing::TestWithParam<InputCase> {
    test::ScopedWorkingDir directory;  // each case makes its files afresh
};

TEST_P(InputTest, ReadsOrSaysWhy) {
    InputCase const& c = GetParam();
    if (c.needsFfmpeg) REQUIRE_FFMPEG();
    c.prepare();
    std::string error;
    std::int64_t frames = 0;
    auto read = [&] {
        try {
            std::unique_ptr<MediaSource> source = OpenMedia(c.path);
            AudioBlock block;
            while (source->Next(block)) frames += static_cast<std::int64_t>(block.frames);
        } catch (ToolError const& e) {
            error = e.what();
        }
    };
    if (std::string(c.path) == "-") {
        PipedStdin input(ReadBytes("input"));
        read();
    } else {
        read();
    }
    if (*c.message == '\0') {
        EXPECT_EQ(error, "");
        EXPECT_EQ(frames, static_cast<std::int64_t>(Ltc().samples.size()));
    } else {
        EXPECT_NE(error.find(c.message), std::string::npos) << "error: " << error;
        EXPECT_EQ(error.rfind(std::string(c.path) + ": ", 0), 0u) << "names the input: " << error;
    }
}

std::string const kFromSource = "-i source.wav ";

std::vector<InputCase> const kInputs = {
    // Cut files of every container, found from what was read against what the header declares.
    {"TruncatedWav", Cut(Audio(SF_FORMAT_WAV | SF_FORMAT_PCM_16)), "input", "truncated", false},
    {"TruncatedRf64", Cut(Audio(SF_FORMAT_RF64 | SF_FORMAT_PCM_16)), "input", "truncated", false},
    {"TruncatedW64", Cut(Audio(SF_FORMAT_W64 | SF_FORMAT_PCM_16)), "input", "truncated", false},
    {"TruncatedAiff", Cut(Audio(SF_FORMAT_AIFF | SF_FORMAT_PCM_16)), "input", "truncated", false},
    {"TruncatedAu", Cut(Audio(SF_FORMAT_AU | SF_FORMAT_PCM_16)), "input", "truncated", false},
    {"TruncatedCaf", Cut(Audio(SF_FORMAT_CAF | SF_FORMAT_PCM_16)), "input", "truncated", false},
    {"TruncatedFlac", Cut(Audio(SF_FORMAT_FLAC | SF_FORMAT_PCM_16)), "input", "truncated", false},
    {"TruncatedOgg", Cut(Audio(SF_FORMAT_OGG | SF_FORMAT_VORBIS)), "input", "truncated", false},
    {"TruncatedOpus", Cut(Audio(SF_FORMAT_OGG | SF_FORMAT_OPUS)), "input", "truncated", false},
    {"TruncatedWavOnStdin", Cut(Audio(SF_FORMAT_WAV | SF_FORMAT_PCM_16)), "-", "truncated", false},
    {"TruncatedMp4", Cut(WithFfmpeg(kFromSource + "-c:a aac -f mp4 input")), "input", "truncated", true},
    {"TruncatedMp4MovieFirst", Cut(WithFfmpeg(kFromSource + "-c:a aac -movflags +faststart -f mp4 input")),
     "input", "truncated", true},
    {"TruncatedMov", Cut(WithFfmpeg(kFromSource + "-c:a pcm_s24le -f mov input")), "input", "truncated",
     true},
    {"TruncatedMkv", Cut(WithFfmpeg(kFromSource + "-c:a pcm_s16le -f matroska input")), "input", "truncated",
     true},
    {"TruncatedMxf",
     Cut(WithFfmpeg("-f lavfi -i testsrc=size=64x48:rate=25:duration=4 " + kFromSource +
                    "-c:v mpeg2video -c:a pcm_s24le -f mxf input")),
     "input", "truncated", true},
    {"TruncatedMts", Cut(WithFfmpeg(kFromSource + "-c:a ac3 -f mpegts input")), "input", "truncated", true},
    {"TruncatedAvi", Cut(WithFfmpeg(kFromSource + "-c:a pcm_s16le -f avi input")), "input", "truncated",
     true},
    // Streaming writers leave the length unknown: not a declared length, such files read whole.
    {"StreamedFlac", WithFfmpeg(kFromSource + "-f flac - > input"), "input", "", true},
    {"StreamedWav", WithFfmpeg(kFromSource + "-f wav - > input"), "input", "", true},
    {"StreamedW64", WithFfmpeg(kFromSource + "-f w64 - > input"), "input", "", true},
    {"StreamedAiff", WithFfmpeg(kFromSource + "-f aiff - > input"), "input", "", true},
    {"StreamedAu", WithFfmpeg(kFromSource + "-f au - > input"), "input", "", true},
    {"StreamedCaf", WithFfmpeg(kFromSource + "-f caf - > input"), "input", "", true},
    {"StreamedWavOnStdin", WithFfmpeg(kFromSource + "-f wav - > input"), "-", "", true},
    {"StreamedCafOnStdin", WithFfmpeg(kFromSource + "-f caf - > input"), "-", "", true},
    {"StreamedAuOnStdin", WithFfmpeg(kFromSource + "-f au - > input"), "-", "", true},
    {"WholeWavOnStdin", Audio(SF_FORMAT_WAV | SF_FORMAT_PCM_16), "-", "", false},
    // Inputs that hold no audio to read.
    {"VideoOnly",
     [] { MakeWithFfmpeg("-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v mpeg4 -f mp4 input"); },
     "input", "no audio stream (it holds video only)", true},
    {"UnknownCodec",
     [] {
         MakeWithFfmpeg(kFromSource + "-c:a pcm_s16le -f matroska input");
         // The codec's name in the file becomes one that no decoder has.
         std::vector<std::uint8_t> bytes = ReadBytes("input");
         std::string text(bytes.begin(), bytes.end());
         std::size_t at = text.find("A_PCM/INT/LIT");
         if (at == std::string::npos) throw std::runtime_error("no codec name in the file");
         text.replace(at, 5, "A_ZZZ");
         WriteBytes("input", std::vector<std::uint8_t>(text.begin(), text.end()));
     },
     "input", "unknown codec", true},
    {"NothingOnStdin", [] { WriteBytes("input", {}); }, "-", "nothing on standard input", false},
    {"Missing", [] {}, "input", "cannot open", false},
    {"Directory", [] { ::mkdir("input", 0700); }, "input", "it is a directory", false},
    {"Empty", [] { WriteBytes("input", {}); }, "input", "the file is empty", false},
    {"Text", [] { std::ofstream("input") << "this is not audio, only text\n"; }, "input",
     "not a readable audio file", false},
    {"HeaderOnly",
     [] { WriteChannels("input", {std::vector<float>()}, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16); }, "input",
     "holds no audio samples", false},
};

INSTANTIATE_TEST_SUITE_P(Table, InputTest, testing::ValuesIn(kInputs),
                         [](testing::TestParamInfo<InputCase> const& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tessera::tool::media
