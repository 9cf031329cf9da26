/*
 * Turns mono float samples into the bytes of an audio file or stream. A caller picks an
 * AudioFormat with ChooseAudioFormat, lets DecideContainerSize accept, switch or refuse it for the
 * sample count, then feeds the sink from MakeSampleSink with Write and ends with Finish. WAV and
 * RF64 are built here: WaveSink writes a finished header first and never seeks back, so the count
 * must be known in advance and met exactly. The remaining containers go through libsndfile in
 * SndfileSink. Neither sink closes the descriptor it is given.
 */
#include "encode_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tool_common.h"

namespace tessera::tool {

namespace {

// Largest value of a 32-bit size field. In RF64 the same value in such a field tells a reader to
// look in the ds64 chunk.
constexpr std::uint64_t kMax32 = 0xFFFFFFFFull;
// What libsndfile puts before and around the audio of an AIFF or AU file stays far below this.
constexpr std::uint64_t kHeaderAllowance = 65536;
// FLAC's stream header counts samples in 36 bits.
constexpr std::uint64_t kFlacMaxSamples = (std::uint64_t{1} << 36) - 1;

bool IsRegularFile(int inFd) {
    struct stat info {};
    return ::fstat(inFd, &info) == 0 && S_ISREG(info.st_mode);
}

// Two decimals, so 5000000000 bytes read as 4.66 GiB.
std::string Gibibytes(std::uint64_t inBytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f GiB", static_cast<double>(inBytes) / (1024.0 * 1024.0 * 1024.0));
    return text;
}

// ------------------------------------------------------------------ sample conversion

// Floats to little-endian integers: scaled by 2^(bits - 1) (as libsndfile scales), rounded to nearest
// with ties to even, and clipped (full scale +1.0 becomes the largest positive value).
void ToPcm16(float const* inSamples, std::size_t inCount, unsigned char* outBytes) {
    // Shared by both loops: the vector loop takes whole groups of eight and the scalar loop goes
    // on from there, so 20 samples split into 16 and 4.
    std::size_t i = 0;
#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // cvtps2dq rounds as the default floating-point environment does (to nearest, ties to even), as
    // nearbyint does for the tail below; values are clipped before, so the pack never saturates.
    __m128 const scale = _mm_set1_ps(32768.0f);
    __m128 const low = _mm_set1_ps(-32768.0f);
    __m128 const high = _mm_set1_ps(32767.0f);
    // Unaligned loads and stores are needed: the output pointer is wherever WaveSink's buffer
    // stands, 44 bytes in after a plain WAV header. Each group of eight floats becomes 16 bytes,
    // in sample order.
    for (; i + 8 <= inCount; i += 8) {
        __m128 const a = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(inSamples + i), scale), low), high);
        __m128 const b =
            _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(inSamples + i + 4), scale), low), high);
        __m128i const packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outBytes + 2 * i), packed);
    }
#endif
    for (; i < inCount; ++i) {
        float const scaled = std::min(std::max(inSamples[i] * 32768.0f, -32768.0f), 32767.0f);
        // Going through int16_t and then uint16_t keeps the two's complement pattern for the byte
        // split: -1.0 becomes -32768, 0x8000, stored as 00 80.
        auto const value = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::nearbyint(scaled)));
        outBytes[2 * i] = static_cast<unsigned char>(value);
        outBytes[2 * i + 1] = static_cast<unsigned char>(value >> 8);
    }
}

// The value is held in 32 bits and its top byte, a mere copy of the sign, is dropped: -0.5 becomes
// -4194304, 0xFFC00000, stored as 00 00 C0.
void ToPcm24(float const* inSamples, std::size_t inCount, unsigned char* outBytes) {
    for (std::size_t i = 0; i < inCount; ++i) {
        float const scaled = std::min(std::max(inSamples[i] * 8388608.0f, -8388608.0f), 8388607.0f);
        auto const value = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::nearbyint(scaled)));
        outBytes[3 * i] = static_cast<unsigned char>(value);
        outBytes[3 * i + 1] = static_cast<unsigned char>(value >> 8);
        outBytes[3 * i + 2] = static_cast<unsigned char>(value >> 16);
    }
}

