// Decoding one audio file: finding the channel that carries LTC, measuring its
// bit period, decoding it in bounded blocks and judging the frames.
#pragma once

#include <tessera/ltc_rate.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "decode_pipeline.h"

namespace tessera::tool {

/// When the signal is conditioned before the decoder.
enum class ConditionMode {
    kAuto,    ///< decode as it is; decode again conditioned unless that read cleanly
    kAlways,  ///< always conditioned
    kNever    ///< never conditioned
};

/// What to decode and how.
struct DecodeFileOptions {
    std::optional<int> channel;          ///< 1-based; nothing: the first channel in which LTC is found
    LtcRate forcedRate = LtcRate::kUnknown;          ///< kUnknown: detect the frame rate
    ConditionMode condition = ConditionMode::kAuto;  ///< conditioning of the signal before the decoder
    bool readAhead = true;  ///< read and prepare the audio on a second thread (false: all on the caller's)
};

/// The outcome for one file.
struct FileResult {
    std::string path;                  ///< the path as given
    bool ok = false;                   ///< false: error holds the reason
    std::string error;                 ///< "<path>: <reason>"
    std::string formatName;            ///< container and sample format
    int channels = 0;
    int channel = 0;                   ///< 1-based channel decoded
    bool channelFound = false;         ///< LTC was found in the channel while looking for it
    int sampleRate = 0;
    bool exactPeriod = true;           ///< the sample period is a whole number of ticks
    std::int64_t samples = 0;          ///< sample frames decoded
    double bitPeriod = 0.0;            ///< measured bit period in samples (0: not measured)
    bool conditioned = false;          ///< the signal was conditioned before the decoder
    double conditioningDelay = 0.0;    ///< samples by which the conditioner delays the signal
    corbel::TimeDisplay decoderDisplay = corbel::kTimeDisplay_Video30;
    std::int64_t nonFinite = 0;        ///< non-finite samples fed as 0
    std::size_t framesFromDecoder = 0; ///< every frame the decoder delivered
    SequenceReport sequence;
};

/// Decodes one file. Errors (missing, unreadable, not audio, empty, truncated, no such channel,
/// a sample rate the decoder refuses) come back in the result, never as an exception.
/// inProgress, when given, receives the fraction done in thousandths.
FileResult DecodeFile(std::string const& inPath, DecodeFileOptions const& inOptions,
                      std::atomic<int>* inProgress = nullptr);

}  // namespace tessera::tool
