// The reports of `info` and `sync` on timelines with known truth: the fields
// scripts rely on, the text and CSV forms, offsets between files, overlap.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "info_command.h"
#include "sync_command.h"
#include "timeline/synthetic_frames.h"

namespace tessera::tool {
namespace {

using test::FrameRun;
using test::LabelAfter;
using test::NominalFramePeriod;

// A file whose sample 0 lies inOffset samples into the frame inAtZero, with a clock off by inPpm.
FileTimeline MakeFile(std::string const& inPath, LtcRate inRate, TimecodeLabel inAtZero, double inOffset,
                      double inPpm = 0.0, std::int64_t inFrames = 250, int inSampleRate = 48000) {
    // Sample 0 falls inside a frame that began before the file, so the first whole frame carries
    // the next label. At 25 fps and 48 kHz with inOffset 100 it starts at sample 1920 - 100 =
    // 1820.
    FileTimeline file;
    file.path = inPath;
    file.sampleRate = inSampleRate;
    file.channel = 2;
    TimelineSettings settings;
    settings.sampleRate = inSampleRate;
    file.timeline = Timeline(settings);
    FrameRun run;
    run.rate = inRate;
    run.sampleRate = inSampleRate;
    // A positive inPpm shortens the frame in samples: 20 ppm turns 1920 samples into about
    // 1919.9616.
    run.clock = 1.0 / (1.0 + inPpm * 1e-6);
    double const period = NominalFramePeriod(inRate, inSampleRate) * run.clock;
    run.first = LabelAfter(inAtZero, inRate, 1);
    run.firstPosition = period - inOffset;
    run.frames = inFrames;
    test::EmitRun(run, [&](ReaderFrame& frame) { file.timeline.Add(frame); });
    // The file ends with its last frame, rounded up to a whole sample, so coverage stays just
    // under 1.
    file.samples = static_cast<std::int64_t>(std::ceil(run.firstPosition + inFrames * period));
    return file;
}

TEST(InfoReport, JsonCarriesTheFieldsScriptsRelyOn) {
    // This label is the last before drop-frame skips ;00 and ;01, so the next frame has to read
    // 00:01:00;02.
    FileTimeline const file = MakeFile("take 1.wav", LtcRate::k2997Drop, {0, 0, 59, 29}, 400.4, 12.0, 300);
    nlohmann::json const j = nlohmann::json::parse(InfoToJson(file));
    for (char const* key :
         {"file", "frame_rate", "channel", "stream", "start_timecode", "start_offset_samples", "first",
          "last", "drift_ppm", "drift_ppm_uncertainty", "coverage", "segments"}) {
        EXPECT_TRUE(j.contains(key)) << key;
    }
    EXPECT_EQ(j["file"], "take 1.wav");
    EXPECT_EQ(j["frame_rate"], "29.97 DF");
    EXPECT_EQ(j["channel"], 2);
    EXPECT_TRUE(j["stream"].is_null());
    EXPECT_EQ(j["start_timecode"], "00:00:59;29");
    EXPECT_NEAR(j["start_offset_samples"].get<double>(), 400.4, 1e-6);
    // The fraction of a frame is taken with the file's fitted period, not the nominal 1601.6
    // samples; the tolerance of 1e-9 is tight enough to tell the two apart.
    EXPECT_NEAR(j["start_offset_frames"].get<double>(), 400.4 / (1601.6 / (1 + 12e-6)), 1e-9);
    EXPECT_EQ(j["first"], "00:01:00;02");
    EXPECT_EQ(j["last"], tessera::FormatLabel(LabelAfter({0, 1, 0, 2}, LtcRate::k2997Drop, 299), true));
    EXPECT_NEAR(j["drift_ppm"].get<double>(), 12.0, 1e-6);
    EXPECT_GT(j["coverage"].get<double>(), 0.99);
    ASSERT_EQ(j["segments"].size(), 1u);
    EXPECT_EQ(j["segments"][0]["begins"], "start");
    EXPECT_EQ(j["segments"][0]["frames"], 300);
    // 1799 frames of 1601.6 samples (00:00:59;29 is frame 1799) and 400.4 samples of the fitted line
    // (400.4048 nominal samples) more: 2881678.8048, rounded.
    EXPECT_EQ(j["start_samples_since_midnight"], 2881679u);
}

TEST(InfoReport, AFileWithoutLtcHasNullsAndSaysSo) {
    FileTimeline file;
    file.path = "silence.wav";
    file.sampleRate = 48000;
    file.samples = 48000;
    // The keys have to be present with null values, since operator[] on a const json may not be
    // asked for a missing key.
    nlohmann::json const j = nlohmann::json::parse(InfoToJson(file));
    EXPECT_FALSE(j["ltc"].get<bool>());
    for (char const* key : {"frame_rate", "channel", "start_timecode", "start_offset_samples", "first",
                            "last", "drift_ppm", "drift_ppm_uncertainty"}) {
        EXPECT_TRUE(j[key].is_null()) << key;
    }
    EXPECT_EQ(j["coverage"], 0.0);
    EXPECT_TRUE(j["segments"].empty());
    EXPECT_EQ(InfoToText(file), "silence.wav: no LTC found\n");
    // Ten empty fields stand between the name and the coverage, so a row without LTC still has the
    // header's 13 columns.
    EXPECT_EQ(InfoToCsv(file), "silence.wav,,,,,,,,,,,0.0000,0\n");
}

TEST(InfoReport, TextIsOneLinePerFileAndOnePerSegmentWhenThereAreSeveral) {
    FileTimeline file = MakeFile("a.wav", LtcRate::k25, {10, 0, 0, 0}, 100.0, -5.0);
    std::string const one = InfoToText(file);
    // With -5 ppm a frame is 1920.0096 samples, so 250 of them cover 480002.4 of 481823 samples,
    // or 99.6 %. The last label is 249 frames after 10:00:00:01.
    EXPECT_EQ(
        one,
        "a.wav: 25 fps, channel 2, start 10:00:00:00 + 100.000 samples (0.05208 frames), first 10:00:00:01, "
        "last 10:00:10:00, drift -5.000 +- 0.000 ppm, coverage 99.6 %, 1 segment\n");
    // A second take after it.
    FrameRun run;
    run.first = {11, 0, 0, 0};
    // lastPosition is where the last frame starts, so the new run follows without a gap and only
    // the timecode jumps: 479902.4 + 1920 = 481822.4, the start given for segment 2 below.
    run.firstPosition = file.timeline.GetSegment(0).lastPosition + 1920.0;
    run.frames = 50;
    test::EmitRun(run, [&](ReaderFrame& frame) { file.timeline.Add(frame); });
    // The second take ends near sample 577822, past the length MakeFile set, so the length is
    // raised to 595200 to contain it.
    file.samples = 310 * 1920;
    std::string const text = InfoToText(file);
    EXPECT_NE(text.find(", 2 segments\n  segment 1 (start): 10:00:00:01 to 10:00:10:00 from sample 1820.010"),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find("  segment 2 (forward): 11:00:00:00 to 11:00:01:24 from sample 481822.400, 50 frames"),
        std::string::npos)
        << text;
}

TEST(InfoReport, CsvQuotesFileNamesAndKeepsItsColumns) {
    FileTimeline const file = MakeFile("scene 3, take \"2\".wav", LtcRate::k24, {1, 2, 3, 4}, 10.0);
    EXPECT_EQ(
        InfoCsvHeader(),
        "file,frame_rate,channel,stream,start_timecode,start_offset_samples,start_offset_frames,first,last,"
        "drift_ppm,drift_ppm_uncertainty,coverage,segments\n");
    std::string const row = InfoToCsv(file);
    // rfind with position 0 is a prefix test, so the columns after first are not compared. 10
    // samples of a 2000-sample frame give 0.00500.
    EXPECT_EQ(row.rfind("\"scene 3, take \"\"2\"\".wav\",24,2,,01:02:03:04,10.000,0.00500,01:02:03:05,", 0),
              0u)
        << row;
}

TEST(SyncReport, OffsetsDriftAndOverlapAgainstTheReference) {
    std::vector<FileTimeline> files;
    files.push_back(MakeFile("a.wav", LtcRate::k25, {10, 0, 0, 0}, 100.0, 0.0, 1000));
    // Starts 5 s and 12 frames later, 700 samples into its frame; its recorder runs 20 ppm slow.
    files.push_back(MakeFile("b.wav", LtcRate::k25, {10, 0, 5, 12}, 700.0, 20.0, 1000));
    // Another day part: no common timecode.
    files.push_back(MakeFile("c.wav", LtcRate::k25, {11, 0, 0, 0}, 0.5, 0.0, 100));
    FileTimeline silent;
    silent.path = "d.wav";
    files.push_back(std::move(silent));
    std::vector<SyncOffset> const offsets = ComputeSync(files, 0);
    ASSERT_EQ(offsets.size(), 4u);
    EXPECT_TRUE(offsets[0].reference);
    EXPECT_EQ(offsets[0].offsetSeconds, 0.0);
    // Each offset into a frame is divided by its own file's period: 137 + 0.36459 - 0.05208 gives
    // about 137.31251 frames.
    double const frames = 5 * 25 + 12 + 700.0 / (1920.0 / (1 + 20e-6)) - 100.0 / 1920.0;
    EXPECT_NEAR(offsets[1].offsetFrames, frames, 1e-7);
    EXPECT_NEAR(offsets[1].offsetSeconds, frames / 25.0, 1e-9);
    EXPECT_NEAR(offsets[1].offsetSamples, frames * 1920.0 / (1 + 20e-6), 1e-5);
    EXPECT_NEAR(offsets[1].driftPpm, 20.0, 1e-6);
    EXPECT_TRUE(offsets[1].overlaps);
    EXPECT_FALSE(offsets[2].overlaps);
    // An offset is still worked out without overlap: an hour less 99.5 samples, about 3599.99793
    // s.
    EXPECT_NEAR(offsets[2].offsetSeconds, 3600.0 + 0.5 / 1920.0 / 25.0 - 100.0 / 1920.0 / 25.0, 1e-9);
    EXPECT_FALSE(offsets[3].ltc);
    nlohmann::json const j = nlohmann::json::parse(SyncToJson(offsets[1]));
    for (char const* key : {"file", "offset_seconds", "offset_samples", "offset_frames", "drift_ppm"})
        EXPECT_TRUE(j.contains(key)) << key;
    EXPECT_TRUE(nlohmann::json::parse(SyncToJson(offsets[3]))["offset_seconds"].is_null());
    EXPECT_EQ(SyncToText(offsets[0], "a.wav"), "a.wav: the reference (10:00:00:01 to 10:00:40:00)\n");
    EXPECT_NE(SyncToText(offsets[2], "a.wav").find("(no common timecode)"), std::string::npos);
    EXPECT_EQ(SyncToCsv(offsets[3]), "d.wav,false,,,,,,\n");
}

TEST(SyncReport, OffsetsAreInEachFilesOwnSamples) {
    std::vector<FileTimeline> files;
    files.push_back(MakeFile("camera.wav", LtcRate::k25, {10, 0, 0, 0}, 480.0, 0.0, 250, 48000));
    // 441 of 1764 samples is a quarter frame, as is 480 of 1920, so the parts cancel and 50 frames
    // remain. That is 88200 samples here, but 96000 at the reference's rate.
    files.push_back(MakeFile("recorder.wav", LtcRate::k25, {10, 0, 2, 0}, 441.0, 0.0, 250, 44100));
    std::vector<SyncOffset> const offsets = ComputeSync(files, 0);
    EXPECT_NEAR(offsets[1].offsetSeconds, 2.0, 1e-9);
    EXPECT_NEAR(offsets[1].offsetFrames, 50.0, 1e-7);
    EXPECT_NEAR(offsets[1].offsetSamples, 2.0 * 44100, 1e-5);
}

TEST(SyncReport, TheOffsetTakesTheShortWayRoundMidnight) {
    std::vector<FileTimeline> files;
    files.push_back(MakeFile("late.wav", LtcRate::k2997Drop, {23, 59, 59, 0}, 0.0));
    files.push_back(MakeFile("early.wav", LtcRate::k2997Drop, {0, 0, 1, 0}, 0.0));
    // Drop-frame labels count 2589408 frames a day. The plain difference is 30 - 2589378 =
    // -2589348, and adding a day gives 60.
    std::vector<SyncOffset> const offsets = ComputeSync(files, 0);
    // 00:00:01;00 is 60 frames after 23:59:59;00 across midnight.
    EXPECT_NEAR(offsets[1].offsetFrames, 60.0, 1e-6);
    // Each file holds 250 frames, more than the 60 between their starts, so they share timecode
    // although they start on either side of midnight.
    EXPECT_TRUE(offsets[1].overlaps);
    // Swapping the reference has to flip the sign, not give a day less 60 frames.
    std::vector<SyncOffset> const back = ComputeSync(files, 1);
    EXPECT_NEAR(back[0].offsetFrames, -60.0, 1e-6);
}

}  // namespace
}  // namespace tessera::tool
