// The Broadcast Wave `bext` chunk: where its TimeReference lies, reading it,
// and a chunk with a new TimeReference (a copy of the file's own, or a fresh
// one when the file has none).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tessera::tool::bwf {

/// Bytes before TimeReference: Description (256), Originator (32), OriginatorReference (32),
/// OriginationDate (10), OriginationTime (8).
inline constexpr std::size_t kBextTimeReferenceOffset = 338;
/// Bytes of a bext chunk without coding history: up to Version (2), UMID (64), the loudness fields (10)
/// and the reserved bytes (180).
inline constexpr std::size_t kBextFixedSize = 602;

/// The TimeReference (samples since midnight) a bext chunk holds; nothing when it is too short to hold one.
std::optional<std::uint64_t> ReadTimeReference(std::vector<std::uint8_t> const& inBext);

/// A bext chunk that carries inTimeReference: inExisting with only its TimeReference changed, or, when
/// there is none (or it is too short to hold one), a fresh version 1 chunk with every text field empty.
std::vector<std::uint8_t> StampBext(std::vector<std::uint8_t> const* inExisting,
                                    std::uint64_t inTimeReference);

}  // namespace tessera::tool::bwf
