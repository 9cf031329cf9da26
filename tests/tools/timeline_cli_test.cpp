// `tessera info`, `sync` and `stamp` run as a program on files with known
// truth: LTC rendered by the generator and played through a time warp that puts
// sample 0 at a known fractional place (and the clock off by a known factor).
#include <gtest/gtest.h>
#include <sndfile.h>
#include <tessera/generator.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"
#include "support/degrade.h"
#include "support/recordings.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/warp.h"

namespace {

using tessera::test::ReadWholeFile;
using tessera::test::RunTool;
using tessera::test::SndfileTimeReference;
using tessera::tool::JsonLines;
using ToolRun = tessera::test::ProgramRun;

// Synthesises WAV and AIFF takes in a per-test directory, runs the command-line tool on them and
// compares its exit status, text, CSV or JSON with values worked out by hand. PlayedLtc sets where
// sample 0 falls inside a timecode frame, WriteWave puts the channels on disk, and RunTool returns
// status, out and err for the checks. The stamp tests also read the file back, because that
// command changes it in place. The parameterised suite at the end has no such known truth, so it
// fits its own line through another decoder's frame positions and compares the tool with that.
constexpr double kRate = 48000.0;

// LTC from inFirst, played from inInto samples past the bit-0 edge of source frame inZeroFrame at speed
// inSpeed, for inSeconds. The frame that holds sample 0 is inZeroFrame; at speed 1 it began inInto samples
// before sample 0.
std::vector<float> PlayedLtc(tessera::LtcRate inRate, tessera::TimecodeLabel inFirst, int inZeroFrame,
                             double inInto, double inSeconds, double inSpeed = 1.0) {
    tessera::GeneratorSettings settings;
    settings.sampleRate = kRate;
    settings.rate = inRate;
    settings.start = inFirst;
    settings.peakLevel = 0.4f;
    tessera::Generator generator(settings);
    double const fps = boost::rational_cast<double>(tessera::GetFramesPerSecond(inRate));
    // Renders enough source for the whole playback plus about a second to spare, so the warp does
    // not run off the end. For 6 s at 25 fps, speed 1.00004 and zero frame 37 this gives 175 + 37
    // + 2 = 214 frames, while playback ends before frame 189.
    auto const frames = static_cast<std::int64_t>((inSeconds * inSpeed + 1.0) * fps) + inZeroFrame + 2;
    std::vector<float> source(static_cast<std::size_t>(generator.GetFrameStart(frames)));
    generator.Render(source.data(), source.size());
    // The frame's bit-0 edge is taken to lie half a sample before its first sample, hence the
    // -0.5. Without it every expected offset in these tests would be half a sample out, more than
    // the 0.1 sample tolerances allow.
    double const start = static_cast<double>(generator.GetFrameStart(inZeroFrame)) - 0.5 + inInto;
    tessera::test::TimeWarp warp(kRate, inSpeed, start);
    warp.Hold(inSeconds);
    return tessera::test::RenderWarped(source, warp);
}

// The takes: 24-bit WAV at kRate unless said otherwise.
void WriteWave(std::string const& inPath, std::vector<std::vector<float>> const& inChannels,
               int inFormat = SF_FORMAT_WAV | SF_FORMAT_PCM_24) {
    tessera::test::WriteChannels(inPath, inChannels, static_cast<int>(kRate), inFormat);
}

// Program material: a few tones, not LTC.
std::vector<float> Program(std::size_t inCount) {
    // At 48 kHz the two sines are near 237 Hz and 54 Hz, and the sum stays below 0.45, so it
    // cannot clip. Callers pass the LTC length as the count to keep both channels equally long.
    std::vector<float> samples(inCount);
    for (std::size_t i = 0; i < inCount; ++i)
        samples[i] = 0.3f * static_cast<float>(std::sin(i * 0.031) + 0.5 * std::sin(i * 0.0071));
    return samples;
}

// googletest builds a new fixture object for each test, so every test has its own directory member
// and names such as take.wav can be reused between tests.
class TimelineCli : public testing::Test {
    tessera::test::ScopedWorkingDir directory;
};

TEST_F(TimelineCli, InfoFindsTheStartOnChannelTwoOfTwo) {
    // 29.97 drop-frame: sample 0 lies 700.25 samples into 00:00:59;29; the frames read begin at 00:01:00;02.
    std::vector<float> const ltc = PlayedLtc(tessera::LtcRate::k2997Drop, {0, 0, 59, 28}, 1, 700.25, 4.0);
    // The LTC goes second so that the tool has to look past a channel with a strong signal that is
    // not timecode. Channels are reported counting from 1, hence the 2 expected below.
    WriteWave("take.wav", {Program(ltc.size()), ltc});
    ToolRun const run = RunTool({"info", "--format", "json", "take.wav"});
    // ASSERT rather than EXPECT: the lines below parse the output and index into it, which makes
    // no sense after a failed run.
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<nlohmann::json> const lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    nlohmann::json const& j = lines[0];
    EXPECT_EQ(j["file"], "take.wav");
    EXPECT_EQ(j["frame_rate"], "29.97 DF");
    EXPECT_EQ(j["channel"], 2);
    EXPECT_EQ(j["start_timecode"], "00:00:59;29");
    // The encoder puts frame starts on whole samples (1601.6 apart, so 0 to 0.8 past the line); the line
    // through them passes 0.4 past on average, where frame 1 of the source sits: exactly on it.
    EXPECT_NEAR(j["start_offset_samples"].get<double>(), 700.25, 0.1);
    // The frame under sample 0 is cut off at its beginning, so the first one read whole is the
    // next. Drop-frame counting skips ;00 and ;01 at this minute, so ;29 is followed by ;02.
    EXPECT_EQ(j["first"], "00:01:00;02");
    EXPECT_NEAR(j["drift_ppm"].get<double>(), 0.0, 1.0);
    EXPECT_GT(j["coverage"].get<double>(), 0.9);
    EXPECT_EQ(j["segments"].size(), 1u);
    // Text: one line naming the file.
    ToolRun const text = RunTool({"info", "take.wav"});
    EXPECT_EQ(text.status, 0);
    // rfind with position 0 can match only at the start, which makes it a prefix test. The digits
    // of the offset are left out, since the JSON check above covers the value with a tolerance.
    EXPECT_EQ(text.out.rfind("take.wav: 29.97 DF fps, channel 2, start 00:00:59;29 + ", 0), 0u) << text.out;
}

TEST_F(TimelineCli, InfoReportsTakesAsSegmentsAndCsvNamesEveryFile) {
    std::vector<float> take = PlayedLtc(tessera::LtcRate::k25, {10, 0, 0, 0}, 1, 100.0, 2.0);
    std::vector<float> const second = PlayedLtc(tessera::LtcRate::k25, {11, 30, 0, 0}, 1, 100.0, 2.0);
    // Joining the takes in one channel makes the timecode jump from about 10:00:02 to 11:30:00 in
    // the middle of the file, which must split it into two segments.
    take.insert(take.end(), second.begin(), second.end());
    WriteWave("two takes.wav", {take});
    WriteWave("silence.wav", {std::vector<float>(48000, 0.0f)});
    ToolRun const run = RunTool({"info", "--format", "csv", "two takes.wav", "silence.wav"});
    // One file without LTC is enough to make the status 3, but both files still get their row, in
    // the order given.
    EXPECT_EQ(run.status, 3) << run.err;
    std::istringstream lines(run.out);
    std::string header, first, second_;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second_);
    EXPECT_EQ(header.rfind("file,frame_rate,channel,stream,start_timecode,", 0), 0u) << header;
    EXPECT_EQ(first.rfind("two takes.wav,25,1,0,10:00:00:01,", 0), 0u) << first;
    // Takes the text after the last comma, which is the segment count; the JSON run below confirms
    // the same two segments.
    EXPECT_EQ(first.substr(first.rfind(',') + 1), "2") << first;
    EXPECT_EQ(second_.rfind("silence.wav,", 0), 0u) << second_;
    ToolRun const json = RunTool({"info", "--format", "json", "two takes.wav"});
    nlohmann::json const j = JsonLines(json.out).at(0);
    ASSERT_EQ(j["segments"].size(), 2u);
    EXPECT_EQ(j["segments"][1]["begins"], "forward");
    // Only hours and minutes are compared, so the test does not depend on which frame is the first
    // to be read after the join.
    EXPECT_EQ(j["segments"][1]["first"].get<std::string>().substr(0, 5), "11:30");
}

