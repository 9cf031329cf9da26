// The container and sample format of an audio file to write, from its name
// and the command line (files are read by tools/media/).
#pragma once

#include <sndfile.h>

#include <string>

namespace tessera::tool {

/// Container and sample format of a file to write.
struct AudioFormat {
    int major = SF_FORMAT_WAV;       ///< SF_FORMAT_WAV, SF_FORMAT_FLAC, ...
    int subtype = SF_FORMAT_PCM_16;  ///< SF_FORMAT_PCM_16, SF_FORMAT_FLOAT, ...
};

/// The format for a file name's extension, overridden by a container name (wav, aiff, flac, caf, ogg,
/// rf64, au, w64) and a sample format (16, 24, 32, float; "" keeps the container's default).
/// Throws a usage ToolError for a name or combination the tool cannot write.
AudioFormat ChooseAudioFormat(std::string const& inPath, std::string const& inContainer,
                              std::string const& inBits);

}  // namespace tessera::tool