void ToPcm32(float const* inSamples, std::size_t inCount, unsigned char* outBytes) {
    for (std::size_t i = 0; i < inCount; ++i) {
        // Needs double: 2147483647 has no exact float, and the nearest one, 2147483648, would
        // overflow the int32_t cast. Full scale +1.0 ends as FF FF FF 7F.
        double const scaled =
            std::min(std::max(static_cast<double>(inSamples[i]) * 2147483648.0, -2147483648.0), 2147483647.0);
        auto const value = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::nearbyint(scaled)));
        for (int b = 0; b < 4; ++b) outBytes[4 * i + b] = static_cast<unsigned char>(value >> (8 * b));
    }
}

// No scaling or clipping here: values beyond full scale are kept as they are.
void ToFloat(float const* inSamples, std::size_t inCount, unsigned char* outBytes) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(outBytes, inSamples, inCount * sizeof(float));
#else
    for (std::size_t i = 0; i < inCount; ++i) {
        std::uint32_t value;
        std::memcpy(&value, inSamples + i, sizeof value);
        for (int b = 0; b < 4; ++b) outBytes[4 * i + b] = static_cast<unsigned char>(value >> (8 * b));
    }
#endif
}

// ------------------------------------------------------------------ WAV and RF64

// The header of a mono WAV or RF64 file: RIFF (or RF64 and its ds64 chunk), fmt (with cbSize and a
// fact chunk for float samples), and the data chunk's own header.
class WaveHeader {
public:
    // The order of the calls is the layout of the file. For 480000 samples of 16 bits, data is
    // 960000, the file 960044 bytes and the RIFF size 960036, which leaves out its own identifier
    // and size field. The number of bytes appended must equal Size, which total is computed from.
    WaveHeader(AudioFormat const& inFormat, int inSampleRate, std::uint64_t inSamples, bool inRf64) {
        int const bytes = BytesPerSample(inFormat.subtype);
        bool const isFloat = inFormat.subtype == SF_FORMAT_FLOAT;
        std::uint64_t const data = inSamples * static_cast<std::uint64_t>(bytes);
        std::uint64_t const total = WaveFileBytes(inFormat, inSamples, inRf64);
        Text(inRf64 ? "RF64" : "RIFF");
        U32(inRf64 ? kMax32 : total - 8);
        Text("WAVE");
        if (inRf64) {
            Text("ds64");
            // Three 64-bit counts and the 32-bit table length: 3 * 8 + 4.
            U32(28);
            U64(total - 8);
            U64(data);
            U64(inSamples);
            U32(0);  // no table of further chunk sizes
        }
        Text("fmt ");
        U32(isFloat ? 18 : 16);
        U16(isFloat ? 3 : 1);  // IEEE float or integer PCM
        U16(1);
        U32(static_cast<std::uint32_t>(inSampleRate));
        // Bytes per second: with one channel, 16 bits at 48000 Hz give 96000. For the same reason
        // the block size in the next field is just the sample size.
        U32(static_cast<std::uint32_t>(inSampleRate) * static_cast<std::uint32_t>(bytes));
        U16(static_cast<std::uint16_t>(bytes));
        U16(static_cast<std::uint16_t>(8 * bytes));
        if (isFloat) {
            U16(0);
            Text("fact");
            U32(4);
            U32(inSamples > kMax32 ? kMax32 : inSamples);
        }
        Text("data");
        // The pad byte after odd audio counts in the RIFF size but not here.
        U32(inRf64 || data > kMax32 ? kMax32 : data);
    }

    std::vector<unsigned char> const& Bytes() const { return bytes; }

    /// Header bytes of a format, without writing any.
    static std::uint64_t Size(AudioFormat const& inFormat, bool inRf64) {
        // 12 bytes of RIFF opening, 36 of ds64 with its own header, fmt (and fact for float), then
        // 8 for the data header: 44 or 58 for WAV, 80 or 94 for RF64. A chunk added to or resized
        // in the constructor has to be changed here too, or the declared file size is off.
        return 12 + (inRf64 ? 36 : 0) + (inFormat.subtype == SF_FORMAT_FLOAT ? 8 + 18 + 12 : 8 + 16) + 8;
    }

private:
    void Text(char const* inText) { bytes.insert(bytes.end(), inText, inText + 4); }
    void U16(std::uint32_t inValue) {
        for (int b = 0; b < 2; ++b) bytes.push_back(static_cast<unsigned char>(inValue >> (8 * b)));
    }
    void U32(std::uint64_t inValue) {
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<unsigned char>(inValue >> (8 * b)));
    }
    void U64(std::uint64_t inValue) {
        for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<unsigned char>(inValue >> (8 * b)));
    }

    std::vector<unsigned char> bytes;
};

