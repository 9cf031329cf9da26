#include "declared_layout.h"

#include <ogg/ogg.h>

#include <array>
#include <cstring>
#include <limits>

namespace tessera::tool::media {

namespace {

using Bytes = unsigned char const*;

std::uint64_t Le(Bytes inBytes, int inCount) {
    std::uint64_t value = 0;
    for (int i = inCount - 1; i >= 0; --i) value = (value << 8) | inBytes[i];
    return value;
}

std::uint64_t Be(Bytes inBytes, int inCount) {
    std::uint64_t value = 0;
    for (int i = 0; i < inCount; ++i) value = (value << 8) | inBytes[i];
    return value;
}

bool Is(Bytes inBytes, char const* inTag) {
    return std::memcmp(inBytes, inTag, 4) == 0;
}

// Streaming writers that cannot seek back leave a 32-bit size as 0, 0xFFFFFFFF, 0x7FFFFFFF or
// 0x7FFFF000; none of those, and nothing in between, is read as a declaration.
std::optional<std::int64_t> Size32(std::uint64_t inSize) {
    if (inSize == 0 || inSize >= 0x7FFFF000u) return std::nullopt;
    return static_cast<std::int64_t>(inSize);
}

// The same for a 64-bit size (all ones, or any value no file reaches).
std::optional<std::int64_t> Size64(std::uint64_t inSize) {
    if (inSize == 0 || inSize >= (std::uint64_t{1} << 62)) return std::nullopt;
    return static_cast<std::int64_t>(inSize);
}

// Chunks are looked for up to this far into a file (metadata chunks before the audio are small).
constexpr std::int64_t kChunkSearchLimit = std::int64_t{1} << 26;

// The chunked containers (RIFF, W64, AIFF, CAF) are walked alike: a chunk header of a fixed length
// that begins with the chunk's tag and holds its size, then the body, then the next chunk. What differs
// is told here.
struct ChunkLayout {
    std::int64_t firstChunk;  // where the first chunk header is
    std::size_t headerBytes;  // of a chunk header: 8; 24 in W64 (a 16-byte GUID first), 12 in CAF
    int sizeAt;               // where the size field is in the header
    int sizeBytes;            // 4 or 8
    bool bigEndian;
    // Where the chunk after one at inPosition with size field inSize begins; nothing where that size
    // leaves no next chunk to find.
    std::optional<std::int64_t> (*next)(std::int64_t inPosition, std::uint64_t inSize);
};

// Calls inVisit(header, body, size) for each chunk, from the first, until it returns true, a chunk
// cannot be read or its size ends the walk; chunks are looked for up to kChunkSearchLimit.
template <class Visit>
void WalkChunks(ReadBytesAt const& inRead, ChunkLayout const& inLayout, Visit&& inVisit) {
    std::array<unsigned char, 24> head{};
    std::int64_t position = inLayout.firstChunk;
    while (position < kChunkSearchLimit) {
        if (inRead(position, head.data(), inLayout.headerBytes) < inLayout.headerBytes) return;
        Bytes const field = head.data() + inLayout.sizeAt;
        std::uint64_t const size =
            inLayout.bigEndian ? Be(field, inLayout.sizeBytes) : Le(field, inLayout.sizeBytes);
        if (inVisit(head.data(), position + static_cast<std::int64_t>(inLayout.headerBytes), size)) return;
        std::optional<std::int64_t> const next = inLayout.next(position, size);
        if (!next) return;
        position = *next;
    }
}

// The format of a RIFF or W64 "fmt " chunk that matters here.
struct WaveFormat {
    std::uint64_t formatTag = 0;
    std::uint64_t blockAlign = 0;  // bytes per sample frame

