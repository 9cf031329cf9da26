// The iXML chunk's <SPEED> fields: the timecode rate and flag and the start as
// samples since midnight, set in the file's own document (everything else in it
// kept) or in a fresh one.
#pragma once

#include <tessera/ltc_rate.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tessera::tool::bwf {

/// What goes into <SPEED>.
struct IxmlStamp {
    LtcRate rate = LtcRate::k25;             ///< gives TIMECODE_RATE and TIMECODE_FLAG
    std::uint64_t samplesSinceMidnight = 0;  ///< TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI/_LO
    std::uint32_t sampleRate = 48000;        ///< TIMESTAMP_SAMPLE_RATE (and FILE_SAMPLE_RATE where missing)
};

/// TIMECODE_RATE's text for a rate: "25/1", "30000/1001" ...
std::string IxmlTimecodeRate(LtcRate inRate);

/// The timestamp an iXML document holds in <SPEED> (both halves needed); nothing when it holds none or
/// is not readable XML.
std::optional<std::uint64_t> ReadIxmlTimestamp(std::string const& inDocument);

/// inExisting (a document, trailing NULs allowed) with the <SPEED> fields set, or a fresh document when
/// inExisting is null. Throws std::runtime_error saying why when inExisting is not an iXML document.
std::string StampIxml(std::string const* inExisting, IxmlStamp const& inStamp);

}  // namespace tessera::tool::bwf
