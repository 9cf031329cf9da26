// The decoder's output: frames as text, CSV or JSON Lines, and the summary.
#pragma once

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "decode_file.h"

namespace tessera::tool {

/// Output format of `tessera decode`.
enum class OutputFormat { kText, kCsv, kJson };

/// Reads "text", "csv" or "json"; nothing for anything else.
std::optional<OutputFormat> ParseOutputFormat(std::string const& inName);

/// The line that opens the output, if the format has one (CSV's column names, text's column titles).
std::string OutputHeader(OutputFormat inFormat);
/// The output of one decoded file: its frames (only good ones unless inAll), each naming the file
/// (text: a "# FILE" line before them), and, for JSON, its summary line.
std::string FormatFileOutput(OutputFormat inFormat, FileResult const& inResult, bool inAll);

/// One frame as a JSON object, with the field names scripts rely on.
nlohmann::ordered_json FrameToJson(ReportedFrame const& inFrame, int inSampleRate);
/// The summary of one file as a JSON object (the value of "summary").
nlohmann::ordered_json SummaryToJson(FileResult const& inResult);
/// The summary of one file as readable text (several lines, each ending in a newline).
std::string SummaryToText(FileResult const& inResult);

/// The label text of a reported frame ("HH:MM:SS:FF", ";FF" when its drop-frame flag is set).
std::string LabelText(ReportedFrame const& inFrame);

}  // namespace tessera::tool
