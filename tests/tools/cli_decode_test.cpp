// The tessera program decoding files: round trips through every container
// the tool writes, libltc-made files, signals played off speed, channels,
// noise, conditioning, and the real recordings.
#include <gtest/gtest.h>
#include <tessera/sample_count.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"
#include "labels.h"
#include "support/recordings.h"

namespace tessera::tool {
namespace {

// ---------------------------------------------------------------- round trips

struct RoundTripCase {
    int rate;
    // Spelled as the --fps option takes it; the test also parses it with ParseLtcRate to compute
    // its own expectations.
    char const* fps;
    char const* file;  // extension decides the container
    // Value for --bits: a sample width or "float".
    char const* bits;
};
void PrintTo(RoundTripCase const& c, std::ostream* os) {
    *os << c.rate << " Hz " << c.fps << " " << c.file << " " << c.bits;
}

// GoogleTest accepts only letters, digits and underscores in a case name, and names must be unique
// within the suite. 44100, "29.97df", "wav" and "16" become 44100_29_97df_wav_16.
std::string CaseName(testing::TestParamInfo<RoundTripCase> const& info) {
    std::string name = std::to_string(info.param.rate) + "_" + info.param.fps + "_" + info.param.file + "_" +
                       info.param.bits;
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class RoundTripTest : public testing::TestWithParam<RoundTripCase> {};

// Encodes a file, decodes it without naming the rate, and then walks the frames beside a label and
// a position computed here, so a repeated, lost or shifted frame shows at its index.
TEST_P(RoundTripTest, EveryLabelOnceInOrderAtItsPosition) {
    RoundTripCase const& c = GetParam();
    LtcRate rate = LtcRate::kUnknown;
    ASSERT_TRUE(ParseLtcRate(c.fps, rate));
    // Decides both the separator in the start label and whether the expected labels skip numbers
    // at the minute.
    bool const drop = IsDropFrame(rate);
    std::string file = std::string("roundtrip.") + c.file;
    // Three seconds across a minute boundary (where drop-frame skips labels).
    char const* start = drop ? "00:00:58;00" : "00:00:58:00";
    ProgramRun encode =
        RunTool({"encode", "-o", file, "--fps", c.fps, "--rate", std::to_string(c.rate), "--start", start,
                 "--duration", "3", "--bits", c.bits, "--user-bits", "4f434950", "-q"});
    ASSERT_EQ(encode.status, 0) << encode.err;
    // No --fps is passed, so the rate in the summary has to come from the signal.
    ProgramRun decode = RunTool({"decode", "--format", "json", "-q", file});
    ASSERT_EQ(decode.status, 0) << decode.err;
    // One JSON object per frame in file order, then one holding the summary.
    std::vector<nlohmann::json> lines = JsonLines(decode.out);
    ASSERT_GE(lines.size(), 2u);

    // Rounded because three seconds need not hold a whole number of frames: at 29.97 they hold
    // 89.91, which makes 90.
    long long expectedFrames = std::llround(3 * FramesPerSecondOf(rate));
    // Kept as a fraction so that no error builds up over the frames: 48000 Hz at 29.97 gives
    // exactly 8008/5, or 1601.6 samples.
    boost::rational<std::int64_t> perFrame =
        ComputeSampleCountPerBlock(static_cast<float>(c.rate), GetFrameRate(rate));
    TimecodeLabel label = *ParseLabelText(start);
    // Fatal on purpose: the loop below indexes lines by frame number and would run past the end if
    // frames were missing.
    ASSERT_EQ(static_cast<long long>(lines.size()) - 1, expectedFrames);
    for (long long i = 0; i < expectedFrames; ++i) {
        nlohmann::json const& frame = lines[static_cast<std::size_t>(i)];
        // Stops at the first wrong label, since one lost frame would make the labels after it
        // mismatch too.
        ASSERT_EQ(frame["timecode"], FormatLabel(label, drop)) << "frame " << i;
        // A frame starts at the first whole sample at or after its exact time: frame 1 at 44100 Hz
        // and 24 fps falls at 1837.5, so 1838 is expected. The decoder may be two samples off
        // either way.
        std::int64_t expected = tessera::ceil(perFrame * static_cast<std::int64_t>(i));
        EXPECT_LE(std::llabs(frame["sample_index"].get<std::int64_t>() - expected), 2) << "frame " << i;
        // Upper case here although the option was given in lower case; the comparison is on exact
        // text.
        EXPECT_EQ(frame["user_bits_hex"], "4F434950");
        EXPECT_TRUE(frame["valid"].get<bool>());
        EXPECT_TRUE(frame["parity_ok"].get<bool>());
        // Follows the counting rule of the rate: after 00:00:59;29 comes 00:01:00;02 with
        // drop-frame, and 00:01:00:00 without.
        label = NextLabel(label, GetLabelsPerSecond(rate), drop);
    }
    nlohmann::json summary = lines.back()["summary"];
    EXPECT_EQ(summary["frame_rate"], GetLtcRateDisplayName(rate));
    EXPECT_TRUE(summary["frame_rate_detected"].get<bool>());
    // With drop-frame the labels skipped at the minute are part of the count, so they must show up
    // neither as dropped frames nor as a jump.
    EXPECT_EQ(summary["frames_invalid"], 0);
    EXPECT_EQ(summary["frames_dropped"], 0);
    EXPECT_TRUE(summary["jumps"].empty());
    // The file ends with its last whole frame, not at three seconds sharp: 90 frames of 1601.6
    // samples make 144144 samples, against 144000 for three seconds at 48000 Hz.
    EXPECT_EQ(summary["samples"], tessera::ceil(perFrame * static_cast<std::int64_t>(expectedFrames)));
}

// Three sample rates, five frame rates and three formats give 45 cases. FLAC is paired only with
// 16 bits.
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
    // A double because the signal generator is given the rate as one; it is cast to int for the
    // file header, so the cases use whole rates.
    double rate;
    test::LtcFps fps;
    // True for shaped edges, false for square ones; it also selects the position tolerance.
    bool filter;
    // The name the summary prints, such as "29.97 DF", not the spelling of the --fps option.
    char const* expectedRate;
};
void PrintTo(LibltcCase const& c, std::ostream* os) {
    *os << c.rate << " Hz " << c.expectedRate << (c.filter ? " shaped" : " square");
}

class LibltcFileTest : public testing::TestWithParam<LibltcCase> {};

// The signal comes from libltc rather than from the tool's own encoder, so an error shared by the
// tool's encoder and decoder cannot cancel out here.
TEST_P(LibltcFileTest, DecodesFully) {
    LibltcCase const& c = GetParam();
    test::LtcSignal signal = LibltcSignal(c.rate, c.fps, 75, c.filter);
    // Stereo, LTC on the second channel: the tool finds it there.
    std::vector<float> stereo;
    // Interleaves one silent sample and one signal sample per sample time, which doubles the
    // length of the vector.
    for (float x : signal.samples) {
        stereo.push_back(0.0f);
        stereo.push_back(x);
    }
    WriteSoundFile("libltc.wav", stereo, static_cast<int>(c.rate), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    ProgramRun run = RunTool({"decode", "--format", "json", "-q", "libltc.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<nlohmann::json> lines = JsonLines(run.out);
    // One line per sent frame plus the summary; this equality also keeps the indexing below in
    // range.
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
        // The reported position is compared with the sample where the frame's first bit starts,
        // not where the frame was completed.
        EXPECT_LE(std::llabs(got["sample_index"].get<std::int64_t>() -
                             static_cast<std::int64_t>(sent.firstBitSample)),
                  tolerance)
            << i;
    }
    nlohmann::json summary = lines.back()["summary"];
    // Channels are numbered from 1, so the second of the interleaved pair is 2.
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
    // Playback speed as a factor, where 1 is nominal.
    double speed;
    // Labels per second the summary's rate must have; 30 for the 29.97 drop-frame cases.
    int nominal;
};

void PrintTo(SpeedCase const& c, std::ostream* os) {
    *os << test::LabelsPerSecond(c.fps) << " labels x" << c.speed;
}

class SpeedTest : public testing::TestWithParam<SpeedCase> {};

// The labels must survive a bit period far from nominal, and the summary must report the speed
// apart from the rate. At 0.8, a 30 fps signal passes at 24 frames per second, yet its rate must
// still count 30 labels.
TEST_P(SpeedTest, FollowsTheMeasuredBitPeriod) {
    SpeedCase const& c = GetParam();
    // Rendered for a sample rate 1/speed times 48 kHz and played at 48 kHz.
    test::LtcSignal signal = LibltcSignal(48000.0 / c.speed, c.fps, 60, true);
    // The header says 48000 Hz whatever the rendering rate was, and this is what changes the
    // speed. For 0.8 the signal is rendered at 60000 Hz, so a 30 fps frame takes 2000 samples
    // instead of 1600.
    WriteSoundFile("speed.wav", signal.samples, 48000);
    ProgramRun run = RunTool({"decode", "--format", "json", "-q", "speed.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), signal.frames.size() + 1);
    for (std::size_t i = 0; i < signal.frames.size(); ++i)
        EXPECT_EQ(lines[i]["ff"], signal.frames[i].frames) << i;
    nlohmann::json summary = lines.back()["summary"];
    EXPECT_TRUE(summary["jumps"].empty());
    // The margin of 0.01 is wider than the 0.1 % between 29.97 and 30, so either one as the
    // nominal rate passes.
    EXPECT_NEAR(summary["speed"].get<double>(), c.speed, 0.01);
    LtcRate reported = LtcRate::kUnknown;
    ASSERT_TRUE(ParseLtcRate(summary["frame_rate"].get<std::string>(), reported));
    // Compares label counts rather than names, because at an altered speed 29.97 and 30 cannot be
    // told apart by timing; both count 30.
    EXPECT_EQ(GetLabelsPerSecond(reported), c.nominal);
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, SpeedTest,
    testing::Values(SpeedCase{test::LtcFps::k24, 0.8, 24}, SpeedCase{test::LtcFps::k24, 1.2, 24},
                    SpeedCase{test::LtcFps::k25, 0.8, 25}, SpeedCase{test::LtcFps::k25, 1.2, 25},
                    SpeedCase{test::LtcFps::k2997Drop, 0.8, 30}, SpeedCase{test::LtcFps::k2997Drop, 1.2, 30},
                    SpeedCase{test::LtcFps::k30, 0.8, 30}, SpeedCase{test::LtcFps::k30, 1.2, 30},
                    // Far off nominal: the decoder's time base follows the signal.
                    SpeedCase{test::LtcFps::k30, 1.6, 30}, SpeedCase{test::LtcFps::k24, 0.6, 24},
                    SpeedCase{test::LtcFps::k25, 1.9, 25}));

TEST(CliTest, OddSampleRateDecodesWithExactPositions) {
    // 44056 Hz does not divide the tick rate: the decoder runs on the nearest whole tick.
    ASSERT_EQ(
        RunTool({"encode", "-o", "odd.wav", "--rate", "44056", "--fps", "25", "--duration", "50f", "-q"})
            .status,
        0);
    ProgramRun run = RunTool({"decode", "--format", "json", "-q", "odd.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<nlohmann::json> lines = JsonLines(run.out);
    // Fifty frames, from the duration "50f", and the summary.
    ASSERT_EQ(lines.size(), 51u);
    // A frame lasts 44056 / 25 = 1762.24 samples, so frame 1 is expected at 1763 and frame 25 at
    // exactly 44056. Computing each position from the index keeps rounding from adding up.
    for (std::size_t i = 0; i < 50; ++i)
        EXPECT_LE(std::llabs(lines[i]["sample_index"].get<std::int64_t>() -
                             static_cast<std::int64_t>(std::ceil(i * 44056.0 / 25.0))),
                  2);
}

// Both channels carry valid LTC with start labels hours apart, so the labels in the output tell
// which channel was read.
TEST(CliTest, ChannelOptionPicksTheChannel) {
    test::LtcSignal a = LibltcSignal(48000, test::LtcFps::k25, 20);
    test::LtcSignalRequest request;
    request.fps = test::LtcFps::k25;
    request.frameCount = 20;
    request.leadingSilence = 480;
    // Hours first: this signal starts at 05:00:00:00, while the other starts at 10:00:59:00.
    request.start = test::LtcLabel{5, 0, 0, 0};
    test::LtcSignal b = test::GenerateLtcSignal(request);
    std::vector<float> stereo;
    // Stops at the shorter signal, since the leading silence makes their lengths differ and both
    // are indexed together.
    for (std::size_t i = 0; i < std::min(a.samples.size(), b.samples.size()); ++i) {
        stereo.push_back(a.samples[i]);
        stereo.push_back(b.samples[i]);
    }
    WriteSoundFile("two.wav", stereo, 48000, 2);
    // Without --channel the first channel is expected, although the second holds LTC as well.
    ProgramRun first = RunTool({"decode", "--format", "csv", "-q", "two.wav"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("10:00:59:00"), std::string::npos);
    ProgramRun second = RunTool({"decode", "--format", "csv", "-q", "--channel", "2", "two.wav"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("05:00:00:00"), std::string::npos);
    // The other channel's start label must be absent, which rules out output that mixes the two.
    EXPECT_EQ(second.out.find("10:00:59:00"), std::string::npos);
}

// A header declaring many channels does not set the memory: the channels are searched in passes over the
// file (200 channels at 48 kHz take two), and standard input, which cannot be read twice, is refused
// naming --channel, which reads any one channel.
TEST(CliTest, ManyChannelsAreSearchedInPassesAndRefusedFromAStream) {
    constexpr int kChannels = 200;
    // 4800 silent samples per channel, a tenth of a second, so each search has to end without
    // finding LTC.
    WriteSoundFile("many.wav", std::vector<float>(kChannels * 4800, 0.0f), 48000, kChannels,
                   SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ProgramRun file = RunTool({"decode", "--format", "json", "-q", "many.wav"});
    // Status 3 means the file was read but held no LTC. The summary is still printed, and it names
    // channel 1 for want of a better one.
    ASSERT_EQ(file.status, 3) << file.err;
    nlohmann::json summary = JsonLines(file.out).back()["summary"];
    EXPECT_EQ(summary["channel"], 1);
    EXPECT_EQ(summary["channels"], kChannels);
    EXPECT_EQ(summary["no_ltc"], true);

    // The same file arrives through standard input, which "-" selects, so only the way of reading
    // differs from the run above.
    RunOptions fromStdin;
    fromStdin.input = "many.wav";
    ProgramRun stream = RunTool({"decode", "-q", "-"}, fromStdin);
    // Status 1 sets this refusal apart from the 3 of a completed search without LTC.
    EXPECT_EQ(stream.status, 1) << stream.err;
    EXPECT_NE(stream.err.find("200 channels to search"), std::string::npos) << stream.err;
    EXPECT_NE(stream.err.find("--channel"), std::string::npos) << stream.err;
    // 200 is the last channel when counting from 1, so this also checks the upper end of the
    // range.
    ProgramRun one = RunTool({"decode", "--format", "json", "-q", "--channel", "200", "many.wav"});
    ASSERT_EQ(one.status, 3) << one.err;
    EXPECT_EQ(JsonLines(one.out).back()["summary"]["channel"], kChannels);
}

// The search must neither settle on the channel that has sound first nor give up during the three
// seconds of silence before the LTC.
TEST(CliTest, FindsTheLtcChannelBesideNoiseAfterSilence) {
    test::LtcSignal signal = LibltcSignal(48000, test::LtcFps::k2997Drop, 60, true, 3 * 48000);
    // Sized like the signal, so the noise lasts to the end and the loop can index both.
    std::vector<float> noise(signal.samples.size(), 0.0f);
    AddNoise(noise, 0.2, 7);
    std::vector<float> stereo;
    for (std::size_t i = 0; i < signal.samples.size(); ++i) {
        stereo.push_back(noise[i]);
        stereo.push_back(signal.samples[i]);
    }
    WriteSoundFile("late.wav", stereo, 48000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ProgramRun run = RunTool({"decode", "--format", "json", "-q", "late.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<nlohmann::json> lines = JsonLines(run.out);
    nlohmann::json summary = lines.back()["summary"];
    EXPECT_EQ(summary["channel"], 2);
    // All 60 frames count, including the first after the silence: none may be lost while the
    // channel is being chosen.
    EXPECT_EQ(summary["frames_valid"], 60);
    EXPECT_EQ(summary["frame_rate"], "29.97 DF");
}

// Channel order decides over start time when the gap is small. The channels use different frame
// rates so that the summary's rate confirms which one was decoded.
TEST(CliTest, FirstChannelWinsWhenItsLtcStartsALittleLater) {
    test::LtcSignal late = LibltcSignal(48000, test::LtcFps::k25, 40, false, 9600);  // 0.2 s later
    test::LtcSignal early = LibltcSignal(48000, test::LtcFps::k30, 40, false, 0);
    std::vector<float> stereo;
    // Forty frames take 76800 samples at 25 fps and 64000 at 30 fps, so the shorter channel is
    // padded with silence instead of cutting the longer one.
    std::size_t const length = std::max(late.samples.size(), early.samples.size());
    for (std::size_t i = 0; i < length; ++i) {
        stereo.push_back(i < late.samples.size() ? late.samples[i] : 0.0f);
        stereo.push_back(i < early.samples.size() ? early.samples[i] : 0.0f);
    }
    WriteSoundFile("both.wav", stereo, 48000, 2);
    ProgramRun run = RunTool({"decode", "--format", "json", "-q", "both.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    nlohmann::json summary = JsonLines(run.out).back()["summary"];
    EXPECT_EQ(summary["channel"], 1);
    EXPECT_EQ(summary["frame_rate"], "25");
}

TEST(CliTest, EveryFrameAtTenDecibelsSignalToNoise) {
    test::LtcSignal signal = LibltcSignal(44100, test::LtcFps::k25, 100, true);
    // The square wave's RMS is its amplitude, 0.5; 10 dB below it is 0.158.
    AddNoise(signal.samples, 0.5 / std::sqrt(10.0), 11);
    WriteSoundFile("noisy.wav", signal.samples, 44100);
    ProgramRun run = RunTool({"decode", "--format", "json", "-q", "noisy.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<nlohmann::json> lines = JsonLines(run.out);
    // Noise may neither cost a frame nor add a false one, so the count must match exactly.
    ASSERT_EQ(lines.size(), signal.frames.size() + 1);
    for (std::size_t i = 0; i < signal.frames.size(); ++i) {
        EXPECT_EQ(lines[i]["ff"], signal.frames[i].frames) << i;
        // Noise moves the point where an edge crosses the threshold, hence the same allowance of
        // four samples as for shaped edges without noise.
        EXPECT_LE(std::llabs(lines[i]["sample_index"].get<std::int64_t>() -
                             static_cast<std::int64_t>(signal.frames[i].firstBitSample)),
                  4)
            << i;
    }
    EXPECT_TRUE(lines.back()["summary"]["jumps"].empty());
}

// Every mode reads a clean signal whole (which reading the reader makes in each is its own tests'
// business, tests/reader/).
TEST(CliTest, ConditioningModes) {
    // Two seconds at 30 fps give the 60 frames expected from each mode.
    ASSERT_EQ(RunTool({"encode", "-o", "clean.wav", "--fps", "30", "--duration", "2", "-q"}).status, 0);
    for (char const* mode : {"auto", "never", "always"}) {
        ProgramRun run = RunTool({"decode", "--format", "json", "-q", "--condition", mode, "clean.wav"});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<nlohmann::json> lines = JsonLines(run.out);
        nlohmann::json summary = lines.back()["summary"];
        EXPECT_EQ(summary["frames_valid"], 60) << mode;
    }
    // Status 2 marks a command line that is refused: here --raw together with forced conditioning,
    // and below a mode that does not exist.
    EXPECT_EQ(RunTool({"decode", "--raw", "--condition", "always", "clean.wav"}).status, 2);
    EXPECT_EQ(RunTool({"decode", "--condition", "sometimes", "clean.wav"}).status, 2);
}

// ---------------------------------------------------------------- real recordings

struct RecordingCase {
    char const* file;
    // The summary's display name for the rate, including " DF" for drop-frame.
    char const* rate;
    char const* first;
    char const* last;
    // Frames from first to last, both included. For 24fps.wav, 00:00:11:20 to 00:00:31:18 is 19 x
    // 24 + 22 = 478 steps, so 479 frames. For 2997fps_df.wav, 20 seconds are 600 labels less the
    // two skipped at 00:02:00, so 598 steps and 599 frames.
    int frames;
};
void PrintTo(RecordingCase const& c, std::ostream* os) {
    *os << c.file;
}

class RecordingTest : public testing::TestWithParam<RecordingCase> {};

// Checks only the summary: the first and last labels, the count and the absence of jumps together
// pin down the run of frames.
TEST_P(RecordingTest, DecodesCompletely) {
    RecordingCase const& c = GetParam();
    std::string const path = test::RecordingPath(c.file);
    // A checkout without the recordings reports these cases as skipped, not failed.
    if (!PathExists(path)) GTEST_SKIP() << "recordings not present: " << path;
    ProgramRun run = RunTool({"decode", "--format", "json", "-q", path});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<nlohmann::json> lines = JsonLines(run.out);
    // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
    // printed.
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
