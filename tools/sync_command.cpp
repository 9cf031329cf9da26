/*
 * Measures how far files lie from a reference file in timecode, and how their sample clocks drift
 * against it. RunSync reads every path into a FileTimeline, settles which one is the reference and
 * passes them all to ComputeSync, which returns one SyncOffset per file in the same order. Each
 * offset is then written by SyncToText, SyncToJson or SyncToCsv, while warnings go to stderr. The
 * reference must be readable and have LTC before ComputeSync is called; other files may fail or
 * lack LTC without stopping the run.
 */
#include "sync_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "command.h"
#include "frame_printer.h"
#include "labels.h"
#include "tool_common.h"

namespace tessera::tool {

namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr int kSecondsDecimals = 6;

// The length of a day of labels in timecode seconds (longer than 86400 s at 29.97 non-drop).
double DayOf(LtcRate inRate) {
    int const labels = GetLabelsPerSecond(inRate);
    // A rate without a label count has no day of labels to measure, so the clock's day stands in.
    if (labels == 0) return kSecondsPerDay;
    // At 29.97 non-drop this is 2592000 labels / (30000/1001) = 86486.4 s; with drop-frame it is
    // 2589408 labels, or about 86399.91 s.
    return static_cast<double>(LabelsPerDay(labels, IsDropFrame(inRate))) / FramesPerSecondOf(inRate);
}

// The timecode each segment spans, as [begin, end) in timecode seconds (end past begin across midnight).
std::vector<std::pair<double, double>> Spans(FileTimeline const& inFile) {
    std::vector<std::pair<double, double>> spans;
    for (std::size_t i = 0; i < inFile.timeline.GetSegmentCount(); ++i) {
        TimelineSegment const segment = inFile.timeline.GetSegment(i);
        LtcRate const rate = segment.fit.rate;
        int const labels = GetLabelsPerSecond(rate);
        bool const drop = IsDropFrame(rate);
        bool const forward = segment.fit.direction == PlayDirection::kForward;
        // In a segment played in reverse the label read last is the lowest, so the ends are
        // swapped to make the span run upwards.
        TimecodeLabel const& low = forward ? segment.first : segment.last;
        TimecodeLabel const& high = forward ? segment.last : segment.first;
        double const fps = FramesPerSecondOf(rate);
        double const begin = static_cast<double>(LabelToFrameIndex(low, labels, drop)) / fps;
        // The 1 takes in the whole of the last frame: 10:00:00:00 to 10:00:00:24 at 25 fps spans
        // 36000 to 36001 s.
        double end = static_cast<double>(LabelToFrameIndex(high, labels, drop) + 1) / fps;
        // From 23:59:59:00 to 00:00:01:00 at 25 fps, begin is 86399 and end is 1.04, which becomes
        // 86401.04.
        if (end <= begin) end += DayOf(rate);
        spans.emplace_back(begin, end);
    }
    return spans;
}

// Tries each pair of spans with the second moved by a day either way, since one may lie past
// midnight: [10, 20) and [86399, 86411) meet once the latter is shifted to [-1, 11). The ends are
// exclusive, so spans that only touch do not overlap.
bool Overlap(std::vector<std::pair<double, double>> const& inA,
             std::vector<std::pair<double, double>> const& inB, double inDay) {
    for (auto const& a : inA)
        for (auto const& b : inB)
            for (double shift : {-inDay, 0.0, inDay})
                if (a.first < b.second + shift && b.first + shift < a.second) return true;
    return false;
}

std::string Range(FileTimeline const& inFile) {
    LabelRange const range = ReadRange(inFile);
    return range.first.empty() ? std::string() : range.first + " to " + range.last;
}

}  // namespace

