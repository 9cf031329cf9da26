#include "decoder/biphase_dump.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <corbel/corbel.h>

namespace tessera::decoder_detail {

namespace {

void PutLittleEndian32(unsigned char* outBytes, std::uint32_t inValue) noexcept {
    outBytes[0] = static_cast<unsigned char>(inValue);
    outBytes[1] = static_cast<unsigned char>(inValue >> 8);
    outBytes[2] = static_cast<unsigned char>(inValue >> 16);
    outBytes[3] = static_cast<unsigned char>(inValue >> 24);
}

// Opens the trace file without following a planted link and without waiting on a
// FIFO, and keeps it only when it is a regular file. -1 when it cannot be used.
int OpenBiphaseDump(int inFlags) noexcept {
    int const descriptor =
        ::open(kBiphaseDumpFileName, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | inFlags, 0644);
    if (descriptor < 0) return -1;
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// Writes all bytes, resuming after a signal or a short write; other errors are
// ignored, as a trace never changes the decoder's results.
void WriteFully(int inDescriptor, void const* inBytes, std::size_t inSize) noexcept {
    auto const* bytes = static_cast<unsigned char const*>(inBytes);
    while (inSize > 0) {
        ssize_t const written = ::write(inDescriptor, bytes, inSize);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (written == 0) return;
        bytes += written;
        inSize -= static_cast<std::size_t>(written);
    }
}

}  // namespace

void FillBiphaseDumpHeader(std::int64_t inSamplePeriod, unsigned char (&outHeader)[kBiphaseDumpHeaderSize]) noexcept {
    std::uint32_t sampleRate = 0;
    if (inSamplePeriod != corbel::kFrameRate_Zero.GetTicks() && inSamplePeriod != 0) {
        // Ticks per second over the period, truncated toward zero; the low 32 bits are kept.
        // A period of at least one tick in magnitude keeps the quotient far inside 64 bits.
        double const rate = static_cast<double>(corbel::kTicksPerSecond) / static_cast<double>(inSamplePeriod);
        sampleRate = static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(rate)));
    }
    PutLittleEndian32(outHeader + 0, 0x2E736E64u);  // ".snd" read as a little-endian word: "dns."
    PutLittleEndian32(outHeader + 4, static_cast<std::uint32_t>(kBiphaseDumpHeaderSize));
    PutLittleEndian32(outHeader + 8, 0xFFFFFFFFu);  // data size not given
    PutLittleEndian32(outHeader + 12, 6);           // 32-bit IEEE floating point
    PutLittleEndian32(outHeader + 16, sampleRate);
    PutLittleEndian32(outHeader + 20, static_cast<std::uint32_t>(kBiphaseDumpChannels));
}

void CreateBiphaseDump(std::int64_t inSamplePeriod) noexcept {
    // Truncated only once it is known to be a regular file.
    int const descriptor = OpenBiphaseDump(0);
    if (descriptor < 0) return;
    if (::ftruncate(descriptor, 0) != 0) {
        ::close(descriptor);
        return;
    }
    unsigned char header[kBiphaseDumpHeaderSize];
    FillBiphaseDumpHeader(inSamplePeriod, header);
    WriteFully(descriptor, header, sizeof header);
    ::close(descriptor);
}

BiphaseDumpWriter::BiphaseDumpWriter() noexcept : descriptor(OpenBiphaseDump(O_APPEND)) {}

BiphaseDumpWriter::~BiphaseDumpWriter() {
    if (descriptor >= 0) ::close(descriptor);
}

void BiphaseDumpWriter::Write(float* ioRecords, std::size_t inCount) noexcept {
    if (descriptor < 0 || inCount == 0) return;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    auto* bytes = reinterpret_cast<unsigned char*>(ioRecords);
    for (std::size_t i = 0; i < inCount * kBiphaseDumpRecordSize; i += 4) {
        std::swap(bytes[i], bytes[i + 3]);
        std::swap(bytes[i + 1], bytes[i + 2]);
    }
#endif
    WriteFully(descriptor, ioRecords, inCount * kBiphaseDumpRecordSize);
}

}  // namespace tessera::decoder_detail
