/*
 * Creates a uniquely named directory and removes it with its owner; ScopedWorkingDir also makes it
 * the working directory meanwhile.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tessera::test {

TempDir::TempDir() {
    char const* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tessera-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
    path = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

ScopedWorkingDir::ScopedWorkingDir() : previous(std::filesystem::current_path().string()) {
    std::filesystem::current_path(dir.Path());
}

ScopedWorkingDir::~ScopedWorkingDir() {
    std::error_code ignored;
    // This body runs before the dir member is destroyed, so the previous directory is restored
    // before the temporary one is removed.
    std::filesystem::current_path(previous, ignored);
}

}  // namespace tessera::test
