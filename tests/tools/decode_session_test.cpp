// ReadLtc, the decode session every LTC-reading command builds on: the channel
// search over every stream and channel in one pass, --stream and --channel,
// inputs without LTC, and the library decoder's trace beside the reader.
#include "decode_session.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/sound_file.h"
#include "support/temp_dir.h"
#include "support/tessera_signal.h"
#include "tool_common.h"

namespace tessera::tool {
namespace {

constexpr int kRate = 48000;

// 25 fps LTC from 10:00:00:00 after inSilence samples of silence.
test::TesseraSignal Ltc(std::size_t inFrames, std::size_t inSilence = 0) {
    test::TesseraSignalRequest request;
    request.display = corbel::kTimeDisplay_PAL25;
    request.frameCount = inFrames;
    request.leadingSilence = inSilence;
    request.startTime = test::LabelTime(corbel::kTimeDisplay_PAL25, 10, 0, 0, 0);
    return test::RenderTesseraSignal(request);
}

std::vector<float> Noise(std::size_t inCount, unsigned inSeed, float inSigma = 0.1f) {
    std::mt19937 random(inSeed);
    std::normal_distribution<float> noise(0.0f, inSigma);
    std::vector<float> samples(inCount);
    for (float& s : samples) s = noise(random);
    return samples;
}

std::size_t GoodFrames(FrameCollector const& inCollected) {
    std::size_t good = 0;
    for (ReaderFrame const& frame : inCollected.frames) good += frame.status == ReadStatus::kGood ? 1 : 0;
    return good;
}

// Counts the calls a session makes, in order.
class OrderListener final : public SessionListener {
public:
    void OnOpen(media::MediaInfo const& inInfo) override {
        EXPECT_EQ(calls, 0) << "the input opens first";
        streams = inInfo.streams.size();
        ++calls;
    }
    void OnChannel(DecodeSummary const& inSummary) override {
        EXPECT_EQ(frames, 0u) << "the channel is named before its first frame";
        channel = inSummary.channel;
        ++calls;
    }
    void OnFrame(ReaderFrame const&) override {
        EXPECT_GT(channel, 0) << "a frame before the channel was chosen";
        ++frames;
    }
    void OnBlock(double inFraction) override {
        EXPECT_LE(inFraction, 1.0);
        EXPECT_GE(inFraction, last);
        last = inFraction;
        ++blocks;
    }

