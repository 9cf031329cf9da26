// Audio files through libsndfile: reading one channel in bounded blocks, and
// writing a mono file whose container and sample format follow its name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sndfile.h>

namespace tessera::tool {

/// An audio file open for reading.
class AudioReader {
public:
    /// Opens a file; throws ToolError (naming the file and the reason) when it is missing,
    /// unreadable, not audio, or holds no samples.
    explicit AudioReader(std::string const& inPath);
    ~AudioReader();
    AudioReader(AudioReader const&) = delete;
    AudioReader& operator=(AudioReader const&) = delete;

    /// Samples per second.
    int SampleRate() const { return info.samplerate; }
    /// Channels.
    int Channels() const { return info.channels; }
    /// Sample frames the file claims to hold.
    std::int64_t Frames() const { return info.frames; }
    /// The path as given.
    std::string const& Path() const { return path; }
    /// A short description of the format ("WAV 16-bit").
    std::string FormatName() const;

    /// Reads up to inMaxFrames sample frames; outInterleaved gets Channels() floats per frame.
    /// Returns the frames read (0 at the end); throws ToolError on a read error.
    std::size_t ReadInterleaved(std::vector<float>& outInterleaved, std::size_t inMaxFrames);
    /// Goes back to the first sample frame; throws ToolError when the file cannot seek.
    void Rewind();

private:
    bool IsTruncated() const;

    std::string path;
    SF_INFO info{};
    SNDFILE* file = nullptr;
};

/// Container and sample format of a file to write.
struct AudioFormat {
    int major = SF_FORMAT_WAV;     ///< SF_FORMAT_WAV, SF_FORMAT_FLAC, ...
    int subtype = SF_FORMAT_PCM_16; ///< SF_FORMAT_PCM_16, SF_FORMAT_FLOAT, ...
};

/// The format for a file name's extension, overridden by a container name (wav, aiff, flac, caf, ogg,
/// rf64, au, w64) and a sample format (16, 24, 32, float; "" keeps the container's default).
/// Throws a usage ToolError for a name or combination the tool cannot write.
AudioFormat ChooseAudioFormat(std::string const& inPath, std::string const& inContainer, std::string const& inBits);

/// A mono file being written under a temporary name; Commit() renames it into place.
class AudioWriter {
public:
    /// Creates the temporary file beside inPath (absolute); throws ToolError when it cannot.
    AudioWriter(std::string const& inPath, AudioFormat const& inFormat, int inSampleRate);
    ~AudioWriter();
    AudioWriter(AudioWriter const&) = delete;
    AudioWriter& operator=(AudioWriter const&) = delete;

    /// Appends samples; throws ToolError on a write error.
    void Write(float const* inSamples, std::size_t inCount);
    /// Finishes the file and renames it into place.
    void Commit();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace tessera::tool
