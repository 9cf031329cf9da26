// Every other input through FFmpeg's libraries: any container libavformat
// demuxes, any codec libavcodec decodes, pipes and standard input through a
// read callback, and headerless PCM through the raw demuxers.
extern "C" {
#include <libavutil/channel_layout.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "backends.h"
#include "media/libav_api.h"
#include "tool_common.h"

namespace tessera::tool::media {

namespace {

std::string AvError(int inError) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    Libav().av_strerror(inError, text, sizeof text);
    return text;
}

// The libraries' own log would interleave with the tool's output; errors are reported by the tool.
void QuietLibraries() {
    static std::once_flag once;
    std::call_once(once, [] { Libav().av_log_set_level(AV_LOG_QUIET); });
}

// Bytes of a stream kept from its start, for the header's declared sizes (chunks before the audio
// are small).
constexpr std::size_t kKeptPrefix = 256 * 1024;
// The read callback's buffer: small enough that a live pipe's audio reaches the decoder at once.
constexpr int kIoBuffer = 32 * 1024;
// WAV and the raw demuxers hand out packets of this many bytes: large enough to keep the per-packet
// cost low, small enough that the packet buffers stay in the allocator's cached pool (measured: 8 KiB
// reads a 16-bit WAV about 1.6x faster than 64 KiB).
constexpr char kPacketBytes[] = "8192";

// A pipe, a device or standard input, read front to back by the demuxer through a callback.
struct StreamInput {
    int fd = -1;
    std::vector<unsigned char> prefix;  // the first bytes read
    std::size_t served = 0;             // of the prefix, bytes already handed to the demuxer
    int error = 0;                      // errno of a failed read

    // Fills the prefix up to inWanted bytes (or the end of the stream); returns the bytes it holds.
    std::size_t Prefetch(std::size_t inWanted) {
        std::size_t have = prefix.size();
        prefix.resize(inWanted);
        while (have < inWanted) {
            ssize_t got = ::read(fd, prefix.data() + have, inWanted - have);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) error = errno;
            if (got <= 0) break;
            have += static_cast<std::size_t>(got);
            break;  // what a pipe has now; the demuxer asks again for more
        }
        prefix.resize(have);
        return have;
    }

    static int Read(void* inOpaque, std::uint8_t* outBuffer, int inSize) {
        auto* self = static_cast<StreamInput*>(inOpaque);
        std::size_t const size = static_cast<std::size_t>(inSize);
        if (self->served < self->prefix.size()) {
            std::size_t n = std::min(size, self->prefix.size() - self->served);
            std::memcpy(outBuffer, self->prefix.data() + self->served, n);
            self->served += n;
            return static_cast<int>(n);
        }
        for (;;) {
            ssize_t got = ::read(self->fd, outBuffer, size);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                self->error = errno;
                return AVERROR(errno);
            }
            if (got == 0) return AVERROR_EOF;
            std::size_t keep = std::min(static_cast<std::size_t>(got),
                                        kKeptPrefix - std::min(kKeptPrefix, self->prefix.size()));
            if (keep > 0 && self->served == self->prefix.size()) {
                self->prefix.insert(self->prefix.end(), outBuffer, outBuffer + keep);
                self->served += keep;
            }
            return static_cast<int>(got);
        }
    }
};

// One decoded audio stream.
struct Decoded {
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* convert = nullptr;           // when the decoder's samples are not float
    std::vector<std::vector<float>> planes;  // converted samples, one plane per channel
    std::vector<float const*> pointers;      // what a block points at
    bool ignored = false;
    bool flushed = false;  // the end-of-stream packet was sent
    bool started = false;  // a frame came (its time is the stream's start)
};

class LibavSource final : public MediaSource {
public:
    explicit LibavSource(InputFile const& inFile) : file(inFile) {
        info.path = inFile.path;
        info.library = "libav";
        packet = Libav().av_packet_alloc();
        frame = Libav().av_frame_alloc();
        if (packet == nullptr || frame == nullptr) throw ToolError(FileError{info.path, "out of memory"});
    }

