/*
 * Holds what the commands share for paths, rate names, output streams and temporary files.
 * AtomicOutputFile writes to a temporary file beside its target; Commit renames it into place, and
 * destruction without a commit removes it. Such files, and each PrivateDirectory, are also entered
 * in gCleanup through InterruptCleanup, whose signal handler removes the entries still live once
 * Install has been called. RefuseSameFiles compares files by identity rather than by spelling, so
 * links and differing paths to one file are noticed. Failures are reported by throwing, except in
 * destructors.
 */
#include "tool_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tessera::tool {

namespace fs = std::filesystem;

// The path need not exist. Normalising works on the text alone and resolves no links; FollowLinks
// does that.
std::string AbsolutePath(std::string const& inPath) {
    std::error_code error;
    fs::path path = fs::absolute(fs::path(inPath), error);
    if (error) throw ToolError(FileError{inPath, "cannot resolve the path: " + error.message()});
    return path.lexically_normal().string();
}

std::string RateChoices(bool inWithAuto) {
    std::string text = inWithAuto ? std::string(GetLtcRateName(LtcRate::kUnknown)) : std::string();
    std::size_t const count = sizeof kLtcRates / sizeof kLtcRates[0];
    for (std::size_t i = 0; i < count; ++i) {
        // The separator goes before each entry but the first and is " or " before the last, giving
        // a list of the form "a, b or c".
        if (!text.empty()) text += i + 1 == count ? " or " : ", ";
        text += GetLtcRateName(kLtcRates[i]);
    }
    return text;
}

LtcRate ParseRateOption(std::string const& inValue, bool inWithAuto) {
    // The name of the unknown rate is accepted only where automatic detection is allowed;
    // elsewhere it falls through to the error like any other wrong text.
    if (inWithAuto && inValue == GetLtcRateName(LtcRate::kUnknown)) return LtcRate::kUnknown;
    for (LtcRate rate : kLtcRates)
        if (inValue == GetLtcRateName(rate)) return rate;
    throw UsageError("--fps " + inValue + ": expected " + RateChoices(inWithAuto));
}

std::string ErrnoText(int inErrno) {
    return std::strerror(inErrno);
}

void StreamSink::Write(std::string_view inText) {
    if (inText.empty()) return;
    // Cleared so that an old errno is not taken for the cause. If the stream reports an error but
    // sets no errno, EIO stands in.
    errno = 0;
    if (std::fwrite(inText.data(), 1, inText.size(), stream) != inText.size() || std::ferror(stream) != 0) {
        int const saved = errno != 0 ? errno : EIO;
        throw OutputError(FileError{name, "cannot write the output: " + ErrnoText(saved)});
    }
}

// Write may leave text in the stream's buffer, so a full disk can first show up here.
void StreamSink::Flush() {
    errno = 0;
    if (std::fflush(stream) != 0 || std::ferror(stream) != 0) {
        int const saved = errno != 0 ? errno : EIO;
        throw OutputError(FileError{name, "cannot write the output: " + ErrnoText(saved)});
    }
}

std::string TemporaryRoot() {
    char const* base = std::getenv("TMPDIR");
    // Absolute from the start: the tool changes its working directory, and a relative path would
    // then name another place (the signal handler would remove nothing).
    return base != nullptr && *base != '\0' ? AbsolutePath(base) : std::string("/tmp");
}

std::string FollowLinks(std::string const& inPath) {
    fs::path path = fs::path(AbsolutePath(inPath));
    // As many links as the kernel follows before it calls it a loop.
    constexpr int kMaxLinks = 40;
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat info {};
        // Only links in the last component are followed by hand. A path that does not exist ends
        // the loop as well, so a dangling link yields the name it points to.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path.string();
        std::error_code error;
        fs::path const link = fs::read_symlink(path, error);
        if (error) throw ToolError(FileError{inPath, "cannot read the symbolic link: " + error.message()});
        // A relative link counts from the directory holding it: /a/b pointing to ../c becomes /c.
        path = (link.is_absolute() ? link : path.parent_path() / link).lexically_normal();
    }
    throw ToolError(FileError{inPath, "too many levels of symbolic links"});
}

namespace {

// What makes two paths the same file: the device and inode of one that exists, or else the path
// it would be created at, its links followed.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;

    bool operator==(FileIdentity const& inOther) const {
        // An existing file never equals a missing one; two missing ones are equal when they would
        // be created at the same path.
        if (exists != inOther.exists) return false;
        return exists ? device == inOther.device && inode == inOther.inode : path == inOther.path;
    }
};

FileIdentity IdentityOf(std::string const& inPath) {
    FileIdentity identity;
    struct stat info {};
    // stat follows links, so a symbolic or hard link to a file gets the same device and inode as
    // the file itself.
    if (::stat(inPath.c_str(), &info) == 0) {
        identity.exists = true;
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
        return identity;
    }
    std::error_code error;
    fs::path const followed = fs::path(FollowLinks(inPath));
    // Resolves the part of the path that exists, so two routes to one directory through links give
    // the same text. If that fails, the path with its own links followed must do.
    fs::path const canonical = fs::weakly_canonical(followed, error);
    identity.path = (error ? followed : canonical).string();
    return identity;
}

}  // namespace

