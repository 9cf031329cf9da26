#include "decoder/biphase_dump.h"

#include <corbel/corbel.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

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
    int const descriptor = ::open(kBiphaseDumpFileName,
                                  O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | inFlags, 0644);
    if (descriptor < 0) return -1;
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// Writes all bytes, resuming after a signal or a short write; false when an error
// (a full disk, say) stopped it, perhaps part of the way.
bool WriteFully(int inDescriptor, void const* inBytes, std::size_t inSize) noexcept {
    auto const* bytes = static_cast<unsigned char const*>(inBytes);
    while (inSize > 0) {
        ssize_t const written = ::write(inDescriptor, bytes, inSize);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) return false;
        bytes += written;
        inSize -= static_cast<std::size_t>(written);
    }
    return true;
}

// The advisory lock that keeps the file whole while decoders on other threads or in
// other processes write it: the constructor truncates and writes the header under it,
// and every append holds it too (each open gives its own lock, so threads of one process
// exclude each other as processes do). False where the file system offers none; the
// writes then go on unguarded, as they would without the lock.
bool Lock(int inDescriptor) noexcept {
    while (::flock(inDescriptor, LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

void Unlock(int inDescriptor, bool inLocked) noexcept {
    if (inLocked) ::flock(inDescriptor, LOCK_UN);
}

// Cuts the file back to inSize bytes. Should even that fail, later appends find the file
// not a header and whole records, and leave it alone.
void TruncateTo(int inDescriptor, off_t inSize) noexcept {
    if (::ftruncate(inDescriptor, inSize) != 0) return;
}

// Whether the name holds a directory (or a link to one): opening it for writing fails
// then, so a pass does not try. Looking up "name/." costs less than the failed open (no
// open file is set up and torn down); it is what every pass pays while the trace is
// suppressed, as under the command-line tool, which puts a directory there. Any other
// answer leaves the decision to the open and its checks.
struct PathInside {
    char text[sizeof kBiphaseDumpFileName + 2];
};

// "biphase_dump.au/.": the name, then the directory it would be.
constexpr PathInside MakePathInside() noexcept {
    PathInside path{};
    std::size_t i = 0;
    for (; kBiphaseDumpFileName[i] != '\0'; ++i) path.text[i] = kBiphaseDumpFileName[i];
    path.text[i] = '/';
    path.text[i + 1] = '.';
    return path;
}

constexpr PathInside kPathInside = MakePathInside();

bool NamesADirectory() noexcept {
    return ::faccessat(AT_FDCWD, kPathInside.text, F_OK, 0) == 0;
}

}  // namespace

void FillBiphaseDumpHeader(std::int64_t inSamplePeriod,
                           unsigned char (&outHeader)[kBiphaseDumpHeaderSize]) noexcept {
    std::uint32_t sampleRate = 0;
    if (inSamplePeriod != corbel::kFrameRate_Zero.GetTicks() && inSamplePeriod != 0) {
        // Ticks per second over the period, truncated toward zero; the low 32 bits are kept.
        // A period of at least one tick in magnitude keeps the quotient far inside 64 bits.
        double const rate =
            static_cast<double>(corbel::kTicksPerSecond) / static_cast<double>(inSamplePeriod);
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
    // Truncated only once it is known to be a regular file, and only under the lock, so
    // that no append lands between the truncation and the header.
    int const descriptor = OpenBiphaseDump(0);
    if (descriptor < 0) return;
    bool const locked = Lock(descriptor);
    unsigned char header[kBiphaseDumpHeaderSize];
    FillBiphaseDumpHeader(inSamplePeriod, header);
    // A header cut short would make every record after it misread: the file is left
    // empty then, which appends leave alone.
    if (::ftruncate(descriptor, 0) == 0 && !WriteFully(descriptor, header, sizeof header))
        TruncateTo(descriptor, 0);
    Unlock(descriptor, locked);
    ::close(descriptor);
}

BiphaseDumpWriter::BiphaseDumpWriter() noexcept
    : descriptor(NamesADirectory() ? -1 : OpenBiphaseDump(O_APPEND)) {}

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
    bool const locked = Lock(descriptor);
    // Under the lock nobody else writes, so the size read here is where this write begins.
    // Records go only after a header and whole records: a file left empty by a failed
    // header, or created by this open after someone removed it, gets none.
    struct stat status;
    if (::fstat(descriptor, &status) == 0 && status.st_size >= static_cast<off_t>(kBiphaseDumpHeaderSize) &&
        (status.st_size - static_cast<off_t>(kBiphaseDumpHeaderSize)) %
                static_cast<off_t>(kBiphaseDumpRecordSize) ==
            0) {
        // Part of a record would tear every later one: what a failed write left is taken back.
        if (!WriteFully(descriptor, ioRecords, inCount * kBiphaseDumpRecordSize))
            TruncateTo(descriptor, status.st_size);
    }
    Unlock(descriptor, locked);
}

}  // namespace tessera::decoder_detail