    ~LibavSource() override {
        for (Decoded& d : decoded) {
            Libav().avcodec_free_context(&d.codec);
            Libav().swr_free(&d.convert);
        }
        Libav().av_frame_free(&frame);
        Libav().av_packet_free(&packet);
        Libav().avformat_close_input(&format);
        if (io != nullptr) {
            // A read callback's context stays the caller's to free, with its buffer.
            Libav().av_freep(&io->buffer);
            Libav().avio_context_free(&io);
        }
        if (ownedFd >= 0) ::close(ownedFd);
    }

    void Open(OpenOptions const& inOptions, std::string const& inSndfileReason) {
        QuietLibraries();
        bool const isStream = file.fd >= 0;
        format = Libav().avformat_alloc_context();
        if (format == nullptr) throw ToolError(FileError{info.path, "out of memory"});
        if (isStream) {
            input.fd = file.fd;
            if (input.Prefetch(kIoBuffer) == 0) {
                if (input.error != 0)
                    throw ToolError(FileError{info.path, "cannot read: " + ErrnoText(input.error)});
                throw ToolError(FileError{info.path, info.path == "-"
                                                         ? "nothing on standard input (no bytes came)"
                                                         : "nothing to read (no bytes came)"});
            }
            auto* buffer = static_cast<unsigned char*>(Libav().av_malloc(kIoBuffer));
            io = buffer == nullptr ? nullptr
                                   : Libav().avio_alloc_context(buffer, kIoBuffer, 0, &input,
                                                                &StreamInput::Read, nullptr, nullptr);
            if (io == nullptr) {
                Libav().av_free(buffer);
                throw ToolError(FileError{info.path, "out of memory"});
            }
            format->pb = io;
            format->flags |= AVFMT_FLAG_CUSTOM_IO;
            // A live pipe must not be read for seconds before the first block comes out.
            format->probesize = 64 * 1024;
            format->max_analyze_duration = AV_TIME_BASE / 2;
        }
        AVInputFormat const* forced = nullptr;
        AVDictionary* options = nullptr;
        Libav().av_dict_set(&options, "max_size", kPacketBytes, 0);
        if (inOptions.raw) {
            RawFormat const& raw = *inOptions.raw;
            forced = Libav().av_find_input_format(RawSampleFormatName(raw.sampleFormat));
            Libav().av_dict_set_int(&options, "sample_rate", raw.sampleRate, 0);
            Libav().av_dict_set(&options, "ch_layout", (std::to_string(raw.channels) + "c").c_str(), 0);
            Libav().av_dict_set(&options, "raw_packet_size", kPacketBytes, 0);
        }
        int result =
            Libav().avformat_open_input(&format, isStream ? nullptr : file.path.c_str(), forced, &options);
        Libav().av_dict_free(&options);
        if (result < 0) {
            // avformat_open_input has freed the context (the read callback's stays ours).
            format = nullptr;
            std::string reason = !inSndfileReason.empty() && inSndfileReason != "Format not recognised."
                                     ? inSndfileReason
                                     : AvError(result);
            throw ToolError(FileError{info.path, "not a readable audio file: " + reason});
        }
        // Durations the demuxer read from the header, before any are estimated.
        std::vector<std::int64_t> headerDuration(format->nb_streams);
        for (unsigned i = 0; i < format->nb_streams; ++i) headerDuration[i] = format->streams[i]->duration;
        result = Libav().avformat_find_stream_info(format, nullptr);
        if (result < 0) throw ToolError(FileError{info.path, "cannot read the streams: " + AvError(result)});
        info.container =
            format->iformat->long_name != nullptr ? format->iformat->long_name : format->iformat->name;
        if (inOptions.raw)
            info.container = std::string("raw ") + RawSampleFormatName(inOptions.raw->sampleFormat);
        if (isStream) {
            auto read = [this](std::int64_t inOffset, unsigned char* outBytes,
                               std::size_t inCount) -> std::size_t {
                if (inOffset < 0 || static_cast<std::size_t>(inOffset) >= input.prefix.size()) return 0;
                std::size_t n = std::min(inCount, input.prefix.size() - static_cast<std::size_t>(inOffset));
                std::memcpy(outBytes, input.prefix.data() + inOffset, n);
                return n;
            };
            file.declared = ReadDeclaredLayout(read, std::nullopt);
        }
        OpenStreams(headerDuration);
        if (isStream && file.fd != STDIN_FILENO) ownedFd = file.fd;
    }

