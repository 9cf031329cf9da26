// `tessera selftest`: the library's self-check suite.
#pragma once

namespace tessera::tool {

/// Runs every registered self-check case and prints each with pass or fail; 0 only if all pass.
int RunSelftest(bool inQuiet);

}  // namespace tessera::tool
