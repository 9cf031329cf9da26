// Regular audio files through libsndfile: one stream, interleaved float blocks.
#include <sndfile.h>

#include <algorithm>
#include <vector>

#include "backends.h"
#include "tool_common.h"

namespace tessera::tool::media {

namespace {

// Sample frames per block read, fewer for a file of many channels, so that the block stays within
// kBlockBytes (8192 frames of up to 32 channels; the header of a file sets the channels, up to 1024).
constexpr sf_count_t kBlockFrames = 8192;
// At 1024 channels a frame takes 4096 bytes, so 1 MiB holds exactly 256 frames: with up to 1024
// channels this floor never pushes a block over kBlockBytes.
constexpr sf_count_t kFewestBlockFrames = 256;
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

// The codec's name as FFmpeg's libraries would give it, so that an input reads the same whichever
// library reads it.
std::string CodecName(int inFormat) {
    // The format word packs the container type and the sample subtype into separate bit fields.
    // FLAC is settled by its container, because its subtype is a plain PCM width and would
    // otherwise come out below as "pcm_s16le" or the like.
    int const major = inFormat & SF_FORMAT_TYPEMASK;
    if (major == SF_FORMAT_FLAC) return "flac";
    bool const big = major == SF_FORMAT_AIFF || major == SF_FORMAT_AU;
    char const* endian = big ? "be" : "le";
    switch (inFormat & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
            return "pcm_s8";
        case SF_FORMAT_PCM_U8:
            return "pcm_u8";
        case SF_FORMAT_PCM_16:
            return std::string("pcm_s16") + endian;
        case SF_FORMAT_PCM_24:
            return std::string("pcm_s24") + endian;
        case SF_FORMAT_PCM_32:
            return std::string("pcm_s32") + endian;
        case SF_FORMAT_FLOAT:
            return std::string("pcm_f32") + endian;
        case SF_FORMAT_DOUBLE:
            return std::string("pcm_f64") + endian;
        case SF_FORMAT_ULAW:
            return "pcm_mulaw";
        case SF_FORMAT_ALAW:
            return "pcm_alaw";
        case SF_FORMAT_VORBIS:
            return "vorbis";
        case SF_FORMAT_OPUS:
            return "opus";
        case SF_FORMAT_ALAC_16:
        case SF_FORMAT_ALAC_20:
        case SF_FORMAT_ALAC_24:
        case SF_FORMAT_ALAC_32:
            return "alac";
        case SF_FORMAT_MPEG_LAYER_III:
            return "mp3";
        default:
            break;
    }
    // For a subtype not listed above, libsndfile's own descriptive name stands in. The query is
    // about the library, not an open file, hence the null handle; a nonzero result means it
    // doesn't know the format.
    SF_FORMAT_INFO subtype{};
    subtype.format = inFormat & SF_FORMAT_SUBMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &subtype, sizeof subtype) == 0 && subtype.name != nullptr)
        return subtype.name;
    return "audio";
}

std::string ContainerName(int inFormat) {
    SF_FORMAT_INFO format{};
    format.format = inFormat & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &format, sizeof format) == 0 && format.name != nullptr)
        return format.name;
    return "audio file";
}

