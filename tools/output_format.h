// The old decoding path's results (FileResult) through the streaming frame
// printer: the same lines as the reader's frames give, for `tessera decode`
// until it runs on the reader.
#pragma once

#include <tessera/reader.h>

#include <string>

#include "decode_file.h"
#include "frame_printer.h"

namespace tessera::tool {

/// The line that opens the output, if the format has one (CSV's column names, text's column titles).
std::string OutputHeader(OutputFormat inFormat);
/// The output of one decoded file: its frames (only good ones unless inAll), each naming the file
/// (text: a "# FILE" line before them), and, for JSON, its summary line.
std::string FormatFileOutput(OutputFormat inFormat, FileResult const& inResult, bool inAll);
/// The summary of one file as readable text (several lines, each ending in a newline).
std::string SummaryToText(FileResult const& inResult);

}  // namespace tessera::tool
