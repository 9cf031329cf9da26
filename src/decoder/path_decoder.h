// A decoder whose passes track the levels on a chosen path instead of the
// machine's: for tests and benchmarks that compare the paths (every path must
// give the same levels, bit for bit). The library never builds one. The choice
// lives in the object, so decoders on other paths, or on other threads, are not
// affected.
#pragma once

#include <corbel/corbel.h>
#include <tessera/decoder.h>
#include <tessera/smpte_ltc_frame.h>

#include "decoder/level_tracker_path.h"

namespace tessera::decoder_detail {

/// A decoder on a chosen level-tracker path. The base is protected so that a PathDecoder
/// is never passed as a Decoder, whose GetNextFrame would decode on the machine's path.
class PathDecoder : protected Decoder {
public:
    /// A decoder as Decoder builds it (trace file included) whose passes take inPath when
    /// this machine runs it, and the machine's path otherwise.
    PathDecoder(corbel::FrameRate const& inSampleRate, corbel::TimeDisplay inTimeDisplay,
                LevelTrackerPath inPath)
        : Decoder(inSampleRate, inTimeDisplay),
          path(CanRunLevelTrackerPath(inPath, DetectCpuFeatures()) ? inPath : kMachineLevelTrackerPath) {}

    using Decoder::FeedDecoder;
    using Decoder::Reset;

    /// As Decoder::GetNextFrame, decoding on the chosen path.
    DecoderState GetNextFrame(SmpteLtcFrame* outFrame, corbel::TickTime* outTime) {
        // The pass Decoder::GetNextFrame would run; then it finds the frames queued, or
        // nothing buffered, and only hands out the oldest frame.
        if (outFrame != nullptr && outTime != nullptr && frames.empty() && !samples.empty()) {
            AudioToBiphase();
            BiphaseToBits();
            BitsToLtc();
        }
        return Decoder::GetNextFrame(outFrame, outTime);
    }

    /// The path its passes take.
    LevelTrackerPath GetPath() const noexcept { return path; }

    /// The first stage of ioDecoder (Decoder::AudioToBiphase), its levels tracked on inPath,
    /// which must be a path this machine runs. A decoder runs it on kMachineLevelTrackerPath.
    static DecoderState RunAudioToBiphase(Decoder& ioDecoder, LevelTrackerPath inPath);

protected:
    /// The first stage on the chosen path.
    DecoderState AudioToBiphase() { return RunAudioToBiphase(*this, path); }

private:
    LevelTrackerPath path;
};

}  // namespace tessera::decoder_detail
