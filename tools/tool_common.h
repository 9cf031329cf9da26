// Shared pieces of the tessera command-line tool: exit statuses, errors with
// an exit status, the frame-rate option, path handling, and output files that
// appear only when complete.
#pragma once

#include <tessera/decoder.h>
#include <tessera/ltc_rate.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessera::tool {

/// Exit status: success.
inline constexpr int kExitSuccess = 0;
/// Exit status: the command failed (bad input file, unwritable output, ...).
inline constexpr int kExitFailure = 1;
/// Exit status: the command line itself was wrong.
inline constexpr int kExitUsage = 2;
/// Exit status of `decode`: every input was read, but at least one held no good LTC frame.
inline constexpr int kExitNoLtc = 3;

/// What went wrong with one file (an input, an output, a trace): the file as the user named it and why.
struct FileError {
    std::string path;    ///< the file as named on the command line ("standard output" for stdout)
    std::string reason;  ///< what went wrong, without the file's name
    /// "path: reason".
    std::string Message() const { return path + ": " + reason; }
};

/// An error the tool reports on stderr before it exits with the given status.
class ToolError : public std::runtime_error {
public:
    /// A failure (exit status 1) or, with kExitUsage, a usage error, told by its message alone.
    explicit ToolError(std::string const& inMessage, int inExitStatus = kExitFailure)
        : std::runtime_error(inMessage), exitStatus(inExitStatus), file{std::string(), inMessage} {}
    /// A failure about one file; the message is "path: reason".
    explicit ToolError(FileError inFile, int inExitStatus = kExitFailure)
        : std::runtime_error(inFile.Message()), exitStatus(inExitStatus), file(std::move(inFile)) {}
    /// The exit status to leave with.
    int ExitStatus() const { return exitStatus; }
    /// The file and the reason; the path is empty for an error about no file in particular.
    FileError const& File() const { return file; }

private:
    int exitStatus;
    FileError file;
};

/// A usage error (exit status 2).
inline ToolError UsageError(std::string const& inMessage) {
    return ToolError(inMessage, kExitUsage);
}

/// An error writing the command's own output (standard output or -o FILE): it ends the command, whichever
/// input was being reported when it came.
class OutputError : public ToolError {
public:
    using ToolError::ToolError;
};

/// How messages name standard output.
inline constexpr char kStandardOutputName[] = "standard output";

/// The exit status of a command that reads several inputs: a failure when one could not be read, else 3
/// when one held no good LTC, else success.
inline int ExitStatusFor(bool inAnyFailed, bool inAnyWithoutLtc) {
    return inAnyFailed ? kExitFailure : inAnyWithoutLtc ? kExitNoLtc : kExitSuccess;
}

/// Where the tool's text output goes.
class TextSink {
public:
    virtual ~TextSink() = default;
    /// Appends inText; throws ToolError when it cannot be written.
    virtual void Write(std::string_view inText) = 0;
    /// Hands on what is buffered on the way to the device; throws ToolError when it cannot.
    virtual void Flush() {}
};

/// Text kept in memory, for output that waits for its turn.
class StringSink final : public TextSink {
public:
    /// Appends inText.
    void Write(std::string_view inText) override { text.append(inText); }
    /// The text so far.
    std::string& Text() { return text; }

private:
    std::string text;
};

/// A stdio stream whose every write is checked: a full device, a closed descriptor or any other write
/// error throws OutputError naming the output and the reason. The stream stays the caller's.
class StreamSink final : public TextSink {
public:
    /// inName names the output in messages: the path as given, or kStandardOutputName.
    StreamSink(std::FILE* inStream, std::string inName) : stream(inStream), name(std::move(inName)) {}
    /// Writes inText.
    void Write(std::string_view inText) override;
    /// Flushes the stream.
    void Flush() override;
    /// The name of the output in messages.
    std::string const& Name() const { return name; }

private:
    std::FILE* stream;
    std::string name;
};

/// The lowest sample rate `decode` reads: the library decoder's longest sample period (5000 Hz; the reader
/// reads every LTC rate from Reader::kLowestSampleRate up).
inline constexpr int kLowestSampleRate =
    static_cast<int>(corbel::kTicksPerSecond / kMaxSamplePeriod.GetTicks());
static_assert(corbel::kTicksPerSecond % kMaxSamplePeriod.GetTicks() == 0,
              "a whole number of samples a second");
/// The highest sample rate the tool reads or writes.
inline constexpr int kHighestSampleRate = 1536000;

/// The frame rate that `encode`, `timecode` and `position` use when --fps is not given.
inline constexpr LtcRate kDefaultRate = LtcRate::k25;

