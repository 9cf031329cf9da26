/*
 * Decides how an input is read and rejects what can be ruled out before decoding. Standard input,
 * pipes and devices go straight to FFmpeg's libraries; a regular file with a header is first
 * checked against its own size, then offered to libsndfile unless the options choose otherwise,
 * then to FFmpeg. Once a source has delivered its audio, the completeness check compares the
 * frames that came out with those declared.
 */
#include "media_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "backends.h"
#include "tool_common.h"

namespace tessera::tool::media {

namespace {

// How much of the end of an Ogg file is read to find its last page (a page holds at most 65307 bytes).
constexpr std::int64_t kOggTail = 128 * 1024;

// Returns fewer bytes than asked at the end of the file or on a read error, without telling the
// two apart, so callers must compare the count. An interrupted read is repeated.
std::size_t PreadAll(int inFd, std::int64_t inOffset, unsigned char* outBytes, std::size_t inCount) {
    std::size_t done = 0;
    while (done < inCount) {
        ssize_t got = ::pread(inFd, outBytes + done, inCount - done, static_cast<off_t>(inOffset) + done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// The checks a regular file gets before any library reads it: what its header declares must fit in it.
void CheckRegularFile(InputFile& ioFile) {
    int fd = ::open(ioFile.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ToolError(FileError{ioFile.path, "cannot open: " + ErrnoText(errno)});
    auto read = [fd](std::int64_t inOffset, unsigned char* outBytes, std::size_t inCount) {
        return PreadAll(fd, inOffset, outBytes, inCount);
    };
    ioFile.declared = ReadDeclaredLayout(read, ioFile.size);
    bool oggCut = false;
    unsigned char magic[4] = {};
    if (read(0, magic, 4) == 4 && std::string(reinterpret_cast<char*>(magic), 4) == "OggS") {
        // The tail is longer than two of the largest pages, so the last page lies in it whole. A
        // file of 200000 bytes is read from 68928; one shorter than the tail is read from 0.
        std::int64_t const from = ioFile.size > kOggTail ? ioFile.size - kOggTail : 0;
        std::vector<unsigned char> tail(static_cast<std::size_t>(ioFile.size - from));
        std::size_t got = read(from, tail.data(), tail.size());
        oggCut = !OggEndsCleanly(tail.data(), got);
    }
    ::close(fd);
    DeclaredLayout const& declared = ioFile.declared;
    // Bytes after the declared end are accepted; only a shorter file fails. A declared end of 1000
    // in a file of 900 bytes is an error, in one of 1000 it is not.
    if (declared.contentEnd && *declared.contentEnd > ioFile.size)
        ThrowTruncated(ioFile.path, "it ends at byte " + std::to_string(ioFile.size) + " of the " +
                                        std::to_string(*declared.contentEnd) + " that its " +
                                        declared.container + " structure declares");
    if (oggCut) ThrowTruncated(ioFile.path, "its last Ogg page is incomplete or does not end the stream");
}

}  // namespace

std::optional<RawSampleFormat> ParseRawSampleFormat(std::string const& inName) {
    for (RawSampleFormat format : {RawSampleFormat::kS16le, RawSampleFormat::kS24le, RawSampleFormat::kF32le})
        if (ToLower(inName) == RawSampleFormatName(format)) return format;
    return std::nullopt;
}

// These strings are also looked up as FFmpeg input format names when raw input is opened, so they
// must stay names that FFmpeg knows.
char const* RawSampleFormatName(RawSampleFormat inFormat) {
    switch (inFormat) {
        case RawSampleFormat::kS16le:
            return "s16le";
        case RawSampleFormat::kS24le:
            return "s24le";
        case RawSampleFormat::kF32le:
            return "f32le";
    }
    return "s16le";
}

void ThrowTruncated(std::string const& inPath, std::string const& inDetail) {
    throw ToolError(FileError{
        inPath,
        std::string(inPath == "-" ? "the stream is truncated: " : "the file is truncated: ") + inDetail});
}

// Meant for the end of reading, when framesRead is final. The per-stream vectors are indexed like
// info.streams and must be as long. With 100000 frames declared and a shortfall of 3328 allowed,
// 96672 frames pass and 96671 throw.
void MediaSource::CheckComplete() const {
    std::int64_t total = 0;
    for (std::int64_t frames : framesRead) total += frames;
    for (std::size_t s = 0; s < info.streams.size(); ++s) {
        StreamInfo const& stream = info.streams[s];
        if (ignored[s] || !stream.declaredFrames ||
            framesRead[s] + shortfallAllowed[s] >= *stream.declaredFrames)
            continue;
        std::string which =
            info.streams.size() > 1 ? "stream " + std::to_string(stream.index) + " holds " : "it holds ";
        ThrowTruncated(info.path, which + std::to_string(framesRead[s]) + " of the " +
                                      std::to_string(*stream.declaredFrames) +
                                      " sample frames its header declares");
    }
    // Comes after the loop so that a stream short of its declared length gets the more exact
    // truncation message.
    if (total == 0) {
        if (info.path == "-") throw ToolError(FileError{"-", "standard input holds no audio samples"});
        throw ToolError(FileError{info.path, "the file holds no audio samples (empty or truncated)"});
    }
}

std::unique_ptr<MediaSource> OpenMedia(std::string const& inPath, OpenOptions const& inOptions) {
    InputFile file;
    file.path = inPath;
    if (inPath == "-") {
        if (::isatty(STDIN_FILENO) == 1)
            throw ToolError(FileError{"-", "standard input is a terminal: pipe the audio into the program"});
        file.fd = STDIN_FILENO;
        return OpenWithLibav(file, inOptions, "");
    }
    struct stat status {};
    if (::stat(inPath.c_str(), &status) != 0)
        throw ToolError(FileError{inPath, "cannot open: " + ErrnoText(errno)});
    if (S_ISDIR(status.st_mode)) throw ToolError(FileError{inPath, "cannot open: it is a directory"});
    if (!S_ISREG(status.st_mode)) {
        // A FIFO, a device, /dev/stdin: read as a stream, front to back.
        file.fd = ::open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (file.fd < 0) throw ToolError(FileError{inPath, "cannot open: " + ErrnoText(errno)});
        // The source takes over the descriptor only as the last step of a successful open, so
        // after an exception it is still open and is closed here, once.
        try {
            return OpenWithLibav(file, inOptions, "");
        } catch (...) {
            ::close(file.fd);
            throw;
        }
    }
    file.size = static_cast<std::int64_t>(status.st_size);
    if (file.size == 0) throw ToolError(FileError{inPath, "the file is empty"});
    // Headerless PCM declares no layout to check, and libsndfile is not tried for it.
    if (inOptions.raw) return OpenWithLibav(file, inOptions, "");
    CheckRegularFile(file);
    std::string reason;
    if (inOptions.library != MediaLibrary::kLibav) {
        // A null result is not yet an error: the reason is kept and handed to the FFmpeg attempt,
        // which reports it in place of its own unless it is empty or only says that the format was
        // not recognised.
        if (std::unique_ptr<MediaSource> source = OpenWithSndfile(file, reason)) return source;
        if (inOptions.library == MediaLibrary::kSndfile)
            throw ToolError(FileError{inPath, "not a readable audio file: " + reason});
    }
    return OpenWithLibav(file, inOptions, reason);
}

}  // namespace tessera::tool::media
