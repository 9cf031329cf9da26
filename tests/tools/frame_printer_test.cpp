// The streaming frame printer: every JSON line parses and holds the fields
// scripts read, CSV rows match their header, text keeps its columns, file
// names of any bytes come out as valid JSON, and output reaches the sink as
// it is printed.
#include "frame_printer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tool_common.h"

namespace tessera::tool {
namespace {

// A frame as the reader delivers it, with the fields filled from the label.
ReaderFrame MakeFrame(std::int64_t inSample, TimecodeLabel inLabel, LtcRate inRate = LtcRate::k25) {
    // Status, reason, direction and colour flag keep their defaults, which the tests expect to
    // print as good, no drop reason, forward and false. A test that needs another value sets it on
    // the returned frame before printing.
    ReaderFrame frame;
    frame.sampleIndex = inSample;
    frame.position = static_cast<double>(inSample);
    frame.rate = inRate;
    frame.label = inLabel;
    // The flag follows the rate, so a frame made with k2997Drop prints as drop-frame without
    // further setup, while the default k25 does not.
    frame.dropFrame = IsDropFrame(inRate);
    // A fixed value whose decimal form is 1329809744 and hex form 4F434950; the expected strings
    // further down contain both, so changing it here means changing them too.
    frame.userBits = 0x4F434950u;
    frame.binaryGroupFlags = 5;
    frame.parityOk = true;
    frame.speed = 1.0;
    return frame;
}

// std::getline drops the newline and gives no extra empty line after a final one, so the size of
// the result is the number of lines printed. Empty text gives an empty vector.
std::vector<std::string> Lines(std::string const& inText) {
    std::vector<std::string> lines;
    std::istringstream in(inText);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The ordered type keeps keys in the order they were printed, which the check on the position of
// drop_reason relies on. parse throws on a line that is not valid JSON, a blank one included, and
// that fails the calling test.
std::vector<nlohmann::ordered_json> JsonLines(std::string const& inText) {
    std::vector<nlohmann::ordered_json> objects;
    for (std::string const& line : Lines(inText)) objects.push_back(nlohmann::ordered_json::parse(line));
    return objects;
}

// Prints the frames of one input and its summary into a string.
std::string Print(OutputFormat inFormat, std::vector<ReaderFrame> const& inFrames,
                  DecodeSummary const& inSummary, bool inAll = true) {
    // The sink is declared before the printer that refers to it, so it is destroyed after it. The
    // text is taken while the printer still exists: whatever is still buffered must have gone out
    // in EndFile, because output written by a destructor would come too late to be returned.
    StringSink sink;
    FramePrinter printer(sink, inFormat, inAll);
    printer.PrintHeader();
    printer.BeginFile(inSummary.file, inSummary.sampleRate);
    for (ReaderFrame const& frame : inFrames) printer.PrintFrame(frame);
    printer.EndFile(inSummary);
    return sink.Text();
}

// Builds the summary that matches a list of frames: 96000 samples at 48000 Hz, so 2 seconds. A
// caller that changes a frame's status must do so before calling this, because the counts and the
// first and last good frames are taken from the frames as they are now.
DecodeSummary SummaryFor(std::string const& inFile, std::vector<ReaderFrame> const& inFrames) {
    DecodeSummary summary;
    summary.file = inFile;
    summary.format = "WAV 16-bit";
    summary.channel = 2;
    summary.channels = 2;
    summary.sampleRate = 48000;
    summary.samples = 96000;
    summary.rate = LtcRate::k25;
    summary.rateDetected = true;
    for (ReaderFrame const& frame : inFrames) {
        // Note records the first and last good frames and the speed but leaves the statistics
        // alone, so the counts are added by hand below. For ten frames with one invalid and one
        // dropped that gives 10 read, 8 good, 1 invalid and 1 dropped.
        summary.Note(frame);
        ++summary.statistics.framesRead;
        if (frame.status == ReadStatus::kGood) ++summary.statistics.framesGood;
        if (frame.status == ReadStatus::kInvalid) ++summary.statistics.framesInvalid;
        if (frame.status == ReadStatus::kDropped) ++summary.statistics.framesDropped;
    }
    return summary;
}

// Three frames go through the JSON printer: one compared as a whole object, one dropped to bring
// out the extra key, one in reverse at half speed.
TEST(FramePrinterTest, JsonFramesKeepTheirFieldsAndGainTheReadersOnes) {
    ReaderFrame good = MakeFrame(1920, {1, 2, 3, 4});
    good.colorFrame = true;
    ReaderFrame dropped = MakeFrame(3840, {7, 12, 33, 4});
    dropped.status = ReadStatus::kDropped;
    dropped.reason = DropReason::kWrongLabel;
    dropped.parityOk = false;
    ReaderFrame reverse = MakeFrame(5760, {1, 2, 3, 6});
    reverse.direction = PlayDirection::kReverse;
    reverse.speed = 0.5;
    std::vector<ReaderFrame> frames = {good, dropped, reverse};
    std::vector<nlohmann::ordered_json> lines =
        JsonLines(Print(OutputFormat::kJson, frames, SummaryFor("a.wav", frames)));
    // Three frames and the summary. PrintHeader and BeginFile add no line of their own in JSON.
    ASSERT_EQ(lines.size(), 4u);

    nlohmann::ordered_json expected;
    expected["sample_index"] = 1920;
    // 1920 samples / 48000 Hz = 0.04 s, using the rate handed to BeginFile.
    expected["seconds"] = 0.04;
    expected["timecode"] = "01:02:03:04";
    expected["hh"] = 1;
    expected["mm"] = 2;
    expected["ss"] = 3;
    expected["ff"] = 4;
    expected["drop_frame"] = false;
    expected["color_frame"] = true;
    expected["user_bits"] = 0x4F434950u;
    expected["user_bits_hex"] = "4F434950";
    expected["binary_group_flags"] = 5;
    expected["valid"] = true;
    expected["parity_ok"] = true;
    expected["status"] = "good";
    expected["rate"] = "25";
    expected["direction"] = "forward";
    expected["speed"] = 1.0;
    expected["file"] = "a.wav";
    EXPECT_EQ(lines[0], expected) << lines[0].dump();
    // The JSON library compares numbers by value, so 1 equals 1.0 and the object comparison above
    // would not notice a speed printed as an integer. The type is therefore checked separately.
    EXPECT_TRUE(lines[0]["seconds"].is_number_float());
    EXPECT_TRUE(lines[0]["speed"].is_number_float());

    // A dropped frame says why, right after its status.
    std::vector<std::string> keys;
    for (auto const& item : lines[1].items()) keys.push_back(item.key());
    // The 19 keys of a good frame plus drop_reason. Counting from 0, status is key 14, so the
    // reason belongs at 15.
    ASSERT_EQ(keys.size(), 20u);
    EXPECT_EQ(keys[15], "drop_reason");
    EXPECT_EQ(lines[1]["drop_reason"], "wrong_label");
    EXPECT_EQ(lines[1]["status"], "dropped");
    EXPECT_FALSE(lines[1]["valid"].get<bool>());
    EXPECT_FALSE(lines[1]["parity_ok"].get<bool>());
    EXPECT_EQ(lines[2]["direction"], "reverse");
    EXPECT_EQ(lines[2]["speed"], 0.5);
    EXPECT_FALSE(lines[2].contains("drop_reason"));
}

// With inAll false, frames that are not good produce no line. The invalid frame comes first, so
// the first line printed shows whether it was left out; the summary is printed either way.
TEST(FramePrinterTest, OnlyGoodFramesUnlessAll) {
    ReaderFrame invalid = MakeFrame(0, {1, 0, 0, 0});
    invalid.status = ReadStatus::kInvalid;
    std::vector<ReaderFrame> frames = {invalid, MakeFrame(1920, {1, 0, 0, 1})};
    std::vector<nlohmann::ordered_json> lines =
        JsonLines(Print(OutputFormat::kJson, frames, SummaryFor("a.wav", frames), false));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["timecode"], "01:00:00:01");
    EXPECT_TRUE(lines[1].contains("summary"));
}

TEST(FramePrinterTest, JsonSummaryComesLastWithItsCounts) {
    std::vector<ReaderFrame> frames;
    // Frames are 1920 samples apart, one frame at 25 fps and 48 kHz, with labels running from
    // 10:00:59:00 to 10:00:59:09.
    for (int f = 0; f < 10; ++f) frames.push_back(MakeFrame(1920 * f, {10, 0, 59, f}));
    frames[3].status = ReadStatus::kInvalid;
    // Dropping the final frame separates the last good frame from the last one read: the summary
    // must name frame 8, at sample 8 * 1920 = 15360, and not frame 9.
    frames[9].status = ReadStatus::kDropped;
    DecodeSummary summary = SummaryFor("take 1.wav", frames);
    ReaderEvent jump;
    jump.kind = ReaderEventKind::kJump;
    jump.jump = JumpKind::kBackward;
    jump.sampleIndex = 9600;
    jump.from = {10, 0, 59, 4};
    jump.to = {9, 0, 0, 0};
    jump.rate = LtcRate::k25;
    summary.Note(jump);
    // The list of jumps is filled by Note and the total comes from the statistics, so both have to
    // be set for "jumps" and "jumps_total" to agree.
    summary.statistics.jumps = 1;
    std::vector<nlohmann::ordered_json> lines = JsonLines(Print(OutputFormat::kJson, frames, summary));
    ASSERT_EQ(lines.size(), 11u);
    nlohmann::ordered_json const& s = lines.back()["summary"];
    EXPECT_EQ(s["file"], "take 1.wav");
    EXPECT_EQ(s["format"], "WAV 16-bit");
    EXPECT_EQ(s["channel"], 2);
    EXPECT_EQ(s["channels"], 2);
    EXPECT_EQ(s["stream"], 0);
    EXPECT_EQ(s["sample_rate"], 48000);
    // Checked by type as well, since 48000 and 48000.0 compare equal.
    EXPECT_TRUE(s["sample_rate"].is_number_integer());
    EXPECT_EQ(s["samples"], 96000);
    EXPECT_EQ(s["duration_seconds"], 2.0);
    EXPECT_EQ(s["start_time_seconds"], 0.0);
    EXPECT_EQ(s["frame_rate"], "25");
    EXPECT_TRUE(s["frame_rate_detected"].get<bool>());
    EXPECT_EQ(s["speed"], 1.0);
    EXPECT_EQ(s["measured_fps"], 25.0);
    EXPECT_EQ(s["frames_decoded"], 10);
    EXPECT_EQ(s["frames_valid"], 8);
    EXPECT_EQ(s["frames_invalid"], 1);
    EXPECT_EQ(s["frames_dropped"], 1);
    EXPECT_EQ(s["first"], "10:00:59:00");
    EXPECT_EQ(s["first_sample_index"], 0);
    EXPECT_EQ(s["last"], "10:00:59:08");
    EXPECT_EQ(s["last_sample_index"], 8 * 1920);
    ASSERT_EQ(s["jumps"].size(), 1u);
    EXPECT_EQ(s["jumps"][0]["kind"], "backward");
    EXPECT_EQ(s["jumps"][0]["sample_index"], 9600);
    // 9600 / 48000 = 0.2 s.
    EXPECT_EQ(s["jumps"][0]["seconds"], 0.2);
    EXPECT_EQ(s["jumps"][0]["from"], "10:00:59:04");
    EXPECT_EQ(s["jumps"][0]["to"], "09:00:00:00");
    EXPECT_EQ(s["jumps_total"], 1);
    EXPECT_FALSE(s["no_ltc"].get<bool>());
    EXPECT_FALSE(s.contains("conditioned"));  // only the old decoding path knows it
}

// Two ways to have no frames that must stay distinct: an input that was read and held no LTC, and
// one that failed. Both still get exactly one JSON line, the summary.
TEST(FramePrinterTest, SummaryOfAnInputWithoutFramesOrInError) {
    DecodeSummary silent = SummaryFor("silence.wav", {});
    std::vector<nlohmann::ordered_json> lines = JsonLines(Print(OutputFormat::kJson, {}, silent));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0]["summary"]["no_ltc"].get<bool>());
    EXPECT_TRUE(lines[0]["summary"]["first"].is_null());
    EXPECT_TRUE(lines[0]["summary"]["last_sample_index"].is_null());
    EXPECT_NE(
        FormatSummaryText(silent).find("silence.wav: channel 2 of 2, 48000 Hz, 2.000 s\n  no LTC found\n"),
        std::string::npos)
        << FormatSummaryText(silent);