std::vector<SyncOffset> ComputeSync(std::vector<FileTimeline> const& inFiles, std::size_t inReference) {
    FileTimeline const& reference = inFiles[inReference];
    TimecodePlace const referenceStart = reference.timeline.GetStart();
    TimelineFit const referenceFit = reference.timeline.GetFit();
    auto const referenceSpans = Spans(reference);
    std::vector<SyncOffset> offsets;
    for (std::size_t i = 0; i < inFiles.size(); ++i) {
        FileTimeline const& file = inFiles[i];
        SyncOffset offset;
        offset.file = file.path;
        offset.reference = i == inReference;
        offset.ltc = file.HasLtc();
        offset.range = Range(file);
        // The numeric fields keep their defaults here, and the output functions test ltc before
        // they use them. The entry is still added, because RunSync indexes the result with the
        // position of the reference in the input.
        if (!offset.ltc) {
            offsets.push_back(offset);
            continue;
        }
        TimecodePlace const start = file.timeline.GetStart();
        TimelineFit const fit = file.timeline.GetFit();
        // Files of one rate wrap after that rate's own day of labels; with different rates there
        // is no common label day, so 86400 s is used.
        double const day = start.rate == referenceStart.rate ? DayOf(start.rate) : kSecondsPerDay;
        // fmod keeps the sign, leaving a value between -day and day, which the next two steps fold
        // into the half-open range from -day/2 (excluded) to day/2. A file at 00:00:10 against a
        // reference at 23:59:50 gives 10 - 86390 = -86380, then 20 s.
        double seconds = std::fmod(start.timecodeSeconds - referenceStart.timecodeSeconds, day);
        if (seconds > day / 2) seconds -= day;
        if (seconds <= -day / 2) seconds += day;
        offset.offsetSeconds = seconds;
        offset.offsetFrames = seconds * FramesPerSecondOf(start.rate);
        // The measured frame period is used here, not the nominal one. With 25 fps and 1920
        // samples per frame, 2 s is 50 frames and 96000 samples.
        offset.offsetSamples = offset.offsetFrames * start.framePeriod;
        // Drifts combine as a ratio, not a plain difference: 10 ppm against a reference at -5 ppm
        // gives 1.00001 / 0.999995, or about 15.00008 ppm.
        double const ratio = (1.0 + fit.driftPpm * 1e-6) / (1.0 + referenceFit.driftPpm * 1e-6);
        offset.driftPpm = offset.reference ? 0.0 : (ratio - 1.0) * 1e6;
        // The two uncertainties are added as independent ones, so 3 and 4 ppm give 5. If either is
        // infinite the result is too, and the text and CSV output then leave it out.
        offset.driftPpmUncertainty =
            offset.reference ? 0.0 : std::hypot(fit.driftPpmUncertainty, referenceFit.driftPpmUncertainty);
        offset.overlaps = offset.reference || Overlap(Spans(file), referenceSpans, day);
        offsets.push_back(offset);
    }
    return offsets;
}

std::string SyncToJson(SyncOffset const& inOffset) {
    JsonObject j;
    j.String("file", inOffset.file).Bool("reference", inOffset.reference).Bool("ltc", inOffset.ltc);
    if (inOffset.ltc) {
        j.Number("offset_seconds", inOffset.offsetSeconds)
            .Number("offset_samples", inOffset.offsetSamples)
            .Number("offset_frames", inOffset.offsetFrames)
            .Number("drift_ppm", inOffset.driftPpm)
            .Number("drift_ppm_uncertainty", inOffset.driftPpmUncertainty)
            .Bool("overlaps", inOffset.overlaps);
    } else {
        // The keys are written as null rather than dropped, so that every object has the same set
        // of keys.
        for (char const* key : {"offset_seconds", "offset_samples", "offset_frames", "drift_ppm",
                                "drift_ppm_uncertainty", "overlaps"})
            j.Null(key);
    }
    return j.Text();
}

std::string SyncToText(SyncOffset const& inOffset, std::string const& inReferenceName) {
    std::string const name = DisplayName(inOffset.file);
    if (!inOffset.ltc) return name + ": no LTC found\n";
    if (inOffset.reference) return name + ": the reference (" + inOffset.range + ")\n";
    std::string line = name + ": " + SignedFixed(inOffset.offsetSeconds, kSecondsDecimals) + " s, " +
                       SignedFixed(inOffset.offsetSamples, kSampleDecimals) + " samples, " +
                       SignedFixed(inOffset.offsetFrames, kFrameDecimals) + " frames, drift " +
                       SignedFixed(inOffset.driftPpm, kPpmDecimals);
    if (std::isfinite(inOffset.driftPpmUncertainty))
        line += " +- " + Fixed(inOffset.driftPpmUncertainty, kPpmDecimals);
    line += " ppm against " + inReferenceName;
    if (!inOffset.overlaps) line += " (no common timecode)";
    return line + "\n";
}

std::string SyncCsvHeader() {
    return "file,reference,offset_seconds,offset_samples,offset_frames,drift_ppm,drift_ppm_uncertainty,"
           "overlaps\n";
}

std::string SyncToCsv(SyncOffset const& inOffset) {
    std::string row = CsvField(inOffset.file) + "," + (inOffset.reference ? "true" : "false") + ",";
    // The row already ends in a comma, and five more make the eight columns of the header, the
    // last six of them empty.
    if (!inOffset.ltc) return row + ",,,,,\n";
    row += Fixed(inOffset.offsetSeconds, kSecondsDecimals) + "," +
           Fixed(inOffset.offsetSamples, kSampleDecimals) + "," +
           Fixed(inOffset.offsetFrames, kFrameDecimals) + "," + Fixed(inOffset.driftPpm, kPpmDecimals) + ",";
    row +=
        std::isfinite(inOffset.driftPpmUncertainty) ? Fixed(inOffset.driftPpmUncertainty, kPpmDecimals) : "";
    row += std::string(",") + (inOffset.overlaps ? "true" : "false") + "\n";
    return row;
}

