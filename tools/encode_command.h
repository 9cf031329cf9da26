// `tessera encode -o FILE`: renders consecutive LTC frames with the stream
// library's generator into an audio file, or as a stream to standard output.
#pragma once

#include <cstdint>
#include <string>

#include "tool_common.h"

namespace tessera::tool {

/// Options of `tessera encode`.
struct EncodeOptions {
    std::string output;  ///< the file to write; "-": standard output
    std::string start = "00:00:00:00";
    std::string duration = "10";
    std::string fps = GetLtcRateName(kDefaultRate);
    int rate = 48000;
    double level = -18.0;        ///< peak level in dBFS
    std::string userBits = "0";  ///< hex, group 8 first
    bool colorFrame = false;     ///< the colour-frame flag of every frame
    int binaryGroupFlags = 0;    ///< BGF0 to BGF2 as bits 0 to 2
    std::string format;          ///< container; "": from the file name (WAV for standard output)
    std::string bits;            ///< sample format; "": the container's default
    bool quiet = false;
};

/// Number of frames a duration text stands for at a rate: a bare number of seconds ("10", "2.5"),
/// a frame count ("1800f") or a label-length ("00:10:00:00"); throws a usage ToolError otherwise.
long long ParseDuration(std::string const& inText, int inNominal, bool inDropFrame, double inFramesPerSecond);

/// Reads --user-bits: up to 8 hex digits, group 8 first, with or without 0x; throws a usage ToolError.
std::uint32_t ParseUserBits(std::string const& inText);

/// Runs the command; returns the exit status (usage errors throw a usage ToolError).
int RunEncode(EncodeOptions const& inOptions);

}  // namespace tessera::tool