// Throws at the first clash. Each output is held against all inputs and the outputs before it,
// which covers every pair once; inputs may repeat among themselves.
void RefuseSameFiles(std::vector<NamedPath> const& inInputs, std::vector<NamedPath> const& inOutputs) {
    std::vector<FileIdentity> inputs;
    for (NamedPath const& input : inInputs) inputs.push_back(IdentityOf(input.path));
    std::vector<FileIdentity> outputs;
    for (std::size_t o = 0; o < inOutputs.size(); ++o) {
        NamedPath const& output = inOutputs[o];
        FileIdentity const identity = IdentityOf(output.path);
        for (std::size_t i = 0; i < inputs.size(); ++i)
            if (identity == inputs[i])
                throw UsageError(output.role + " " + output.path + ": the same file as the input " +
                                 inInputs[i].path + ", which it would replace");
        for (std::size_t p = 0; p < outputs.size(); ++p)
            if (identity == outputs[p])
                throw UsageError(output.role + " " + output.path + ": the same file as " + inOutputs[p].role +
                                 " " + inOutputs[p].path + "; give each output a file of its own");
        outputs.push_back(identity);
    }
}

namespace {

// The cleanup slots: fixed storage, so that the signal handler touches nothing that can move.
constexpr int kCleanupSlots = 8;
constexpr std::size_t kCleanupPathMax = 4096;
// A slot is claimed through used, filled, and only then shown to the signal handler through live.
// The handler reads the paths of live slots only, so it never meets one half written.
struct CleanupSlot {
    std::atomic<bool> used{false};
    std::atomic<bool> live{false};
    bool isDirectory = false;
    char path[kCleanupPathMax] = {};
    char child[kCleanupPathMax] = {};
};
CleanupSlot gCleanup[kCleanupSlots];

extern "C" void CleanupOnSignal(int inSignal) {
    // unlink and rmdir are async-signal-safe.
    for (int i = kCleanupSlots - 1; i >= 0; --i) {
        CleanupSlot& slot = gCleanup[i];
        if (!slot.live.load()) continue;
        if (slot.child[0] != '\0') {
            // The child goes first because rmdir removes only an empty directory. unlink fails on
            // a directory, and rmdir is then tried.
            if (::unlink(slot.child) != 0) ::rmdir(slot.child);
        }
        if (slot.isDirectory)
            ::rmdir(slot.path);
        else
            ::unlink(slot.path);
    }
    // With the default action back in place, the raised signal ends the process as that signal
    // would have, so the parent sees the true cause.
    std::signal(inSignal, SIG_DFL);
    std::raise(inSignal);
}

std::string MakeTemplate(std::string const& inDirectory, std::string const& inName) {
    std::string pattern = inDirectory;
    if (pattern.empty() || pattern.back() != '/') pattern += '/';
    return pattern + inName + "-XXXXXX";
}

}  // namespace

AtomicOutputFile::AtomicOutputFile(std::string const& inTarget) : target(inTarget) {
    struct stat info {};
    // stat follows links, so a link to a device or pipe also takes the direct path below.
    if (::stat(inTarget.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            throw ToolError(FileError{inTarget, "cannot write the output: it is a directory"});
        if (!S_ISREG(info.st_mode)) {
            // A device, a pipe or a socket (/dev/null, /dev/stdout, a FIFO): it cannot be replaced
            // by renaming, and must not be. It is written in place.
            direct = true;
            stream = std::fopen(inTarget.c_str(), "wb");
            if (stream == nullptr)
                throw ToolError(FileError{inTarget, "cannot write the output: " + ErrnoText(errno)});
            return;
        }
    }
    // A symbolic link keeps pointing where it did, dangling or not: the file it names is the one
    // written, beside which the temporary file goes.
    fs::path const targetPath = fs::path(FollowLinks(inTarget));
    target = targetPath.string();
    // The temporary file shares the target's directory because rename cannot move a file across
    // file systems.
    std::string const pattern =
        MakeTemplate(targetPath.parent_path().string(), "." + targetPath.filename().string() + ".tmp");
    // mkstemp writes the final name over the X characters, so it needs a writable, null-terminated
    // copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = ::mkstemp(buffer.data());
    if (fd < 0) throw ToolError(FileError{inTarget, "cannot write the output: " + ErrnoText(errno)});
    temporary = buffer.data();
    // The slot may be -1 when the table is full or the path too long. Writing still works then,
    // but a signal leaves the temporary file behind.
    cleanupSlot = InterruptCleanup::Register(temporary, false);
    // mkstemp creates the file 0600. A file that is replaced keeps its permission bits (and, where
    // the process may give them, its owner and group); a new one gets the usual permissions.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        // Ownership is changed before the mode, since changing it can clear the set-user-ID and
        // set-group-ID bits that the fchmod below sets again.
        if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
            if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
                // Not ours to give: the file is replaced by one of the user's own, as any editor does.
            }
        }
        ::fchmod(fd, existing.st_mode & 07777);
    } else {
        // The mask can only be read by replacing it, so it is set and put back at once. With a
        // mask of 022 a new file gets 0644.
        mode_t const mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
        int saved = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        throw ToolError(FileError{inTarget, "cannot write the output: " + ErrnoText(saved)});
    }
}

