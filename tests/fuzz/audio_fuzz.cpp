// The command-line tool's audio path on arbitrary bytes: the bytes become a
// file, which the tool's media input opens (libsndfile, then FFmpeg's
// libraries) and reads in blocks, and which the whole `tessera decode` path
// (the channel search and the stream library's readers) then decodes. Errors
// must come back as the tool's errors, never as a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "decode_session.h"
#include "fuzz_input.h"
#include "media/media_source.h"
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
        std::unique_ptr<tessera::tool::media::MediaSource> source = tessera::tool::media::OpenMedia(gPath);
        tessera::tool::media::AudioBlock block;
        // Bounded: a header may claim any length; at most a few blocks are read.
        for (int blocks = 0; blocks < 64 && source->Next(block); ++blocks) {
        }
    } catch (tessera::tool::ToolError const&) {
    }
    try {
        tessera::tool::FrameCollector frames;
        tessera::tool::ReadLtc(gPath, gPath, tessera::tool::SessionOptions{}, frames);
    } catch (tessera::tool::ToolError const&) {
    }
    return 0;
}
