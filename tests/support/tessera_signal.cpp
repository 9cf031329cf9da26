/*
 * Renders LTC with the project's own encoder and records what each frame carries and where it
 * starts. For each frame, RenderTesseraSignal works out a label time, builds the frame from it,
 * encodes the raw bits and appends the samples. LabelTime and SamplePeriodOf turn a written label
 * and a sample rate into host time values.
 */
#include "support/tessera_signal.h"

#include <plinth/plinth.h>
#include <tessera/sample_count.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "encoder/biphase_mark_encoder.h"

namespace tessera::test {

TesseraSignal RenderTesseraSignal(TesseraSignalRequest const& inRequest) {
    // A zero frame rate in the request means the display's own rate. This rate sets the length of
    // a bit in samples, while labelRate below sets the step between labels, so the audio can run
    // at another speed than its labels suggest.
    corbel::FrameRate const frameRate =
        inRequest.frameRate == corbel::kFrameRate_Zero
            ? corbel::GetFrameRateForTimeDisplay(inRequest.display, corbel::kFrameRate_Zero)
            : inRequest.frameRate;
    BiPhaseMarkEncoder encoder(inRequest.sampleRate, inRequest.amplitude,
                               ComputeSampleCountPerBit(inRequest.sampleRate, frameRate));
    TesseraSignal signal;
    signal.samples.assign(inRequest.leadingSilence, 0.0f);
    signal.frames.reserve(inRequest.frameCount);
    // Frame periods of the label rate; for drop-frame labels the display's own rate.
    corbel::FrameRate const labelRate = corbel::GetFrameRateForTimeDisplay(inRequest.display, frameRate);
    for (std::size_t n = 0; n < inRequest.frameCount; ++n) {
        TesseraSentFrame sent;
        // Each time is computed from the start, not from the previous frame: frame 3 lies exactly
        // three label periods after startTime.
        sent.labelTime =
            inRequest.startTime + corbel::TickTime(labelRate.GetTicks() * static_cast<std::int64_t>(n));
        sent.frame = SmpteLtcFrame(inRequest.display, sent.labelTime, true);
        // The user bits must be set before GetRawBits, or the encoded codeword would lack them.
        // Without a userBits function the frame keeps those it was built with.
        if (inRequest.userBits) sent.frame.SetUserBits(inRequest.userBits(n));
        sent.bits = sent.frame.GetRawBits();
        sent.hours = sent.frame.GetNumHours();
        sent.minutes = sent.frame.GetNumMinutes();
        sent.seconds = sent.frame.GetNumSeconds();
        sent.frames = sent.frame.GetNumFrames();
        sent.dropFrame = sent.frame.IsDropFrame();
        sent.userBits = sent.frame.GetUserBits();
        if (!encoder.EncodeFrame(sent.bits)) throw std::runtime_error("the encoder refused the rates");
        sent.firstBitSample = signal.samples.size();
        sent.sampleCount = encoder.GetDataLength();
        signal.samples.resize(signal.samples.size() + sent.sampleCount);
        // The write address is taken after the resize, which may move the samples to new storage.
        encoder.GetData(signal.samples.data() + sent.firstBitSample,
                        static_cast<std::uint32_t>(sent.sampleCount));
        signal.frames.push_back(sent);
    }
    return signal;
}

corbel::TickTime LabelTime(corbel::TimeDisplay inDisplay, int inHours, int inMinutes, int inSeconds,
                           int inFrames) {
    char const separator = inDisplay == corbel::kTimeDisplay_NTSC30Drop ? ';' : ':';
    // Four ints of up to 11 characters, three separators and the terminator fill exactly 48 bytes.
    // The numbers are not padded: 1, 2, 3, 4 gives 1:2:3:4, or 1;2;3;4 for drop-frame.
    char text[48];
    std::snprintf(text, sizeof text, "%d%c%d%c%d%c%d", inHours, separator, inMinutes, separator, inSeconds,
                  separator, inFrames);
    corbel::FrameRate const rate = corbel::GetFrameRateForTimeDisplay(inDisplay, corbel::kFrameRate_Zero);
    return corbel::TimecodeToTime(plinth::UTF8to16(text), rate, inDisplay, 0);
}

corbel::FrameRate SamplePeriodOf(float inSampleRate) {
    return corbel::FrameRate(static_cast<std::int64_t>(
        std::llround(static_cast<double>(corbel::kTicksPerSecond) / static_cast<double>(inSampleRate))));
}

}  // namespace tessera::test