// Writes WAV or RF64 in large pieces straight to the descriptor. On a regular file the space is reserved
// up front, and each piece is handed to the disk as soon as it is written (sync_file_range), so that
// the disk works while the next piece is rendered and the final sync waits only for the last one.
class WaveSink final : public SampleSink {
public:
    // Puts the header in the buffer without writing it; it leaves with the first samples. The
    // descriptor is borrowed and must stand at the start of the output, since offset counts from
    // 0.
    WaveSink(int inFd, std::string const& inName, AudioFormat const& inFormat, int inSampleRate,
             std::uint64_t inSamples, bool inRf64, bool inSyncToDisk)
        : fd(inFd),
          name(inName),
          declared(inSamples),
          bytesPerSample(BytesPerSample(inFormat.subtype)),
          regular(inSyncToDisk && IsRegularFile(inFd)) {
        switch (inFormat.subtype) {
            case SF_FORMAT_PCM_16:
                convert = ToPcm16;
                break;
            case SF_FORMAT_PCM_24:
                convert = ToPcm24;
                break;
            case SF_FORMAT_PCM_32:
                convert = ToPcm32;
                break;
            default:
                convert = ToFloat;
                break;
        }
        WaveHeader const header(inFormat, inSampleRate, inSamples, inRf64);
        buffer.resize(kBufferBytes);
        std::memcpy(buffer.data(), header.Bytes().data(), header.Bytes().size());
        filled = header.Bytes().size();
        if (regular) {
            // Space reserved in one step keeps the file in few extents and spares the final sync
            // allocating it; a file system that cannot reserve simply allocates as it goes.
            auto const total = static_cast<off_t>(WaveFileBytes(inFormat, inSamples, inRf64));
            // Mode 0 also gives the file its final length at once, header and pad byte included,
            // and Finish accepts only a count that fills it.
            if (::fallocate(fd, 0, 0, total) != 0) {
                // EOPNOTSUPP and the like: nothing reserved, nothing lost.
            }
        }
    }

    void Write(float const* inSamples, std::size_t inCount) override {
        if (written + inCount > declared) throw ToolError(name + ": more samples than the header declares");
        while (inCount > 0) {
            // Room in whole samples, so that none is split between two pieces. An empty buffer
            // takes 699050 samples of 24 bits and leaves 2 bytes unused; Flush writes by filled,
            // not by the buffer's size, so no gap reaches the file.
            std::size_t const room = (buffer.size() - filled) / static_cast<std::size_t>(bytesPerSample);
            if (room == 0) {
                Flush();
                continue;
            }
            std::size_t const take = std::min(room, inCount);
            convert(inSamples, take, buffer.data() + filled);
            filled += take * static_cast<std::size_t>(bytesPerSample);
            inSamples += take;
            inCount -= take;
            written += take;
        }
    }

    void Finish() override {
        // The header already carries the declared count, and on a pipe it cannot be mended, so a
        // short stream is an error.
        if (written != declared) throw ToolError(name + ": fewer samples than the header declares");
        // A data chunk of odd length is followed by a pad byte.
        if ((declared * static_cast<std::uint64_t>(bytesPerSample)) % 2 != 0) {
            // Only 24-bit audio with an odd count gets here, such as 3 samples or 9 bytes. The
            // buffer may be full to the last byte, and then needs emptying before the pad byte
            // goes in.
            if (filled == buffer.size()) Flush();
            buffer[filled++] = 0;
        }
        Flush();
        // fsync also reports errors of the earlier write-back. It is skipped for pipes, where it
        // would fail.
        if (regular && ::fsync(fd) != 0)
            throw ToolError(name + ": cannot write the output: " + ErrnoText(errno));
    }

private:
    static constexpr std::size_t kBufferBytes = std::size_t{1} << 21;

