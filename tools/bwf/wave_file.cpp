// WAV chunk layout and rewriting. Sizes are little-endian; a chunk of odd size
// is followed by one pad byte that its size does not count. RF64 and BW64 keep
// 64-bit sizes of the form, the data chunk and any other large chunk in a ds64
// chunk right after the form header, and write 0xFFFFFFFF in the 32-bit fields
// those replace.
#include "bwf/wave_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "tool_common.h"

namespace tessera::tool::bwf {

namespace {

// In a plain WAV file, which has no ds64, the same value in the data chunk means that the size was
// never filled in.
constexpr std::uint32_t kSizeInDs64 = 0xFFFFFFFFu;
constexpr std::uint64_t kLargestRiffSize = 0xFFFFFFFFu;
// Copying and comparing go block by block with this size, so memory use does not grow with the
// length of the audio.
constexpr std::size_t kCopyBlock = 1 << 20;
// The fixed part of ds64: form size, data size, sample count (8 bytes each) and the table length.
constexpr std::size_t kDs64FixedSize = 28;
constexpr std::size_t kDs64TableEntrySize = 12;
// Reaches to the end of the bits-per-sample field at bytes 14 and 15, the last one ReadWaveLayout
// takes from fmt.
constexpr std::size_t kFmtMinimumSize = 16;

// The result of fclose is dropped, which costs nothing here because Open is used only for reading;
// the output stream belongs to the caller of WriteWithChunks.
struct FileCloser {
    void operator()(std::FILE* inFile) const { std::fclose(inFile); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Each byte is widened before its shift: a plain uint8_t would be promoted to int, and a top byte
// of 0x80 or more shifted by 24 would reach the sign bit.
std::uint32_t Le32(std::uint8_t const* inBytes) {
    return static_cast<std::uint32_t>(inBytes[0]) | static_cast<std::uint32_t>(inBytes[1]) << 8 |
           static_cast<std::uint32_t>(inBytes[2]) << 16 | static_cast<std::uint32_t>(inBytes[3]) << 24;
}

std::uint16_t Le16(std::uint8_t const* inBytes) {
    return static_cast<std::uint16_t>(inBytes[0] | inBytes[1] << 8);
}

std::uint64_t Le64(std::uint8_t const* inBytes) {
    return static_cast<std::uint64_t>(Le32(inBytes)) | static_cast<std::uint64_t>(Le32(inBytes + 4)) << 32;
}

void PutLe32(std::uint8_t* outBytes, std::uint32_t inValue) {
    for (int i = 0; i < 4; ++i) outBytes[i] = static_cast<std::uint8_t>(inValue >> (8 * i));
}

void PutLe64(std::uint8_t* outBytes, std::uint64_t inValue) {
    for (int i = 0; i < 8; ++i) outBytes[i] = static_cast<std::uint8_t>(inValue >> (8 * i));
}

bool IdIs(std::uint8_t const* inBytes, char const* inId) {
    return std::memcmp(inBytes, inId, 4) == 0;
}

ChunkId ToId(std::uint8_t const* inBytes) {
    return {static_cast<char>(inBytes[0]), static_cast<char>(inBytes[1]), static_cast<char>(inBytes[2]),
            static_cast<char>(inBytes[3])};
}

// Tells a chunk header from stray bytes. The space in "fmt " is allowed. Bytes from 0x80 up fail
// whether char is signed (negative) or unsigned (above 0x7e).
bool IsPrintable(ChunkId const& inId) {
    return std::all_of(inId.begin(), inId.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// Makes an ID fit for an error message: each byte outside printable ASCII becomes a question mark.
std::string IdText(ChunkId const& inId) {
    std::string text(inId.begin(), inId.end());
    for (char& c : text)
        if (c < 0x20 || c > 0x7e) c = '?';
    return text;
}

// What another kind of file begins with, to say what it is when it is refused.
std::string OtherFormatName(std::uint8_t const* inHeader, std::size_t inLength) {
    if (inLength >= 12 && IdIs(inHeader, "FORM") &&
        (IdIs(inHeader + 8, "AIFF") || IdIs(inHeader + 8, "AIFC")))
        return "an AIFF file";
    if (inLength >= 4 && IdIs(inHeader, "fLaC")) return "a FLAC file";
    if (inLength >= 4 && IdIs(inHeader, "OggS")) return "an Ogg file";
    if (inLength >= 4 && IdIs(inHeader, "caff")) return "a CAF file";
    if (inLength >= 4 && IdIs(inHeader, "riff")) return "a Wave64 file";
    if (inLength >= 4 && IdIs(inHeader, ".snd")) return "an AU file";
    // Reached only when the form type is not WAVE, since the caller has already accepted the other
    // case; the type found is named in the message.
    if (inLength >= 12 && (IdIs(inHeader, "RIFF") || IdIs(inHeader, "RF64") || IdIs(inHeader, "BW64")))
        return "a RIFF file that holds no audio (" + IdText(ToId(inHeader + 8)) + ")";
    if (inLength >= 8 && IdIs(inHeader + 4, "ftyp")) return "an MP4/MOV file";
    return "not a WAV, RF64 or BW64 file";
}

File Open(std::string const& inPath, char const* inMode) {
    File file(std::fopen(inPath.c_str(), inMode));
    if (!file) throw ToolError(FileError{inPath, std::string("cannot open: ") + ErrnoText(errno)});
    return file;
}

void SeekTo(std::FILE* inFile, std::uint64_t inOffset, std::string const& inName) {
    if (::fseeko(inFile, static_cast<off_t>(inOffset), SEEK_SET) != 0)
        throw ToolError(FileError{inName, std::string("cannot seek: ") + ErrnoText(errno)});
}

// A short count has two causes: ferror tells a failed read from a file that simply ended, which is
// reported as truncated.
void ReadExactly(std::FILE* inFile, void* outBytes, std::size_t inCount, std::string const& inName) {
    if (std::fread(outBytes, 1, inCount, inFile) != inCount) {
        if (std::ferror(inFile))
            throw ToolError(FileError{inName, std::string("cannot read: ") + ErrnoText(errno)});
        throw ToolError(FileError{inName, "the file is truncated"});
    }
}

void WriteExactly(std::FILE* inFile, void const* inBytes, std::size_t inCount, std::string const& inName) {
    if (std::fwrite(inBytes, 1, inCount, inFile) != inCount)
        throw ToolError(FileError{inName, std::string("cannot write: ") + ErrnoText(errno)});
}

// Seeks only in the source; the bytes go to wherever inTo stands. ioBuffer must not be empty, or
// step would be 0 and the loop would not end. With a 1 MiB buffer, 2.5 MiB take three rounds: 1, 1
// and 0.5 MiB.
void CopyBytes(std::FILE* inFrom, std::uint64_t inOffset, std::uint64_t inCount, std::FILE* inTo,
               std::string const& inFromName, std::string const& inToName,
               std::vector<std::uint8_t>& ioBuffer) {
    SeekTo(inFrom, inOffset, inFromName);
    while (inCount > 0) {
        std::size_t const step = static_cast<std::size_t>(std::min<std::uint64_t>(inCount, ioBuffer.size()));
        ReadExactly(inFrom, ioBuffer.data(), step, inFromName);
        WriteExactly(inTo, ioBuffer.data(), step, inToName);
        inCount -= step;
    }
}

// The 64-bit sizes of ds64.
struct Ds64 {
    std::uint64_t formSize = 0;
    std::uint64_t dataSize = 0;
    // Sizes of chunks other than data whose 32-bit field holds the marker.
    std::vector<std::pair<ChunkId, std::uint64_t>> table;
};

Ds64 ParseDs64(std::vector<std::uint8_t> const& inData, std::string const& inPath) {
    if (inData.size() < kDs64FixedSize)
        throw ToolError(FileError{inPath, "malformed RF64 file: its ds64 chunk is too short"});
    Ds64 ds64;
    ds64.formSize = Le64(inData.data());
    ds64.dataSize = Le64(inData.data() + 8);
    std::uint32_t const entries = Le32(inData.data() + 24);
    for (std::uint32_t i = 0; i < entries; ++i) {
        // Entry 0 lies at byte 28 and entry 1 at byte 40; each is a 4-byte ID followed by an
        // 8-byte size.
        std::size_t const at = kDs64FixedSize + i * kDs64TableEntrySize;
        // The entry count comes from the file and may claim more than the chunk holds, so reading
        // stops at the first entry that does not fit whole.
        if (at + kDs64TableEntrySize > inData.size()) break;
        ds64.table.emplace_back(ToId(inData.data() + at), Le64(inData.data() + at + 4));
    }
    return ds64;
}

// The chunk's data must begin within the file, or the subtraction would wrap; the loop condition
// in ReadWaveLayout ensures that.
[[noreturn]] void ThrowTruncated(std::string const& inPath, Chunk const& inChunk, std::uint64_t inFileSize) {
    throw ToolError(FileError{inPath, std::string("the file is truncated: chunk '") + IdText(inChunk.id) +
                                          "' claims " + std::to_string(inChunk.size) + " bytes, " +
                                          std::to_string(inFileSize - inChunk.DataOffset()) + " are there"});
}

}  // namespace

// Returns the first chunk with the ID, so later duplicates are not seen through it. The pointer
// goes into the chunks vector and lasts only as long as that is neither changed nor destroyed.
Chunk const* WaveLayout::Find(ChunkId const& inId) const {
    for (Chunk const& chunk : chunks)
        if (chunk.id == inId) return &chunk;
    return nullptr;
}

// Needs a layout that has a data chunk. ReadWaveLayout throws when there is none, so its results
// meet this.
Chunk const& WaveLayout::Data() const {
    return *Find(MakeChunkId("data"));
}

char const* WaveLayout::FormName() const {
    switch (form) {
        case WaveForm::kRf64:
            return "RF64";
        case WaveForm::kBw64:
            return "BW64";
        case WaveForm::kRiff:
            break;
    }
    return "WAV";
}

// Walks the chunk headers from byte 12 and records where each chunk lies without reading the
// audio. Sizes are resolved through ds64 and checked against the real file size before a chunk is
// recorded, so the functions that use the layout can rely on offsets and sizes lying within the
// file as it was then.
WaveLayout ReadWaveLayout(std::string const& inPath) {
    struct stat info {};
    if (::stat(inPath.c_str(), &info) != 0)
        throw ToolError(FileError{inPath, std::string("cannot open: ") + ErrnoText(errno)});
    if (!S_ISREG(info.st_mode)) throw ToolError(FileError{inPath, "not a regular file"});
    File file = Open(inPath, "rb");
    WaveLayout layout;
    layout.path = inPath;
    layout.fileSize = static_cast<std::uint64_t>(info.st_size);
    if (layout.fileSize == 0) throw ToolError(FileError{inPath, "the file is empty"});

    std::uint8_t header[12] = {};
    // A file under 12 bytes is not an error yet: got tells the checks below how many header bytes
    // are real.
    std::size_t const got = std::fread(header, 1, sizeof header, file.get());
    bool const riff = got == 12 && IdIs(header + 8, "WAVE") &&
                      (IdIs(header, "RIFF") || IdIs(header, "RF64") || IdIs(header, "BW64"));
    if (!riff) {
        throw ToolError(
            FileError{inPath, std::string("") + OtherFormatName(header, got) +
                                  "; Broadcast Wave metadata goes only into WAV, RF64 and BW64 files"});
    }
    layout.form = IdIs(header, "RIFF")   ? WaveForm::kRiff
                  : IdIs(header, "RF64") ? WaveForm::kRf64
                                         : WaveForm::kBw64;
    bool const wide = layout.form != WaveForm::kRiff;
    // The size field does not count the 8 bytes of the ID and itself. For RF64 and BW64 this end
    // is provisional until ds64 has been read.
    std::uint64_t formEnd = std::uint64_t{8} + Le32(header + 4);

    Ds64 ds64;
    std::uint32_t const headerSize = Le32(header + 4);
    std::uint64_t position = 12;
    // Fewer than 8 bytes left cannot be a chunk header; they end the walk and are kept as trailing
    // bytes.
    while (position + 8 <= layout.fileSize) {
        std::uint8_t chunkHeader[8];
        SeekTo(file.get(), position, inPath);
        ReadExactly(file.get(), chunkHeader, 8, inPath);
        Chunk chunk;
        chunk.id = ToId(chunkHeader);
        chunk.headerOffset = position;
        chunk.size = Le32(chunkHeader + 4);
        // Whether the chunk's data ends within the file (the data begins within it: position + 8 <= size),
        // written so that no 64-bit size wraps the sum.
        auto const fits = [&] { return chunk.size <= layout.fileSize - chunk.DataOffset(); };
        bool const inForm = position + 8 <= formEnd;
        if (!inForm) {
            // Past the size the header gives: writers that append a chunk without growing that size
            // exist. What reads as a whole chunk is taken as one (the rewrite counts it); anything
            // else is kept as trailing bytes.
            if (!IsPrintable(chunk.id) || !fits()) break;
        } else if (!IsPrintable(chunk.id)) {
            // Inside the form a bad ID means that the walk has lost the chunk structure, so it is
            // an error here, while past the form the same bytes merely end the walk.
            throw ToolError(FileError{inPath, std::string("malformed WAV file: no chunk header at byte ") +
                                                  std::to_string(position)});
        }
        if (wide && layout.chunks.empty()) {
            if (chunk.id != MakeChunkId("ds64"))
                throw ToolError(FileError{inPath, std::string("malformed ") + layout.FormName() +
                                                      " file: it does not begin with ds64"});
            if (!fits()) ThrowTruncated(inPath, chunk, layout.fileSize);
            // ds64 is recorded like any chunk, so that the rewrite copies it and can patch its
            // form size. It must be in place before the loop goes on, since an empty list is what
            // marks the first chunk.
            layout.chunks.push_back(chunk);
            ds64 = ParseDs64(ReadChunkData(layout, chunk), inPath);
            formEnd = std::uint64_t{8} + ds64.formSize;
        } else {
            bool const isData = chunk.id == MakeChunkId("data");
            // The marker stands for a 64-bit size: data has its own field in ds64, other chunks
            // are looked up in the table, where the first matching entry wins.
            if (wide && chunk.size == kSizeInDs64) {
                bool found = isData;
                if (found) chunk.size = ds64.dataSize;
                for (auto const& entry : ds64.table)
                    if (!found && entry.first == chunk.id) chunk.size = entry.second, found = true;
                if (!found)
                    throw ToolError(FileError{
                        inPath, std::string("malformed ") + std::string(layout.FormName()) +
                                    " file: the size of '" + IdText(chunk.id) + "' is in no ds64 entry"});
            }
            // Two signs of an unfinished plain WAV: the data size is the marker, or it is 0 with
            // more bytes following while the form size is 0 or the marker as well. A data chunk of
            // size 0 under an ordinary form size is accepted as empty.
            bool const sizeUnwritten =
                !wide && isData &&
                (chunk.size == kSizeInDs64 || (chunk.size == 0 && chunk.DataOffset() < layout.fileSize &&
                                               (headerSize == 0 || headerSize == kSizeInDs64)));
            if (sizeUnwritten)
                throw ToolError(FileError{inPath,
                                          "the data chunk's size was never written (a WAV stream written to "
                                          "a pipe, or an unfinished "
                                          "recording)"});
            // This has to come after the marker is resolved, as the check needs the real size. It
            // also keeps the next position from wrapping.
            if (!fits()) ThrowTruncated(inPath, chunk, layout.fileSize);
            layout.chunks.push_back(chunk);
        }
        // A chunk of 5 bytes at position 12 has its data at 20 and ends at 25; the pad byte moves
        // the next header to 26.
        position = chunk.DataOffset() + chunk.size + (chunk.size & 1);
    }
    // When the last chunk has an odd size and no pad byte, position is one past the end of the
    // file. Without the clamp, the trailing byte count in WriteWithChunks would wrap to a huge
    // number.
    layout.trailingOffset = std::min(position, layout.fileSize);

    Chunk const* fmt = layout.Find(MakeChunkId("fmt "));
    // The size check also guards the fixed offsets read from the fmt data below.
    if (fmt == nullptr || fmt->size < kFmtMinimumSize)
        throw ToolError(FileError{inPath, "malformed WAV file: no fmt chunk"});
    if (layout.Find(MakeChunkId("data")) == nullptr)
        throw ToolError(FileError{inPath, "malformed WAV file: no data chunk"});
    std::vector<std::uint8_t> const format = ReadChunkData(layout, *fmt);
    layout.channels = Le16(format.data() + 2);
    layout.sampleRate = Le32(format.data() + 4);
    layout.blockAlign = Le16(format.data() + 12);
    layout.bitsPerSample = Le16(format.data() + 14);
    if (layout.sampleRate == 0 || layout.channels == 0 || layout.blockAlign == 0)
        throw ToolError(FileError{
            inPath, "malformed WAV file: its fmt chunk gives no sample rate, channels or frame size"});
    return layout;
}

// Loads the whole chunk into memory, so it suits metadata; audio goes through CopyBytes and
// SameAudioData instead. It opens its own handle by path and leaves other streams on the file
// where they are.
std::vector<std::uint8_t> ReadChunkData(WaveLayout const& inLayout, Chunk const& inChunk) {
    File file = Open(inLayout.path, "rb");
    std::vector<std::uint8_t> data(static_cast<std::size_t>(inChunk.size));
    SeekTo(file.get(), inChunk.DataOffset(), inLayout.path);
    ReadExactly(file.get(), data.data(), data.size(), inLayout.path);
    return data;
}

// Plans the chunk order first, then writes the chunks and patches the form size at the end, when
// the total is known. inOut must be seekable and start at offset 0, because the patches seek to
// absolute positions. The plan points into inLayout and inChunks, so both must stay unchanged
// during the call.
void WriteWithChunks(WaveLayout const& inLayout, std::vector<ReplacementChunk> const& inChunks,
                     std::FILE* inOut, std::string const& inOutName) {
    // The plan: every chunk of the file in order, replaced ones swapped, missing ones inserted.
    struct Item {
        // Exactly one of the two pointers is set in each item; idOf and the write loop depend on
        // that.
        Chunk const* original = nullptr;  // copied (or its ds64 patched)
        ReplacementChunk const* replacement = nullptr;
    };
    std::vector<Item> plan;
    for (Chunk const& chunk : inLayout.chunks) {
        Item item{&chunk, nullptr};
        // Only the first chunk with the ID is swapped, the one Find returns and the caller has
        // read; later duplicates are copied as they are.
        for (ReplacementChunk const& replacement : inChunks)
            if (replacement.id == chunk.id && inLayout.Find(chunk.id) == &chunk)
                item = {nullptr, &replacement};
        plan.push_back(item);
    }
    auto const idOf = [](Item const& inItem) {
        return inItem.original ? inItem.original->id : inItem.replacement->id;
    };
    for (ReplacementChunk const& replacement : inChunks) {
        if (inLayout.Find(replacement.id) != nullptr) continue;
        // After the last chunk named in insertAfter (those inserted already count), else before the data.
        std::size_t at = plan.size();
        bool placed = false;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            if (std::find(replacement.insertAfter.begin(), replacement.insertAfter.end(), idOf(plan[i])) !=
                replacement.insertAfter.end()) {
                // The search goes on after a match, so the last one counts. With fmt and data in
                // the file, bext goes behind fmt, then iXML behind bext: fmt, bext, iXML, data.
                at = i + 1;
                placed = true;
            }
        }
        // Runs only when no chunk named in insertAfter is there. Stopping at the first data chunk
        // puts the new one ahead of the audio.
        for (std::size_t i = 0; i < plan.size() && !placed; ++i) {
            if (idOf(plan[i]) == MakeChunkId("data")) {
                at = i;
                placed = true;
            }
        }
        plan.insert(plan.begin() + static_cast<std::ptrdiff_t>(at), Item{nullptr, &replacement});
    }

    File in = Open(inLayout.path, "rb");
    std::vector<std::uint8_t> buffer(kCopyBlock);
    bool const wide = inLayout.form != WaveForm::kRiff;
    std::uint8_t header[12];
    std::memcpy(header, wide ? (inLayout.form == WaveForm::kRf64 ? "RF64" : "BW64") : "RIFF", 4);
    // Stays as it is for RF64 and BW64, whose real size is in ds64; for a plain WAV the real size
    // replaces it after the chunks are written.
    PutLe32(header + 4, kSizeInDs64);
    std::memcpy(header + 8, "WAVE", 4);
    WriteExactly(inOut, header, sizeof header, inOutName);
    // Counts the bytes of the form including its header and pad bytes; it yields both the form
    // size and the offset of ds64 in the output.
    std::uint64_t written = sizeof header;
    // 0 can mean "not met yet" because no chunk starts before byte 12.
    std::uint64_t ds64Offset = 0;
    std::uint8_t const pad = 0;
    for (Item const& item : plan) {
        if (item.replacement != nullptr) {
            ReplacementChunk const& chunk = *item.replacement;
            std::uint8_t chunkHeader[8];
            std::memcpy(chunkHeader, chunk.id.data(), 4);
            PutLe32(chunkHeader + 4, static_cast<std::uint32_t>(chunk.data.size()));
            WriteExactly(inOut, chunkHeader, 8, inOutName);
            WriteExactly(inOut, chunk.data.data(), chunk.data.size(), inOutName);
            if (chunk.data.size() & 1) WriteExactly(inOut, &pad, 1, inOutName);
            written += 8 + chunk.data.size() + (chunk.data.size() & 1);
            continue;
        }
        Chunk const& chunk = *item.original;
        // The form's sizes are those of the ds64 chunk that opens it; another chunk of that name later on
        // is copied like any other.
        if (chunk.id == MakeChunkId("ds64") && ds64Offset == 0) ds64Offset = written;

        // Header and data are copied as one run, so a size marker stays in place. The sizes in
        // ds64 still hold for copied chunks, since their lengths do not change.
        CopyBytes(in.get(), chunk.headerOffset, 8 + chunk.size, inOut, inLayout.path, inOutName, buffer);
        if (chunk.size & 1) {
            // The pad byte as the file has it; a last chunk that lacks one gets a zero.
            bool const present = chunk.DataOffset() + chunk.size < inLayout.fileSize;
            if (present)
                CopyBytes(in.get(), chunk.DataOffset() + chunk.size, 1, inOut, inLayout.path, inOutName,
                          buffer);
            else
                WriteExactly(inOut, &pad, 1, inOutName);
        }
        written += 8 + chunk.size + (chunk.size & 1);
    }

    // A 44-byte WAV with an empty data chunk has form size 36; adding a 602-byte bext takes 610
    // bytes more and makes it 646.
    std::uint64_t const formSize = written - 8;
    // Bytes after the last chunk that read as no chunk stay after it, outside the form.
    if (inLayout.trailingOffset < inLayout.fileSize)
        CopyBytes(in.get(), inLayout.trailingOffset, inLayout.fileSize - inLayout.trailingOffset, inOut,
                  inLayout.path, inOutName, buffer);
    std::uint64_t const end = written + (inLayout.fileSize - inLayout.trailingOffset);
    std::uint8_t bytes[8];
    if (wide) {
        PutLe64(bytes, formSize);
        // The form size is the first field of ds64, right behind its 8-byte chunk header. Nothing
        // else in ds64 is changed.
        SeekTo(inOut, ds64Offset + 8, inOutName);
        WriteExactly(inOut, bytes, 8, inOutName);
    } else {
        // Plain WAV has only 32 bits for this size, and a cast would silently cut a larger one.
        if (formSize > kLargestRiffSize)
            throw ToolError(FileError{
                inLayout.path,
                "with the metadata added the file would outgrow the 4 GiB of a WAV file (an RF64 copy "
                "of it could take it)"});
        PutLe32(bytes, static_cast<std::uint32_t>(formSize));
        SeekTo(inOut, 4, inOutName);
        WriteExactly(inOut, bytes, 4, inOutName);
    }
    // Hands the buffered bytes to the system, so that late write errors show up here and the file
    // can be synced and read back by path.
    if (std::fflush(inOut) != 0)
        throw ToolError(FileError{inOutName, std::string("cannot write: ") + ErrnoText(errno)});
    // Patching left the stream near the start of the file; this puts it back behind the last byte
    // written, trailing bytes included.
    SeekTo(inOut, end, inOutName);
}

// Compares only the content of the two data chunks, which may lie at different offsets. Unequal
// sizes settle it without reading, and two empty chunks count as the same. Both files are opened
// again by path, so a read failure throws instead of giving false.
bool SameAudioData(WaveLayout const& inA, WaveLayout const& inB) {
    Chunk const& a = inA.Data();
    Chunk const& b = inB.Data();
    if (a.size != b.size) return false;
    File fileA = Open(inA.path, "rb");
    File fileB = Open(inB.path, "rb");
    SeekTo(fileA.get(), a.DataOffset(), inA.path);
    SeekTo(fileB.get(), b.DataOffset(), inB.path);
    std::vector<std::uint8_t> bufferA(kCopyBlock);
    std::vector<std::uint8_t> bufferB(kCopyBlock);
    for (std::uint64_t left = a.size; left > 0;) {
        // The last block is usually shorter; comparing only step bytes keeps leftovers of the
        // previous block out of the result.
        std::size_t const step = static_cast<std::size_t>(std::min<std::uint64_t>(left, kCopyBlock));
        ReadExactly(fileA.get(), bufferA.data(), step, inA.path);
        ReadExactly(fileB.get(), bufferB.data(), step, inB.path);
        if (std::memcmp(bufferA.data(), bufferB.data(), step) != 0) return false;
        left -= step;
    }
    return true;
}

}  // namespace tessera::tool::bwf