    // No sample rate or frame is set, as for an input that never opened. With an error present
    // NoLtc() is false and the no_ltc key is absent, so scripts do not take a failed input for a
    // silent one.
    DecodeSummary failed;
    failed.file = "missing.wav";
    failed.error = "cannot open: No such file or directory";
    EXPECT_FALSE(failed.NoLtc());
    lines = JsonLines(Print(OutputFormat::kJson, {}, failed));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["summary"]["file"], "missing.wav");
    EXPECT_EQ(lines[0]["summary"]["error"], "cannot open: No such file or directory");
    EXPECT_FALSE(lines[0]["summary"].contains("no_ltc"));
    EXPECT_EQ(FormatSummaryText(failed), "missing.wav: cannot open: No such file or directory\n");
}

TEST(FramePrinterTest, CsvRowsMatchTheHeaderAndEndWithTheFile) {
    ReaderFrame dropped = MakeFrame(3840, {1, 0, 0, 2});
    dropped.status = ReadStatus::kDropped;
    dropped.reason = DropReason::kOffGrid;
    std::vector<ReaderFrame> frames = {MakeFrame(1920, {1, 0, 0, 1}), dropped};
    // The comma in the file name forces quoting; unquoted, it would split the last column and
    // shift the row against the header.
    std::vector<std::string> lines = Lines(Print(OutputFormat::kCsv, frames, SummaryFor("a,b.wav", frames)));
    ASSERT_EQ(lines.size(), 3u);  // no summary line in CSV
    // The CSV order is not the JSON order: timecode comes before seconds, and drop_reason sits
    // next to the end. The column is there for every row, where JSON leaves the key out for frames
    // that were not dropped.
    EXPECT_EQ(lines[0],
              "sample_index,timecode,seconds,hh,mm,ss,ff,drop_frame,color_frame,user_bits,user_bits_hex,"
              "binary_group_flags,valid,parity_ok,status,rate,direction,speed,drop_reason,file");
    // drop_frame and color_frame print as 0 or 1 but valid and parity_ok as true or false. Seconds
    // have six decimals and speed four, and the empty field before the file name is the missing
    // drop reason.
    EXPECT_EQ(lines[1],
              "1920,01:00:00:01,0.040000,1,0,0,1,0,0,1329809744,4F434950,5,true,true,good,25,forward,"
              "1.0000,,\"a,b.wav\"");
    // valid is false although parity_ok is true: the frame's status decides it, not its parity.
    EXPECT_EQ(lines[2],
              "3840,01:00:00:02,0.080000,1,0,0,2,0,0,1329809744,4F434950,5,false,true,dropped,25,forward,"
              "1.0000,off_grid,\"a,b.wav\"");
}