    int calls = 0;
    std::size_t streams = 0;
    int channel = 0;
    std::size_t frames = 0;
    std::size_t blocks = 0;
    double last = -1.0;
};

// Hands every call to a listener that checks their order, and the frames to a collector as well.
struct BothListeners final : SessionListener {
    OrderListener& order;
    FrameCollector& frames;
    BothListeners(OrderListener& inOrder, FrameCollector& inFrames) : order(inOrder), frames(inFrames) {}
    void OnOpen(media::MediaInfo const& inInfo) override { order.OnOpen(inInfo); }
    void OnChannel(DecodeSummary const& inSummary) override { order.OnChannel(inSummary); }
    void OnFrame(ReaderFrame const& inFrame) override {
        order.OnFrame(inFrame);
        frames.OnFrame(inFrame);
    }
    void OnBlock(double inFraction) override { order.OnBlock(inFraction); }
};

TEST(DecodeSessionTest, LtcAfterTheFirstMinuteInChannelTwoOfTwo) {
    test::ScopedWorkingDir directory;
    // 61 s of silence and then 3 s of LTC in channel 2; program noise in channel 1 all along.
    std::size_t const silence = 61 * kRate;
    test::TesseraSignal ltc = Ltc(75, silence);
    std::vector<float> program = Noise(ltc.samples.size(), 1);
    test::WriteChannels("late.wav", {program, ltc.samples}, kRate);
    OrderListener listener;
    FrameCollector collected;
    BothListeners both(listener, collected);
    DecodeSummary summary = ReadLtc("late.wav", "late.wav", SessionOptions{}, both);
    EXPECT_EQ(summary.channel, 2);
    EXPECT_EQ(summary.channels, 2);
    EXPECT_EQ(listener.channel, 2);
    EXPECT_FALSE(summary.NoLtc());
    EXPECT_EQ(summary.rate, LtcRate::k25);
    EXPECT_EQ(summary.samples, static_cast<std::int64_t>(ltc.samples.size()));
    EXPECT_GT(listener.blocks, 100u);
    // Every frame sent, the first included, at its place.
    ASSERT_GE(GoodFrames(collected), ltc.frames.size() - 1);
    ReaderFrame const* first = nullptr;
    for (ReaderFrame const& frame : collected.frames)
        if (frame.status == ReadStatus::kGood) {
            first = &frame;
            break;
        }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->label.hours, 10);
    EXPECT_EQ(first->label.frames, 0);
    EXPECT_NEAR(static_cast<double>(first->sampleIndex), static_cast<double>(ltc.frames[0].firstBitSample),
                2.0);
}

TEST(DecodeSessionTest, TheFirstChannelWinsWhenItLocksALittleLater) {
    test::ScopedWorkingDir directory;
    // Channel 1's LTC starts 0.2 s after channel 3's: channel 1 is the first with LTC.
    test::TesseraSignal early = Ltc(75, kRate / 10);
    test::TesseraSignal late = Ltc(75, kRate / 10 + kRate / 5);
    std::size_t const length = late.samples.size();
    early.samples.resize(length, 0.0f);
    test::WriteChannels("three.wav", {late.samples, Noise(length, 2), early.samples}, kRate);
    FrameCollector collected;
    DecodeSummary summary = ReadLtc("three.wav", "three.wav", SessionOptions{}, collected);
    EXPECT_EQ(summary.channel, 1);
    EXPECT_GE(GoodFrames(collected), late.frames.size() - 1);
}

TEST(DecodeSessionTest, ChannelAndStreamOptions) {
    test::ScopedWorkingDir directory;
    test::TesseraSignal ltc = Ltc(50, 480);
    test::WriteChannels("two.wav", {Noise(ltc.samples.size(), 3), ltc.samples}, kRate);
    FrameCollector collected;
    SessionOptions options;
    options.channel = 1;
    DecodeSummary noise = ReadLtc("two.wav", "two.wav", options, collected);
    EXPECT_EQ(noise.channel, 1);
    EXPECT_TRUE(noise.NoLtc());
    EXPECT_FALSE(noise.rateDetected) << "no rate claimed where no LTC was found";

    options.channel = 3;
    try {
        ReadLtc("two.wav", "given name", options, collected);
        ADD_FAILURE() << "channel 3 read";
    } catch (ToolError const& error) {
        EXPECT_EQ(error.File().path, "given name");
        EXPECT_NE(error.File().reason.find("channel 3 does not exist"), std::string::npos) << error.what();
    }
    options.channel.reset();
    options.stream = 2;
    try {
        ReadLtc("two.wav", "two.wav", options, collected);
        ADD_FAILURE() << "stream 2 read";
    } catch (ToolError const& error) {
        EXPECT_NE(std::string(error.what()).find("stream 2 is not an audio stream"), std::string::npos)
            << error.what();
    }
    options.stream = 0;
    collected.frames.clear();
    DecodeSummary found = ReadLtc("two.wav", "two.wav", options, collected);
    EXPECT_EQ(found.stream, 0);
    EXPECT_EQ(found.channel, 2);
    EXPECT_GE(GoodFrames(collected), ltc.frames.size() - 1);
}

// A stream that ends early does not hold up the choice: the LTC of the other is chosen while it is read,
// not once the input has ended (until then the frames wait in a bounded queue).
TEST(DecodeSessionTest, AShortStreamDoesNotHoldUpTheChoice) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the ffmpeg program is not installed";
    test::ScopedWorkingDir directory;
    test::WriteChannels("short.wav", {Noise(kRate, 4)}, kRate);
    test::TesseraSignal ltc = Ltc(500, kRate);
    test::WriteChannels("long.wav", {ltc.samples}, kRate);
    ASSERT_EQ(
        std::system("ffmpeg -v error -nostdin -y -i short.wav -i long.wav -map 0:a -map 1:a -c:a pcm_s16le "
                    "two.mkv"),
        0);
    struct Listener final : SessionListener {
        bool chosen = false;
        std::size_t blocksAfter = 0, frames = 0;
        void OnChannel(DecodeSummary const&) override { chosen = true; }
        void OnFrame(ReaderFrame const&) override { ++frames; }
        void OnBlock(double) override { blocksAfter += chosen ? 1 : 0; }
    } listener;
    DecodeSummary summary = ReadLtc("two.mkv", "two.mkv", SessionOptions{}, listener);
    EXPECT_EQ(summary.stream, 1);
    EXPECT_GT(listener.blocksAfter, 10u);
    EXPECT_GE(listener.frames, ltc.frames.size() - 1);
}

