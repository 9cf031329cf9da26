// Runs a test in a directory of its own where the decoder's trace file is
// either written or cannot be opened (a directory there holds its name): the
// decoder may take different paths for the two, and both must behave alike;
// long signals decoded where it cannot be opened leave no large trace behind.
#pragma once

#include <filesystem>

#include "decoder/biphase_dump.h"
#include "support/temp_dir.h"

namespace tessera::test {

/// Whether the decoder can write its trace.
enum class TraceFile { kWritten, kSuppressed };

/// Makes a fresh directory the working directory while it lives.
class ScopedTraceDir {
public:
    explicit ScopedTraceDir(TraceFile inTrace) : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(dir.Path());
        if (inTrace == TraceFile::kSuppressed)
            std::filesystem::create_directory(decoder_detail::kBiphaseDumpFileName);
    }
    ~ScopedTraceDir() { std::filesystem::current_path(previous); }
    ScopedTraceDir(ScopedTraceDir const&) = delete;
    ScopedTraceDir& operator=(ScopedTraceDir const&) = delete;

private:
    std::filesystem::path previous;
    TempDir dir;
};

}  // namespace tessera::test
