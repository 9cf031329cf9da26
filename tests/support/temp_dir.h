// A private temporary directory that is removed with everything in it.
#pragma once

#include <string>

namespace tessera::test {

/// Creates a fresh directory under $TMPDIR (or /tmp); removes it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    /// Absolute path of the directory.
    std::string const& Path() const { return path; }

private:
    std::string path;
};

/// Makes a fresh temporary directory the working directory for the lifetime of the object,
/// and restores the previous one afterwards.
class ScopedWorkingDir {
public:
    ScopedWorkingDir();
    ~ScopedWorkingDir();
    ScopedWorkingDir(ScopedWorkingDir const&) = delete;
    ScopedWorkingDir& operator=(ScopedWorkingDir const&) = delete;

    std::string const& Path() const { return dir.Path(); }

private:
    std::string previous;
    TempDir dir;
};

}  // namespace tessera::test