namespace {

struct SyncOptions {
    std::vector<std::string> files;
    std::string reference;
    std::string format = "text";
    TimelineInput input;
};

int RunSync(SyncOptions const& inOptions) {
    OutputFormat const format = ParseReportFormat(inOptions.format);
    // Called only for its check: an unknown --fps value throws before any file is read.
    ParseRateOption(inOptions.input.fps, true);
    // The reference is the first file, or the one --reference names (put first when it is not listed).
    std::vector<std::string> paths = inOptions.files;
    // front() needs at least one path, which the required "files" option provides.
    std::string const referencePath = inOptions.reference.empty() ? paths.front() : inOptions.reference;
    // Paths are compared as text, so another spelling of a listed file is added and read as a file
    // of its own.
    if (std::find(paths.begin(), paths.end(), referencePath) == paths.end())
        paths.insert(paths.begin(), referencePath);

    std::vector<FileTimeline> files;
    // This indexes files, not paths, because unreadable files are never added. paths.size() means
    // "not found yet": an index into files is always smaller.
    std::size_t reference = paths.size();
    bool failed = false;
    for (std::string const& path : paths) {
        try {
            files.push_back(ReadFileTimeline(path, inOptions.input));
            // When the reference path is listed twice, the first copy read is the reference and
            // the later one is measured like any other file.
            if (path == referencePath && reference == paths.size()) reference = files.size() - 1;
        } catch (ToolError const& error) {
            std::fprintf(stderr, "tessera: %s\n", error.what());
            failed = true;
        }
    }
    // An unreadable file elsewhere in the list only marks the run as failed, but without the
    // reference there is nothing to measure, so the run stops here.
    if (reference == paths.size()) throw ToolError(FileError{referencePath, "the reference cannot be read"});
    if (!files[reference].HasLtc())
        throw ToolError(FileError{referencePath, "no LTC found in the reference: nothing to sync against"},
                        kExitNoLtc);

    std::vector<SyncOffset> const offsets = ComputeSync(files, reference);
    StreamSink out(stdout, kStandardOutputName);
    if (format == OutputFormat::kCsv) out.Write(SyncCsvHeader());
    bool noLtc = false;
    for (SyncOffset const& offset : offsets) {
        noLtc = noLtc || !offset.ltc;
        // The offset is still printed. The warning goes to stderr so that JSON or CSV on standard
        // output stays parseable.
        if (offset.ltc && !offset.overlaps) {
            std::fprintf(
                stderr,
                "tessera: %s: its timecode (%s) does not overlap the reference %s's (%s): the two share "
                "no moment, the offset rests on both clocks alone\n",
                offset.file.c_str(), offset.range.c_str(), referencePath.c_str(),
                offsets[reference].range.c_str());
        }
        switch (format) {
            case OutputFormat::kText:
                out.Write(SyncToText(offset, referencePath));
                break;
            case OutputFormat::kJson:
                out.Write(SyncToJson(offset) + "\n");
                break;
            case OutputFormat::kCsv:
                out.Write(SyncToCsv(offset));
                break;
        }
    }
    out.Flush();
    return ExitStatusFor(failed, noLtc);
}

}  // namespace

Command AddSyncCommand(CLI::App& ioApp) {
    auto options = std::make_shared<SyncOptions>();
    CLI::App* command = ioApp.add_subcommand(
        "sync",
        "Offsets between files from their timecode: seconds, samples, frames, and the drift between them");
    command->add_option("files", options->files, "Audio or video files; the first is the reference")
        ->required();
    command->add_option("--reference", options->reference,
                        "The file to measure against (default: the first)");
    command
        ->add_option("--format", options->format,
                     "Output: text (a line per file), json (an object per line) or csv")
        ->capture_default_str();
    AddTimelineInputOptions(*command, options->input);
    command->footer(
        "offset_seconds is the timecode time of a file's sample 0 minus the reference's (positive: the file "
        "starts later), read on each file's fitted line; offset_samples is that in the file's own samples, "
        "offset_frames in frames of its rate. drift_ppm is the file's drift against the reference's: "
        "positive "
        "when the file's sample clock runs slow against the reference's (stretch it by 1 + drift to keep it "
        "in sync). Files whose timecode does not overlap the reference's are named on stderr.");
    return Command{command, [options]() { return RunSync(*options); }};
}

}  // namespace tessera::tool
