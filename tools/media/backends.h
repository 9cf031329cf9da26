// The two readers behind OpenMedia: libsndfile for regular audio files it
// opens, FFmpeg's libraries for everything else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "declared_layout.h"
#include "media_source.h"

namespace tessera::tool::media {

/// An input as OpenMedia found it.
struct InputFile {
    std::string path;  ///< as given ("-": standard input)
    int fd = -1;  ///< for a pipe, a device or standard input: the descriptor to read; -1 for a regular file
    std::int64_t size = -1;   ///< bytes of a regular file (-1: not a regular file)
    DeclaredLayout declared;  ///< what the header declares (regular files; streams fill it in when open)
};

/// A regular file through libsndfile; nullptr when libsndfile does not open it (outReason: why).
std::unique_ptr<MediaSource> OpenWithSndfile(InputFile const& inFile, std::string& outReason);

/// Any input through FFmpeg's libraries. Throws ToolError when they cannot read it; inSndfileReason, when
/// not empty, is what libsndfile said of the same file (a better reason for some audio files).
std::unique_ptr<MediaSource> OpenWithLibav(InputFile const& inFile, OpenOptions const& inOptions,
                                           std::string const& inSndfileReason);

/// "<path>: the file is truncated: ..." as a ToolError.
[[noreturn]] void ThrowTruncated(std::string const& inPath, std::string const& inDetail);

}  // namespace tessera::tool::media