// Many channels: the readers of one pass take at most searchBytes, and the channels beyond are searched in
// later passes over the whole input, lower channels first. Here a pass holds one or two of the six channels
// at 48 kHz (a reader and its kept frames come to about 1.6 MB at that rate).
SessionOptions FewReadersAPass() {
    SessionOptions options;
    options.searchBytes = 4.0 * 1024 * 1024;
    return options;
}

// Noise in channels 1 to 5 and inLtc in channel 6.
void WriteSixChannels(std::string const& inPath, std::vector<float> const& inLtc) {
    std::vector<std::vector<float>> channels;
    for (unsigned c = 0; c < 5; ++c) channels.push_back(Noise(inLtc.size(), 10 + c));
    channels.push_back(inLtc);
    test::WriteChannels(inPath, channels, kRate);
}

TEST(DecodeSessionPassesTest, LtcThatStartsLateInALaterPassIsReadWhole) {
    test::ScopedWorkingDir directory;
    test::TesseraSignal ltc = Ltc(75, kRate);  // after a second of silence
    WriteSixChannels("six.wav", ltc.samples);
    OrderListener listener;
    FrameCollector collected;
    BothListeners both(listener, collected);
    DecodeSummary summary = ReadLtc("six.wav", "six.wav", FewReadersAPass(), both);
    EXPECT_EQ(listener.calls, 2) << "opened once, one channel chosen";
    EXPECT_EQ(summary.channel, 6);
    EXPECT_EQ(summary.channels, 6);
    EXPECT_EQ(summary.samples, static_cast<std::int64_t>(ltc.samples.size()));
    EXPECT_EQ(summary.rate, LtcRate::k25);
    ASSERT_GE(GoodFrames(collected), ltc.frames.size() - 1);
    ASSERT_FALSE(collected.frames.empty());
    ReaderFrame const& first = collected.frames.front();
    EXPECT_EQ(first.status, ReadStatus::kGood);
    EXPECT_EQ(first.label.hours, 10);
    EXPECT_EQ(first.label.frames, 0);
    EXPECT_NEAR(static_cast<double>(first.sampleIndex), static_cast<double>(ltc.frames[0].firstBitSample),
                2.0);
}

// In one pass the channel whose LTC locks first wins (channel 6 here, 0.9 s before channel 1); in passes, a
// channel of an earlier pass with LTC anywhere in the input wins.
TEST(DecodeSessionPassesTest, AnEarlierPassComesFirst) {
    test::ScopedWorkingDir directory;
    test::TesseraSignal early = Ltc(75, kRate / 10);
    test::TesseraSignal late = Ltc(75, kRate);
    early.samples.resize(late.samples.size(), 0.0f);
    std::vector<std::vector<float>> channels = {late.samples};
    for (unsigned c = 0; c < 4; ++c) channels.push_back(Noise(late.samples.size(), 20 + c));
    channels.push_back(early.samples);
    test::WriteChannels("six.wav", channels, kRate);
    FrameCollector one;
    EXPECT_EQ(ReadLtc("six.wav", "six.wav", SessionOptions{}, one).channel, 6);
    FrameCollector passes;
    DecodeSummary summary = ReadLtc("six.wav", "six.wav", FewReadersAPass(), passes);
    EXPECT_EQ(summary.channel, 1);
    EXPECT_GE(GoodFrames(passes), late.frames.size() - 1);
}