class SndfileSource final : public MediaSource {
public:
    // Takes over inHandle, which the destructor closes. Channels and sample rate must be at least
    // 1, as OpenWithSndfile checks beforehand: the rate becomes the denominator of the start time,
    // and the channel count sizes the buffer.
    SndfileSource(InputFile const& inFile, SNDFILE* inHandle, SF_INFO const& inInfo)
        : handle(inHandle), channels(static_cast<std::size_t>(inInfo.channels)) {
        info.path = inFile.path;
        info.container = ContainerName(inInfo.format);
        info.library = "libsndfile";
        StreamInfo stream;
        stream.codec = CodecName(inInfo.format);
        stream.channels = inInfo.channels;
        stream.sampleRate = inInfo.samplerate;
        stream.start = ExactTime{0, 1, inInfo.samplerate};
        int const major = inInfo.format & SF_FORMAT_TYPEMASK;
        // A length found in inFile.declared takes precedence over libsndfile's count, which is
        // used for FLAC only. For other containers without a declared length the field stays
        // empty, meaning unknown.
        if (inFile.declared.frames)
            stream.declaredFrames = inFile.declared.frames;
        else if (major == SF_FORMAT_FLAC && inInfo.frames > 0 && inInfo.frames != SF_COUNT_MAX)
            stream.declaredFrames = inInfo.frames;  // STREAMINFO; 0 (reported as SF_COUNT_MAX) is unknown
        info.streams.push_back(stream);
        framesRead.assign(1, 0);
        ignored.assign(1, false);
        shortfallAllowed.assign(1, 0);
        // With 2 channels the budget would allow 131072 frames, cut to 8192; with 64 channels it
        // gives 4096.
        blockFrames = std::clamp(
            static_cast<sf_count_t>(kBlockBytes / (sizeof(float) * std::max<std::size_t>(channels, 1))),
            kFewestBlockFrames, kBlockFrames);
        // The pointers below lead into this buffer, so it must not be resized afterwards. Samples
        // are interleaved: in stereo, channel 1 starts at buffer[1] and its sample i lies at
        // buffer[1 + 2 * i], which is why Next() hands out the channel count as stride.
        buffer.resize(static_cast<std::size_t>(blockFrames) * channels);
        for (std::size_t c = 0; c < channels; ++c) pointers.push_back(buffer.data() + c);
        // Integer samples come in scaled to [-1, 1); float files are read as they are.
        sf_command(handle, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    }
    ~SndfileSource() override { sf_close(handle); }

    bool Next(AudioBlock& outBlock) override {
        if (ended) return false;
        // An ignored stream reads nothing and takes the path of a normal end of file. The count is
        // in sample frames, not single floats, and may be less than blockFrames.
        sf_count_t got = ignored[0] ? 0 : sf_readf_float(handle, buffer.data(), blockFrames);
        if (got < 0 || (got == 0 && sf_error(handle) != SF_ERR_NO_ERROR)) {
            // A decoder that stops before the declared length has met the cut end of a truncated file.
            ended = true;
            // Runs before the read error is thrown, so that a file short of its declared length is
            // reported as truncated; the decoder's message is used only when this check passes. As
            // ended is already set, a later call returns false instead of reading again.
            CheckComplete();
            throw ToolError(FileError{info.path, std::string("read error: ") + sf_strerror(handle)});
        }
        if (got == 0) {
            ended = true;
            // Skipped for an ignored stream, which stopped early on purpose and would otherwise
            // count as truncated.
            if (!ignored[0]) CheckComplete();
            return false;
        }
        outBlock.stream = 0;
        // Taken before framesRead advances: after a first block of 8192 frames, the second starts
        // at index 8192.
        outBlock.firstFrame = framesRead[0];
        outBlock.frames = static_cast<std::size_t>(got);
        outBlock.stride = channels;
        outBlock.channel = pointers.data();
        framesRead[0] += got;
        return true;
    }

    void Ignore(std::size_t) override { ignored[0] = true; }

private:
    SNDFILE* handle;
    std::size_t channels;
    sf_count_t blockFrames = kBlockFrames;
    std::vector<float> buffer;
    std::vector<float const*> pointers;
    bool ended = false;
};

}  // namespace

// Returns null with outReason set when libsndfile cannot use the file, which leaves the caller
// free to try another reader. A file that opens but holds no frames throws instead. Until the
// source is constructed nothing owns the handle, so each early exit closes it.
std::unique_ptr<MediaSource> OpenWithSndfile(InputFile const& inFile, std::string& outReason) {
    SF_INFO info{};
    SNDFILE* handle = sf_open(inFile.path.c_str(), SFM_READ, &info);
    if (handle == nullptr) {
        // With no handle to ask, the null argument fetches the error of the failed open.
        outReason = sf_strerror(nullptr);
        return nullptr;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(handle);
        outReason = "no audio channel";
        return nullptr;
    }
    if (info.frames <= 0) {
        sf_close(handle);
        throw ToolError(FileError{inFile.path, "the file holds no audio samples (empty or truncated)"});
    }
    return std::make_unique<SndfileSource>(inFile, handle, info);
}

}  // namespace tessera::tool::media