    void Flush() {
        std::size_t done = 0;
        while (done < filled) {
            // write may take only part of what it is offered, notably on a pipe, so the loop goes
            // on from done; an interrupted call wrote nothing and is repeated.
            ssize_t const n = ::write(fd, buffer.data() + done, filled - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw ToolError(name + ": cannot write the output: " + ErrnoText(errno));
            }
            done += static_cast<std::size_t>(n);
        }
        if (regular && filled > 0) {
            // Start writing this piece back now; the final fsync makes it durable.
            ::sync_file_range(fd, offset, static_cast<off_t>(filled), SYNC_FILE_RANGE_WRITE);
        }
        offset += static_cast<off_t>(filled);
        filled = 0;
    }

    int fd;
    std::string name;
    std::uint64_t declared;
    // Samples accepted so far, including those still in the buffer; never above declared.
    std::uint64_t written = 0;
    int bytesPerSample;
    bool regular;
    void (*convert)(float const*, std::size_t, unsigned char*) = nullptr;
    std::vector<unsigned char> buffer;
    std::size_t filled = 0;
    // Position in the output of the first byte of buffer.
    off_t offset = 0;
};

// ------------------------------------------------------------------ other containers

class SndfileSink final : public SampleSink {
public:
    SndfileSink(int inFd, std::string const& inName, AudioFormat const& inFormat, int inSampleRate,
                bool inSyncToDisk)
        : name(inName), regular(inSyncToDisk && IsRegularFile(inFd)) {
        SF_INFO info{};
        info.samplerate = inSampleRate;
        info.channels = 1;
        info.format = inFormat.major | inFormat.subtype;
        if (!sf_format_check(&info))
            throw UsageError(inName + ": libsndfile cannot write this format combination");
        // SF_FALSE leaves the descriptor open when libsndfile closes the file; it stays with the
        // caller.
        file = sf_open_fd(inFd, SFM_WRITE, &info, SF_FALSE);
        if (file == nullptr) throw ToolError(inName + ": cannot write audio: " + sf_strerror(nullptr));
        // libsndfile does not clip by default when it converts floats to integers; with this,
        // samples beyond full scale stop at the limit, as in ToPcm16.
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
    ~SndfileSink() override {
        // Finds an open file only when Finish did not run. The result is dropped, as a destructor
        // must not throw, so errors at closing show only through Finish.
        if (file != nullptr) sf_close(file);
    }

    void Write(float const* inSamples, std::size_t inCount) override {
        sf_count_t const wrote = sf_write_float(file, inSamples, static_cast<sf_count_t>(inCount));
        if (wrote != static_cast<sf_count_t>(inCount))
            throw ToolError(name + ": cannot write audio: " + sf_strerror(file));
    }

    void Finish() override {
        if (regular) sf_write_sync(file);
        int const closed = sf_close(file);
        // The handle is gone even if closing failed; clearing it before the throw keeps the
        // destructor from closing it twice.
        file = nullptr;
        if (closed != 0) throw ToolError(name + ": cannot finish the audio file: " + sf_error_number(closed));
    }

private:
    std::string name;
    bool regular;
    SNDFILE* file = nullptr;
};

}  // namespace

