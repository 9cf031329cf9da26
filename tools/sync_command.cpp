#include "sync_command.h"

#include <boost/rational.hpp>
#include <cmath>
#include <cstdio>
#include <utility>

#include "frame_printer.h"

namespace tessera::tool {

namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr int kSecondsDecimals = 6;
constexpr int kSampleDecimals = 3;
constexpr int kFrameDecimals = 5;
constexpr int kPpmDecimals = 3;

double FramesPerSecond(LtcRate inRate) {
    return boost::rational_cast<double>(GetFramesPerSecond(inRate));
}

// The length of a day of labels in timecode seconds (longer than 86400 s at 29.97 non-drop).
double DayOf(LtcRate inRate) {
    int const labels = GetLabelsPerSecond(inRate);
    if (labels == 0) return kSecondsPerDay;
    return static_cast<double>(LabelsPerDay(labels, IsDropFrame(inRate))) / FramesPerSecond(inRate);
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
        TimecodeLabel const& low = forward ? segment.first : segment.last;
        TimecodeLabel const& high = forward ? segment.last : segment.first;
        double const fps = FramesPerSecond(rate);
        double const begin = static_cast<double>(LabelToFrameIndex(low, labels, drop)) / fps;
        double end = static_cast<double>(LabelToFrameIndex(high, labels, drop) + 1) / fps;
        if (end <= begin) end += DayOf(rate);
        spans.emplace_back(begin, end);
    }
    return spans;
}

bool Overlap(std::vector<std::pair<double, double>> const& inA,
             std::vector<std::pair<double, double>> const& inB, double inDay) {
    for (auto const& a : inA)
        for (auto const& b : inB)
            for (double shift : {-inDay, 0.0, inDay})
                if (a.first < b.second + shift && b.first + shift < a.second) return true;
    return false;
}

std::string Range(FileTimeline const& inFile) {
    TimecodeLabel first;
    TimecodeLabel last;
    if (!inFile.timeline.GetFirstLabel(first) || !inFile.timeline.GetLastLabel(last)) return "";
    std::size_t const count = inFile.timeline.GetSegmentCount();
    return FormatLabel(first, IsDropFrame(inFile.timeline.GetSegment(0).fit.rate)) + " to " +
           FormatLabel(last, IsDropFrame(inFile.timeline.GetSegment(count - 1).fit.rate));
}

std::string Fixed(double inValue, int inDecimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", inDecimals, inValue);
    return text;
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
        if (!offset.ltc) {
            offsets.push_back(offset);
            continue;
        }
        TimecodePlace const start = file.timeline.GetStart();
        TimelineFit const fit = file.timeline.GetFit();
        double const day = start.rate == referenceStart.rate ? DayOf(start.rate) : kSecondsPerDay;
        double seconds = std::fmod(start.timecodeSeconds - referenceStart.timecodeSeconds, day);
        if (seconds > day / 2) seconds -= day;
        if (seconds <= -day / 2) seconds += day;
        offset.offsetSeconds = seconds;
        offset.offsetFrames = seconds * FramesPerSecond(start.rate);
        offset.offsetSamples = offset.offsetFrames * start.framePeriod;
        double const ratio = (1.0 + fit.driftPpm * 1e-6) / (1.0 + referenceFit.driftPpm * 1e-6);
        offset.driftPpm = offset.reference ? 0.0 : (ratio - 1.0) * 1e6;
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
        for (char const* key : {"offset_seconds", "offset_samples", "offset_frames", "drift_ppm",
                                "drift_ppm_uncertainty", "overlaps"})
            j.Null(key);
    }
    return j.Text();
}

std::string SyncToText(SyncOffset const& inOffset, std::string const& inReferenceName) {
    std::string const name = inOffset.file == "-" ? "(standard input)" : inOffset.file;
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
    if (!inOffset.ltc) return row + ",,,,,\n";
    row += Fixed(inOffset.offsetSeconds, kSecondsDecimals) + "," +
           Fixed(inOffset.offsetSamples, kSampleDecimals) + "," +
           Fixed(inOffset.offsetFrames, kFrameDecimals) + "," + Fixed(inOffset.driftPpm, kPpmDecimals) + ",";
    row +=
        std::isfinite(inOffset.driftPpmUncertainty) ? Fixed(inOffset.driftPpmUncertainty, kPpmDecimals) : "";
    row += std::string(",") + (inOffset.overlaps ? "true" : "false") + "\n";
    return row;
}

}  // namespace tessera::tool