AtomicOutputFile::~AtomicOutputFile() {
    if (stream != nullptr) std::fclose(stream);
    // Without a commit the target keeps its old content and the temporary file goes. The slot is
    // released after that, so a signal in between still finds the file registered.
    if (!committed && !direct && !temporary.empty()) ::unlink(temporary.c_str());
    InterruptCleanup::Unregister(cleanupSlot);
}

void AtomicOutputFile::Commit() {
    if (stream != nullptr) {
        // The first failure is the one reported: its errno is kept, and a later fclose error does
        // not replace it.
        bool failed = std::fflush(stream) != 0 || std::ferror(stream) != 0;
        int saved = errno;
        if (std::fclose(stream) != 0 && !failed) {
            failed = true;
            saved = errno;
        }
        // Cleared before the throw, so that the destructor does not close the stream a second
        // time.
        stream = nullptr;
        if (failed) throw ToolError(FileError{target, "cannot write the output: " + ErrnoText(saved)});
    }
    if (direct) {
        committed = true;
        return;
    }
    // rename swaps the file in one step, so a reader opens either the old content or the new. If
    // it fails, the destructor removes the temporary file.
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        throw ToolError(FileError{target, "cannot write the output: " + ErrnoText(errno)});
    committed = true;
    InterruptCleanup::Unregister(cleanupSlot);
    // The freed slot may be claimed by another file at once; -1 stops the destructor from
    // releasing it under its new owner.
    cleanupSlot = -1;
}

PrivateDirectory::PrivateDirectory(std::string const& inParent, std::string const& inPrefix,
                                   std::string const& inChild) {
    // Absolute, so that it names the same place whatever the working directory is later.
    std::string pattern = MakeTemplate(AbsolutePath(inParent), inPrefix);
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw ToolError(FileError{inParent, "cannot create a private directory: " + ErrnoText(errno)});
    path = buffer.data();
    // inChild names an entry inside the directory that the signal handler must remove before it
    // can remove the directory itself.
    cleanupSlot = InterruptCleanup::Register(path, true, inChild);
}

PrivateDirectory::~PrivateDirectory() {
    InterruptCleanup::Unregister(cleanupSlot);
    // A destructor must not throw, so a removal that fails is passed over.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

ScopedChdir::ScopedChdir(std::string const& inDirectory) {
    // An open descriptor leads back even if the old directory is renamed meanwhile. If it cannot
    // be opened, previous is negative and the destructor changes nothing.
    previous = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (::chdir(inDirectory.c_str()) != 0) {
        int saved = errno;
        // The destructor does not run when a constructor throws, so the descriptor is closed here,
        // after errno has been saved.
        if (previous >= 0) ::close(previous);
        throw ToolError(FileError{inDirectory, "cannot change into the directory: " + ErrnoText(saved)});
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

void InterruptCleanup::Install() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction action {};
        action.sa_handler = CleanupOnSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

int InterruptCleanup::Register(std::string const& inPath, bool inIsDirectory, std::string const& inChild) {
    // The 2 allows for the slash and the terminator. A path that does not fit is refused, not cut,
    // as a shortened one could name something else.
    if (inPath.size() >= kCleanupPathMax || inChild.size() + inPath.size() + 2 >= kCleanupPathMax) return -1;
    for (int i = 0; i < kCleanupSlots; ++i) {
        CleanupSlot& slot = gCleanup[i];
        // A failed exchange overwrites expected with true, so it has to be reset for each slot.
        bool expected = false;
        if (!slot.used.compare_exchange_strong(expected, true)) continue;
        slot.isDirectory = inIsDirectory;
        std::memcpy(slot.path, inPath.c_str(), inPath.size() + 1);
        std::string child = inChild.empty() ? std::string() : inPath + "/" + inChild;
        std::memcpy(slot.child, child.c_str(), child.size() + 1);
        slot.live.store(true);
        return i;
    }
    return -1;
}

void InterruptCleanup::Unregister(int inSlot) {
    if (inSlot < 0 || inSlot >= kCleanupSlots) return;
    // live is cleared first. In the other order a new owner could claim the slot and fill it while
    // the handler still took it for live.
    gCleanup[inSlot].live.store(false);
    gCleanup[inSlot].used.store(false);
}

// Changes ASCII letters only, whatever the locale, and leaves the bytes of other characters as
// they are.
std::string ToLower(std::string inText) {
    for (char& c : inText)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return inText;
}

}  // namespace tessera::tool
