// How `tessera encode` writes its samples: the container and sample format
// from the file's name and the command line, which container a length fits,
// and the sinks that write WAV and RF64 (by the tool itself) or any other
// container (through libsndfile) to a file descriptor. (Files are read by
// tools/media/.)
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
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

/// What becomes of a container asked for a given amount of audio.
enum class SizeDecision {
    kFits,          ///< the container holds it as asked
    kSwitchToRf64,  ///< WAV whose sizes would not fit 32 bits: written as RF64 instead
    kTooLarge       ///< a container whose size fields cannot hold it: refused before anything is written
};

/// The bytes one mono sample takes in a sample format (SF_FORMAT_PCM_16, _24, _32, _FLOAT); 0 for others.
int BytesPerSample(int inSubtype);

/// Bytes of a WAV or RF64 file of inSamples mono samples, header and pad byte included.
std::uint64_t WaveFileBytes(AudioFormat const& inFormat, std::uint64_t inSamples, bool inRf64);

/// Whether inSamples mono samples fit the container: WAV switches to RF64 when its 32-bit RIFF size would
/// overflow; AIFF and AU (32-bit sizes) and FLAC (a 36-bit sample count) refuse what they cannot hold.
/// outReason explains a decision other than kFits.
SizeDecision DecideContainerSize(AudioFormat const& inFormat, std::uint64_t inSamples,
                                 std::string& outReason);

/// Whether the tool writes this format itself (WAV and RF64 with integer or float samples).
bool IsWaveFormat(AudioFormat const& inFormat);

/// Whether a format can be written to a pipe as it is rendered (its header never needs rewriting).
bool CanStream(AudioFormat const& inFormat);

/// A short name of the format for messages ("WAV, 16-bit", "RF64, float").
std::string DescribeFormat(AudioFormat const& inFormat);

/// Receives the rendered samples of one mono stream and writes them in a container.
class SampleSink {
public:
    virtual ~SampleSink() = default;
    /// Appends samples; throws ToolError naming inName on a write error.
    virtual void Write(float const* inSamples, std::size_t inCount) = 0;
    /// Completes the container (and syncs a file that is to be synced); throws ToolError on failure.
    virtual void Finish() = 0;
};

/// A sink writing inFormat at inSampleRate to the open descriptor inFd (a file, a pipe or a device), for
/// exactly inSamples samples (WAV and RF64 headers are written first, with their final sizes). With
/// inSyncToDisk and a regular file, Finish syncs it to disk. Messages name inName. The descriptor stays open.
std::unique_ptr<SampleSink> MakeSampleSink(int inFd, std::string const& inName, AudioFormat const& inFormat,
                                           int inSampleRate, std::uint64_t inSamples, bool inSyncToDisk);

}  // namespace tessera::tool
