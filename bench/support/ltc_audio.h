// Clean LTC audio made by libltc's encoder, and a check that a decoder
// delivered every frame of it, each once and in order.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tessera::bench {

/// The two frame rates the benchmarks cover.
enum class LtcRate {
    k25,          ///< 25 frames per second
    k2997Drop     ///< 29.97 frames per second, drop-frame labels
};

/// Nominal frames per second of a rate as libltc takes it (25.0 or 29.97).
double FramesPerSecond(LtcRate inRate);
/// Short name of a rate for tables ("25" or "29.97df").
char const* RateName(LtcRate inRate);

/// A run of consecutive LTC frames rendered as mono float audio.
struct LtcAudio {
    std::vector<float> samples;   ///< full scale 1.0
    int sampleRate = 0;           ///< samples per second
    LtcRate rate = LtcRate::k25;  ///< frame rate of the labels
    std::int64_t frameCount = 0;  ///< frames rendered, the first labelled 01:00:00:00
    /// The 80 bits of every frame rendered, bit k of the codeword in bit k % 8 of byte k / 8.
    std::vector<std::array<unsigned char, 10>> codewords;
};

/// Renders at least inSeconds of LTC with libltc at inSampleRate, labels counting up from 01:00:00:00.
LtcAudio GenerateLtcAudio(int inSampleRate, LtcRate inRate, double inSeconds);

/// Position of a label in the count that starts at 01:00:00:00 (drop-frame aware), or -1 for a label out of range.
std::int64_t LabelIndex(LtcRate inRate, int inHours, int inMinutes, int inSeconds, int inFrames);

/// Collects the labels a decoder delivers and judges whether every frame came through.
class FrameSequenceCheck {
public:
    /// A check for audio of inRate holding inFrameCount frames.
    FrameSequenceCheck(LtcRate inRate, std::int64_t inFrameCount);
    /// Notes one decoded label.
    void Add(int inHours, int inMinutes, int inSeconds, int inFrames);
    /// Frames noted so far.
    std::int64_t Count() const { return count; }
    /// Empty when every frame after the first and before the last came once and in order; otherwise what went wrong.
    /// The first and the last frame may be missing: a decoder needs the edge that starts a frame and the one that ends it.
    std::string Verdict() const;
    /// Forgets every label noted.
    void Clear();

private:
    LtcRate rate;
    std::int64_t frameCount;
    std::int64_t count = 0;
    std::int64_t first = -1;
    std::int64_t last = -1;
    std::int64_t outOfOrder = 0;
    std::string firstFault;
};

}  // namespace tessera::bench
