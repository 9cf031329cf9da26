// Continuous LTC rendered by this library's BiPhaseMarkEncoder as float
// samples, with the exact sample at which every frame's first bit begins and
// the fields of every frame.
#pragma once

#include <corbel/corbel.h>
#include <tessera/smpte_ltc_frame.h>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tessera::test {

/// What to render.
struct TesseraSignalRequest {
    float sampleRate = 48000.0f;                               ///< audio sample rate in Hz
    corbel::TimeDisplay display = corbel::kTimeDisplay_PAL25;  ///< display format of the labels
    /// LTC frame rate; kFrameRate_Zero takes the display format's own rate.
    corbel::FrameRate frameRate = corbel::kFrameRate_Zero;
    /// Host time of the first frame's label; frame n gets the label of startTime + n frame periods.
    corbel::TickTime startTime = corbel::kTime_Zero;
    std::size_t frameCount = 25;     ///< frames to render
    std::size_t leadingSilence = 0;  ///< samples of 0.0 before the first frame
    float amplitude = 0.5f;          ///< peak level of the waveform
    /// User bits of frame n (group 1 in the low nibble); empty gives 0 for every frame.
    std::function<std::uint32_t(std::size_t)> userBits;
};

/// One rendered frame.
struct TesseraSentFrame {
    std::size_t firstBitSample = 0;  ///< index in the samples of the first sample of the frame's bit 0
    std::size_t sampleCount = 0;     ///< samples the encoder rendered for this frame
    corbel::TickTime labelTime;      ///< the host time the frame's label was built from
    SmpteLtcFrame frame;             ///< the frame as rendered (parity kept up to date)
    int hours = 0;                   ///< label hours
    int minutes = 0;                 ///< label minutes
    int seconds = 0;                 ///< label seconds
    int frames = 0;                  ///< label frame number
    bool dropFrame = false;          ///< drop-frame flag (bit 10)
    std::uint32_t userBits = 0;      ///< the 32 user bits
    std::bitset<80> bits;            ///< the codeword, index 0 sent first
};

/// Rendered audio and the frames in it.
struct TesseraSignal {
    std::vector<float> samples;            ///< mono samples
    std::vector<TesseraSentFrame> frames;  ///< one entry per rendered frame, in order
};

/// Renders consecutive frames with BiPhaseMarkEncoder, draining its ring after every frame.
/// Throws std::runtime_error when the encoder refuses the rates.
TesseraSignal RenderTesseraSignal(TesseraSignalRequest const& inRequest);

/// The host time of a label in a display format ("h:m:s:f", ';' separators for drop-frame),
/// or kTime_Invalid when the format cannot read it.
corbel::TickTime LabelTime(corbel::TimeDisplay inDisplay, int inHours, int inMinutes, int inSeconds,
                           int inFrames);

/// One sample period in ticks as a FrameRate (exact for rates that divide the ticks per second).
corbel::FrameRate SamplePeriodOf(float inSampleRate);

}  // namespace tessera::test
