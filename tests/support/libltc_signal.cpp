/*
 * Renders continuous LTC with libltc into float samples and records each frame's label, codeword
 * and place in those samples. The switch functions translate one frame rate into the forms that
 * libltc, the display formats and label counting need, and GenerateLtcSignal uses two of them to
 * set up its encoder. It then runs one cycle per frame: read the encoder's current frame, render
 * it, copy the samples out, advance the timecode. The frame has to be read before the advance, or
 * the recorded label would belong to the next frame.
 */
#include "support/libltc_signal.h"

#include <ltc.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace tessera::test {

std::bitset<80> CodewordOf(LTCFrame const& inFrame) {
    unsigned char bytes[sizeof(LTCFrame)];
    std::memcpy(bytes, &inFrame, sizeof bytes);
    std::bitset<80> bits;
    // Bit k comes from byte k / 8, shifted down by k % 8. The drop-frame flag, codeword bit 10, is
    // therefore bit 2 of byte 1.
    for (std::size_t k = 0; k < 80; ++k) bits[k] = ((bytes[k / 8] >> (k % 8)) & 1u) != 0;
    return bits;
}

namespace {

LTC_TV_STANDARD StandardFor(LtcFps inFps) {
    switch (inFps) {
        case LtcFps::k24:
            return LTC_TV_FILM_24;
        case LtcFps::k25:
            return LTC_TV_625_50;  // parity in bit 59
        case LtcFps::k2997Drop:
        case LtcFps::k30:
            return LTC_TV_525_60;  // parity in bit 27
    }
    return LTC_TV_625_50;
}

// Frees the encoder on every way out of GenerateLtcSignal, the throws included. A handle must not
// be copied, because each copy would free the same encoder.
struct EncoderHandle {
    LTCEncoder* encoder;
    ~EncoderHandle() { ltc_encoder_free(encoder); }
};

}  // namespace

double FramesPerSecondOf(LtcFps inFps) {
    switch (inFps) {
        case LtcFps::k24:
            return 24.0;
        case LtcFps::k25:
            return 25.0;
        case LtcFps::k2997Drop:
            return 30000.0 / 1001.0;  // libltc sets the drop-frame flag for this rate
        case LtcFps::k30:
            return 30.0;
    }
    return 25.0;
}

LtcRate LtcRateOf(LtcFps inFps) {
    switch (inFps) {
        case LtcFps::k24:
            return LtcRate::k24;
        case LtcFps::k25:
            return LtcRate::k25;
        case LtcFps::k2997Drop:
            return LtcRate::k2997Drop;
        case LtcFps::k30:
            return LtcRate::k30;
    }
    return LtcRate::kUnknown;
}

corbel::TimeDisplay TimeDisplayFor(LtcFps inFps) {
    switch (inFps) {
        case LtcFps::k24:
            return corbel::kTimeDisplay_Film24;
        case LtcFps::k25:
            return corbel::kTimeDisplay_PAL25;
        case LtcFps::k2997Drop:
            return corbel::kTimeDisplay_NTSC30Drop;
        case LtcFps::k30:
            return corbel::kTimeDisplay_Video30;
    }
    return corbel::kTimeDisplay_None;
}

// Drop-frame counting skips labels, not frames, so its labels still run from 0 to 29 and the
// answer is 30 although fewer than 30 frames pass in a second.
int LabelsPerSecond(LtcFps inFps) {
    switch (inFps) {
        case LtcFps::k24:
            return 24;
        case LtcFps::k25:
            return 25;
        case LtcFps::k2997Drop:
        case LtcFps::k30:
            return 30;
    }
    return 25;
}

corbel::FrameRate SamplePeriodFor(double inSampleRate) {
    // The period is rounded to the nearest tick. For a sample rate that does not divide the ticks
    // per second it is off by up to half a tick, an error that grows with the number of samples
    // multiplied by it.
    return corbel::FrameRate(
        static_cast<std::int64_t>(std::llround(static_cast<double>(corbel::kTicksPerSecond) / inSampleRate)));
}

