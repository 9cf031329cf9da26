/*
 * Runs programs through the shell, waits for them, and reads back the files they leave. RunProgram
 * quotes the program, arguments and file names, sends the streams to capture files in the working
 * directory, and turns the wait status into a ProgramRun before deleting those files. The
 * environment and pipeTo options go in unquoted, so the shell reads them as syntax. Relative paths
 * depend on the working directory, which must not change during a run.
 */
#include "support/run_tool.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tessera::test {

std::string ShellQuote(std::string const& inText) {
    std::string quoted = "'";
    // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped
    // quote added, and the text reopened: it's becomes 'it'\''s'.
    for (char c : inText) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string ReadWholeFile(std::string const& inPath) {
    std::ifstream in(inPath, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::vector<std::uint8_t> ReadBytes(std::string const& inPath) {
    std::string const text = ReadWholeFile(inPath);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

void WriteBytes(std::string const& inPath, std::vector<std::uint8_t> const& inBytes) {
    std::ofstream out(inPath, std::ios::binary);
    out.write(reinterpret_cast<char const*>(inBytes.data()), static_cast<std::streamsize>(inBytes.size()));
}

bool PathExists(std::string const& inPath) {
    struct stat info {};
    return ::lstat(inPath.c_str(), &info) == 0;
}

std::string ListDirectory(std::string const& inPath) {
    std::vector<std::string> names;
    // A directory that cannot be opened gives the same empty listing as one without entries.
    if (DIR* directory = ::opendir(inPath.c_str())) {
        while (dirent* entry = ::readdir(directory)) {
            std::string const name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(directory);
    }
    std::sort(names.begin(), names.end());
    std::string listing;
    for (std::string const& name : names) listing += name + "\n";
    return listing;
}

ProgramRun RunProgram(std::string const& inProgram, std::vector<std::string> const& inArguments,
                      RunOptions const& inOptions) {
    // Capture files of their own, so that runs on several threads never share one.
    static std::atomic<int> runs{0};
    // The process id keeps apart test programs that share a working directory; the counter keeps
    // apart the runs within one process.
    std::string const tag = std::to_string(::getpid()) + "-" + std::to_string(runs.fetch_add(1));
    std::string const outPath = ".run-" + tag + ".out";
    std::string const errPath = ".run-" + tag + ".err";
    std::string command = inOptions.environment.empty() ? std::string() : inOptions.environment + " ";
    command += ShellQuote(inProgram);
    for (std::string const& argument : inArguments) command += " " + ShellQuote(argument);
    command += " <" + ShellQuote(inOptions.input) + " 2>" + ShellQuote(errPath);
    // A pipe takes precedence: when pipeTo is set, the output option is ignored. Only the
    // program's own standard error is captured, not that of the commands after the pipe.
    if (!inOptions.pipeTo.empty())
        command += " | " + inOptions.pipeTo;
    else
        command += " >" + ShellQuote(inOptions.output.empty() ? outPath : inOptions.output);
    // With a pipe, the status is the program's own, not the last command's.
    std::string const shell = "bash -c " + ShellQuote("set -o pipefail; " + command);
    int const raw = std::system(shell.c_str());
    ProgramRun run;
    // The shell reports a program ended by a signal as exit status 128 + signal, and the second
    // branch gives the same number when the shell itself is ended: signal 9 reads as 137 either
    // way. If neither case holds, status stays -1.
    if (WIFEXITED(raw)) {
        run.status = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        run.status = 128 + WTERMSIG(raw);
    }
    // When the output went to a pipe or a named file, outPath was never created; the read then
    // gives an empty string and the removal below does nothing.
    run.out = ReadWholeFile(outPath);
    run.err = ReadWholeFile(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return run;
}

bool HasProgram(std::string const& inName) {
    return std::system(("command -v " + ShellQuote(inName) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string RunFfmpeg(std::string const& inArguments) {
    std::string const command = "ffmpeg -v error -nostdin -y " + inArguments;
    // The error file has a fixed name and is left behind, so runs in the same directory must not
    // overlap.
    if (std::system((command + " 2>ffmpeg.err").c_str()) == 0) return "";
    return command + ": " + ReadWholeFile("ffmpeg.err");
}

std::string ToolProgram(char const* inBuilt) {
    char const* chosen = std::getenv("TESSERA_CLI");
    return chosen != nullptr && *chosen != '\0' ? std::string(chosen) : std::string(inBuilt);
}

}  // namespace tessera::test
