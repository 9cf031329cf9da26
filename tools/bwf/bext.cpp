#include "bwf/bext.h"

namespace tessera::tool::bwf {

namespace {
// Version comes right after TimeReference (low and high 32-bit halves).
constexpr std::size_t kVersionOffset = kBextTimeReferenceOffset + 8;
// Version 1 adds the UMID; version 2 the loudness fields, which a fresh chunk cannot fill in.
constexpr std::uint16_t kFreshVersion = 1;
}  // namespace

std::optional<std::uint64_t> ReadTimeReference(std::vector<std::uint8_t> const& inBext) {
    if (inBext.size() < kBextTimeReferenceOffset + 8) return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | inBext[kBextTimeReferenceOffset + static_cast<std::size_t>(i)];
    return value;
}

std::vector<std::uint8_t> StampBext(std::vector<std::uint8_t> const* inExisting,
                                    std::uint64_t inTimeReference) {
    std::vector<std::uint8_t> bext;
    if (inExisting != nullptr && inExisting->size() >= kBextTimeReferenceOffset + 8) {
        bext = *inExisting;
    } else {
        bext.assign(kBextFixedSize, 0);
        bext[kVersionOffset] = static_cast<std::uint8_t>(kFreshVersion & 0xff);
        bext[kVersionOffset + 1] = static_cast<std::uint8_t>(kFreshVersion >> 8);
    }
    for (std::size_t i = 0; i < 8; ++i)
        bext[kBextTimeReferenceOffset + i] = static_cast<std::uint8_t>(inTimeReference >> (8 * i));
    return bext;
}

}  // namespace tessera::tool::bwf
