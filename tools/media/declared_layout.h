// What a file's header declares about how much audio it holds, read from the
// container's own size fields.
//
// Neither audio library says what the header declared: libsndfile shortens the
// length of a cut WAV, AIFF, AU or W64 file to what the file holds, and
// FFmpeg's demuxers do the same for WAV and W64. Telling a truncated file
// from a whole one needs the declared figure, so these few containers' size
// fields are read here. Nothing else of the file is interpreted: the audio
// itself is always read by the libraries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tessera::tool::media {

/// Reads up to inCount bytes at inOffset of the input into outBytes; returns the bytes read (fewer at the
/// end of what is available).
using ReadBytesAt =
    std::function<std::size_t(std::int64_t inOffset, unsigned char* outBytes, std::size_t inCount)>;

/// What a header declares.
struct DeclaredLayout {
    std::string
        container;  ///< the container family ("WAV", "RF64", "W64", "AIFF", "AU", "CAF", "MP4/MOV" ...)
    std::optional<std::int64_t>
        contentEnd;  ///< the byte at which the declared audio (or the file's last element) ends
    std::optional<std::int64_t> frames;  ///< sample frames declared (PCM containers that state them)
};

/// The declared layout of the containers whose size fields this knows: the audio chunk of WAV, RF64/BW64,
/// W64, AIFF/AIFC, AU and CAF; and, for a file of known size (inFileSize), the top-level boxes of
/// MP4/MOV, the RIFF chunks of AVI, the Segment of Matroska/WebM and the whole packets of MPEG-TS/M2TS.
/// Nothing for any other input. A size that streaming writers leave as a placeholder (0, or from
/// 0x7FFFF000 up in a 32-bit field, all ones in a 64-bit one, "unknown" in Matroska) declares nothing.
DeclaredLayout ReadDeclaredLayout(ReadBytesAt const& inRead, std::optional<std::int64_t> inFileSize);

/// Whether an Ogg file ends as an Ogg stream must: on a complete page that marks the end of its stream.
/// inTail holds the last bytes of the file (128 KiB, or the whole file when shorter). Uses libogg.
bool OggEndsCleanly(unsigned char const* inTail, std::size_t inSize);

}  // namespace tessera::tool::media
