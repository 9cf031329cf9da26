// The command-line tool's audio path on arbitrary bytes: the bytes become a
// file, which the tool's reader opens and reads in blocks, and which the
// whole `tessera decode` path (channel search, bit-period measurement,
// conditioning, decoding, sequence analysis) then decodes. Errors must come
// back as the tool's errors, never as a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio_file.h"
#include "decode_file.h"
#include "fuzz_input.h"
#include "tool_common.h"

namespace {

std::string gPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gPath = tessera::fuzz::EnterScratchDirectory("input.audio") + "/input.audio";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* inData, std::size_t inSize) {
    if (std::FILE* file = std::fopen(gPath.c_str(), "wb")) {
        std::fwrite(inData, 1, inSize, file);
        std::fclose(file);
    } else {
        return 0;
    }
    try {
        tessera::tool::AudioReader reader(gPath);
        std::vector<float> interleaved;
        // Bounded: a header may claim any length; at most a few blocks are read.
        for (int blocks = 0; blocks < 64 && reader.ReadInterleaved(interleaved, 4096) > 0; ++blocks) {
        }
    } catch (tessera::tool::ToolError const&) {
    }
    tessera::tool::DecodeFileOptions options;
    tessera::tool::FileResult const result = tessera::tool::DecodeFile(gPath, options);
    (void)result;
    return 0;
}
