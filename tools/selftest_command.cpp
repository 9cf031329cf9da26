/*
 * Registers the selftest subcommand and runs the self-check cases behind it, listing results on
 * stdout and turning the tally into an exit code.
 */
#include "selftest_command.h"

#include <assayer/assayer.h>

#include <cstdio>
#include <memory>

#include "command.h"
#include "tool_common.h"

namespace tessera::tool {

int RunSelftest(bool inQuiet) {
    auto results = assayer::RunRegisteredTests();
    std::size_t failed = 0;
    for (auto const& result : results) {
        if (!result.passed) ++failed;
        if (!inQuiet || !result.passed) {
            std::printf("%-4s %s", result.passed ? "pass" : "FAIL", result.path.c_str());
            if (!result.passed && !result.message.empty()) std::printf(": %s", result.message.c_str());
            std::printf("\n");
        }
    }
    std::printf("%zu of %zu self-check cases passed\n", results.size() - failed, results.size());
    // With no cases failed is 0 as well, so without this check an empty suite would pass.
    if (results.empty()) {
        std::fprintf(stderr, "tessera: selftest: no self-check case is registered\n");
        return kExitFailure;
    }
    return failed == 0 ? kExitSuccess : kExitFailure;
}

Command AddSelftestCommand(CLI::App& ioApp) {
    // Parsing writes the flag after this function has returned; the copy of the shared pointer
    // held by the callback keeps it alive until then.
    auto quiet = std::make_shared<bool>(false);
    CLI::App* selftestCommand = ioApp.add_subcommand("selftest", "Run the library's self-check suite");
    selftestCommand->add_flag("-q,--quiet", *quiet, "Print only failing cases and the count");
    return Command{selftestCommand, [quiet]() { return RunSelftest(*quiet); }};
}

}  // namespace tessera::tool