// Without LTC in any pass, the first channel is read and reported, as one pass would have reported it.
TEST(DecodeSessionPassesTest, WithoutLtcTheFirstChannelIsReported) {
    test::ScopedWorkingDir directory;
    WriteSixChannels("six.wav", Noise(kRate, 30));
    OrderListener listener;
    DecodeSummary summary = ReadLtc("six.wav", "six.wav", FewReadersAPass(), listener);
    EXPECT_EQ(listener.calls, 2);
    EXPECT_EQ(listener.channel, 1);
    EXPECT_EQ(summary.channel, 1);
    EXPECT_EQ(summary.samples, kRate);
    EXPECT_TRUE(summary.NoLtc());
    FrameCollector one;
    DecodeSummary single = ReadLtc("six.wav", "six.wav", SessionOptions{}, one);
    EXPECT_EQ(single.channel, 1);
    EXPECT_EQ(single.statistics.framesRead, summary.statistics.framesRead);
}

TEST(DecodeSessionTest, ErrorsNameTheInputAsGiven) {
    test::ScopedWorkingDir directory;
    FrameCollector collected;
    try {
        ReadLtc(directory.Path() + "/missing.wav", "missing.wav", SessionOptions{}, collected);
        ADD_FAILURE() << "a missing file read";
    } catch (ToolError const& error) {
        EXPECT_EQ(error.File().path, "missing.wav");
        EXPECT_EQ(std::string(error.what()).rfind("missing.wav: cannot open", 0), 0u) << error.what();
    }
}

// The trace comes from a library Decoder at the file's own sample rate, beside the reader (an off-speed
// 24 kHz file gives a trace of 24000 Hz, one record per sample), and follows one channel only.
TEST(DecodeSessionTest, TraceAtTheFilesOwnRateForOneChannel) {
    test::ScopedWorkingDir directory;
    // 25 fps LTC rendered at 30 kHz in a file that says 24 kHz: played at 0.8 times its speed.
    test::TesseraSignalRequest request;
    request.sampleRate = 30000.0f;
    request.display = corbel::kTimeDisplay_PAL25;
    request.frameCount = 40;
    test::TesseraSignal ltc = test::RenderTesseraSignal(request);
    test::WriteChannels("slow.wav", {ltc.samples}, 24000);
    SessionOptions options;
    options.traceDecoder = true;
    FrameCollector collected;
    DecodeSummary summary = ReadLtc("slow.wav", "slow.wav", options, collected);
    EXPECT_FALSE(summary.NoLtc());
    SF_INFO info{};
    SNDFILE* trace = sf_open("biphase_dump.au", SFM_READ, &info);
    ASSERT_NE(trace, nullptr) << "no trace written: " << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 24000);
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(ltc.samples.size()));
    sf_close(trace);

    test::WriteChannels("two.wav", {ltc.samples, ltc.samples}, 24000);
    try {
        ReadLtc("two.wav", "two.wav", options, collected);
        ADD_FAILURE() << "a trace of two channels";
    } catch (ToolError const& error) {
        EXPECT_EQ(error.ExitStatus(), kExitUsage);
        EXPECT_NE(std::string(error.what()).find("--channel"), std::string::npos) << error.what();
    }
    options.channel = 2;
    EXPECT_FALSE(ReadLtc("two.wav", "two.wav", options, collected).NoLtc());
}

}  // namespace
}  // namespace tessera::tool
