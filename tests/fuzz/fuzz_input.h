// Reads typed values off a fuzzer's input bytes; past the end every value is 0.
#pragma once

#include <sys/stat.h>
#include <tessera/smpte_ltc_frame.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tessera::fuzz {

/// A cursor over the fuzzer's input.
class FuzzInput {
public:
    FuzzInput(std::uint8_t const* inData, std::size_t inSize) : data(inData), size(inSize) {}

    /// Bytes not yet read.
    std::size_t Remaining() const { return size - position; }

    /// The next sizeof(T) bytes as a T (raw bit pattern), zero-filled past the end.
    template <class T>
    T Take() {
        T value{};
        unsigned char raw[sizeof(T)] = {};
        std::size_t const n = Remaining() < sizeof(T) ? Remaining() : sizeof(T);
        std::memcpy(raw, data + position, n);
        position += n;
        std::memcpy(&value, raw, sizeof(T));
        return value;
    }

    /// Up to inMax bytes as a string.
    std::string TakeString(std::size_t inMax) {
        std::size_t const n = Remaining() < inMax ? Remaining() : inMax;
        std::string text(reinterpret_cast<char const*>(data + position), n);
        position += n;
        return text;
    }

private:
    std::uint8_t const* data;
    std::size_t size;
    std::size_t position = 0;
};

/// Makes a fresh temporary directory the working directory, with the decoder's trace
/// file name taken by a directory so that decoders cannot write it (the fuzzers run
/// millions of decodes; the trace would be gigabytes of disk writes). The directory,
/// and a file named inScratchFile in it, are removed when the process exits.
inline std::string EnterScratchDirectory(char const* inScratchFile = "") {
    static std::string directory;
    static std::string file;
    char pattern[] = "/tmp/tessera-fuzz-XXXXXX";
    char const* dir = ::mkdtemp(pattern);
    if (dir == nullptr || ::chdir(dir) != 0) {
        return {};
    }
    ::mkdir("biphase_dump.au", 0700);
    directory = dir;
    file = *inScratchFile != '\0' ? directory + "/" + inScratchFile : std::string();
    std::atexit([] {
        if (!file.empty()) ::unlink(file.c_str());
        ::rmdir((directory + "/biphase_dump.au").c_str());
        ::rmdir(directory.c_str());
    });
    return directory;
}

/// Reads every field of a frame (and its time) so that nothing of it goes unexercised.
inline void ReadFrame(SmpteLtcFrame const& inFrame) {
    volatile unsigned sink = 0;
    sink +=
        inFrame.GetNumFrames() + inFrame.GetNumSeconds() + inFrame.GetNumMinutes() + inFrame.GetNumHours();
    sink += inFrame.IsDropFrame() + inFrame.GetColorFrameFlag() + inFrame.GetUserBits();
    sink += inFrame.GetBinaryGroupMode() + inFrame.IsValid();
    sink += static_cast<unsigned>(inFrame.GetTime().GetTicks());
    sink += static_cast<unsigned>(inFrame.GetRawBits().count());
    (void)sink;
}

}  // namespace tessera::fuzz
