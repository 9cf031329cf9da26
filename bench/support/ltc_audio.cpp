/*
 * Renders consecutive LTC frames with libltc, keeps each frame's codeword beside the audio, and
 * judges the labels a decoder hands back. GenerateLtcAudio labels its first frame 01:00:00:00, the
 * label LabelIndex maps to 0, so FrameSequenceCheck can compare decoded labels as plain integers.
 * Add must be called in the order of delivery, because it holds each label against the one before
 * it.
 */
#include "support/ltc_audio.h"

#include <ltc.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tessera::bench {

double FramesPerSecond(LtcRate inRate) { return inRate == LtcRate::k25 ? 25.0 : 29.97; }

char const* RateName(LtcRate inRate) { return inRate == LtcRate::k25 ? "25" : "29.97df"; }

namespace {

// Frames counted from 00:00:00:00 up to a label; drop-frame counting leaves
// out the labels 00 and 01 at the start of every minute not divisible by ten.
std::int64_t FramesSinceMidnight(LtcRate inRate, int inHours, int inMinutes, int inSeconds, int inFrames) {
    if (inRate == LtcRate::k25) return ((inHours * 60LL + inMinutes) * 60 + inSeconds) * 25 + inFrames;
    std::int64_t const minutes = inHours * 60LL + inMinutes;
    // Two labels go missing per minute except each tenth one. 00:00:59:29 counts 1799, and the
    // next label, 00:01:00:02, gives 60 * 30 + 2 - 2 * (1 - 0) = 1800, so the count has no gap.
    return (minutes * 60 + inSeconds) * 30 + inFrames - 2 * (minutes - minutes / 10);
}

}  // namespace

std::int64_t LabelIndex(LtcRate inRate, int inHours, int inMinutes, int inSeconds, int inFrames) {
    int const nominal = inRate == LtcRate::k25 ? 25 : 30;
    if (inHours < 0 || inHours > 23 || inMinutes < 0 || inMinutes > 59 || inSeconds < 0 || inSeconds > 59 ||
        inFrames < 0 || inFrames >= nominal)
        return -1;
    // These labels do not exist in drop-frame counting. Without this test 01:01:00:00 would get
    // index 1798, which belongs to 01:00:59:28.
    if (inRate == LtcRate::k2997Drop && inSeconds == 0 && inFrames < 2 && inMinutes % 10 != 0) return -1;
    return FramesSinceMidnight(inRate, inHours, inMinutes, inSeconds, inFrames) -
           FramesSinceMidnight(inRate, 1, 0, 0, 0);
}

LtcAudio GenerateLtcAudio(int inSampleRate, LtcRate inRate, double inSeconds) {
    double const fps = FramesPerSecond(inRate);
    LTC_TV_STANDARD const standard = inRate == LtcRate::k25 ? LTC_TV_625_50 : LTC_TV_525_60;
    LTCEncoder* encoder = ltc_encoder_create(inSampleRate, fps, standard, LTC_BGF_DONT_TOUCH);
    if (encoder == nullptr) throw std::runtime_error("libltc could not create an encoder");

    SMPTETimecode start{};
    start.hours = 1;
    ltc_encoder_set_timecode(encoder, &start);
    LTCFrame frame;
    // The frame is read back after the timecode is set, so that writing it again changes nothing
    // but the drop-frame flag, which libltc consults when it increments the label.
    ltc_encoder_get_frame(encoder, &frame);
    frame.dfbit = inRate == LtcRate::k2997Drop ? 1 : 0;
    ltc_encoder_set_frame(encoder, &frame);

    LtcAudio audio;
    audio.sampleRate = inSampleRate;
    audio.rate = inRate;
    // Rounding up gives at least the requested length: 1 s at 29.97 makes 30 frames.
    auto const frames = static_cast<std::int64_t>(std::ceil(inSeconds * fps));
    audio.samples.reserve(static_cast<std::size_t>(static_cast<double>(frames) * inSampleRate / fps) + 4096);
    audio.codewords.reserve(static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i) {
        ltc_encoder_get_frame(encoder, &frame);
        audio.codewords.emplace_back();
        // On a little-endian machine libltc's frame starts with the codeword, bit 0 first.
        static_assert(sizeof(LTCFrame) >= 10, "libltc's frame holds the 80-bit codeword");
        // The codeword has to be taken before the timecode is incremented, or it would belong to
        // the next frame.
        std::memcpy(audio.codewords.back().data(), &frame, 10);
        ltc_encoder_encode_frame(encoder);
        ltcsnd_sample_t* rendered = nullptr;
        // The last argument empties the encoder's buffer, so the next pass sees its own frame
        // alone.
        int const count = ltc_encoder_get_bufferptr(encoder, &rendered, 1);
        // libltc renders unsigned 8-bit samples centred on 128.
        for (int k = 0; k < count; ++k) audio.samples.push_back((static_cast<float>(rendered[k]) - 128.0f) / 128.0f);
        ltc_encoder_inc_timecode(encoder);
    }
    audio.frameCount = frames;
    ltc_encoder_free(encoder);
    return audio;
}

FrameSequenceCheck::FrameSequenceCheck(LtcRate inRate, std::int64_t inFrameCount)
    : rate(inRate), frameCount(inFrameCount) {}

void FrameSequenceCheck::Add(int inHours, int inMinutes, int inSeconds, int inFrames) {
    std::int64_t const index = LabelIndex(rate, inHours, inMinutes, inSeconds, inFrames);
    // The first label may have index 0 or 1, later ones must follow directly. After 4, label 6 is
    // a fault, but 7 is not, since last moves to 6: a gap counts once.
    bool const inOrder = index >= 0 && index < frameCount && (last < 0 ? index <= 1 : index == last + 1);
    if (!inOrder) {
        if (outOfOrder == 0) {
            char text[96];
            std::snprintf(text, sizeof text, "label %02d:%02d:%02d:%02d (index %lld) after index %lld", inHours,
                          inMinutes, inSeconds, inFrames, static_cast<long long>(index),
                          static_cast<long long>(last));
            firstFault = text;
        }
        ++outOfOrder;
    }
    if (first < 0) first = index;
    last = index;
    ++count;
}

std::string FrameSequenceCheck::Verdict() const {
    if (outOfOrder != 0) return std::to_string(outOfOrder) + " frames out of sequence, first: " + firstFault;
    if (count == 0) return "no frame decoded";
    // Of 100 frames, index 98 passes as the last one and 97 does not.
    if (last < frameCount - 2)
        return "stopped at index " + std::to_string(last) + " of " + std::to_string(frameCount);
    return {};
}

void FrameSequenceCheck::Clear() {
    count = 0;
    first = -1;
    last = -1;
    outOfOrder = 0;
    firstFault.clear();
}

}  // namespace tessera::bench
