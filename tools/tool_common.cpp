#include "tool_common.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tessera::tool {

namespace fs = std::filesystem;

std::string AbsolutePath(std::string const& inPath) {
    std::error_code error;
    fs::path path = fs::absolute(fs::path(inPath), error);
    if (error) throw ToolError(inPath + ": cannot resolve the path: " + error.message());
    return path.lexically_normal().string();
}

std::string ErrnoText(int inErrno) { return std::strerror(inErrno); }

std::string TemporaryRoot() {
    char const* base = std::getenv("TMPDIR");
    return base != nullptr && *base != '\0' ? std::string(base) : std::string("/tmp");
}

namespace {

std::string MakeTemplate(std::string const& inDirectory, std::string const& inName) {
    std::string pattern = inDirectory;
    if (pattern.empty() || pattern.back() != '/') pattern += '/';
    return pattern + inName + "-XXXXXX";
}

}  // namespace

AtomicOutputFile::AtomicOutputFile(std::string const& inTarget) : target(inTarget) {
    struct stat info{};
    if (::stat(inTarget.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) throw ToolError(inTarget + ": cannot write the output: it is a directory");
        if (!S_ISREG(info.st_mode)) {
            // A device, a pipe or a socket (/dev/null, /dev/stdout, a FIFO): it cannot be replaced
            // by renaming, and must not be. It is written in place.
            direct = true;
            stream = std::fopen(inTarget.c_str(), "wb");
            if (stream == nullptr) throw ToolError(inTarget + ": cannot write the output: " + ErrnoText(errno));
            return;
        }
    }
    // A symbolic link keeps pointing where it did: the file it names is the one replaced.
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::path(inTarget), error);
    fs::path targetPath = error ? fs::path(inTarget) : resolved;
    target = targetPath.string();
    std::string directory = targetPath.parent_path().string();
    if (directory.empty()) directory = ".";
    std::string pattern = MakeTemplate(directory, "." + targetPath.filename().string() + ".tmp");
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = ::mkstemp(buffer.data());
    if (fd < 0) throw ToolError(inTarget + ": cannot write the output: " + ErrnoText(errno));
    temporary = buffer.data();
    // mkstemp creates the file 0600; an output file gets the usual permissions.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
        int saved = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        throw ToolError(inTarget + ": cannot write the output: " + ErrnoText(saved));
    }
}

AtomicOutputFile::~AtomicOutputFile() {
    if (stream != nullptr) std::fclose(stream);
    if (!committed && !direct && !temporary.empty()) ::unlink(temporary.c_str());
}

void AtomicOutputFile::CloseStream() {
    if (stream != nullptr) {
        std::fclose(stream);
        stream = nullptr;
    }
}

void AtomicOutputFile::Commit() {
    if (stream != nullptr) {
        bool failed = std::fflush(stream) != 0 || std::ferror(stream) != 0;
        int saved = errno;
        if (std::fclose(stream) != 0 && !failed) {
            failed = true;
            saved = errno;
        }
        stream = nullptr;
        if (failed) throw ToolError(target + ": cannot write the output: " + ErrnoText(saved));
    }
    if (direct) {
        committed = true;
        return;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        throw ToolError(target + ": cannot write the output: " + ErrnoText(errno));
    committed = true;
}

PrivateDirectory::PrivateDirectory(std::string const& inParent, std::string const& inPrefix) {
    std::string pattern = MakeTemplate(inParent, inPrefix);
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw ToolError(inParent + ": cannot create a private directory: " + ErrnoText(errno));
    path = buffer.data();
}

PrivateDirectory::~PrivateDirectory() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

ScopedChdir::ScopedChdir(std::string const& inDirectory) {
    previous = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (::chdir(inDirectory.c_str()) != 0) {
        int saved = errno;
        if (previous >= 0) ::close(previous);
        throw ToolError(inDirectory + ": cannot change into the directory: " + ErrnoText(saved));
    }
}

ScopedChdir::~ScopedChdir() {
    if (previous >= 0) {
        if (::fchdir(previous) != 0) {
            // Nothing sensible remains to be done: every path the tool uses is absolute.
        }
        ::close(previous);
    }
}

std::string ToLower(std::string inText) {
    for (char& c : inText)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return inText;
}

}  // namespace tessera::tool
