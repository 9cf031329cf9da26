// A private temporary working directory for a benchmark: the decoder writes
// its trace file "biphase_dump.au" into the working directory.
#pragma once

#include <string>

namespace tessera::bench {

/// Whether the decoder's trace lands in a regular file or cannot be opened at all.
enum class Trace {
    kSuppressed,  ///< "biphase_dump.au" is a directory, so opening it for writing fails
    kWritten      ///< "biphase_dump.au" is a regular file in the temporary directory
};

/// Makes a fresh directory under $TMPDIR (or /tmp) the working directory; restores the old one and removes the
/// directory with everything in it on destruction.
class ScopedWorkDir {
public:
    /// A fresh working directory; with Trace::kSuppressed it holds a directory named "biphase_dump.au".
    explicit ScopedWorkDir(Trace inTrace);
    ~ScopedWorkDir();
    ScopedWorkDir(ScopedWorkDir const&) = delete;
    ScopedWorkDir& operator=(ScopedWorkDir const&) = delete;

    /// Absolute path of the directory.
    std::string const& Path() const { return path; }

private:
    std::string previous;
    std::string path;
};

/// Size in bytes of the file at inPath, or -1 when it cannot be read.
long long FileSize(std::string const& inPath);

}  // namespace tessera::bench
