// Stamping a WAV file with its start timecode: the bext TimeReference and the
// iXML <SPEED> fields, the file rewritten through a temporary file beside it,
// checked, and renamed into place.
#pragma once

#include <tessera/ltc_rate.h>
#include <tessera/timeline.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tessera::tool::bwf {

/// Samples since midnight of a place on a timeline at a file's nominal rate: the place's timecode time
/// ((frame index + offset in frames) nominal frame periods) in samples, rounded to the nearest sample.
/// The frame index part is exact (integers); inPlace must be valid.
std::uint64_t SamplesSinceMidnight(TimecodePlace const& inPlace, std::uint32_t inSampleRate);

/// What to write.
struct StampRequest {
    std::uint64_t timeReference = 0;  ///< samples since midnight at the file's rate
    LtcRate rate = LtcRate::k25;      ///< the timecode rate, for iXML
    bool ixml = true;                 ///< set the iXML fields, adding the chunk where the file has none
    bool force = false;               ///< replace a different time reference the file carries
    bool dryRun = false;              ///< only tell what would be written
};

/// What was done.
enum class StampAction {
    kWritten,    ///< the file was rewritten with the new metadata
    kUnchanged,  ///< it already carried exactly that: nothing written
    kWouldWrite  ///< a dry run: it would have been rewritten
};

/// The outcome for one file.
struct StampOutcome {
    StampAction action = StampAction::kUnchanged;
    std::string form;                                    ///< "WAV", "RF64" or "BW64"
    std::uint32_t sampleRate = 0;                        ///< the file's sample rate
    std::optional<std::uint64_t> previousTimeReference;  ///< the bext TimeReference it had
    std::optional<std::uint64_t> previousIxml;           ///< the iXML timestamp it had
    bool addsBext = false;                               ///< the file had no bext chunk
    bool addsIxml = false;                               ///< the file had no iXML chunk (and one is added)
};

/// Stamps one file. Throws ToolError naming the file and the reason: not a WAV/RF64/BW64 file, malformed,
/// a different time reference already there (without force; 0 counts as none), an unreadable iXML
/// document, a write that fails, or a copy whose audio or time reference does not read back as intended
/// (the original is then left as it was).
StampOutcome StampFile(std::string const& inPath, StampRequest const& inRequest);

}  // namespace tessera::tool::bwf
