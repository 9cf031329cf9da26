/*
 * Implements the info subcommand: each input is decoded into a timeline, which is then reported as
 * text, JSON or CSV. AddInfoCommand binds the options, RunInfo walks the paths, and
 * ReadFileTimeline runs the decoder with a listener that feeds frames into a FileTimeline. The
 * InfoTo functions only read that object, so it has to be filled before they are called. A
 * ToolError ends one input, not the run: RunInfo notes it, goes on to the next path and settles
 * the exit status at the end.
 */
#include "info_command.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "bwf/stamp.h"
#include "command.h"
#include "decode_session.h"
#include "frame_printer.h"
#include "tool_common.h"

namespace tessera::tool {

namespace {

std::string Label(TimecodeLabel const& inLabel, LtcRate inRate) {
    return FormatLabel(inLabel, IsDropFrame(inRate));
}

}  // namespace

// NaN and infinity give an empty string, which leaves an empty CSV field instead of the word nan
// or inf.
std::string Fixed(double inValue, int inDecimals) {
    if (!std::isfinite(inValue)) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", inDecimals, inValue);
    return text;
}

std::string DisplayName(std::string const& inPath) {
    return inPath == "-" ? "(standard input)" : inPath;
}

OutputFormat ParseReportFormat(std::string const& inFormat) {
    std::optional<OutputFormat> const format = ParseOutputFormat(inFormat);
    if (!format) throw UsageError("--format " + inFormat + ": expected text, json or csv");
    return *format;
}

// The sign is written for positive values too. With one decimal, -0.04 scales to 0.4, rounds to 0
// and prints as +0.0; -0.06 scales to 0.6, rounds to 1 and prints as -0.1.
std::string SignedFixed(double inValue, int inDecimals) {
    if (!std::isfinite(inValue)) return "";
    // What rounds to zero is shown as +0, whatever its sign.
    if (std::round(std::abs(inValue) * std::pow(10.0, inDecimals)) == 0.0) inValue = 0.0;
    char text[64];
    std::snprintf(text, sizeof text, "%+.*f", inDecimals, inValue);
    return text;
}

char const* SegmentBreakName(SegmentBreak inBreak) {
    switch (inBreak) {
        case SegmentBreak::kStreamStart:
            return "start";
        case SegmentBreak::kForward:
            return "forward";
        case SegmentBreak::kBackward:
            return "backward";
        case SegmentBreak::kRepeat:
            return "repeat";
        case SegmentBreak::kGap:
            return "gap";
        case SegmentBreak::kRate:
            return "rate";
        case SegmentBreak::kDirection:
            return "direction";
    }
    return "start";
}

// Each end is formatted under the rate of its own segment, since the rate can differ between
// segments and decides whether the label is written as drop-frame. Without a first and last label
// the range is empty, and no segment is asked for.
LabelRange ReadRange(FileTimeline const& inFile) {
    Timeline const& timeline = inFile.timeline;
    TimecodeLabel first;
    TimecodeLabel last;
    if (!timeline.GetFirstLabel(first) || !timeline.GetLastLabel(last)) return {};
    return {Label(first, timeline.GetSegment(0).fit.rate),
            Label(last, timeline.GetSegment(timeline.GetSegmentCount() - 1).fit.rate)};
}

// Gives nothing unless the file has LTC, a positive sample rate, a valid start and a first segment
// that plays forward. The rate test also guards the cast to unsigned below, where a negative rate
// would turn into a huge one.
std::optional<std::uint64_t> StartSamplesSinceMidnight(FileTimeline const& inFile) {
    if (!inFile.HasLtc() || inFile.sampleRate <= 0) return std::nullopt;
    TimecodePlace const start = inFile.timeline.GetStart();
    if (!start.valid || inFile.timeline.GetSegment(0).fit.direction != PlayDirection::kForward)
        return std::nullopt;
    return bwf::SamplesSinceMidnight(start, static_cast<std::uint32_t>(inFile.sampleRate));
}

JsonObject& JsonObject::String(std::string_view inKey, std::string_view inValue) {
    Key(inKey);
    text += JsonString(inValue);
    return *this;
}

// JSON has no NaN or infinity, so these become null. For finite values fmt's {} writes the
// shortest decimal that reads back as the same double: 0.1 stays 0.1, and nothing is rounded to
// fixed places.
JsonObject& JsonObject::Number(std::string_view inKey, double inValue) {
    Key(inKey);
    text += std::isfinite(inValue) ? fmt::format("{}", inValue) : std::string("null");
    return *this;
}

JsonObject& JsonObject::Integer(std::string_view inKey, std::int64_t inValue) {
    Key(inKey);
    text += std::to_string(inValue);
    return *this;
}

JsonObject& JsonObject::Bool(std::string_view inKey, bool inValue) {
    Key(inKey);
    text += inValue ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::Null(std::string_view inKey) {
    Key(inKey);
    text += "null";
    return *this;
}

// inJson goes in neither quoted nor escaped, so it must already be one complete JSON value, such
// as the segments array.
JsonObject& JsonObject::Raw(std::string_view inKey, std::string_view inJson) {
    Key(inKey);
    text += inJson;
    return *this;
}

// The setters above call this before they append their value. The comma depends on the length of
// text, so the first member gets none. Keys are escaped but not compared: a key given twice
// appears twice.
void JsonObject::Key(std::string_view inKey) {
    if (text.size() > 1) text += ',';
    text += JsonString(inKey);
    text += ':';
}

std::string InfoToJson(FileTimeline const& inFile) {
    Timeline const& timeline = inFile.timeline;
    bool const ltc = inFile.HasLtc();
    TimecodePlace const start = timeline.GetStart();
    TimelineFit const fit = timeline.GetFit();
    LabelRange const range = ReadRange(inFile);
    std::optional<std::uint64_t> const midnight = StartSamplesSinceMidnight(inFile);
    JsonObject j;
    j.String("file", inFile.path).Bool("ltc", ltc);
    if (ltc) {
        j.String("frame_rate", GetLtcRateDisplayName(timeline.GetRate())).Integer("channel", inFile.channel);
    } else {
        j.Null("frame_rate").Null("channel");
    }
    if (inFile.stream)
        j.Integer("stream", *inFile.stream);
    else
        j.Null("stream");
    j.Integer("sample_rate", inFile.sampleRate).Integer("samples", inFile.samples);
    if (ltc) {
        j.String("start_timecode", Label(start.label, start.rate))
            .Number("start_offset_samples", start.offsetSamples)
            .Number("start_offset_frames", start.offsetFrames)
            .Number("start_offset_uncertainty", start.uncertaintySamples);
        // Stays null despite LTC when the start is not valid or the first segment runs in reverse.
        // The cast has ample room: a day at 192000 samples per second is 86400 x 192000 =
        // 16,588,800,000 samples, too many for 32 bits but far below the signed 64-bit limit.
        if (midnight)
            j.Integer("start_samples_since_midnight", static_cast<std::int64_t>(*midnight));
        else
            j.Null("start_samples_since_midnight");
        j.String("first", range.first).String("last", range.last);
        // Drift comes from the slope of the fitted line, and one frame fixes no slope, so fewer
        // than two give null. The uncertainty is passed on untested; Number writes null if it is
        // not finite.
        if (fit.frames >= 2)
            j.Number("drift_ppm", fit.driftPpm);
        else
            j.Null("drift_ppm");
        j.Number("drift_ppm_uncertainty", fit.driftPpmUncertainty);
    } else {
        // These keys mirror the branch above, in its order. A key added there has to be added here
        // too, or objects for files without LTC would lack it.
        for (char const* key :
             {"start_timecode", "start_offset_samples", "start_offset_frames", "start_offset_uncertainty",
              "start_samples_since_midnight", "first", "last", "drift_ppm", "drift_ppm_uncertainty"}) {
            j.Null(key);
        }
    }
    j.Number("coverage", timeline.GetCoverage(inFile.samples));
    std::string segments = "[";
    for (std::size_t i = 0; i < timeline.GetSegmentCount(); ++i) {
        TimelineSegment const segment = timeline.GetSegment(i);
        JsonObject s;
        s.String("begins", SegmentBreakName(segment.begins))
            .String("frame_rate", GetLtcRateDisplayName(segment.fit.rate))
            .String("direction", DirectionName(segment.fit.direction))
            .String("first", Label(segment.first, segment.fit.rate))
            .String("last", Label(segment.last, segment.fit.rate))
            .Number("first_position", segment.firstPosition)
            .Number("last_position", segment.lastPosition)
            .Integer("frames", segment.fit.frames)
            .Integer("frames_spanned", segment.framesSpanned);
        if (segment.fit.frames >= 2)
            s.Number("drift_ppm", segment.fit.driftPpm);
        else
            s.Null("drift_ppm");
        s.Number("drift_ppm_uncertainty", segment.fit.driftPpmUncertainty);
        if (i > 0) segments += ',';
        segments += s.Text();
    }
    j.Raw("segments", segments + "]");
    return j.Text();
}

std::string InfoToText(FileTimeline const& inFile) {
    std::string const name = DisplayName(inFile.path);
    if (!inFile.HasLtc()) return name + ": no LTC found\n";
    Timeline const& timeline = inFile.timeline;
    TimecodePlace const start = timeline.GetStart();
    TimelineFit const fit = timeline.GetFit();
    LabelRange const range = ReadRange(inFile);
    std::size_t const segments = timeline.GetSegmentCount();
    std::string line = name + ": " + GetLtcRateDisplayName(timeline.GetRate()) + " fps";
    if (inFile.stream && inFile.streams > 1) line += ", stream " + std::to_string(*inFile.stream);
    line += ", channel " + std::to_string(inFile.channel);
    line += ", start " + Label(start.label, start.rate) + " + " +
            Fixed(start.offsetSamples, kSampleDecimals) + " samples (" +
            Fixed(start.offsetFrames, kFrameDecimals) + " frames)";
    line += ", first " + range.first + ", last " + range.last;
    if (fit.frames >= 2) {
        line += ", drift " + SignedFixed(fit.driftPpm, kPpmDecimals);
        // Without a finite uncertainty the drift stands alone: Fixed would return an empty string
        // and leave a bare +- in the line.
        if (std::isfinite(fit.driftPpmUncertainty))
            line += " +- " + Fixed(fit.driftPpmUncertainty, kPpmDecimals);
        line += " ppm";
    }
    line += ", coverage " + Fixed(100.0 * timeline.GetCoverage(inFile.samples), 1) + " %";
    line += ", " + std::to_string(segments) + (segments == 1 ? " segment\n" : " segments\n");
    // A single segment would mostly repeat the file's own line, so details start at two.
    if (segments > 1) {
        for (std::size_t i = 0; i < segments; ++i) {
            TimelineSegment const segment = timeline.GetSegment(i);
            line += "  segment " + std::to_string(i + 1) + " (" + SegmentBreakName(segment.begins) +
                    "): " + Label(segment.first, segment.fit.rate) + " to " +
                    Label(segment.last, segment.fit.rate) + " from sample " +
                    Fixed(segment.firstPosition, kSampleDecimals) + ", " +
                    std::to_string(segment.fit.frames) + " frames";
            if (segment.fit.direction == PlayDirection::kReverse) line += ", reverse";
            // Stricter than the file's line: a segment's drift is left out altogether when its
            // uncertainty is not finite.
            if (segment.fit.frames >= 2 && std::isfinite(segment.fit.driftPpmUncertainty)) {
                line += ", drift " + SignedFixed(segment.fit.driftPpm, kPpmDecimals) + " +- " +
                        Fixed(segment.fit.driftPpmUncertainty, kPpmDecimals) + " ppm";
            }
            line += "\n";
        }
    }
    return line;
}

// Both rows built in InfoToCsv match these thirteen columns by position alone, so a column added
// or moved here must change in both.
std::string InfoCsvHeader() {
    return "file,frame_rate,channel,stream,start_timecode,start_offset_samples,start_offset_frames,first,"
           "last,"
           "drift_ppm,drift_ppm_uncertainty,coverage,segments\n";
}

std::string InfoToCsv(FileTimeline const& inFile) {
    std::string row = CsvField(inFile.path) + ",";
    Timeline const& timeline = inFile.timeline;
    std::string const stream = inFile.stream ? std::to_string(*inFile.stream) : "";
    // Still thirteen fields: file, two empty, stream, seven empty (between the eight commas after
    // stream), coverage 0.0000 and 0 segments.
    if (!inFile.HasLtc()) return row + ",," + stream + ",,,,,,,," + Fixed(0.0, 4) + ",0\n";
    TimecodePlace const start = timeline.GetStart();
    TimelineFit const fit = timeline.GetFit();
    LabelRange const range = ReadRange(inFile);
    std::size_t const segments = timeline.GetSegmentCount();
    row += CsvField(GetLtcRateDisplayName(timeline.GetRate())) + "," + std::to_string(inFile.channel) + "," +
           stream + "," + Label(start.label, start.rate) + "," + Fixed(start.offsetSamples, kSampleDecimals) +
           "," + Fixed(start.offsetFrames, kFrameDecimals) + "," + range.first + "," + range.last + ",";
    row += (fit.frames >= 2 ? Fixed(fit.driftPpm, kPpmDecimals) : "") + "," +
           Fixed(fit.driftPpmUncertainty, kPpmDecimals) + "," +
           Fixed(timeline.GetCoverage(inFile.samples), 4) + "," + std::to_string(segments) + "\n";
    return row;
}

// CLI11 keeps references to the fields of ioInput and writes to them while parsing, so ioInput has
// to live until then. Channel refuses 0, stream accepts it. The --fps text is only stored here;
// ParseRateOption reads it later.
void AddTimelineInputOptions(CLI::App& ioCommand, TimelineInput& ioInput) {
    ioCommand.add_option("--fps", ioInput.fps, "Frame rate: " + RateChoices(true) + " (auto: detected)")
        ->capture_default_str();
    ioCommand.add_option("--channel", ioInput.channel, "Channel with the LTC, from 1 (default: searched)")
        ->check(CLI::PositiveNumber);
    ioCommand.add_option("--stream", ioInput.stream, "Audio stream with the LTC (default: searched)")
        ->check(CLI::NonNegativeNumber);
}

namespace {

// Hands the chosen channel's frames to a timeline made for its sample rate.
class TimelineListener final : public SessionListener {
public:
    explicit TimelineListener(FileTimeline& ioFile) : file(ioFile) {}
    // Replaces the whole timeline, so this has to come before the channel's first OnFrame: frames
    // added earlier would be lost, and the settings carry the sample rate only from here on.
    void OnChannel(DecodeSummary const& inSummary) override {
        TimelineSettings settings;
        settings.sampleRate = inSummary.sampleRate;
        file.timeline = Timeline(settings);
    }
    void OnFrame(ReaderFrame const& inFrame) override { file.timeline.Add(inFrame); }

private:
    FileTimeline& file;
};

}  // namespace

// The listener fills file.timeline while ReadLtc runs; the summary returned afterwards supplies
// the remaining fields.
FileTimeline ReadFileTimeline(std::string const& inPath, TimelineInput const& inInput) {
    SessionOptions options;
    options.stream = inInput.stream;
    options.channel = inInput.channel;
    options.rate = ParseRateOption(inInput.fps, true);
    options.readAhead = true;
    FileTimeline file;
    file.path = inPath;
    TimelineListener listener(file);
    DecodeSummary const summary = ReadLtc(inPath, inPath, options, listener);
    file.sampleRate = static_cast<int>(summary.sampleRate);
    file.samples = summary.samples;
    file.streams = summary.streams;
    // Asked only after ReadLtc, once the frames are in. Without LTC, channel and stream keep their
    // defaults, while sample rate, sample count and stream count are set either way.
    if (file.HasLtc()) {
        file.channel = summary.channel;
        file.stream = summary.stream;
    }
    return file;
}

namespace {

struct InfoOptions {
    std::vector<std::string> files;
    std::string format = "text";
    TimelineInput input;
};

int RunInfo(InfoOptions const& inOptions) {
    OutputFormat const format = ParseReportFormat(inOptions.format);
    // The result is not used: the call makes a bad --fps end the run here, before the CSV header
    // is written or an input is opened.
    ParseRateOption(inOptions.input.fps, true);
    StreamSink out(stdout, kStandardOutputName);
    if (format == OutputFormat::kCsv) out.Write(InfoCsvHeader());
    bool failed = false;
    bool noLtc = false;
    for (std::string const& path : inOptions.files) {
        std::string report;
        try {
            FileTimeline const file = ReadFileTimeline(path, inOptions.input);
            noLtc = noLtc || !file.HasLtc();
            switch (format) {
                case OutputFormat::kText:
                    report = InfoToText(file);
                    break;
                case OutputFormat::kJson:
                    report = InfoToJson(file) + "\n";
                    break;
                case OutputFormat::kCsv:
                    report = InfoToCsv(file);
                    break;
            }
        } catch (ToolError const& error) {
            std::fprintf(stderr, "tessera: %s\n", error.what());
            // JSON output gets an object for a failed input too, which keeps one line per path;
            // for text and CSV, report stays empty and only stderr tells of the failure.
            if (format == OutputFormat::kJson) {
                JsonObject j;
                // When the error carries a file, only its reason is used, as the "file" key
                // already names the path; otherwise the whole message goes in.
                j.String("file", path)
                    .String("error", error.File().path.empty() ? error.what() : error.File().reason);
                report = j.Text() + "\n";
            }
            failed = true;
        }
        out.Write(report);
        out.Flush();
    }
    return ExitStatusFor(failed, noLtc);
}

}  // namespace

// CLI11 writes into options while parsing, after this function has returned, so the struct is held
// by a shared_ptr. The copy captured by the returned callable keeps it alive until the command
// runs; a local struct would leave dangling references.
Command AddInfoCommand(CLI::App& ioApp) {
    auto options = std::make_shared<InfoOptions>();
    CLI::App* command = ioApp.add_subcommand(
        "info", "Where each file sits in time: start timecode, sub-frame offset, clock drift, segments");
    command->add_option("files", options->files, "Audio or video files (- reads standard input)")->required();
    command
        ->add_option("--format", options->format,
                     "Output: text (a line per file), json (an object per line) or csv")
        ->capture_default_str();
    AddTimelineInputOptions(*command, options->input);
    command->footer(
        "The timecode at sample 0 is read on the line fitted through every frame's position against its "
        "count (drop-frame counting included), extrapolated back to sample 0: the label of the frame in "
        "which "
        "sample 0 lies and how many samples before sample 0 that frame began. drift_ppm is the LTC frame "
        "rate "
        "measured in the file's sample clock against nominal, minus one, in millionths (positive: the "
        "timecode runs fast). A new segment begins where the labels jump or the signal stops. Exit status 3: "
        "a file without LTC.");
    return Command{command, [options]() { return RunInfo(*options); }};
}

}  // namespace tessera::tool
