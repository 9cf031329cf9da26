// `tessera timecode POSITION` and `tessera position LABEL`: the library's
// sample-position conversions for scripts.
#pragma once

#include <string>

namespace tessera::tool {

/// Options shared by the two conversions.
struct ConvertOptions {
    int rate = 48000;
    std::string fps = "30";
    bool dropFrame = false;
    bool hundredths = false;  ///< timecode: append ".hh", the hundredths of a frame
};

/// Prints the label at a sample position; returns the exit status.
int RunTimecode(std::string const& inPosition, ConvertOptions const& inOptions);
/// Prints the first sample of a label; returns the exit status.
int RunPosition(std::string const& inLabel, ConvertOptions const& inOptions);

}  // namespace tessera::tool