/// The names --fps accepts, as listed in --help: "24, 23.976, 25, 29.97, 29.97df, 30 or 30df", with
/// "auto" first when inWithAuto.
std::string RateChoices(bool inWithAuto);
/// Reads an --fps value: exactly one of the names RateChoices lists ("auto" gives LtcRate::kUnknown when
/// inWithAuto). Anything else is a usage error naming the option, the value and the choices.
LtcRate ParseRateOption(std::string const& inValue, bool inWithAuto);

/// The absolute, lexically normalised form of a path, against the current working directory.
std::string AbsolutePath(std::string const& inPath);

/// The file a path names once symbolic links are followed, dangling ones too (a link's target read
/// against the link's directory), as an absolute path; throws ToolError for a loop.
std::string FollowLinks(std::string const& inPath);

/// A file the command line names, and for what ("-o", "--trace", "input").
struct NamedPath {
    std::string role;
    std::string path;
};

/// Refuses, as a usage error, an output that is the same file as an input or as another output: the
/// same device and inode for files that exist, the same path once links are followed for files that do
/// not exist yet. Names are compared as files, so a link or a hard link to an input is caught too.
void RefuseSameFiles(std::vector<NamedPath> const& inInputs, std::vector<NamedPath> const& inOutputs);

/// The text of errno for messages.
std::string ErrnoText(int inErrno);

/// A file written under a temporary name in the target's directory and renamed into
/// place by Commit(); destroyed without Commit(), it leaves nothing behind. A target that
/// exists and is not a regular file (a device such as /dev/null, a FIFO) is written in place;
/// a symbolic link, dangling or not, is followed, so the file it names is written and the link
/// stays. A file that is replaced keeps its permission bits (and owner, where the process may).
class AtomicOutputFile {
public:
    /// Creates the temporary file beside inTarget (an absolute path); throws ToolError when it cannot.
    explicit AtomicOutputFile(std::string const& inTarget);
    ~AtomicOutputFile();
    AtomicOutputFile(AtomicOutputFile const&) = delete;
    AtomicOutputFile& operator=(AtomicOutputFile const&) = delete;

    /// The temporary path being written (empty when the target is written in place).
    std::string const& TemporaryPath() const { return temporary; }
    /// Whether the target is written in place (it is not a regular file).
    bool IsDirect() const { return direct; }
    /// The final path.
    std::string const& TargetPath() const { return target; }
    /// A stream on the temporary file (opened by the constructor).
    std::FILE* Stream() const { return stream; }
    /// Closes the stream (if still open), checks for write errors and renames the file into place.
    void Commit();

private:
    std::string target;
    std::string temporary;
    std::FILE* stream = nullptr;
    bool committed = false;
    bool direct = false;
    int cleanupSlot = -1;
};

/// A private temporary directory, removed with its contents on destruction.
class PrivateDirectory {
public:
    /// Creates a fresh directory named inPrefix-XXXXXX inside inParent, which holds at most the entry
    /// inChild (a file or an empty directory, removed with it on interruption; "": nothing); throws
    /// ToolError when it cannot.
    PrivateDirectory(std::string const& inParent, std::string const& inPrefix,
                     std::string const& inChild = "");
    ~PrivateDirectory();
    PrivateDirectory(PrivateDirectory const&) = delete;
    PrivateDirectory& operator=(PrivateDirectory const&) = delete;
    /// Absolute path of the directory.
    std::string const& Path() const { return path; }

private:
    std::string path;
    int cleanupSlot = -1;
};

/// The directory for temporary files, absolute: $TMPDIR if set, else /tmp.
std::string TemporaryRoot();

/// Makes a directory the process's working directory until destruction, then returns to the previous one.
class ScopedChdir {
public:
    /// Changes into inDirectory; throws ToolError when it cannot.
    explicit ScopedChdir(std::string const& inDirectory);
    ~ScopedChdir();
    ScopedChdir(ScopedChdir const&) = delete;
    ScopedChdir& operator=(ScopedChdir const&) = delete;

private:
    int previous = -1;
};

/// Removes the tool's temporary files and directories when the process is interrupted
/// (SIGINT, SIGTERM, SIGHUP, or SIGPIPE when its reader went away), then ends it as the signal would have.
class InterruptCleanup {
public:
    /// Installs the signal handlers (once).
    static void Install();
    /// Registers a path to remove on interruption: a file, or a directory together with one entry
    /// inside it (inChild, a file or an empty directory; may be empty). Returns a slot for Unregister,
    /// or -1 when every slot is taken.
    static int Register(std::string const& inPath, bool inIsDirectory, std::string const& inChild = "");
    /// Forgets a slot (the path was removed or committed).
    static void Unregister(int inSlot);
};

/// Lower-case copy of an ASCII string.
std::string ToLower(std::string inText);

}  // namespace tessera::tool
