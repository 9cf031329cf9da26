// `tessera stamp`: writes each WAV file's start timecode, as read from its own
// LTC, into its Broadcast Wave metadata (bext TimeReference, iXML <SPEED>), so
// that editors place it by timecode.
#pragma once

#include <cstdint>
#include <string>

#include "bwf/stamp.h"
#include "info_command.h"

namespace tessera::tool {

/// The line `stamp` prints for one file: what was (or would be) written and what it means.
std::string StampReport(FileTimeline const& inFile, std::uint64_t inTimeReference,
                        bwf::StampOutcome const& inOutcome);

}  // namespace tessera::tool
