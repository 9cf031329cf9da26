// `tessera sync`: how far each file sits from a reference in time, from the
// lines fitted through both files' LTC (not from one frame): the offset of its
// sample 0 in seconds, in its own samples and in frames, and the drift of its
// sample clock against the reference's.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "info_command.h"

namespace tessera::tool {

/// One file against the reference.
struct SyncOffset {
    std::string file;        ///< as given
    bool reference = false;  ///< this is the reference
    bool ltc = false;        ///< LTC was found (the numbers below are meaningless without)
    /// The timecode time of this file's sample 0 minus the reference's, in seconds (taken the short way
    /// round midnight): positive when this file starts later.
    double offsetSeconds = 0.0;
    /// The offset in this file's samples, along its fitted line.
    double offsetSamples = 0.0;
    /// The offset in frames of this file's rate.
    double offsetFrames = 0.0;
    /// This file's drift against the reference's, in millionths: (1 + drift) / (1 + reference drift) - 1.
    /// Positive when the timecode runs faster by this file's sample clock than by the reference's, that
    /// is, when this file's sample clock runs slow against the reference's.
    double driftPpm = 0.0;
    double driftPpmUncertainty = 0.0;  ///< of driftPpm, both files' uncertainties combined
    /// Whether the timecode this file's segments span overlaps what the reference's span.
    bool overlaps = true;
    std::string range;  ///< the timecode the file spans, for messages ("10:00:00:00 to 10:05:00:00")
};

/// Every file's offset against inFiles[inReference] (which must have LTC).
std::vector<SyncOffset> ComputeSync(std::vector<FileTimeline> const& inFiles, std::size_t inReference);

/// One file's offset as a JSON object (one line): file, offset_seconds, offset_samples, offset_frames,
/// drift_ppm (and a few more); the numbers are null without LTC.
std::string SyncToJson(SyncOffset const& inOffset);
/// One file's offset as a line of text.
std::string SyncToText(SyncOffset const& inOffset, std::string const& inReferenceName);
/// The CSV header line of `sync`.
std::string SyncCsvHeader();
/// One file's offset as a CSV row.
std::string SyncToCsv(SyncOffset const& inOffset);

}  // namespace tessera::tool
