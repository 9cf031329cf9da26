// tessera: decode, render and convert SMPTE linear timecode in audio files.
#include <tessera/version.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "command.h"
#include "tool_common.h"

using namespace tessera::tool;

// Registers each subcommand on one CLI11 parser, parses the arguments, then runs the command whose
// subcommand was parsed and turns its result or exception into the exit status. Registration must
// come before parsing, since the parser accepts only subcommands it already knows.
int main(int argc, char** argv) {
    CLI::App app{"tessera: SMPTE 12M linear timecode (LTC) in audio files"};
    app.set_version_flag("--version", std::string("tessera ") + TESSERA_VERSION_STRING);
    app.require_subcommand(1);
    app.footer(
        "Exit status: 0 success, 1 failure (named on stderr), 2 usage error, 3 decode read every input "
        "but at least one held no good LTC frame (1 outweighs 3).");

    std::vector<Command> commands;
    commands.push_back(AddDecodeCommand(app));
    commands.push_back(AddEncodeCommand(app));
    commands.push_back(AddTimecodeCommand(app));
    commands.push_back(AddPositionCommand(app));
    commands.push_back(AddSelftestCommand(app));
    commands.push_back(AddGenerateCommand(app));
    commands.push_back(AddInfoCommand(app));
    commands.push_back(AddSyncCommand(app));
    commands.push_back(AddStampCommand(app));
    commands.push_back(AddListenCommand(app));

    try {
        app.parse(argc, argv);
    } catch (CLI::ParseError const& error) {
        // CLI11 reports --help and --version as exceptions too, with exit code 0; its various
        // nonzero codes, such as 106 for a missing subcommand, all become kExitUsage.
        int status = app.exit(error);
        return status == 0 ? kExitSuccess : kExitUsage;
    }

    InterruptCleanup::Install();
    try {
        for (Command const& command : commands) {
            // Exactly one subcommand is required, so at most one entry passes this test.
            if (!command.app->parsed()) continue;
            int const status = command.run();
            // What is still buffered for standard output must reach it too: a full device or a
            // closed descriptor is a failure, whichever command wrote.
            StreamSink(stdout, kStandardOutputName).Flush();
            // Lost diagnostics override the command's own status, even success.
            if (std::ferror(stderr) != 0) return kExitFailure;
            return status;
        }
    } catch (ToolError const& error) {
        std::fprintf(stderr, "tessera: %s\n", error.what());
        if (error.ExitStatus() == kExitUsage) std::fprintf(stderr, "Run with --help for more information.\n");
        return error.ExitStatus();
    } catch (std::exception const& error) {
        // Exceptions other than ToolError carry no status of their own, so they count as plain
        // failure.
        std::fprintf(stderr, "tessera: error: %s\n", error.what());
        return kExitFailure;
    }
    return kExitUsage;
}