AudioFormat ChooseAudioFormat(std::string const& inPath, std::string const& inContainer,
                              std::string const& inBits) {
    // An explicit container wins over the file name, so take.wav with flac given is written as
    // FLAC.
    std::string container = ToLower(inContainer);
    if (container.empty()) {
        std::string extension = ToLower(std::filesystem::path(inPath).extension().string());
        // The extension comes with its dot: take.WAV gives .wav, then wav. A name without one, or
        // ending in a bare dot, leaves nothing and is refused below.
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
    // Vorbis has no sample size to choose: empty and float are accepted and both give the same
    // subtype.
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
    if (format.major == SF_FORMAT_FLAC &&
        (format.subtype == SF_FORMAT_PCM_32 || format.subtype == SF_FORMAT_FLOAT))
        throw UsageError("FLAC holds 16- or 24-bit samples only");
    return format;
}

int BytesPerSample(int inSubtype) {
    switch (inSubtype) {
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        // Subtypes without a fixed size, such as Vorbis, give 0; IsWaveFormat uses that to keep
        // them from WaveSink.
        default:
            return 0;
    }
}

std::uint64_t WaveFileBytes(AudioFormat const& inFormat, std::uint64_t inSamples, bool inRf64) {
    std::uint64_t const data = inSamples * static_cast<std::uint64_t>(BytesPerSample(inFormat.subtype));
    // Three 24-bit samples in a plain WAV take 44 + 9 + 1 = 54 bytes.
    return WaveHeader::Size(inFormat, inRf64) + data + data % 2;
}

bool IsWaveFormat(AudioFormat const& inFormat) {
    return (inFormat.major == SF_FORMAT_WAV || inFormat.major == SF_FORMAT_RF64) &&
           BytesPerSample(inFormat.subtype) != 0;
}

bool CanStream(AudioFormat const& inFormat) {
    return IsWaveFormat(inFormat) || inFormat.major == SF_FORMAT_AU || inFormat.major == SF_FORMAT_FLAC ||
           inFormat.major == SF_FORMAT_OGG;
}

std::string DescribeFormat(AudioFormat const& inFormat) {
    std::string container;
    switch (inFormat.major) {
        case SF_FORMAT_WAV:
            container = "WAV";
            break;
        case SF_FORMAT_RF64:
            container = "RF64";
            break;
        case SF_FORMAT_AIFF:
            container = "AIFF";
            break;
        case SF_FORMAT_AU:
            container = "AU";
            break;
        case SF_FORMAT_W64:
            container = "W64";
            break;
        case SF_FORMAT_CAF:
            container = "CAF";
            break;
        case SF_FORMAT_FLAC:
            container = "FLAC";
            break;
        case SF_FORMAT_OGG:
            return "Ogg Vorbis";
        default:
            container = "audio";
            break;
    }
    switch (inFormat.subtype) {
        case SF_FORMAT_PCM_16:
            return container + ", 16-bit";
        case SF_FORMAT_PCM_24:
            return container + ", 24-bit";
        case SF_FORMAT_PCM_32:
            return container + ", 32-bit";
        case SF_FORMAT_FLOAT:
            return container + ", float";
        default:
            return container;
    }
}

// outReason is written only when the answer is not kFits; the caller prints it or puts it in its
// error.
SizeDecision DecideContainerSize(AudioFormat const& inFormat, std::uint64_t inSamples,
                                 std::string& outReason) {
    std::uint64_t const data =
        inSamples * static_cast<std::uint64_t>(std::max(BytesPerSample(inFormat.subtype), 1));
    switch (inFormat.major) {
        case SF_FORMAT_WAV:
            // Tests the RIFF size, the largest 32-bit field in the header, pad byte included. With
            // 16-bit samples the last count that fits is 2147483629, about 12.4 hours at 48000 Hz.
            if (WaveFileBytes(inFormat, inSamples, false) - 8 <= kMax32) return SizeDecision::kFits;
            outReason =
                Gibibytes(data) + " of audio does not fit the 32-bit sizes of a WAV header: writing RF64";
            return SizeDecision::kSwitchToRf64;
        case SF_FORMAT_AIFF:
        case SF_FORMAT_AU:
            if (data + kHeaderAllowance <= kMax32) return SizeDecision::kFits;
            outReason = Gibibytes(data) + " of audio does not fit the 32-bit sizes of " +
                        (inFormat.major == SF_FORMAT_AIFF ? "an AIFF" : "an AU") +
                        " file; write WAV (RF64 when needed), RF64, W64 or CAF";
            return SizeDecision::kTooLarge;
        case SF_FORMAT_FLAC:
            if (inSamples <= kFlacMaxSamples) return SizeDecision::kFits;
            outReason =
                std::to_string(inSamples) + " samples do not fit the 36-bit sample count of a FLAC stream";
            return SizeDecision::kTooLarge;
        default:
            return SizeDecision::kFits;  // RF64, W64 and CAF count in 64 bits; Ogg pages need no total
    }
}

// The container has to be settled first: a WAV format here is written with 32-bit sizes whatever
// the count, and RF64 follows from major alone. SndfileSink gets no count, so only WaveSink holds
// the caller to it.
std::unique_ptr<SampleSink> MakeSampleSink(int inFd, std::string const& inName, AudioFormat const& inFormat,
                                           int inSampleRate, std::uint64_t inSamples, bool inSyncToDisk) {
    if (IsWaveFormat(inFormat))
        return std::make_unique<WaveSink>(inFd, inName, inFormat, inSampleRate, inSamples,
                                          inFormat.major == SF_FORMAT_RF64, inSyncToDisk);
    return std::make_unique<SndfileSink>(inFd, inName, inFormat, inSampleRate, inSyncToDisk);
}

}  // namespace tessera::tool