    bool Next(AudioBlock& outBlock) override {
        Libav().av_frame_unref(frame);
        for (;;) {
            if (draining >= 0) {
                Decoded& d = decoded[static_cast<std::size_t>(draining)];
                int result = Libav().avcodec_receive_frame(d.codec, frame);
                if (result == 0) {
                    if (d.ignored) {
                        Libav().av_frame_unref(frame);
                        continue;
                    }
                    Deliver(static_cast<std::size_t>(draining), outBlock);
                    return true;
                }
                if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) ++decodeErrors;
                draining = -1;
            }
            if (ended) {
                // Flush each decoder in turn: the frames it still holds come out.
                auto open = std::find_if(decoded.begin(), decoded.end(),
                                         [](Decoded const& d) { return !d.flushed && !d.ignored; });
                if (open == decoded.end()) {
                    Finish();
                    return false;
                }
                open->flushed = true;
                Libav().avcodec_send_packet(open->codec, nullptr);
                draining = static_cast<int>(open - decoded.begin());
                continue;
            }
            int result = Libav().av_read_frame(format, packet);
            if (result < 0) {
                if (result != AVERROR_EOF) readError = result;
                ended = true;
                continue;
            }
            int const index = packet->stream_index;
            int const s =
                index >= 0 && static_cast<std::size_t>(index) < streamOf.size() ? streamOf[index] : -1;
            if (s < 0 || decoded[static_cast<std::size_t>(s)].ignored) {
                Libav().av_packet_unref(packet);
                continue;
            }
            result = Libav().avcodec_send_packet(decoded[static_cast<std::size_t>(s)].codec, packet);
            Libav().av_packet_unref(packet);
            // A damaged packet costs its own audio only: the decoder goes on with the next one.
            if (result < 0) ++decodeErrors;
            draining = s;
        }
    }

    void Ignore(std::size_t inStream) override {
        Decoded& d = decoded[inStream];
        d.ignored = true;
        ignored[inStream] = true;
        d.stream->discard = AVDISCARD_ALL;
    }