TEST_F(TimelineCli, InfoNamesAFileItCannotRead) {
    ToolRun const run = RunTool({"info", "missing.wav"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("missing.wav"), std::string::npos) << run.err;
}

TEST_F(TimelineCli, SyncGivesOffsetsAndDriftFromTheLines) {
    // One long timecode: a.wav from 10:00:00:00 + 200 samples, b.wav 1.5 s and 123.4 samples later, its
    // recorder's clock 40 ppm slow (it sees the timecode 40 ppm fast); c.wav an hour later.
    WriteWave("a.wav", {PlayedLtc(tessera::LtcRate::k25, {10, 0, 0, 0}, 0, 200.0, 6.0)});
    // Sample 0 of b.wav lies 200 + 960 + 123.4 = 1283.4 samples into frame 37, still inside that
    // frame's 1920. Relative to a.wav, the shared 200 cancels out.
    WriteWave("b.wav", {PlayedLtc(tessera::LtcRate::k25, {10, 0, 0, 0}, 37, 200.0 + 1920 / 2 + 123.4, 6.0,
                                  1 + 40e-6)});
    WriteWave("c.wav", {PlayedLtc(tessera::LtcRate::k25, {11, 0, 0, 0}, 0, 200.0, 2.0)});
    ToolRun const run = RunTool({"sync", "--format", "json", "a.wav", "b.wav", "c.wav"});
    // A file that does not overlap the reference, as c.wav here, is no failure: the status stays 0
    // and the notice goes to stderr.
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<nlohmann::json> const lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0]["reference"].get<bool>());
    // 37 frames, half a frame and 123.4 samples: 1.5 s + 123.4 / 48000 s.
    double const seconds = 37.5 / 25.0 + 123.4 / kRate;
    EXPECT_NEAR(lines[1]["offset_seconds"].get<double>(), seconds, 2e-6);
    EXPECT_NEAR(lines[1]["offset_frames"].get<double>(), seconds * 25.0, 5e-5);
    // The offset in samples counts b.wav's own samples, each covering 1.00004 nominal samples of
    // timecode. So 72123.4 becomes about 72120.5, a difference of 2.9 that the 0.1 tolerance can
    // tell apart.
    EXPECT_NEAR(lines[1]["offset_samples"].get<double>(), seconds * kRate / (1 + 40e-6), 0.1);
    EXPECT_NEAR(lines[1]["drift_ppm"].get<double>(), 40.0, 1.0);
    EXPECT_TRUE(lines[1]["overlaps"].get<bool>());
    EXPECT_FALSE(lines[2]["overlaps"].get<bool>());
    EXPECT_NE(run.err.find("c.wav: its timecode"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("does not overlap"), std::string::npos) << run.err;
    // Against b: the offset turns round.
    ToolRun const back = RunTool({"sync", "--format", "json", "--reference", "b.wav", "a.wav"});
    ASSERT_EQ(back.status, 0) << back.err;
    std::vector<nlohmann::json> const against = JsonLines(back.out);
    ASSERT_EQ(against.size(), 2u);
    // The file named by --reference is reported first, ahead of the positional one, so index 1 is
    // a.wav.
    EXPECT_EQ(against[0]["file"], "b.wav");
    EXPECT_NEAR(against[1]["offset_seconds"].get<double>(), -seconds, 2e-6);
}

