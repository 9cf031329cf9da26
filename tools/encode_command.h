// `tessera encode -o FILE`: renders consecutive LTC frames with the library's encoder.
#pragma once

#include <string>

#include "tool_common.h"

namespace tessera::tool {

/// Options of `tessera encode`.
struct EncodeOptions {
    std::string output;
    std::string start = "00:00:00:00";
    std::string duration = "10";
    std::string fps = GetLtcRateName(kDefaultRate);
    int rate = 48000;
    double level = -18.0;       ///< peak level in dBFS
    std::string userBits = "0"; ///< hex, group 8 first
    std::string format;         ///< container; "": from the file name
    std::string bits;           ///< sample format; "": the container's default
    bool quiet = false;
};

/// Number of frames a duration text stands for at a rate: a bare number of seconds ("10", "2.5"),
/// a frame count ("1800f") or a label-length ("00:10:00:00"); throws a usage ToolError otherwise.
long long ParseDuration(std::string const& inText, int inNominal, bool inDropFrame, double inFramesPerSecond);

/// Runs the command; returns the exit status (usage errors throw a usage ToolError).
int RunEncode(EncodeOptions const& inOptions);

}  // namespace tessera::tool
