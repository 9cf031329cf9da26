#include "selftest_command.h"

#include <memory>

#include "command.h"

#include <cstdio>

#include "tool_common.h"

#if __has_include(<assayer/assayer.h>)
#include <assayer/assayer.h>
#define TESSERA_TOOL_HAS_ASSAYER 1
#endif

namespace tessera::tool {

int RunSelftest(bool inQuiet) {
#ifdef TESSERA_TOOL_HAS_ASSAYER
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
    if (results.empty()) {
        std::fprintf(stderr, "tessera: selftest: no self-check case is registered\n");
        return kExitFailure;
    }
    return failed == 0 ? kExitSuccess : kExitFailure;
#else
    (void)inQuiet;
    std::fprintf(stderr, "tessera: selftest: this build has no test registry\n");
    return kExitFailure;
#endif
}

Command AddSelftestCommand(CLI::App& ioApp) {
    auto quiet = std::make_shared<bool>(false);
    CLI::App* selftestCommand = ioApp.add_subcommand("selftest", "Run the library's self-check suite");
    selftestCommand->add_flag("-q,--quiet", *quiet, "Print only failing cases and the count");
    return Command{selftestCommand, [quiet]() { return RunSelftest(*quiet); }};
}

}  // namespace tessera::tool
