// The tool's audio input: a file of any container that FFmpeg's libraries or
// libsndfile read, a pipe or standard input ("-"), or headerless PCM; read
// once, front to back, never rewound. Every audio stream of the input is
// decoded in the same pass and delivered as blocks of 32-bit float samples,
// with memory bounded whatever the input's length.
//
// Which library reads what: regular files that libsndfile opens (WAV, AIFF,
// FLAC, CAF, W64, RF64, AU, Ogg ...) go through libsndfile, which reads PCM
// faster; every other file (MOV, MP4, MXF, MTS/M2TS, MKV, AVI, M4A, MP3, and
// any codec FFmpeg decodes), every pipe and standard input go through FFmpeg's
// libraries. A truncated input is an error that says "truncated", told from
// what was read against what its header declares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessera::tool::media {

/// Sample formats of headerless PCM.
enum class RawSampleFormat : std::uint8_t {
    kS16le,  ///< 16-bit signed little-endian
    kS24le,  ///< 24-bit signed little-endian, packed in 3 bytes
    kF32le   ///< 32-bit float little-endian
};

/// The format name as given on the command line (s16le, s24le, f32le), or nothing.
std::optional<RawSampleFormat> ParseRawSampleFormat(std::string const& inName);
/// The command-line name of a format.
char const* RawSampleFormatName(RawSampleFormat inFormat);

/// The layout of headerless PCM (interleaved sample frames).
struct RawFormat {
    RawSampleFormat sampleFormat = RawSampleFormat::kS16le;
    int sampleRate = 48000;
    int channels = 1;
};

/// Which library reads a regular file.
enum class MediaLibrary : std::uint8_t {
    kAuto,     ///< libsndfile when it opens the file, else FFmpeg's libraries
    kSndfile,  ///< libsndfile only
    kLibav     ///< FFmpeg's libraries only
};

/// How to open an input.
struct OpenOptions {
    /// Read the input as headerless PCM of this layout (a pipe, standard input or a file alike).
    std::optional<RawFormat> raw;
    /// Which library reads a regular file (pipes, standard input and raw PCM always go through FFmpeg's).
    MediaLibrary library = MediaLibrary::kAuto;
};

/// An exact time as a count of units of a rational time base.
struct ExactTime {
    std::int64_t count = 0;  ///< units of the time base
    std::int64_t num = 0;    ///< time base numerator (seconds per unit = num / den)
    std::int64_t den = 1;    ///< time base denominator
    /// The time in seconds.
    double Seconds() const { return den == 0 ? 0.0 : static_cast<double>(count) * num / den; }
};

/// One audio stream of the input.
struct StreamInfo {
    int index = 0;       ///< the container's number for the stream (as ffprobe counts); 0 in audio files
    std::string codec;   ///< the codec's short name (pcm_s16le, pcm_s24le, aac, opus, flac, vorbis ...)
    int channels = 0;    ///< channels of the decoded audio
    int sampleRate = 0;  ///< samples per second of the decoded audio
    /// When the stream starts on the container's clock: its first presentation time (0 where the
    /// container has none, as in audio files). Sample 0 of the decoded audio plays at this time.
    ExactTime start;
    /// Sample frames the header declares (nothing: the header does not say, or says "unknown").
    std::optional<std::int64_t> declaredFrames;
};

/// What an input holds.
struct MediaInfo {
    std::string path;                 ///< as given ("-" for standard input)
    std::string container;            ///< the container's name ("WAV", "QuickTime / MOV", "raw s16le" ...)
    std::string library;              ///< which library reads it: "libsndfile" or "libav"
    std::vector<StreamInfo> streams;  ///< the audio streams that are decoded, in the container's order
    int videoStreams = 0;             ///< video streams beside them (never decoded)
    /// Audio streams that cannot be decoded, each as "stream N: reason" (an unknown codec ...).
    std::vector<std::string> skipped;
};

/// A block of decoded audio of one stream. Its samples stay valid until the next call of Next().
struct AudioBlock {
    std::size_t stream = 0;                 ///< position of its stream in MediaInfo::streams
    std::int64_t firstFrame = 0;            ///< index of its first sample frame in the stream's decoded audio
    std::size_t frames = 0;                 ///< sample frames in the block
    std::size_t stride = 1;                 ///< floats from one sample of a channel to the next (1: planar)
    float const* const* channel = nullptr;  ///< the first sample of each channel

    /// The first sample of channel inChannel (from 0); its next samples follow every `stride` floats.
    float const* Channel(std::size_t inChannel) const { return channel[inChannel]; }
};

/// An open input. Errors come as ToolError, naming the input and the reason.
class MediaSource {
public:
    virtual ~MediaSource() = default;
    MediaSource(MediaSource const&) = delete;
    MediaSource& operator=(MediaSource const&) = delete;

    /// What the input holds.
    MediaInfo const& Info() const { return info; }
    /// The next block of any stream, in the order the input holds them; false at the end of the input.
    /// Throws ToolError on a read or decoding error, and at the end when the input holds less than its
    /// header declares ("... is truncated ...") or no audio at all.
    virtual bool Next(AudioBlock& outBlock) = 0;
    /// Stops decoding a stream: its blocks no longer come (the others' are not affected).
    virtual void Ignore(std::size_t inStream) = 0;
    /// Sample frames of a stream delivered so far.
    std::int64_t FramesRead(std::size_t inStream) const { return framesRead[inStream]; }

protected:
    MediaSource() = default;
    /// Checks the end of the input against what was declared; throws ToolError when it falls short.
    void CheckComplete() const;

    MediaInfo info;
    std::vector<std::int64_t> framesRead;
    /// Streams no longer decoded (Ignore).
    std::vector<bool> ignored;
    /// Sample frames a stream may fall short of its declared length without counting as truncated
    /// (the codec's padding of its last packet; 0 for PCM).
    std::vector<std::int64_t> shortfallAllowed;
};

/// Opens an input: a path, or "-" for standard input. Throws ToolError (naming it and the reason) when
/// it is missing, unreadable, empty, not audio, has no audio stream or none that can be decoded, or is
/// a regular file that already shows as truncated.
std::unique_ptr<MediaSource> OpenMedia(std::string const& inPath, OpenOptions const& inOptions = {});

}  // namespace tessera::tool::media