TEST_F(TimelineCli, StampWritesWhatInfoReportsAndKeepsTheAudio) {
    std::vector<float> const ltc = PlayedLtc(tessera::LtcRate::k25, {1, 0, 0, 0}, 3, 960.5, 3.0);
    WriteWave("take.wav", {ltc, Program(ltc.size())});
    ToolRun const info = RunTool({"info", "--format", "json", "take.wav"});
    ASSERT_EQ(info.status, 0) << info.err;
    auto const expected = JsonLines(info.out).at(0)["start_samples_since_midnight"].get<std::int64_t>();
    // 01:00:00:03 (frame 90003 of the day) began 960.5 samples before sample 0.
    EXPECT_NEAR(static_cast<double>(expected), 90003 * 1920.0 + 960.5, 0.6);
    // libsndfile expects a zeroed SF_INFO when opening for reading, and fills it in from the
    // header.
    SF_INFO sfinfo{};
    std::vector<float> before;
    {
        SNDFILE* file = sf_open("take.wav", SFM_READ, &sfinfo);
        // The buffer is sized in single values, frames times channels, whereas sf_readf_float
        // counts in frames.
        before.resize(static_cast<std::size_t>(sfinfo.frames * sfinfo.channels));
        sf_readf_float(file, before.data(), sfinfo.frames);
        sf_close(file);
    }
    std::string const original = ReadWholeFile("take.wav");

    ToolRun const dry = RunTool({"stamp", "--dry-run", "take.wav"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("would write TimeReference " + std::to_string(expected)), std::string::npos)
        << dry.out;
    // A dry run has to leave the file identical byte for byte, not merely keep its audio.
    EXPECT_EQ(ReadWholeFile("take.wav"), original);

    ToolRun const stamp = RunTool({"stamp", "take.wav"});
    ASSERT_EQ(stamp.status, 0) << stamp.err;
    EXPECT_EQ(SndfileTimeReference("take.wav"), expected);
    std::vector<float> after(before.size());
    {
        SNDFILE* file = sf_open("take.wav", SFM_READ, &sfinfo);
        sf_readf_float(file, after.data(), sfinfo.frames);
        sf_close(file);
    }
    // Exact equality of floats is right here: the same 24-bit integers decode to the same floats.
    EXPECT_EQ(after, before);
    // The audio bytes, compared with cmp on the data chunks (at the end of both files here).
    std::size_t const dataBytes = before.size() * 3;
    // Each sample takes 3 bytes, and with two channels the total is even, so no RIFF pad byte
    // follows the data. Comparing from the end avoids depending on the header, whose length
    // stamping may change.
    std::string const stamped = ReadWholeFile("take.wav");
    EXPECT_EQ(stamped.substr(stamped.size() - dataBytes), original.substr(original.size() - dataBytes));
    // ffprobe is an optional second reader of the tag. The shell returns 0 only if it finds the
    // program; otherwise the test prints a note and carries on.
    if (std::system("command -v ffprobe >/dev/null 2>&1") == 0) {
        std::system(
            "ffprobe -v error -show_entries format_tags=time_reference -of default=nw=1:nk=1 take.wav > "
            "probe.txt");
        std::string probe = ReadWholeFile("probe.txt");
        while (!probe.empty() && (probe.back() == '\n' || probe.back() == '\r')) probe.pop_back();
        EXPECT_EQ(probe, std::to_string(expected));
    } else {
        std::printf("ffprobe is not installed: its reading is skipped\n");
    }
    // Again: it already carries that, nothing is written.
    ToolRun const again = RunTool({"stamp", "take.wav"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("already carries TimeReference"), std::string::npos) << again.out;
}

TEST_F(TimelineCli, StampRefusesADifferentStampWithoutForce) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // The true stamp would be 5 h × 3600 × 48000 + 2000 + 50 = 864002050, far from the 4242
    // planted below, so the two cannot be confused.
    std::vector<float> const ltc = PlayedLtc(tessera::LtcRate::k24, {5, 0, 0, 0}, 1, 50.0, 2.0);
    SNDFILE* file = sf_open("stamped.wav", SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    SF_BROADCAST_INFO broadcast{};
    // Only the low 32 bits are set; the zero initialisation leaves the high half at 0, so the
    // whole reference reads as 4242.
    broadcast.time_reference_low = 4242;
    broadcast.version = 1;
    // The broadcast chunk must be set before the first audio is written, because libsndfile writes
    // it ahead of the data.
    sf_command(file, SFC_SET_BROADCAST_INFO, &broadcast, sizeof broadcast);
    sf_write_float(file, ltc.data(), static_cast<sf_count_t>(ltc.size()));
    sf_close(file);
    ToolRun const refused = RunTool({"stamp", "stamped.wav"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("stamped.wav: it already carries another bext TimeReference (4242"),
              std::string::npos)
        << refused.err;
    // The refusal must also leave the old value in the file, not just report an error.
    EXPECT_EQ(SndfileTimeReference("stamped.wav"), 4242);
    ToolRun const forced = RunTool({"stamp", "--force", "stamped.wav"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(SndfileTimeReference("stamped.wav"), 4242);
}

TEST_F(TimelineCli, StampRefusesOtherFormatsAndLeavesFilesWithoutLtc) {
    std::vector<float> const ltc = PlayedLtc(tessera::LtcRate::k25, {1, 0, 0, 0}, 1, 10.0, 1.0);
    // The AIFF carries good LTC, so its format is the only reason left for the refusal.
    WriteWave("take.aiff", {ltc}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    ToolRun const aiff = RunTool({"stamp", "take.aiff"});
    EXPECT_EQ(aiff.status, 1);
    EXPECT_NE(
        aiff.err.find("take.aiff: an AIFF file; Broadcast Wave metadata goes only into WAV, RF64 and BW64"),
        std::string::npos)
        << aiff.err;
    WriteWave("quiet.wav", {std::vector<float>(48000, 0.0f)});
    std::string const before = ReadWholeFile("quiet.wav");
    ToolRun const quiet = RunTool({"stamp", "quiet.wav"});
    // No LTC gives status 3, as with info, while a refused file gives 1, so scripts can tell the
    // two apart.
    EXPECT_EQ(quiet.status, 3);
    EXPECT_NE(quiet.err.find("quiet.wav: no LTC found; nothing written"), std::string::npos) << quiet.err;
    EXPECT_EQ(ReadWholeFile("quiet.wav"), before);
}

// ---- Real recordings against the independent peer ---------------------------------------------------

struct RecordingCase {
    char const* file;
    tessera::LtcRate rate;  // how its labels count
};

class RecordingTimeline : public testing::TestWithParam<RecordingCase> {
    tessera::test::ScopedWorkingDir directory;
};

// info on a hardware recording against a line fitted here through the frame starts another decoder
// (ltcdump, of libltc) reported for it: the same drift and the same start, to within what that decoder's
// whole-sample positions allow (their scatter about the line is 0.5 to 0.7 samples).
TEST_P(RecordingTimeline, AgreesWithTheLineThroughTheOtherDecodersFrames) {
    RecordingCase const& c = GetParam();
    std::string const path = tessera::test::RecordingPath(c.file);
    std::ifstream dump(path + ".ltcdump");
    if (!dump) GTEST_SKIP() << "the recordings are not there: " << path;
    // Labels count at a whole number per second, 30 for 29.97, and serve to turn a label into a
    // frame index. The true frame rate is used further down, where time matters.
    int const labels = tessera::GetLabelsPerSecond(c.rate);
    bool const drop = tessera::IsDropFrame(c.rate);
    double sumX = 0, sumY = 0, sumXX = 0, sumXY = 0, n = 0;
    std::string line;
    while (std::getline(dump, line)) {
        std::istringstream fields(line);
        std::string bits, label, bar;
        double first = 0;
        // Skips blank lines, # lines and those without three words followed by a number. The
        // fourth field is the sample position where the frame starts.
        if (line.empty() || line[0] == '#' || !(fields >> bits >> label >> bar >> first)) continue;
        tessera::TimecodeLabel parsed;
        if (!tessera::ParseLabel(label, parsed)) continue;
        // The index is the x of the fit and comes from the label, not the line number, so frames
        // missing from the dump leave a gap without bending the line.
        std::int64_t const index = tessera::LabelToFrameIndex(parsed, labels, drop);
        if (index < 0) continue;
        double const x = static_cast<double>(index);
        sumX += x;
        sumY += first;
        sumXX += x * x;
        sumXY += x * first;
        n += 1;
    }
    ASSERT_GT(n, 100);
    // Ordinary least squares of sample position over frame index: the slope is samples per frame
    // and the intercept is the position of frame index 0.
    double const slope = (n * sumXY - sumX * sumY) / (n * sumXX - sumX * sumX);
    double const intercept = (sumY - slope * sumX) / n;

    ToolRun const run = RunTool({"info", "--format", "json", path});
    ASSERT_EQ(run.status, 0) << run.err;
    nlohmann::json const j = JsonLines(run.out).at(0);
    EXPECT_EQ(j["segments"].size(), 1u);
    double const fps = boost::rational_cast<double>(tessera::GetFramesPerSecond(c.rate));
    double const nominal = j["sample_rate"].get<double>() / fps;
    // Positive when frames are shorter than nominal, that is, when the timecode runs fast. With
    // 1920 nominal and a slope of 1919.9232 it gives +40 ppm, the same sign as in the sync test.
    double const peerDrift = (nominal / slope - 1.0) * 1e6;
    EXPECT_NEAR(j["drift_ppm"].get<double>(), peerDrift, 0.3);
    tessera::TimecodeLabel start;
    ASSERT_TRUE(tessera::ParseLabel(j["start_timecode"].get<std::string>(), start));
    double const ours = static_cast<double>(tessera::LabelToFrameIndex(start, labels, drop)) +
                        j["start_offset_frames"].get<double>();
    // Solves the line for position 0, giving the fractional frame index at sample 0. The tool's
    // start label and offset in frames form the same quantity, and multiplying the difference by
    // the slope turns it into samples.
    double const peers = -intercept / slope;
    EXPECT_NEAR((ours - peers) * slope, 0.0, 1.5) << "samples";
    std::printf("%s: drift %+.3f ppm (peer %+.3f), start %+.3f samples from the peer's line\n", c.file,
                j["drift_ppm"].get<double>(), peerDrift, (ours - peers) * slope);
}

INSTANTIATE_TEST_SUITE_P(Recordings, RecordingTimeline,
                         testing::Values(RecordingCase{"24fps.wav", tessera::LtcRate::k24},
                                         RecordingCase{"25fps.wav", tessera::LtcRate::k25},
                                         RecordingCase{"2997fps_df.wav", tessera::LtcRate::k2997Drop},
                                         RecordingCase{"2997fps_ndf.wav", tessera::LtcRate::k2997},
                                         RecordingCase{"30fps_df.wav", tessera::LtcRate::k30Drop},
                                         RecordingCase{"30fps_ndf.wav", tessera::LtcRate::k30},
                                         RecordingCase{"syncio_25fps.wav", tessera::LtcRate::k25}),
                         [](testing::TestParamInfo<RecordingCase> const& info) {
                             // googletest allows only letters, digits and underscores in these
                             // names, so everything from the dot on is cut: 2997fps_df.wav becomes
                             // 2997fps_df. The remaining stems must stay unique within the list.
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
