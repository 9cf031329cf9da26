// The Broadcast Wave metadata of `tessera stamp` on arbitrary files: the
// RIFF/RF64/BW64 chunk layout, the bext and iXML chunks, and the rewrite.
//
// The input's first ten bytes are the request (flags, a rate, the time
// reference to write); the rest is the file. Files are untrusted input: every
// malformed one must come back as the tool's error, never as a crash, a read
// out of bounds, an allocation beyond the file's size or a loop without end.
// What is read must be what the file holds: every chunk of the layout lies
// inside the file, in order, and reads back as the file's bytes. A stamp that
// writes keeps the audio data byte for byte and every chunk it does not
// replace, in order, and reads back the time reference it wrote (in bext, and
// in iXML when asked); one that does not write leaves the file as it was; none
// leaves a temporary file behind.
#include <dirent.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bwf/bext.h"
#include "bwf/ixml.h"
#include "bwf/stamp.h"
#include "bwf/wave_file.h"
#include "fuzz_input.h"
#include "tool_common.h"

using tessera::fuzz::FuzzInput;
namespace bwf = tessera::tool::bwf;

namespace {

std::string gDirectory;
std::string gPath;
constexpr std::size_t kRequestBytes = 10;
// TESSERA_FUZZ_VERBOSE set: what became of each input.
bool const gVerbose = std::getenv("TESSERA_FUZZ_VERBOSE") != nullptr;

[[noreturn]] void Fail(char const* inWhat, double inA = 0.0, double inB = 0.0) {
    std::fprintf(stderr, "bwf_fuzz: %s (%.17g, %.17g)\n", inWhat, inA, inB);
    std::abort();
}

void Check(bool inHolds, char const* inWhat, double inA = 0.0, double inB = 0.0) {
    if (!inHolds) Fail(inWhat, inA, inB);
}

std::vector<std::uint8_t> ReadWhole(std::string const& inPath) {
    std::vector<std::uint8_t> bytes;
    if (std::FILE* file = std::fopen(inPath.c_str(), "rb")) {
        std::uint8_t buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(file);
    }
    return bytes;
}

bool WriteWhole(std::string const& inPath, std::uint8_t const* inData, std::size_t inSize) {
    std::FILE* file = std::fopen(inPath.c_str(), "wb");
    if (file == nullptr) return false;
    bool const written = std::fwrite(inData, 1, inSize, file) == inSize;
    return std::fclose(file) == 0 && written;
}

// Entries of the scratch directory other than the input and the directory that blocks the trace.
std::vector<std::string> Strays() {
    std::vector<std::string> strays;
    if (DIR* dir = ::opendir(gDirectory.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string const name = entry->d_name;
            if (name != "." && name != ".." && name != "input.wav" && name != "biphase_dump.au")
                strays.push_back(name);
        }
        ::closedir(dir);
    }
    return strays;
}

// The layout lies inside the file, chunk after chunk, and each chunk reads back as the file's bytes.
void CheckLayout(bwf::WaveLayout const& inLayout, std::vector<std::uint8_t> const& inFile) {
    Check(inLayout.fileSize == inFile.size(), "the layout's file size is not the file's",
          static_cast<double>(inLayout.fileSize), static_cast<double>(inFile.size()));
    Check(inLayout.Find(bwf::MakeChunkId("data")) != nullptr &&
              inLayout.Find(bwf::MakeChunkId("fmt ")) != nullptr,
          "a layout without data or fmt");
    std::uint64_t next = 12;
    for (bwf::Chunk const& chunk : inLayout.chunks) {
        Check(chunk.headerOffset >= next, "chunks overlap or go back",
              static_cast<double>(chunk.headerOffset), static_cast<double>(next));
        Check(chunk.headerOffset <= inFile.size() && chunk.size <= inFile.size() - chunk.headerOffset &&
                  chunk.size + 8 <= inFile.size() - chunk.headerOffset,
              "a chunk reaches past the end of the file", static_cast<double>(chunk.headerOffset),
              static_cast<double>(chunk.size));
        next = chunk.DataOffset() + chunk.size;
        std::vector<std::uint8_t> const data = bwf::ReadChunkData(inLayout, chunk);
        Check(data.size() == chunk.size &&
                  std::equal(data.begin(), data.end(),
                             inFile.begin() + static_cast<std::ptrdiff_t>(chunk.DataOffset())),
              "a chunk does not read back as the file's bytes", static_cast<double>(chunk.headerOffset));
    }
    Check(inLayout.trailingOffset <= inFile.size(), "the trailing bytes begin outside the file",
          static_cast<double>(inLayout.trailingOffset));
}

// The bext and iXML readers and writers on the file's own chunks.
void CheckMetadata(bwf::WaveLayout const& inLayout, std::uint64_t inTimeReference, tessera::LtcRate inRate) {
    if (bwf::Chunk const* chunk = inLayout.Find(bwf::MakeChunkId("bext"))) {
        std::vector<std::uint8_t> const bext = bwf::ReadChunkData(inLayout, *chunk);
        (void)bwf::ReadTimeReference(bext);
        std::vector<std::uint8_t> const stamped = bwf::StampBext(&bext, inTimeReference);
        Check(bwf::ReadTimeReference(stamped) == inTimeReference, "a stamped bext does not read back");
        if (bext.size() >= bwf::kBextTimeReferenceOffset + 8) {
            Check(stamped.size() == bext.size(), "stamping changed the size of a bext chunk");
            for (std::size_t i = 0; i < bext.size(); ++i)
                if (i < bwf::kBextTimeReferenceOffset || i >= bwf::kBextTimeReferenceOffset + 8)
                    Check(stamped[i] == bext[i], "stamping changed a bext byte besides TimeReference",
                          static_cast<double>(i));
        }
    }
    bwf::IxmlStamp stamp;
    stamp.rate = inRate;
    stamp.samplesSinceMidnight = inTimeReference;
    stamp.sampleRate = inLayout.sampleRate;
    Check(bwf::ReadIxmlTimestamp(bwf::StampIxml(nullptr, stamp)) == inTimeReference,
          "a fresh iXML does not read back");
    if (bwf::Chunk const* chunk = inLayout.Find(bwf::MakeChunkId("iXML"))) {
        std::vector<std::uint8_t> const bytes = bwf::ReadChunkData(inLayout, *chunk);
        std::string const document(bytes.begin(), bytes.end());
        (void)bwf::ReadIxmlTimestamp(document);
        try {
            Check(bwf::ReadIxmlTimestamp(bwf::StampIxml(&document, stamp)) == inTimeReference,
                  "a stamped iXML does not read back");
        } catch (std::runtime_error const&) {
            // Not an iXML document: refused, as documented.
        }
    }
}

// After a stamp that wrote: the same audio bytes, the other chunks kept in order, the stamp read back.
void CheckRewrite(bwf::WaveLayout const& inBefore, std::vector<std::uint8_t> const& inOriginal,
                  bwf::StampRequest const& inRequest) {
    std::vector<std::uint8_t> const file = ReadWhole(gPath);
    bwf::WaveLayout const after = bwf::ReadWaveLayout(gPath);
    CheckLayout(after, file);
    Check(after.form == inBefore.form, "the rewrite changed the form");
    bwf::Chunk const& oldData = inBefore.Data();
    bwf::Chunk const& newData = after.Data();
    Check(
        oldData.size == newData.size &&
            std::equal(inOriginal.begin() + static_cast<std::ptrdiff_t>(oldData.DataOffset()),
                       inOriginal.begin() + static_cast<std::ptrdiff_t>(oldData.DataOffset() + oldData.size),
                       file.begin() + static_cast<std::ptrdiff_t>(newData.DataOffset())),
        "the rewrite changed the audio data", static_cast<double>(oldData.size),
        static_cast<double>(newData.size));
    // Every chunk but the ones replaced (the first bext and iXML) and ds64 (whose sizes change) comes through
    // as it was, in the same order.
    auto const replaced = [](bwf::WaveLayout const& inLayout, bwf::Chunk const& inChunk) {
        return inChunk.id == bwf::MakeChunkId("ds64") ||
               ((inChunk.id == bwf::MakeChunkId("bext") || inChunk.id == bwf::MakeChunkId("iXML")) &&
                inLayout.Find(inChunk.id) == &inChunk);
    };
    if (gVerbose) {
        for (auto const* layout : {&inBefore, &after}) {
            std::fprintf(stderr, "bwf_fuzz: %s:", layout == &inBefore ? "before" : "after");
            for (bwf::Chunk const& chunk : layout->chunks)
                std::fprintf(stderr, " %.4s@%llu+%llu", chunk.id.data(),
                             static_cast<unsigned long long>(chunk.headerOffset),
                             static_cast<unsigned long long>(chunk.size));
            std::fprintf(stderr, " trailing@%llu of %llu\n",
                         static_cast<unsigned long long>(layout->trailingOffset),
                         static_cast<unsigned long long>(layout->fileSize));
        }
    }
    std::vector<bwf::Chunk const*> kept;
    std::vector<bwf::Chunk const*> came;

    for (bwf::Chunk const& chunk : inBefore.chunks)
        if (!replaced(inBefore, chunk)) kept.push_back(&chunk);
    for (bwf::Chunk const& chunk : after.chunks)
        if (!replaced(after, chunk)) came.push_back(&chunk);
    Check(kept.size() == came.size(), "the rewrite lost or added a chunk", static_cast<double>(kept.size()),
          static_cast<double>(came.size()));
    for (std::size_t i = 0; i < kept.size(); ++i) {
        Check(kept[i]->id == came[i]->id && kept[i]->size == came[i]->size &&
                  std::equal(
                      inOriginal.begin() + static_cast<std::ptrdiff_t>(kept[i]->DataOffset()),
                      inOriginal.begin() + static_cast<std::ptrdiff_t>(kept[i]->DataOffset() + kept[i]->size),
                      file.begin() + static_cast<std::ptrdiff_t>(came[i]->DataOffset())),
              "the rewrite changed a chunk it does not replace", static_cast<double>(i));
    }
    bwf::Chunk const* bext = after.Find(bwf::MakeChunkId("bext"));
    Check(bext != nullptr &&
              bwf::ReadTimeReference(bwf::ReadChunkData(after, *bext)) == inRequest.timeReference,
          "the rewrite does not read back its TimeReference");
    if (inRequest.ixml) {
        bwf::Chunk const* ixml = after.Find(bwf::MakeChunkId("iXML"));
        Check(ixml != nullptr, "the rewrite has no iXML chunk");
        std::vector<std::uint8_t> const bytes = bwf::ReadChunkData(after, *ixml);
        Check(bwf::ReadIxmlTimestamp(std::string(bytes.begin(), bytes.end())) == inRequest.timeReference,
              "the rewrite does not read back its iXML timestamp");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gDirectory = tessera::fuzz::EnterScratchDirectory("input.wav");
    gPath = gDirectory + "/input.wav";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* inData, std::size_t inSize) {
    if (inSize < kRequestBytes) return 0;
    FuzzInput in(inData, kRequestBytes);
    auto const flags = in.Take<std::uint8_t>();
    bwf::StampRequest request;
    request.rate = tessera::kLtcRates[in.Take<std::uint8_t>() % std::size(tessera::kLtcRates)];
    request.timeReference = in.Take<std::uint64_t>();
    if (flags & 0x80u) request.timeReference %= 48000ull * 86400ull;  // a time of day, mostly
    request.ixml = (flags & 1u) != 0;
    request.force = (flags & 2u) != 0;
    request.dryRun = (flags & 4u) != 0;
    std::uint8_t const* file = inData + kRequestBytes;
    std::size_t const fileSize = inSize - kRequestBytes;
    if (!WriteWhole(gPath, file, fileSize)) return 0;
    std::vector<std::uint8_t> const original(file, file + fileSize);

    bwf::WaveLayout layout;
    try {
        layout = bwf::ReadWaveLayout(gPath);
    } catch (tessera::tool::ToolError const& error) {
        if (gVerbose) std::fprintf(stderr, "bwf_fuzz: refused: %s\n", error.what());
        return 0;
    }
    CheckLayout(layout, original);
    CheckMetadata(layout, request.timeReference, request.rate);

    try {
        bwf::StampOutcome const outcome = bwf::StampFile(gPath, request);
        if (gVerbose)
            std::fprintf(stderr, "bwf_fuzz: %s, action %d\n", outcome.form.c_str(),
                         static_cast<int>(outcome.action));
        if (outcome.action == bwf::StampAction::kWritten) {
            Check(!request.dryRun, "a dry run wrote");
            CheckRewrite(layout, original, request);
        } else {
            Check(ReadWhole(gPath) == original, "a stamp that did not write changed the file");
        }
    } catch (tessera::tool::ToolError const& error) {
        if (gVerbose) std::fprintf(stderr, "bwf_fuzz: not stamped: %s\n", error.what());
        Check(ReadWhole(gPath) == original, "a stamp that failed changed the file");
    }
    Check(Strays().empty(), "a stamp left a file behind");
    return 0;
}