    void Read(ReadBytesAt const& inRead, std::int64_t inBody) {
        std::array<unsigned char, 16> fmt{};
        if (inRead(inBody, fmt.data(), fmt.size()) != fmt.size()) return;
        formatTag = Le(fmt.data(), 2);
        blockAlign = Le(fmt.data() + 12, 2);
    }
    // PCM and float (plain or extensible) hold whole frames of blockAlign bytes.
    std::optional<std::int64_t> Frames(std::int64_t inBytes) const {
        if (blockAlign == 0 || (formatTag != 1 && formatTag != 3 && formatTag != 0xFFFE)) return std::nullopt;
        return inBytes / static_cast<std::int64_t>(blockAlign);
    }
};

// RIFF, RF64 and BW64: "fmt " gives the bytes per sample frame, "ds64" the 64-bit sizes, "data" the audio.
// Chunks are padded to an even length.
DeclaredLayout ReadRiff(ReadBytesAt const& inRead, bool inSixtyFour) {
    DeclaredLayout layout;
    layout.container = inSixtyFour ? "RF64" : "WAV";
    WaveFormat format;
    std::optional<std::int64_t> ds64Data;
    ChunkLayout const riff{12, 8, 4, 4, false, [](std::int64_t inPosition, std::uint64_t inSize) {
                               if (inSize == 0xFFFFFFFFu) return std::optional<std::int64_t>();
                               return std::optional<std::int64_t>(
                                   inPosition + 8 + static_cast<std::int64_t>(inSize + (inSize & 1)));
                           }};
    WalkChunks(inRead, riff, [&](Bytes inHeader, std::int64_t inBody, std::uint64_t inSize) {
        if (Is(inHeader, "fmt ")) {
            format.Read(inRead, inBody);
        } else if (Is(inHeader, "ds64")) {
            std::array<unsigned char, 24> ds64{};
            if (inRead(inBody, ds64.data(), ds64.size()) == ds64.size())
                ds64Data = Size64(Le(ds64.data() + 8, 8));
        } else if (Is(inHeader, "data")) {
            std::optional<std::int64_t> bytes =
                inSixtyFour && inSize == 0xFFFFFFFFu ? ds64Data : Size32(inSize);
            if (bytes) {
                layout.contentEnd = inBody + *bytes;
                layout.frames = format.Frames(*bytes);
            }
            return true;
        }
        return false;
    });
    return layout;
}

// Sony Wave64: 16-byte GUID chunk identifiers (the first four bytes name them) and 64-bit sizes that
// count the 24-byte chunk header; chunks are aligned to 8 bytes.
DeclaredLayout ReadW64(ReadBytesAt const& inRead) {
    DeclaredLayout layout;
    layout.container = "W64";
    WaveFormat format;
    ChunkLayout const w64{40, 24, 16, 8, false, [](std::int64_t inPosition, std::uint64_t inSize) {
                              if (inSize < 24 || inSize >= (std::uint64_t{1} << 62))
                                  return std::optional<std::int64_t>();
                              return std::optional<std::int64_t>(
                                  inPosition + static_cast<std::int64_t>((inSize + 7) & ~std::uint64_t{7}));
                          }};
    WalkChunks(inRead, w64, [&](Bytes inHeader, std::int64_t inBody, std::uint64_t inSize) {
        if (Is(inHeader, "fmt ")) {
            format.Read(inRead, inBody);
        } else if (Is(inHeader, "data")) {
            std::optional<std::int64_t> const total = Size64(inSize);
            if (total && *total >= 24) {
                std::int64_t const bytes = *total - 24;
                layout.contentEnd = inBody + bytes;
                layout.frames = format.Frames(bytes);
            }
            return true;
        }
        return false;
    });
    return layout;
}

// AIFF and AIFC: "COMM" gives the sample frames, "SSND" holds the audio (8 bytes of offset and block
// size first). Chunks are padded to an even length.
DeclaredLayout ReadAiff(ReadBytesAt const& inRead) {
    DeclaredLayout layout;
    layout.container = "AIFF";
    ChunkLayout const aiff{12, 8, 4, 4, true, [](std::int64_t inPosition, std::uint64_t inSize) {
                               if (inSize >= 0x7FFFF000u) return std::optional<std::int64_t>();
                               return std::optional<std::int64_t>(
                                   inPosition + 8 + static_cast<std::int64_t>(inSize + (inSize & 1)));
                           }};
    WalkChunks(inRead, aiff, [&](Bytes inHeader, std::int64_t inBody, std::uint64_t inSize) {
        if (Is(inHeader, "COMM")) {
            std::array<unsigned char, 6> comm{};
            if (inRead(inBody, comm.data(), comm.size()) == comm.size())
                layout.frames = Size32(Be(comm.data() + 2, 4));
        } else if (Is(inHeader, "SSND")) {
            std::optional<std::int64_t> const bytes = Size32(inSize);
            if (bytes) layout.contentEnd = inBody + *bytes;
            return true;
        }
        return false;
    });
    return layout;
}

// Sun/NeXT AU: a data offset, a data size and an encoding, big-endian (or little-endian in the DEC
// variant).
DeclaredLayout ReadAu(Bytes inHeader, bool inBigEndian) {
    DeclaredLayout layout;
    layout.container = "AU";
    auto field = [&](int inAt) { return inBigEndian ? Be(inHeader + inAt, 4) : Le(inHeader + inAt, 4); };
    std::int64_t const offset = static_cast<std::int64_t>(field(4));
    std::optional<std::int64_t> bytes = Size32(field(8));
    std::uint64_t const encoding = field(12), channels = field(20);
    if (!bytes) return layout;
    layout.contentEnd = offset + *bytes;
    std::uint64_t sampleBytes = 0;
    switch (encoding) {
        case 1:
        case 2:
        case 27:
            sampleBytes = 1;
            break;  // mu-law, 8-bit, A-law
        case 3:
            sampleBytes = 2;
            break;
        case 4:
            sampleBytes = 3;
            break;
        case 5:
        case 6:
            sampleBytes = 4;
            break;  // 32-bit integer, float
        case 7:
            sampleBytes = 8;
            break;  // double
        default:
            break;
    }
    if (sampleBytes > 0 && channels > 0)
        layout.frames = *bytes / static_cast<std::int64_t>(sampleBytes * channels);
    return layout;
}

// Apple CAF: "desc" gives bytes and frames per packet, "data" holds 4 bytes of edit count and then the
// audio; a data size of -1 means "to the end of the file". Chunks follow each other unpadded.
DeclaredLayout ReadCaf(ReadBytesAt const& inRead) {
    DeclaredLayout layout;
    layout.container = "CAF";
    std::uint64_t bytesPerPacket = 0, framesPerPacket = 0;
    ChunkLayout const caf{
        8, 12, 4, 8, true, [](std::int64_t inPosition, std::uint64_t inSize) {
            if (inSize >= (std::uint64_t{1} << 62)) return std::optional<std::int64_t>();
            return std::optional<std::int64_t>(inPosition + 12 + static_cast<std::int64_t>(inSize));
        }};
    WalkChunks(inRead, caf, [&](Bytes inHeader, std::int64_t inBody, std::uint64_t inSize) {
        if (Is(inHeader, "desc")) {
            std::array<unsigned char, 32> desc{};
            if (inRead(inBody, desc.data(), desc.size()) == desc.size()) {
                bytesPerPacket = Be(desc.data() + 16, 4);
                framesPerPacket = Be(desc.data() + 20, 4);
            }
        } else if (Is(inHeader, "data")) {
            std::optional<std::int64_t> const bytes = Size64(inSize);
            if (bytes && *bytes >= 4) {
                layout.contentEnd = inBody + *bytes;
                if (bytesPerPacket > 0 && framesPerPacket > 0)
                    layout.frames = (*bytes - 4) / static_cast<std::int64_t>(bytesPerPacket) *
                                    static_cast<std::int64_t>(framesPerPacket);
            }
            return true;
        }
        return false;
    });
    return layout;
}

// MP4, MOV, M4A, 3GP: the file is a sequence of boxes, each with a 32-bit size (1: a 64-bit size
// follows; 0: to the end of the file). A cut file ends inside its last box.
DeclaredLayout ReadIsoBoxes(ReadBytesAt const& inRead) {
    DeclaredLayout layout;
    layout.container = "MP4/MOV";
    std::int64_t position = 0;
    std::array<unsigned char, 16> head{};
    for (;;) {
        std::size_t got = inRead(position, head.data(), 16);
        if (got == 0) break;
        if (got < 8) {
            layout.contentEnd = position + 8;  // a box header begun and not finished
            break;
        }
        std::uint64_t size = Be(head.data(), 4);
        if (size == 0) break;
        if (size == 1) {
            if (got < 16) {
                layout.contentEnd = position + 16;
                break;
            }
            size = Be(head.data() + 8, 8);
        }
        if (size < 8 || size >= (std::uint64_t{1} << 62)) break;
        position += static_cast<std::int64_t>(size);
        layout.contentEnd = position;
    }
    return layout;
}

// AVI: a sequence of top-level RIFF chunks ("RIFF" "AVI ", then "RIFF" "AVIX" in large files), each with
// a 32-bit little-endian size, padded to an even length.
DeclaredLayout ReadRiffChunks(ReadBytesAt const& inRead) {
    DeclaredLayout layout;
    layout.container = "AVI";
    std::int64_t position = 0;
    std::array<unsigned char, 8> head{};
    for (;;) {
        std::size_t got = inRead(position, head.data(), 8);
        if (got == 0) break;
        if (got < 8) {
            layout.contentEnd = position + 8;
            break;
        }
        std::uint64_t size = Le(head.data() + 4, 4);
        if (size == 0 || size == 0xFFFFFFFFu) break;
        position += 8 + static_cast<std::int64_t>(size + (size & 1));
        layout.contentEnd = position;
    }
    return layout;
}

// The value of an EBML variable-length integer at inBytes (up to 8 bytes available), and its length;
// nothing for a malformed one or, for a size, the reserved "unknown" value (all value bits set).
std::optional<std::uint64_t> EbmlNumber(Bytes inBytes, std::size_t inAvailable, bool inKeepMarker,
                                        int& outLength) {
    if (inAvailable == 0 || inBytes[0] == 0) return std::nullopt;
    int length = 1;
    while (!(inBytes[0] & (0x80 >> (length - 1)))) ++length;
    if (static_cast<std::size_t>(length) > inAvailable) return std::nullopt;
    std::uint64_t value = inKeepMarker ? inBytes[0] : inBytes[0] & (0xFF >> length);
    for (int i = 1; i < length; ++i) value = (value << 8) | inBytes[i];
    outLength = length;
    if (!inKeepMarker && value == (std::uint64_t{1} << (7 * length)) - 1) return std::nullopt;
    return value;
}

// Matroska and WebM: an EBML header element and then the Segment, whose size is written when the
// file is finished (a live writer leaves it "unknown").
DeclaredLayout ReadMatroska(ReadBytesAt const& inRead) {
    DeclaredLayout layout;
    layout.container = "Matroska";
    std::int64_t position = 0;
    std::array<unsigned char, 16> head{};
    for (int element = 0; element < 2; ++element) {
        std::size_t got = inRead(position, head.data(), head.size());
        int idLength = 0, sizeLength = 0;
        std::optional<std::uint64_t> id = EbmlNumber(head.data(), got, true, idLength);
        if (!id) return layout;
        std::optional<std::uint64_t> size =
            EbmlNumber(head.data() + idLength, got - static_cast<std::size_t>(idLength), false, sizeLength);
        if (!size || *size >= (std::uint64_t{1} << 62)) return layout;
        std::int64_t const end = position + idLength + sizeLength + static_cast<std::int64_t>(*size);
        if (element == 0 && *id != 0x1A45DFA3u) return layout;
        if (element == 1 && *id == 0x18538067u) layout.contentEnd = end;
        position = end;
    }
    return layout;
}

// MPEG transport streams hold packets of 188 bytes (192 in M2TS, with a 4-byte time stamp first),
// each beginning with the sync byte 0x47: a whole file holds whole packets.
DeclaredLayout ReadTransportPackets(std::int64_t inPacket, std::int64_t inFileSize) {
    DeclaredLayout layout;
    layout.container = inPacket == 188 ? "MPEG-TS" : "M2TS";
    layout.contentEnd = (inFileSize + inPacket - 1) / inPacket * inPacket;
    return layout;
}

bool IsIsoBoxType(Bytes inType) {
    for (char const* type : {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot", "styp"})
        if (Is(inType, type)) return true;
    return false;
}

}  // namespace

DeclaredLayout ReadDeclaredLayout(ReadBytesAt const& inRead, std::optional<std::int64_t> inFileSize) {
    std::array<unsigned char, 24> header{};
    std::size_t const got = inRead(0, header.data(), header.size());
    if (got < 12) return {};
    Bytes h = header.data();
    if (Is(h, "RIFF") && Is(h + 8, "WAVE")) return ReadRiff(inRead, false);
    if ((Is(h, "RF64") || Is(h, "BW64")) && Is(h + 8, "WAVE")) return ReadRiff(inRead, true);
    static unsigned char const kW64Riff[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                               0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    if (std::memcmp(h, kW64Riff, 16) == 0) return ReadW64(inRead);
    if (Is(h, "FORM") && (Is(h + 8, "AIFF") || Is(h + 8, "AIFC"))) return ReadAiff(inRead);
    if (got >= 24 && Is(h, ".snd")) return ReadAu(h, true);
    if (got >= 24 && Is(h, "dns.")) return ReadAu(h, false);
    if (Is(h, "caff")) return ReadCaf(inRead);
    if (!inFileSize) return {};
    if (IsIsoBoxType(h + 4)) return ReadIsoBoxes(inRead);
    if (Is(h, "RIFF") && Is(h + 8, "AVI ")) return ReadRiffChunks(inRead);
    if (Be(h, 4) == 0x1A45DFA3u) return ReadMatroska(inRead);
    std::array<unsigned char, 1> sync{};
    for (std::int64_t packet : {std::int64_t{188}, std::int64_t{192}}) {
        std::int64_t const at = packet == 188 ? 0 : 4;
        if (h[at] == 0x47 && inRead(at + packet, sync.data(), 1) == 1 && sync[0] == 0x47 &&
            inRead(at + 2 * packet, sync.data(), 1) == 1 && sync[0] == 0x47)
            return ReadTransportPackets(packet, *inFileSize);
    }
    return {};
}

bool OggEndsCleanly(unsigned char const* inTail, std::size_t inSize) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(inSize));
    std::memcpy(buffer, inTail, inSize);
    ogg_sync_wrote(&sync, static_cast<long>(inSize));
    bool anyPage = false, lastEnds = false;
    long pending = 0;  // bytes after the last complete page
    ogg_page page;
    for (;;) {
        long result = ogg_sync_pageseek(&sync, &page);
        if (result > 0) {
            anyPage = true;
            lastEnds = ogg_page_eos(&page) != 0;
            pending = 0;
        } else if (result < 0) {
            pending -= result;  // bytes skipped: the tail began inside a page, or junk follows
        } else {
            pending += sync.fill - sync.returned;  // a page begun and not complete
            break;
        }
    }
    ogg_sync_clear(&sync);
    return anyPage && lastEnds && pending == 0;
}

}  // namespace tessera::tool::media
