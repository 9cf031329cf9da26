/*
 * Gives a benchmark a fresh working directory for as long as an object lives, and reads file sizes
 * without throwing.
 */
#include "support/work_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace tessera::bench {

ScopedWorkDir::ScopedWorkDir(Trace inTrace) {
    std::error_code error;
    previous = std::filesystem::current_path(error).string();
    char const* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tessera-bench-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkdtemp needs a terminated, writable buffer, because it replaces the X characters in place.
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
    path = name.data();
    std::filesystem::current_path(path);
    if (inTrace == Trace::kSuppressed) std::filesystem::create_directory(path + "/biphase_dump.au");
}

ScopedWorkDir::~ScopedWorkDir() {
    std::error_code error;
    // The process leaves the directory before it is removed. previous is empty when the
    // constructor could not read the old directory. Error codes keep the destructor from throwing.
    if (!previous.empty()) std::filesystem::current_path(previous, error);
    std::filesystem::remove_all(path, error);
}

long long FileSize(std::string const& inPath) {
    std::error_code error;
    auto const size = std::filesystem::file_size(inPath, error);
    return error ? -1 : static_cast<long long>(size);
}

}  // namespace tessera::bench
