// `tessera decode FILE...`: many files in parallel, one decoder per file,
// output in the order of the arguments.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessera::tool {

/// Options of `tessera decode` as given on the command line.
struct DecodeOptions {
    std::vector<std::string> files;
    std::optional<int> channel;   ///< 1-based
    std::string fps = "auto";
    std::string format = "text";
    std::string output;           ///< "" or "-": standard output
    std::string trace;            ///< "": no trace
    bool all = false;
    bool quiet = false;
    bool raw = false;             ///< feed the samples to the decoder without conditioning (--condition never)
    std::string condition = "auto"; ///< auto, always or never
    unsigned jobs = 0;            ///< 0: the number of cores
};

/// Runs the command; returns the exit status (usage errors throw a usage ToolError).
int RunDecode(DecodeOptions const& inOptions);

}  // namespace tessera::tool
