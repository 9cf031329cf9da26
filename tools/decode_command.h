// `tessera decode FILE...`: the LTC of every input read front to back by the
// stream library's Reader (through decode_session), its frames printed as they
// are released, a summary per input; several files in parallel, their output in
// the order of the arguments.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessera::tool {

/// Options of `tessera decode` as given on the command line.
struct DecodeOptions {
    std::vector<std::string> files;  ///< paths, "-" for standard input
    std::optional<int> stream;       ///< the container's number of the audio stream
    std::optional<int> channel;      ///< 1-based
    std::string fps = "auto";
    std::string format = "text";
    std::string output;  ///< "" or "-": standard output
    std::string trace;   ///< "": no trace
    bool all = false;
    bool quiet = false;
    bool raw = false;                ///< the same as --condition never
    std::string condition = "auto";  ///< auto, always or never
    std::string rawFormat;           ///< "": inputs have headers; else s16le, s24le or f32le
    std::optional<int> rawRate;      ///< samples per second of raw input
    std::optional<int> rawChannels;  ///< channels of raw input
    unsigned jobs = 0;               ///< 0: the number of cores
};

/// Runs the command; returns the exit status (usage errors throw a usage ToolError).
int RunDecode(DecodeOptions const& inOptions);

}  // namespace tessera::tool
