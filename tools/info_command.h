// `tessera info`: where each file sits in time. A file's LTC is read front to
// back and fitted to lines (tessera::Timeline); the report gives the frame rate,
// the channel, the timecode at sample 0 with its sub-frame offset, the first and
// last labels, the LTC clock's drift against the file's sample clock, the
// segments (one per continuous run of labels) and the share of the file that
// carries LTC. The pieces that sync and stamp share live here too.
#pragma once

#include <tessera/timeline.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame_printer.h"

namespace tessera::tool {

/// Where one file sits in time, as read from its LTC.
struct FileTimeline {
    std::string path;           ///< as given
    int sampleRate = 0;         ///< of the audio read
    std::int64_t samples = 0;   ///< sample frames read
    std::optional<int> stream;  ///< the container's number of the stream read (nothing: no LTC found)
    int streams = 1;            ///< audio streams in the input
    int channel = 0;            ///< the channel read (from 1); 0 when no LTC was found
    Timeline timeline{TimelineSettings{}};  ///< the frames read, fitted

    /// Whether any frame was fitted.
    bool HasLtc() const { return timeline.GetSegmentCount() > 0; }
};

/// How info, sync and stamp read their files.
struct TimelineInput {
    std::string fps = "auto";    ///< --fps as given ("auto": detected)
    std::optional<int> channel;  ///< --channel, from 1 (nothing: searched)
    std::optional<int> stream;   ///< --stream (nothing: searched)
};

/// Adds --fps, --channel and --stream to a subcommand.
void AddTimelineInputOptions(CLI::App& ioCommand, TimelineInput& ioInput);

/// Reads a file's LTC front to back into a timeline. Throws ToolError naming the file for what cannot be
/// read; a file without LTC is no error (HasLtc() is false).
FileTimeline ReadFileTimeline(std::string const& inPath, TimelineInput const& inInput);

/// A JSON object written field by field (strings escaped as the frame printer escapes them).
class JsonObject {
public:
    JsonObject& String(std::string_view inKey, std::string_view inValue);
    /// A double, or null when it is not finite.
    JsonObject& Number(std::string_view inKey, double inValue);
    JsonObject& Integer(std::string_view inKey, std::int64_t inValue);
    JsonObject& Bool(std::string_view inKey, bool inValue);
    JsonObject& Null(std::string_view inKey);
    /// A value that is already JSON text (an object, an array).
    JsonObject& Raw(std::string_view inKey, std::string_view inJson);
    /// The object's text, braces included.
    std::string Text() const { return text + "}"; }

private:
    void Key(std::string_view inKey);
    std::string text = "{";
};

/// One file's report as a JSON object (one line) with the fields scripts rely on: file, frame_rate, channel,
/// stream, start_timecode, start_offset_samples, first, last, drift_ppm, drift_ppm_uncertainty, coverage,
/// segments (and a few more). Without LTC the fields that need it are null.
std::string InfoToJson(FileTimeline const& inFile);
/// One file's report as text: one line, and one more per segment when there are several.
std::string InfoToText(FileTimeline const& inFile);
/// The CSV header line of `info`.
std::string InfoCsvHeader();
/// One file's report as a CSV row.
std::string InfoToCsv(FileTimeline const& inFile);

/// The first and the last label read, each written as the rate of its segment writes labels.
struct LabelRange {
    std::string first;  ///< "" without LTC
    std::string last;   ///< "" without LTC
};
/// The first and the last label of a file's timeline.
LabelRange ReadRange(FileTimeline const& inFile);

/// Samples since midnight of the file's sample 0 (what `stamp` writes); nothing without LTC or in reverse
/// play.
std::optional<std::uint64_t> StartSamplesSinceMidnight(FileTimeline const& inFile);

/// Decimals the reports show of samples: reading accuracy is a small fraction of a sample, and three
/// decimals show it without pretending more.
inline constexpr int kSampleDecimals = 3;
/// Decimals the reports show of frames.
inline constexpr int kFrameDecimals = 5;
/// Decimals the reports show of parts per million.
inline constexpr int kPpmDecimals = 3;

/// Reads --format of info and sync: text, json or csv (a usage error for anything else).
OutputFormat ParseReportFormat(std::string const& inFormat);
/// How a report names an input: the path as given, "(standard input)" for "-".
std::string DisplayName(std::string const& inPath);
/// A number with a fixed count of decimals ("12.300"); "" for infinity or NaN.
std::string Fixed(double inValue, int inDecimals);
/// A number with a fixed count of decimals and its sign ("+12.300"); "" for infinity or NaN.
std::string SignedFixed(double inValue, int inDecimals);
/// The name of a segment's beginning in reports: "start", "forward", "backward", "repeat", "gap", "rate",
/// "direction".
char const* SegmentBreakName(SegmentBreak inBreak);

}  // namespace tessera::tool