private:
    void OpenStreams(std::vector<std::int64_t> const& inHeaderDuration) {
        streamOf.assign(format->nb_streams, -1);
        int audioStreams = 0;
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            AVStream* stream = format->streams[i];
            AVCodecParameters const* parameters = stream->codecpar;
            stream->discard = AVDISCARD_ALL;
            if (parameters->codec_type == AVMEDIA_TYPE_VIDEO &&
                !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
                ++info.videoStreams;
            if (parameters->codec_type != AVMEDIA_TYPE_AUDIO) continue;
            ++audioStreams;
            std::string const label = "stream " + std::to_string(i);
            AVCodec const* codec = Libav().avcodec_find_decoder(parameters->codec_id);
            if (codec == nullptr) {
                info.skipped.push_back(label + ": unknown codec (" + CodecDescription(parameters) + ")");
                continue;
            }
            int const channels = parameters->ch_layout.nb_channels;
            if (channels < 1 || parameters->sample_rate < 1) {
                info.skipped.push_back(label + ": the channel count or sample rate is not known");
                continue;
            }
            Decoded d;
            d.stream = stream;
            d.codec = Libav().avcodec_alloc_context3(codec);
            if (d.codec == nullptr) throw ToolError(FileError{info.path, "out of memory"});
            int result = Libav().avcodec_parameters_to_context(d.codec, parameters);
            d.codec->pkt_timebase = stream->time_base;
            if (result >= 0) result = Libav().avcodec_open2(d.codec, codec, nullptr);
            if (result < 0) {
                Libav().avcodec_free_context(&d.codec);
                info.skipped.push_back(label + ": cannot open the " + codec->name +
                                       " decoder: " + AvError(result));
                continue;
            }
            stream->discard = AVDISCARD_DEFAULT;
            StreamInfo out;
            out.index = static_cast<int>(i);
            out.codec = Libav().avcodec_get_name(parameters->codec_id);
            out.channels = channels;
            out.sampleRate = parameters->sample_rate;
            out.start = ExactTime{stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time,
                                  stream->time_base.num, stream->time_base.den};
            bool const pcm = Libav().av_get_exact_bits_per_sample(parameters->codec_id) > 0;
            if (file.declared.frames && pcm && format->nb_streams == 1) {
                out.declaredFrames = file.declared.frames;
            } else if (inHeaderDuration[i] != AV_NOPTS_VALUE && inHeaderDuration[i] > 0) {
                out.declaredFrames = Libav().av_rescale_q(inHeaderDuration[i], stream->time_base,
                                                          AVRational{1, out.sampleRate});
            }
            // A compressed stream may come out up to about two packets short of the duration its
            // container states (padding of the last packet, decoder delay).
            std::int64_t const packetFrames = std::max(parameters->frame_size, 1152);
            shortfallAllowed.push_back(pcm ? 0 : 2 * packetFrames + parameters->initial_padding);
            streamOf[i] = static_cast<int>(decoded.size());
            d.pointers.resize(static_cast<std::size_t>(channels));
            decoded.push_back(std::move(d));
            info.streams.push_back(out);
        }
        framesRead.assign(decoded.size(), 0);
        ignored.assign(decoded.size(), false);
        if (audioStreams == 0) {
            if (info.videoStreams > 0)
                throw ToolError(FileError{info.path, "the file has no audio stream (it holds video only)"});
            throw ToolError(FileError{info.path, "the file has no audio stream"});
        }
        if (decoded.empty()) {
            std::string reasons;
            for (std::string const& skipped : info.skipped)
                reasons += (reasons.empty() ? "" : "; ") + skipped;
            throw ToolError(FileError{info.path, "no audio stream can be decoded: " + reasons});
        }
    }

    static std::string CodecDescription(AVCodecParameters const* inParameters) {
        if (inParameters->codec_id != AV_CODEC_ID_NONE)
            return Libav().avcodec_get_name(inParameters->codec_id);
        if (inParameters->codec_tag == 0) return "not one that FFmpeg's libraries know";
        char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
        Libav().av_fourcc_make_string(tag, inParameters->codec_tag);
        return std::string("codec tag ") + tag;
    }

    void Deliver(std::size_t inStream, AudioBlock& outBlock) {
        Decoded& d = decoded[inStream];
        StreamInfo& out = info.streams[inStream];
        std::size_t const channels = d.pointers.size();
        if (frame->ch_layout.nb_channels != static_cast<int>(channels) ||
            frame->sample_rate != out.sampleRate)
            throw ToolError(FileError{
                info.path, "stream " + std::to_string(out.index) +
                               " changes its channel count or sample rate inside the stream, which the tool "
                               "does not follow"});
        if (!d.started) {
            // Sample 0 of the decoded audio plays at the first frame's time (after any samples the
            // decoder dropped as its priming).
            d.started = true;
            std::int64_t pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
            if (pts != AV_NOPTS_VALUE) out.start.count = pts;
        }
        std::size_t const frames = static_cast<std::size_t>(frame->nb_samples);
        auto const sampleFormat = static_cast<AVSampleFormat>(frame->format);
        std::size_t stride = 1;
        if (sampleFormat == AV_SAMPLE_FMT_FLTP) {
            for (std::size_t c = 0; c < channels; ++c)
                d.pointers[c] = reinterpret_cast<float const*>(frame->extended_data[c]);
        } else if (sampleFormat == AV_SAMPLE_FMT_FLT) {
            auto const* interleaved = reinterpret_cast<float const*>(frame->data[0]);
            for (std::size_t c = 0; c < channels; ++c) d.pointers[c] = interleaved + c;
            stride = channels;
        } else {
            Convert(d, sampleFormat, frames);
        }
        outBlock.stream = inStream;
        outBlock.firstFrame = framesRead[inStream];
        outBlock.frames = frames;
        outBlock.stride = stride;
        outBlock.channel = d.pointers.data();
        framesRead[inStream] += static_cast<std::int64_t>(frames);
    }

    // Integer, double and other sample formats become planar float (the scaling of libswresample:
    // a 16-bit sample s reads s / 32768, as libsndfile reads it).
    void Convert(Decoded& ioDecoded, AVSampleFormat inFormat, std::size_t inFrames) {
        std::size_t const channels = ioDecoded.pointers.size();
        if (ioDecoded.convert == nullptr) {
            int result = Libav().swr_alloc_set_opts2(
                &ioDecoded.convert, &frame->ch_layout, AV_SAMPLE_FMT_FLTP, frame->sample_rate,
                &frame->ch_layout, inFormat, frame->sample_rate, 0, nullptr);
            if (result >= 0) result = Libav().swr_init(ioDecoded.convert);
            if (result < 0)
                throw ToolError(FileError{info.path, "cannot convert the samples: " + AvError(result)});
            ioDecoded.planes.resize(channels);
        }
        std::vector<std::uint8_t*> out(channels);
        for (std::size_t c = 0; c < channels; ++c) {
            if (ioDecoded.planes[c].size() < inFrames) ioDecoded.planes[c].resize(inFrames);
            out[c] = reinterpret_cast<std::uint8_t*>(ioDecoded.planes[c].data());
            ioDecoded.pointers[c] = ioDecoded.planes[c].data();
        }
        int converted = Libav().swr_convert(ioDecoded.convert, out.data(), static_cast<int>(inFrames),
                                            const_cast<std::uint8_t const**>(frame->extended_data),
                                            static_cast<int>(inFrames));
        if (converted != static_cast<int>(inFrames))
            throw ToolError(FileError{info.path, "cannot convert the samples: " +
                                                     AvError(converted < 0 ? converted : AVERROR_BUG)});
    }

    void Finish() {
        if (finished) return;
        finished = true;
        if (input.error != 0) throw ToolError(FileError{info.path, "read error: " + ErrnoText(input.error)});
        // A demuxer that stops on an error (a cut packet, a box or cluster that ends early) before the
        // declared length is reached leaves a truncated file; CheckComplete says so. An error after
        // everything declared was read is reported as what it is.
        CheckComplete();
        if (readError != 0 && readError != AVERROR(EAGAIN))
            throw ToolError(FileError{info.path, "read error: " + AvError(readError)});
    }

    InputFile file;
    StreamInput input;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;  // the read callback's context, for streams
    int ownedFd = -1;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<Decoded> decoded;
    std::vector<int> streamOf;  // container stream index -> position in decoded, or -1
    int draining = -1;          // the decoder whose frames are being taken
    bool ended = false;         // the demuxer has nothing more
    bool finished = false;
    int readError = 0;
    std::int64_t decodeErrors = 0;
};

}  // namespace

std::unique_ptr<MediaSource> OpenWithLibav(InputFile const& inFile, OpenOptions const& inOptions,
                                           std::string const& inSndfileReason) {
    try {
        auto source = std::make_unique<LibavSource>(inFile);
        source->Open(inOptions, inSndfileReason);
        return source;
    } catch (ToolError const& error) {
        // The libraries could not be loaded: an error of no file in particular, said of this one.
        if (error.File().path.empty()) throw ToolError(FileError{inFile.path, error.File().reason});
        throw;
    }
}

}  // namespace tessera::tool::media