LtcSignal GenerateLtcSignal(LtcSignalRequest const& inRequest) {
    EncoderHandle handle{ltc_encoder_create(inRequest.sampleRate, FramesPerSecondOf(inRequest.fps),
                                            StandardFor(inRequest.fps), 0)};
    if (handle.encoder == nullptr) throw std::runtime_error("libltc: cannot create an encoder");
    LTCEncoder* const encoder = handle.encoder;
    // 0 dBFS puts the two levels at 1 and 255 around the centre 128, so the 8-bit
    // output maps onto exactly -amplitude and +amplitude.
    if (ltc_encoder_set_volume(encoder, 0.0) != 0) throw std::runtime_error("libltc: volume refused");
    if (!inRequest.filter) ltc_encoder_set_filter(encoder, 0.0);
    // The user bits go in first: setting the timecode recomputes the parity over them.
    ltc_encoder_set_user_bits(encoder, inRequest.userBits);
    SMPTETimecode timecode{};
    // The casts narrow without a range check, so the label must keep to the ranges given in
    // LtcLabel: 256 would turn into 0.
    timecode.hours = static_cast<unsigned char>(inRequest.start.hours);
    timecode.mins = static_cast<unsigned char>(inRequest.start.minutes);
    timecode.secs = static_cast<unsigned char>(inRequest.start.seconds);
    timecode.frame = static_cast<unsigned char>(inRequest.start.frames);
    ltc_encoder_set_timecode(encoder, &timecode);

    LtcSignal signal;
    double const samplesPerFrame = inRequest.sampleRate / FramesPerSecondOf(inRequest.fps);
    // This is only a capacity hint. At 48000 Hz and 25 fps a frame takes 1920 samples, so 25
    // frames reserve 48000 plus the 16 spare ones and the leading silence.
    signal.samples.reserve(
        inRequest.leadingSilence +
        static_cast<std::size_t>(std::ceil(samplesPerFrame * static_cast<double>(inRequest.frameCount))) +
        16);
    signal.samples.assign(inRequest.leadingSilence, 0.0f);
    signal.frames.reserve(inRequest.frameCount);
    // The levels 1 and 255 lie 127 away from the centre, hence the divisor. With amplitude 0.5,
    // level 255 gives (255 - 128) * 0.5 / 127 = 0.5 and level 1 gives -0.5.
    float const scale = inRequest.amplitude / 127.0f;
    for (std::size_t k = 0; k < inRequest.frameCount; ++k) {
        LTCFrame frame;
        ltc_encoder_get_frame(encoder, &frame);
        SMPTETimecode label;
        // The label is decoded from the encoder's own frame, not counted from the request, so it
        // shows the labels that libltc skips in drop-frame counting.
        ltc_frame_to_time(&label, &frame, 0);
        LtcSentFrame sent;
        sent.hours = label.hours;
        sent.minutes = label.mins;
        sent.seconds = label.secs;
        sent.frames = label.frame;
        sent.dropFrame = frame.dfbit != 0;
        sent.userBits = static_cast<std::uint32_t>(ltc_frame_get_user_bits(&frame));
        sent.bits = CodewordOf(frame);

        ltc_encoder_encode_frame(encoder);
        ltcsnd_sample_t* buffer = nullptr;
        // The last argument flushes the buffer, so the next frame is written from its beginning
        // again. The samples must be copied out before the next encode overwrites them.
        int const count = ltc_encoder_get_bufferptr(encoder, &buffer, 1);
        if (count <= 0 || buffer == nullptr) throw std::runtime_error("libltc: no samples rendered");
        // libltc flips the level at the start of every bit, so the frame's first bit
        // begins at its buffer's first sample: after all samples rendered before it.
        sent.firstBitSample = signal.samples.size();
        // The count is taken from libltc because a frame need not last a whole number of samples:
        // at 48000 Hz and 30000/1001 fps it lasts 1601.6.
        sent.sampleCount = static_cast<std::size_t>(count);
        for (int i = 0; i < count; ++i)
            signal.samples.push_back((static_cast<float>(buffer[i]) - 128.0f) * scale);
        signal.frames.push_back(sent);
        ltc_encoder_inc_timecode(encoder);
    }
    return signal;
}

}  // namespace tessera::test
