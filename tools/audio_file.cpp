#include "audio_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "tool_common.h"

namespace tessera::tool {

namespace {

std::string SndfileError(SNDFILE* inFile) { return sf_strerror(inFile); }

}  // namespace

AudioReader::AudioReader(std::string const& inPath) : path(inPath) {
    struct stat status{};
    if (::stat(inPath.c_str(), &status) != 0) throw ToolError(inPath + ": cannot open: " + ErrnoText(errno));
    if (S_ISDIR(status.st_mode)) throw ToolError(inPath + ": cannot open: it is a directory");
    if (status.st_size == 0) throw ToolError(inPath + ": the file is empty");
    file = sf_open(inPath.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        std::string reason = SndfileError(nullptr);
        if (::access(inPath.c_str(), R_OK) != 0) reason = ErrnoText(errno);
        throw ToolError(inPath + ": not a readable audio file: " + reason);
    }
    if (info.channels < 1) {
        sf_close(file);
        file = nullptr;
        throw ToolError(inPath + ": the file has no audio channel");
    }
    if (info.frames <= 0) {
        sf_close(file);
        file = nullptr;
        throw ToolError(inPath + ": the file holds no audio samples (empty or truncated)");
    }
    // Integer samples come in scaled to [-1, 1); float files are read as they are.
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    if (IsTruncated()) {
        sf_close(file);
        file = nullptr;
        throw ToolError(inPath + ": the file is truncated: it holds less audio than its header announces");
    }
}

bool AudioReader::IsTruncated() const {
    // For the chunked containers libsndfile shortens the audio to what the file holds and
    // notes it in its log as "data : <declared> (should be <found>)". Streaming writers leave
    // a placeholder size (0 or all ones) in the header; that is no truncation.
    std::vector<char> log(16384, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()) - 1);
    std::string text(log.data());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        std::size_t should = line.find("(should be");
        if (should == std::string::npos) continue;
        if (line.rfind("data", 0) != 0 && line.rfind("SSND", 0) != 0) continue;
        std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon > should) continue;
        unsigned long long declared = std::strtoull(line.c_str() + colon + 1, nullptr, 10);
        if (declared == 0 || declared >= 0x7FFFF000ULL) continue;
        unsigned long long found = std::strtoull(line.c_str() + should + 10, nullptr, 10);
        if (found < declared) return true;
    }
    return false;
}

AudioReader::~AudioReader() {
    if (file != nullptr) sf_close(file);
}

std::string AudioReader::FormatName() const {
    SF_FORMAT_INFO format{};
    format.format = info.format & SF_FORMAT_TYPEMASK;
    std::string text = sf_command(nullptr, SFC_GET_FORMAT_INFO, &format, sizeof format) == 0 && format.name != nullptr
                           ? format.name
                           : "audio";
    SF_FORMAT_INFO subtype{};
    subtype.format = info.format & SF_FORMAT_SUBMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &subtype, sizeof subtype) == 0 && subtype.name != nullptr)
        text += std::string(", ") + subtype.name;
    return text;
}

std::size_t AudioReader::ReadInterleaved(std::vector<float>& outInterleaved, std::size_t inMaxFrames) {
    outInterleaved.resize(inMaxFrames * static_cast<std::size_t>(info.channels));
    sf_count_t got = sf_readf_float(file, outInterleaved.data(), static_cast<sf_count_t>(inMaxFrames));
    if (got < 0) throw ToolError(path + ": read error: " + SndfileError(file));
    if (got == 0 && sf_error(file) != SF_ERR_NO_ERROR) throw ToolError(path + ": read error: " + SndfileError(file));
    return static_cast<std::size_t>(got);
}

void AudioReader::Rewind() {
    if (sf_seek(file, 0, SEEK_SET) != 0) throw ToolError(path + ": cannot seek back to the start of the audio");
}

