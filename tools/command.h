// How a subcommand joins the command line: each command file adds its own
// options to the program's CLI11 parser and says what runs when it is chosen.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace tessera::tool {

/// A subcommand as added to the parser.
struct Command {
    CLI::App* app = nullptr;   ///< the subcommand's parser (owned by the program's parser)
    std::function<int()> run;  ///< runs it after parsing; returns the exit status or throws ToolError
};

/// `tessera decode`.
Command AddDecodeCommand(CLI::App& ioApp);
/// `tessera encode`.
Command AddEncodeCommand(CLI::App& ioApp);
/// `tessera timecode`.
Command AddTimecodeCommand(CLI::App& ioApp);
/// `tessera position`.
Command AddPositionCommand(CLI::App& ioApp);
/// `tessera selftest`.
Command AddSelftestCommand(CLI::App& ioApp);
/// `tessera generate` (JACK).
Command AddGenerateCommand(CLI::App& ioApp);
/// `tessera info`.
Command AddInfoCommand(CLI::App& ioApp);
/// `tessera sync`.
Command AddSyncCommand(CLI::App& ioApp);
/// `tessera stamp`.
Command AddStampCommand(CLI::App& ioApp);
/// `tessera listen` (JACK).
Command AddListenCommand(CLI::App& ioApp);

}  // namespace tessera::tool