TEST(FramePrinterTest, TextKeepsItsColumnsAndNamesTheFile) {
    // 172800000 / 48000 = 3600 s, a nine-digit index that exercises the column width. The
    // drop-frame rate gives the DF flag and the semicolon before the frame number.
    ReaderFrame frame = MakeFrame(172800000, {1, 0, 0, 0}, LtcRate::k2997Drop);
    frame.colorFrame = true;
    frame.parityOk = false;
    std::vector<std::string> lines = Lines(Print(OutputFormat::kText, {frame}, SummaryFor("a.wav", {frame})));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "# sample_index      seconds  timecode     flags  user_bits  bgf  parity  status");
    EXPECT_EQ(lines[1], "# a.wav");
    // The columns as the tool has always printed them.
    char expected[256];
    std::snprintf(expected, sizeof expected, "%14lld %12s  %-11s  %-5s  %s   %u    %-6s  %s", 172800000LL,
                  "3600.000000", "01:00:00;00", "DF,CF", "4F434950", 5u, "error", "good");
    EXPECT_EQ(lines[2], expected);
}

TEST(FramePrinterTest, FileNamesOfAnyBytesAreValidJson) {
    struct NameCase {
        std::string name;
        std::string expected;  // as JSON reads it back
    };
    // U+FFFD in UTF-8. The cases below expect one for each byte that cannot be decoded, not one
    // for each broken sequence: the two bytes left of a cut three-byte character give two.
    std::string const replacement = "\xEF\xBF\xBD";
    for (NameCase const& c : {
             NameCase{"bad\xFF.wav", "bad" + replacement + ".wav"},
             NameCase{"caf\xC3\xA9.wav", "caf\xC3\xA9.wav"},                            // é stays
             NameCase{"\xE2\x82\xAC\xF0\x9F\x8E\xAC", "\xE2\x82\xAC\xF0\x9F\x8E\xAC"},  // € and 🎬 stay
             NameCase{"\xC0\xAF", replacement + replacement},                           // overlong '/'
             NameCase{"\xED\xA0\x80", replacement + replacement + replacement},         // a surrogate
             NameCase{"\xF4\x90\x80\x80",
                      replacement + replacement + replacement + replacement},  // past U+10FFFF
             NameCase{"cut\xE2\x82", "cut" + replacement + replacement},       // cut short
             NameCase{"q\"b\\s\n\t\x01", "q\"b\\s\n\t\x01"},
         }) {
        std::string const json = JsonString(c.name);
        nlohmann::json parsed;
        // The parser rejects strings that are not valid UTF-8, so a bad byte passed through
        // unchanged would throw here.
        ASSERT_NO_THROW(parsed = nlohmann::json::parse(json)) << json;
        EXPECT_EQ(parsed.get<std::string>(), c.expected) << json;
        // And through the printer, frame lines and summary alike.
        std::vector<ReaderFrame> frames = {MakeFrame(0, {0, 0, 0, 0})};
        for (nlohmann::ordered_json const& line :
             JsonLines(Print(OutputFormat::kJson, frames, SummaryFor(c.name, frames)))) {
            // A frame line has the file name at its top level, the summary line inside its
            // "summary" object.
            nlohmann::ordered_json const& object = line.contains("summary") ? line["summary"] : line;
            EXPECT_EQ(object["file"].get<std::string>(), c.expected);
        }
    }
}

