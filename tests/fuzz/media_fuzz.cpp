// The tool's media input on arbitrary bytes, every way it can come: a regular
// file read by either library or by the automatic choice, a pipe given by
// path, standard input, and headerless PCM of any declared layout; then the
// decode session over the same bytes with fuzzed options (stream, channel,
// rate, conditioning, reading ahead). The header parsers that tell a truncated
// file from a whole one (declared_layout.h) run on the bytes directly as well.
//
// The first bytes are the options, the rest is the input. What must hold:
// errors come back as the tool's errors and nothing else escapes; every block
// lies within its stream and channels, continues where the one before ended,
// and every sample it points at can be read (AddressSanitizer watches); the
// session's summary names a stream and channel the input has, and the frames
// it hands on lie within the samples it read.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "decode_session.h"
#include "fuzz_input.h"
#include "media/declared_layout.h"
#include "media/media_source.h"
#include "tool_common.h"

using tessera::fuzz::FuzzInput;
namespace media = tessera::tool::media;

namespace {

std::string gPath;
// TESSERA_FUZZ_VERBOSE set: what became of each input.
bool const gVerbose = std::getenv("TESSERA_FUZZ_VERBOSE") != nullptr;

// Blocks read from one input before the session takes over (a header may claim any length).
constexpr int kMaxBlocks = 256;

[[noreturn]] void Fail(char const* inWhat, double inA = 0.0, double inB = 0.0) {
    std::fprintf(stderr, "media_fuzz: %s (%.17g, %.17g)\n", inWhat, inA, inB);
    std::abort();
}

void Check(bool inHolds, char const* inWhat, double inA = 0.0, double inB = 0.0) {
    if (!inHolds) Fail(inWhat, inA, inB);
}

// How the input reaches the media layer.
enum class Transport { kFile, kPipePath, kStandardInput };

// Makes the input available by inTransport; returns the path to open ("-" for standard input). A pipe is
// filled and closed for writing before it is read (an input is at most a few tens of kilobytes, within
// a pipe's buffer). ioDescriptors receives what has to be closed afterwards.
std::string Present(Transport inTransport, std::uint8_t const* inData, std::size_t inSize,
                    std::vector<int>& ioDescriptors) {
    if (inTransport == Transport::kFile) {
        if (std::FILE* file = std::fopen(gPath.c_str(), "wb")) {
            std::fwrite(inData, 1, inSize, file);
            std::fclose(file);
        }
        return gPath;
    }
    int fds[2];
    if (::pipe(fds) != 0) return gPath;
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    std::size_t done = 0;
    while (done < inSize) {
        ssize_t const n = ::write(fds[1], inData + done, inSize - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
    if (inTransport == Transport::kStandardInput) {
        ::dup2(fds[0], STDIN_FILENO);
        ::close(fds[0]);
        return "-";
    }
    ioDescriptors.push_back(fds[0]);
    return "/proc/self/fd/" + std::to_string(fds[0]);
}

void CloseAll(std::vector<int>& ioDescriptors) {
    for (int fd : ioDescriptors) ::close(fd);
    ioDescriptors.clear();
    // Standard input back to nothing: a later input that is not piped finds it empty.
    int const null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }
}

// What a reading of an input gave: its streams and, per stream, the sample frames and a digest of every
// sample in order (whatever the blocks).
struct Reading {
    bool ok = false;
    bool complete = false;  // read to its end (not cut at kMaxBlocks)
    std::vector<media::StreamInfo> streams;
    std::vector<std::int64_t> frames;
    std::vector<std::uint64_t> digest;
};

void Mix(std::uint64_t& ioDigest, float inSample) {
    std::uint32_t bits;
    std::memcpy(&bits, &inSample, sizeof bits);
    ioDigest = (ioDigest ^ bits) * 0x100000001B3ull;
}

Reading ReadBlocks(std::string const& inPath, media::OpenOptions const& inOptions) {
    Reading reading;
    try {
        std::unique_ptr<media::MediaSource> source = media::OpenMedia(inPath, inOptions);
        media::MediaInfo const& info = source->Info();
        Check(!info.streams.empty(), "an input opened without an audio stream");
        for (media::StreamInfo const& stream : info.streams)
            Check(stream.channels >= 1 && stream.sampleRate >= 1,
                  "a stream without channels or a sample rate", stream.channels, stream.sampleRate);
        reading.streams = info.streams;
        reading.frames.assign(info.streams.size(), 0);
        reading.digest.assign(info.streams.size(), 0xCBF29CE484222325ull);
        media::AudioBlock block;
        int blocks = 0;
        for (; blocks < kMaxBlocks && source->Next(block); ++blocks) {
            Check(block.stream < info.streams.size(), "a block of a stream that does not exist",
                  static_cast<double>(block.stream));
            std::int64_t& next = reading.frames[block.stream];
            Check(block.firstFrame == next, "a block that does not continue its stream",
                  static_cast<double>(block.firstFrame), static_cast<double>(next));
            next += static_cast<std::int64_t>(block.frames);
            Check(source->FramesRead(block.stream) == next, "frames read miscounted");
            Check(block.stride >= 1, "a block without a stride");
            // Every sample of every channel the block points at (out of bounds, AddressSanitizer says so).
            auto const channels = static_cast<std::size_t>(info.streams[block.stream].channels);
            for (std::size_t c = 0; c < channels; ++c)
                Check(block.Channel(c) != nullptr || block.frames == 0, "a channel without samples",
                      static_cast<double>(c));
            for (std::size_t i = 0; i < block.frames; ++i)
                for (std::size_t c = 0; c < channels; ++c)
                    Mix(reading.digest[block.stream], block.Channel(c)[i * block.stride]);
        }
        reading.complete = blocks < kMaxBlocks;
        reading.ok = true;
    } catch (tessera::tool::ToolError const& error) {
        if (gVerbose) std::fprintf(stderr, "media_fuzz: blocks (%s): %s\n", inPath.c_str(), error.what());
    }
    return reading;
}

// Two readings of the same bytes through FFmpeg's libraries, from a file and from a pipe, that both read to
// the end: the same streams, the same samples.
void CompareReadings(Reading const& inFile, Reading const& inPipe) {
    if (!inFile.ok || !inPipe.ok || !inFile.complete || !inPipe.complete) return;
    Check(inFile.streams.size() == inPipe.streams.size(), "a pipe gave other streams than the file",
          static_cast<double>(inFile.streams.size()), static_cast<double>(inPipe.streams.size()));
    for (std::size_t s = 0; s < inFile.streams.size(); ++s) {
        Check(inFile.streams[s].channels == inPipe.streams[s].channels &&
                  inFile.streams[s].sampleRate == inPipe.streams[s].sampleRate,
              "a pipe gave a stream of other channels or rate than the file", static_cast<double>(s));
        Check(inFile.frames[s] == inPipe.frames[s],
              "a pipe gave another number of sample frames than the file",
              static_cast<double>(inFile.frames[s]), static_cast<double>(inPipe.frames[s]));
        Check(inFile.digest[s] == inPipe.digest[s], "a pipe gave other samples than the file",
              static_cast<double>(s));
    }
}

// A listener that checks what the session hands on.
class Watcher final : public tessera::tool::SessionListener {
public:
    void OnOpen(media::MediaInfo const& inInfo) override {
        Check(!opened, "OnOpen twice");
        opened = true;
        streams = inInfo.streams;
    }
    void OnChannel(tessera::tool::DecodeSummary const& inSummary) override {
        Check(opened && !chosen, "OnChannel before OnOpen, or twice");
        chosen = true;
        bool found = false;
        for (media::StreamInfo const& stream : streams)
            if (stream.index == inSummary.stream) {
                found = true;
                Check(inSummary.channel >= 1 && inSummary.channel <= stream.channels,
                      "a channel chosen that the stream does not have", inSummary.channel, stream.channels);
            }
        Check(found, "a stream chosen that the input does not have", inSummary.stream);
    }
    void OnFrame(tessera::ReaderFrame const& inFrame) override {
        Check(chosen, "a frame before the channel was chosen");
        Check(inFrame.spanBegin <= inFrame.spanEnd && std::isfinite(inFrame.position),
              "a frame out of shape");
        lastEnd = std::max(lastEnd, inFrame.spanEnd);
    }
    void OnEvent(tessera::ReaderEvent const&) override {
        Check(chosen, "an event before the channel was chosen");
    }

    bool opened = false;
    bool chosen = false;
    std::vector<media::StreamInfo> streams;
    std::int64_t lastEnd = -1;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gPath = tessera::fuzz::EnterScratchDirectory("input.media") + "/input.media";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* inData, std::size_t inSize) {
    constexpr std::size_t kOptionBytes = 8;
    if (inSize < kOptionBytes) return 0;
    FuzzInput in(inData, kOptionBytes);
    auto const how = in.Take<std::uint8_t>();
    auto const rawFormat = in.Take<std::uint8_t>();
    auto const rawRate = in.Take<std::uint8_t>();
    auto const rawChannels = in.Take<std::uint8_t>();
    auto const session = in.Take<std::uint8_t>();
    auto const streamChoice = in.Take<std::uint8_t>();
    auto const channelChoice = in.Take<std::uint8_t>();
    auto const rateChoice = in.Take<std::uint8_t>();
    std::uint8_t const* data = inData + kOptionBytes;
    std::size_t const size = inSize - kOptionBytes;

    // The header parsers on the bytes directly, with the size known (a file) and not (a stream).
    media::ReadBytesAt const read = [&](std::int64_t inOffset, unsigned char* outBytes, std::size_t inCount) {
        if (inOffset < 0 || static_cast<std::uint64_t>(inOffset) >= size) return std::size_t{0};
        std::size_t const n = std::min(inCount, size - static_cast<std::size_t>(inOffset));
        std::memcpy(outBytes, data + inOffset, n);
        return n;
    };
    for (std::optional<std::int64_t> fileSize :
         {std::optional<std::int64_t>(size), std::optional<std::int64_t>()}) {
        media::DeclaredLayout const layout = media::ReadDeclaredLayout(read, fileSize);
        Check(!layout.contentEnd || *layout.contentEnd >= 0, "a declared end before the start");
        Check(!layout.frames || *layout.frames >= 0, "a negative number of frames declared");
    }
    if (size > 0)
        (void)media::OggEndsCleanly(data, size);  // (the tool asks only of a file that begins "OggS")

    if (how & 0x80u) return 0;  // the parsers only: many more runs a second

    auto const transport = static_cast<Transport>((how & 3u) % 3);
    media::OpenOptions options;
    options.library = static_cast<media::MediaLibrary>(((how >> 2) & 3u) % 3);
    if (how & 0x10u) {
        static constexpr int kRates[] = {48000, 44100, 8000, 96000, 5000, 1536000, 1, 0, -48000, 2147483647};
        static constexpr int kChannels[] = {1, 2, 3, 4, 6, 8, 16, 0, -1, 64};
        media::RawFormat raw;
        raw.sampleFormat = static_cast<media::RawSampleFormat>(rawFormat % 3);
        raw.sampleRate = kRates[rawRate % std::size(kRates)];
        raw.channels = kChannels[rawChannels % std::size(kChannels)];
        options.raw = raw;
    }
    std::vector<int> descriptors;
    Reading const first = ReadBlocks(Present(transport, data, size, descriptors), options);
    CloseAll(descriptors);
    // Through FFmpeg's libraries (always for pipes and raw PCM), a file and a pipe of the same bytes read
    // alike.
    if (how & 0x20u) {
        media::OpenOptions libav = options;
        libav.library = media::MediaLibrary::kLibav;
        bool const firstIsLibav =
            transport != Transport::kFile || options.raw || options.library == media::MediaLibrary::kLibav;
        Reading const file = transport == Transport::kFile && firstIsLibav
                                 ? first
                                 : ReadBlocks(Present(Transport::kFile, data, size, descriptors), libav);
        CloseAll(descriptors);
        Reading const pipe = transport == Transport::kPipePath
                                 ? first
                                 : ReadBlocks(Present(Transport::kPipePath, data, size, descriptors), libav);
        CloseAll(descriptors);
        CompareReadings(file, pipe);
    }

    if (!(session & 1u)) return 0;
    tessera::tool::SessionOptions sessionOptions;
    sessionOptions.media = options;
    if (session & 2u) sessionOptions.stream = streamChoice % 4;
    if (session & 4u) sessionOptions.channel = channelChoice % 9;  // 0: refused
    sessionOptions.rate =
        rateChoice % 8 == 0 ? tessera::LtcRate::kUnknown : tessera::kLtcRates[rateChoice % 8 - 1];
    sessionOptions.conditioning = static_cast<tessera::ConditioningMode>((session >> 3) % 3);
    sessionOptions.readAhead = (session & 0x20u) != 0;
    std::string const path = Present(transport, data, size, descriptors);
    try {
        Watcher watcher;
        tessera::tool::DecodeSummary const summary =
            tessera::tool::ReadLtc(path, "input", sessionOptions, watcher);
        Check(watcher.chosen, "a summary without a channel chosen");
        Check(watcher.lastEnd < summary.samples, "a frame past the samples read",
              static_cast<double>(watcher.lastEnd), static_cast<double>(summary.samples));
        if (gVerbose)
            std::fprintf(stderr, "media_fuzz: %s, stream %d channel %d, %lld samples, %lld good frames\n",
                         summary.format.c_str(), summary.stream, summary.channel,
                         static_cast<long long>(summary.samples),
                         static_cast<long long>(summary.statistics.framesGood));
    } catch (tessera::tool::ToolError const& error) {
        if (gVerbose) std::fprintf(stderr, "media_fuzz: session: %s\n", error.what());
    }
    CloseAll(descriptors);
    return 0;
}