AudioFormat ChooseAudioFormat(std::string const& inPath, std::string const& inContainer, std::string const& inBits) {
    std::string container = ToLower(inContainer);
    if (container.empty()) {
        std::string extension = ToLower(std::filesystem::path(inPath).extension().string());
        if (!extension.empty()) extension.erase(0, 1);
        container = extension;
        if (container == "aif") container = "aiff";
        if (container == "oga") container = "ogg";
        if (container.empty())
            throw UsageError(inPath + ": cannot tell the audio format from the name; give --format");
    }
    AudioFormat format;
    if (container == "wav" || container == "wave")
        format.major = SF_FORMAT_WAV;
    else if (container == "aiff")
        format.major = SF_FORMAT_AIFF;
    else if (container == "flac")
        format.major = SF_FORMAT_FLAC;
    else if (container == "caf")
        format.major = SF_FORMAT_CAF;
    else if (container == "ogg")
        format.major = SF_FORMAT_OGG;
    else if (container == "rf64")
        format.major = SF_FORMAT_RF64;
    else if (container == "au" || container == "snd")
        format.major = SF_FORMAT_AU;
    else if (container == "w64")
        format.major = SF_FORMAT_W64;
    else
        throw UsageError(inPath + ": unknown audio format \"" + container +
                         "\" (known: wav, aiff, flac, caf, ogg, rf64, au, w64)");

    std::string bits = ToLower(inBits);
    if (format.major == SF_FORMAT_OGG) {
        if (!bits.empty() && bits != "float")
            throw UsageError("--bits " + inBits + " does not apply to Ogg Vorbis (a lossy format)");
        format.subtype = SF_FORMAT_VORBIS;
        return format;
    }
    if (bits.empty() || bits == "16")
        format.subtype = SF_FORMAT_PCM_16;
    else if (bits == "24")
        format.subtype = SF_FORMAT_PCM_24;
    else if (bits == "32")
        format.subtype = SF_FORMAT_PCM_32;
    else if (bits == "float" || bits == "32f" || bits == "f32")
        format.subtype = SF_FORMAT_FLOAT;
    else
        throw UsageError("--bits " + inBits + ": expected 16, 24, 32 or float");
    if (format.major == SF_FORMAT_FLAC && (format.subtype == SF_FORMAT_PCM_32 || format.subtype == SF_FORMAT_FLOAT))
        throw UsageError("FLAC holds 16- or 24-bit samples only");
    return format;
}

struct AudioWriter::Impl {
    explicit Impl(std::string const& inPath) : output(inPath) {}
    AtomicOutputFile output;
    SNDFILE* file = nullptr;
};

AudioWriter::AudioWriter(std::string const& inPath, AudioFormat const& inFormat, int inSampleRate)
    : impl(std::make_unique<Impl>(inPath)) {
    SF_INFO info{};
    info.samplerate = inSampleRate;
    info.channels = 1;
    info.format = inFormat.major | inFormat.subtype;
    if (!sf_format_check(&info)) throw UsageError(inPath + ": libsndfile cannot write this format combination");
    // libsndfile writes through the descriptor of the temporary file; the stream stays unused.
    int fd = ::fileno(impl->output.Stream());
    impl->file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (impl->file == nullptr) throw ToolError(inPath + ": cannot write audio: " + SndfileError(nullptr));
    sf_command(impl->file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() {
    if (impl->file != nullptr) sf_close(impl->file);
}

void AudioWriter::Write(float const* inSamples, std::size_t inCount) {
    sf_count_t wrote = sf_write_float(impl->file, inSamples, static_cast<sf_count_t>(inCount));
    if (wrote != static_cast<sf_count_t>(inCount))
        throw ToolError(impl->output.TargetPath() + ": cannot write audio: " + SndfileError(impl->file));
}

void AudioWriter::Commit() {
    sf_write_sync(impl->file);
    int closed = sf_close(impl->file);
    impl->file = nullptr;
    if (closed != 0) throw ToolError(impl->output.TargetPath() + ": cannot finish the audio file");
    impl->output.Commit();
}

}  // namespace tessera::tool