// Counts what reaches it.
class CountingSink final : public TextSink {
public:
    // Appends a copy, so the text stays readable after the printer has reused its buffer, and a
    // line split over two writes is joined again.
    void Write(std::string_view inText) override { text.append(inText); }
    void Flush() override { ++flushes; }
    std::string text;
    int flushes = 0;
};

TEST(FramePrinterTest, OutputReachesTheSinkAsItIsPrinted) {
    CountingSink sink;
    FramePrinter printer(sink, OutputFormat::kJson, false);
    printer.BeginFile("long.wav", 48000);
    printer.PrintFrame(MakeFrame(0, {0, 0, 0, 0}));
    EXPECT_TRUE(sink.text.empty());  // buffered
    printer.Flush();
    EXPECT_EQ(Lines(sink.text).size(), 1u);
    // Exactly one: BeginFile and PrintFrame have not flushed the sink themselves.
    EXPECT_EQ(sink.flushes, 1);
    // A long input goes out in pieces while it is printed, never all at once at the end.
    std::size_t before = sink.text.size();
    // Starts at 1 because frame 0 is already out, which makes 2000 frames in all. Nothing calls
    // Flush in this loop, so any growth of the sink comes from the printer emptying its buffer on
    // its own.
    for (int i = 1; i < 2000; ++i) printer.PrintFrame(MakeFrame(1920 * i, FrameIndexToLabel(i, 25, false)));
    EXPECT_GT(sink.text.size(), before);
    EXPECT_LT(sink.text.size() - before, 2000u * 300u);
    // Must also push out what is still buffered, since the sink is read next without a Flush.
    printer.EndFile(SummaryFor("long.wav", {}));
    std::vector<nlohmann::ordered_json> lines = JsonLines(sink.text);
    ASSERT_EQ(lines.size(), 2001u);
    // Each index at its own line shows that no frame is lost, doubled or reordered where one piece
    // ends and the next begins.
    for (int i = 0; i < 2000; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(i)]["sample_index"], 1920 * i);
    EXPECT_TRUE(lines.back().contains("summary"));
}

