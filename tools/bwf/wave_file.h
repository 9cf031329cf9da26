// The chunk layout of a WAV file (RIFF, RF64 or BW64) and rewriting one with
// some chunks replaced or added while every other byte, the audio above all,
// is copied as it was.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace tessera::tool::bwf {

/// A chunk identifier, four characters.
using ChunkId = std::array<char, 4>;

/// Builds a ChunkId from a four-character literal ("bext").
constexpr ChunkId MakeChunkId(char const (&inText)[5]) {
    return {inText[0], inText[1], inText[2], inText[3]};
}

/// The outer form of the file.
enum class WaveForm {
    kRiff,  ///< "RIFF": 32-bit sizes, at most 4 GiB
    kRf64,  ///< "RF64": 64-bit sizes in the ds64 chunk
    kBw64   ///< "BW64": as RF64
};

/// One chunk as it lies in the file.
struct Chunk {
    ChunkId id{};
    std::uint64_t headerOffset = 0;  ///< where its 8-byte header begins
    std::uint64_t size = 0;          ///< its data size (the 64-bit size from ds64 where the header says so)
    /// Where its data begins.
    std::uint64_t DataOffset() const { return headerOffset + 8; }
};

/// The layout of a WAV file: its form, its chunks in file order and the audio format.
struct WaveLayout {
    std::string path;  ///< the path as given
    WaveForm form = WaveForm::kRiff;
    std::uint64_t fileSize = 0;
    std::vector<Chunk> chunks;  ///< in file order
    /// Where bytes begin that belong to no chunk (fileSize when there are none).
    std::uint64_t trailingOffset = 0;
    std::uint32_t sampleRate = 0;     ///< from fmt
    std::uint16_t channels = 0;       ///< from fmt
    std::uint16_t blockAlign = 0;     ///< bytes per sample frame, from fmt
    std::uint16_t bitsPerSample = 0;  ///< from fmt

    /// The first chunk with this id, or nullptr.
    Chunk const* Find(ChunkId const& inId) const;
    /// The audio data chunk (there always is one in a layout that was read).
    Chunk const& Data() const;
    /// The form's name: "WAV", "RF64" or "BW64".
    char const* FormName() const;
};

/// Reads the layout of a WAV, RF64 or BW64 file. Throws ToolError naming the file and the reason for
/// anything else (another format is refused by name), a truncated or malformed file, or one without a
/// fmt or data chunk.
WaveLayout ReadWaveLayout(std::string const& inPath);

/// Reads a chunk's data (for small chunks: fmt, bext, iXML); throws ToolError on a read error.
std::vector<std::uint8_t> ReadChunkData(WaveLayout const& inLayout, Chunk const& inChunk);

/// A chunk to write in place of the file's own chunk with that id, or beside the chunk named in
/// insertAfter when the file has none (after the last of the listed ids that the file has; before the
/// data chunk when none is there).
struct ReplacementChunk {
    ChunkId id{};
    std::vector<std::uint8_t> data;
    std::vector<ChunkId> insertAfter;
};

/// Writes inLayout's file to inOut (a fresh, seekable stream), every chunk copied byte for byte except
/// those replaced or added, sizes in the header (and ds64) set for the new layout. Throws ToolError
/// (naming inLayout's path) on a read or write error, or when a RIFF file would outgrow 4 GiB.
void WriteWithChunks(WaveLayout const& inLayout, std::vector<ReplacementChunk> const& inChunks,
                     std::FILE* inOut, std::string const& inOutName);

/// Whether the data chunks of two files hold the same bytes; throws ToolError on a read error.
bool SameAudioData(WaveLayout const& inA, WaveLayout const& inB);

}  // namespace tessera::tool::bwf
