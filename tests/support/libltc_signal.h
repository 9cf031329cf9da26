// Continuous LTC rendered by libltc, the independent peer, as float samples,
// with the exact sample at which every frame's first bit begins. Tests only:
// libltc never reaches the library.
#pragma once

#include <corbel/corbel.h>
#include <tessera/ltc_rate.h>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

struct LTCFrame;

namespace tessera::test {

/// The codeword of a libltc frame, index 0 sent first: libltc sends each byte of its frame least
/// significant bit first, byte 0 first (codeword bit 8k + j is bit j of byte k).
std::bitset<80> CodewordOf(LTCFrame const& inFrame);

/// The LTC frame rates libltc renders for the tests.
enum class LtcFps {
    k24,        ///< 24 frames per second (display 100)
    k25,        ///< 25 frames per second (display 101)
    k2997Drop,  ///< 30000/1001 frames per second, drop-frame labels (display 102)
    k30         ///< exactly 30 frames per second (display 104)
};

/// A timecode label.
struct LtcLabel {
    int hours = 0;    ///< 0..23
    int minutes = 0;  ///< 0..59
    int seconds = 0;  ///< 0..59
    int frames = 0;   ///< 0..fps-1
};

/// What to render.
struct LtcSignalRequest {
    double sampleRate = 48000.0;     ///< audio sample rate in Hz
    LtcFps fps = LtcFps::k25;        ///< frame rate (and drop-frame labels for k2997Drop)
    LtcLabel start;                  ///< label of the first frame
    std::uint32_t userBits = 0;      ///< user bits of every frame (group 1 in the low nibble)
    std::size_t frameCount = 25;     ///< frames to render
    std::size_t leadingSilence = 0;  ///< samples of 0.0 before the first frame
    bool filter = false;             ///< libltc's default 40 us rise time; false gives square edges
    float amplitude = 0.5f;          ///< the two levels are +amplitude and -amplitude
};

/// One rendered frame, as libltc sent it.
struct LtcSentFrame {
    std::size_t firstBitSample = 0;  ///< index in the samples of the first sample of the frame's bit 0
    std::size_t sampleCount = 0;     ///< samples libltc rendered for this frame
    int hours = 0;                   ///< label hours
    int minutes = 0;                 ///< label minutes
    int seconds = 0;                 ///< label seconds
    int frames = 0;                  ///< label frame number
    bool dropFrame = false;          ///< drop-frame flag (bit 10)
    std::uint32_t userBits = 0;      ///< the 32 user bits
    std::bitset<80> bits;            ///< the codeword, index 0 sent first
};

/// Rendered audio and the frames in it.
struct LtcSignal {
    std::vector<float> samples;        ///< mono samples in [-amplitude, amplitude]
    std::vector<LtcSentFrame> frames;  ///< one entry per rendered frame, in order
};

/// Renders continuous LTC with libltc.
LtcSignal GenerateLtcSignal(LtcSignalRequest const& inRequest);

/// The display format that reads a frame rate.
corbel::TimeDisplay TimeDisplayFor(LtcFps inFps);

/// Frames per second of a frame rate (30000/1001 for k2997Drop).
double FramesPerSecondOf(LtcFps inFps);

/// The rate of the LTC rendered at a frame rate.
LtcRate LtcRateOf(LtcFps inFps);

/// Labels per second of a frame rate (24, 25, 30 or 30).
int LabelsPerSecond(LtcFps inFps);

/// The sample rate as the host expresses it: a FrameRate whose ticks are one sample period
/// (exact for the usual rates, which divide the ticks per second).
corbel::FrameRate SamplePeriodFor(double inSampleRate);

}  // namespace tessera::test