TEST(DecodeSummaryTest, KeepsFirstAndLastGoodFramesTheMeanSpeedAndABoundedJumpList) {
    DecodeSummary summary;
    ReaderFrame invalid = MakeFrame(0, {9, 9, 9, 9});
    invalid.status = ReadStatus::kInvalid;
    // An invalid frame must not become the first one, even when it arrives before any good frame.
    summary.Note(invalid);
    EXPECT_FALSE(summary.first.has_value());
    ReaderFrame a = MakeFrame(100, {1, 0, 0, 0});
    a.speed = 0.9;
    ReaderFrame b = MakeFrame(2000, {1, 0, 0, 1}, LtcRate::k2997Drop);
    b.speed = 1.1;
    summary.Note(a);
    summary.Note(b);
    ASSERT_TRUE(summary.first && summary.last);
    EXPECT_EQ(summary.first->sampleIndex, 100);
    EXPECT_EQ(summary.last->sampleIndex, 2000);
    EXPECT_TRUE(summary.last->dropFrame);
    // The mean of the frames per second measured, against the latest frame's rate.
    EXPECT_DOUBLE_EQ(summary.speed, (0.9 * 25.0 + 1.1 * 30000.0 / 1001.0) / 2.0 / (30000.0 / 1001.0));
    // A 25 fps signal played at 0.8 reads as 24 fps at 0.833 until a label 24 comes: still 0.8.
    DecodeSummary slow;
    ReaderFrame early = MakeFrame(0, {1, 0, 0, 0}, LtcRate::k24);
    // 0.8 * 25 / 24 = 0.8333, which at 24 fps is 20 fps, the same as 0.8 at 25 fps. The mean is 20
    // fps, and 20 / 25 = 0.8.
    early.speed = 0.8 * 25.0 / 24.0;
    ReaderFrame late = MakeFrame(2400, {1, 0, 0, 24}, LtcRate::k25);
    late.speed = 0.8;
    slow.Note(early);
    slow.Note(late);
    EXPECT_DOUBLE_EQ(slow.speed, 0.8);
    ReaderEvent locked;
    locked.kind = ReaderEventKind::kLocked;
    summary.Note(locked);
    // Events other than jumps leave the list untouched.
    EXPECT_TRUE(summary.jumps.empty());
    ReaderEvent jump;
    jump.kind = ReaderEventKind::kJump;
    // Ten more than the limit: the list stops growing at kMaxListedJumps, so an input full of
    // jumps cannot make the summary grow without bound.
    for (std::size_t i = 0; i < DecodeSummary::kMaxListedJumps + 10; ++i) summary.Note(jump);
    EXPECT_EQ(summary.jumps.size(), DecodeSummary::kMaxListedJumps);
    // The true total lives in the statistics, set by hand here, which lets the text report 1010
    // jumps while listing 1000.
    summary.statistics.jumps = static_cast<std::int64_t>(DecodeSummary::kMaxListedJumps + 10);
    summary.statistics.framesRead = 3;
    summary.statistics.framesGood = 2;
    EXPECT_NE(FormatSummaryText(summary).find("jumps: 1010 (the first 1000 listed)"), std::string::npos);
}

TEST(OutputFormatTest, ReadsTheFormatNames) {
    EXPECT_EQ(ParseOutputFormat("text"), OutputFormat::kText);
    EXPECT_EQ(ParseOutputFormat("csv"), OutputFormat::kCsv);
    EXPECT_EQ(ParseOutputFormat("json"), OutputFormat::kJson);
    // Both names select the same format, one JSON object per line.
    EXPECT_EQ(ParseOutputFormat("jsonl"), OutputFormat::kJson);
    // An unknown name gives an empty optional, leaving the error message to the caller.
    EXPECT_FALSE(ParseOutputFormat("xml").has_value());
}

}  // namespace
}  // namespace tessera::tool
