// Running a program as a user would, through the shell, with its standard
// output and error captured (the `tessera` tool for the tests that drive it
// from outside, ffmpeg to make containers), and the files such runs read and
// leave.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessera::test {

/// What a program run left.
struct ProgramRun {
    int status = -1;  ///< the exit status, or 128 + the signal that ended it
    std::string out;  ///< standard output (empty when it went elsewhere)
    std::string err;  ///< standard error
};

/// Where a run's standard streams go, and what it finds in its environment.
struct RunOptions {
    std::string environment;          ///< assignments before the command, e.g. "TMPDIR=tmp"
    std::string input = "/dev/null";  ///< the file standard input reads
    std::string output;               ///< a file standard output is written to instead of captured
    std::string pipeTo;               ///< a shell command standard output is piped into instead of captured
};

/// The text quoted for the shell (single quotes).
std::string ShellQuote(std::string const& inText);
/// The whole content of a file ("" when it cannot be read).
std::string ReadWholeFile(std::string const& inPath);
/// The whole content of a file as bytes (none when it cannot be read).
std::vector<std::uint8_t> ReadBytes(std::string const& inPath);
/// Writes a file holding exactly inBytes.
void WriteBytes(std::string const& inPath, std::vector<std::uint8_t> const& inBytes);
/// Whether a path exists, a dangling link included.
bool PathExists(std::string const& inPath);
/// The names in a directory, hidden ones included, one a line, sorted.
std::string ListDirectory(std::string const& inPath);

/// Runs inProgram with inArguments in the working directory and waits for it.
ProgramRun RunProgram(std::string const& inProgram, std::vector<std::string> const& inArguments,
                      RunOptions const& inOptions = {});

/// Whether a program of that name is on the PATH.
bool HasProgram(std::string const& inName);
/// Runs the ffmpeg program quietly on inArguments (a shell command line's words, quoted as needed) in the
/// working directory; "" on success, else the command and what ffmpeg said.
std::string RunFfmpeg(std::string const& inArguments);

/// The `tessera` program under test: $TESSERA_CLI if set, else inBuilt (the path the build gives).
std::string ToolProgram(char const* inBuilt);

#ifdef TESSERA_CLI_PATH
/// Runs the `tessera` program under test (TESSERA_CLI_PATH, unless $TESSERA_CLI names another).
inline ProgramRun RunTool(std::vector<std::string> const& inArguments, RunOptions const& inOptions = {}) {
    return RunProgram(ToolProgram(TESSERA_CLI_PATH), inArguments, inOptions);
}
#endif

}  // namespace tessera::test
