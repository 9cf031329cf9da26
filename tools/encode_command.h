// `tessera encode -o FILE`: renders consecutive LTC frames with the stream
// library's generator into an audio file, or as a stream to standard output.
//
// The options of what is rendered besides the labels (level, user bits, flags)
// are shared with `tessera generate`.
#pragma once

#include <tessera/generator.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

#include "tool_common.h"

namespace tessera::tool {

/// What encode and generate render besides the labels, as given on the command line.
struct RenderOptions {
    double level = -18.0;        ///< peak level in dBFS
    std::string userBits = "0";  ///< hex, group 8 first
    bool colorFrame = false;     ///< the colour-frame flag of every frame
    int binaryGroupFlags = 0;    ///< BGF0 to BGF2 as bits 0 to 2
};

/// Adds --level, --user-bits, --color-frame and --binary-group-flags to a command.
void AddRenderOptions(CLI::App& ioCommand, RenderOptions& ioOptions);

/// Generator settings with the peak level, user bits and flags of inOptions (the caller sets the sample
/// rate, the rate and the start). Throws a usage ToolError for a level outside -120 to 0 dBFS, flags
/// above 7 or user bits that are not hex.
GeneratorSettings RenderSettings(RenderOptions const& inOptions);

/// Options of `tessera encode`.
struct EncodeOptions {
    std::string output;  ///< the file to write; "-": standard output
    std::string start = "00:00:00:00";
    std::string duration = "10";
    std::string fps = GetLtcRateName(kDefaultRate);
    int rate = 48000;
    RenderOptions render;  ///< level, user bits, flags
    std::string format;    ///< container; "": from the file name (WAV for standard output)
    std::string bits;      ///< sample format; "": the container's default
    bool quiet = false;
};

/// Number of frames a duration text stands for at a rate: a bare number of seconds ("10", "2.5"),
/// a frame count ("1800f") or a label-length ("00:10:00:00"); throws a usage ToolError otherwise.
long long ParseDuration(std::string const& inText, LtcRate inRate);

/// Reads --user-bits: up to 8 hex digits, group 8 first, with or without 0x; throws a usage ToolError.
std::uint32_t ParseUserBits(std::string const& inText);

/// Runs the command; returns the exit status (usage errors throw a usage ToolError).
int RunEncode(EncodeOptions const& inOptions);

}  // namespace tessera::tool
