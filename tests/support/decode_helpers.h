// Feeding whole signals to a decoder in blocks and collecting what comes out.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <corbel/corbel.h>
#include <tessera/decoder.h>
#include <tessera/smpte_ltc_frame.h>

namespace tessera::test {

/// One delivered frame and its time.
struct DecodedFrame {
    SmpteLtcFrame frame;
    corbel::TickTime time;
};

/// Expects a decoded frame to carry the label, flags and user bits of the frame that was
/// sent (any record with hours, minutes, seconds, frames, dropFrame and userBits) and to be valid.
template <class Sent>
void ExpectFieldsAsSent(SmpteLtcFrame const& inFrame, Sent const& inSent) {
    EXPECT_EQ(inFrame.GetNumHours(), inSent.hours);
    EXPECT_EQ(inFrame.GetNumMinutes(), inSent.minutes);
    EXPECT_EQ(inFrame.GetNumSeconds(), inSent.seconds);
    EXPECT_EQ(inFrame.GetNumFrames(), inSent.frames);
    EXPECT_EQ(inFrame.IsDropFrame(), inSent.dropFrame);
    EXPECT_EQ(inFrame.GetUserBits(), inSent.userBits);
    EXPECT_TRUE(inFrame.IsValid());
}

/// Drains every waiting frame into ioFrames (decoding buffered audio first when none waits).
inline void Drain(Decoder& ioDecoder, std::vector<DecodedFrame>& ioFrames) {
    for (;;) {
        DecodedFrame decoded{SmpteLtcFrame(), corbel::kTime_Invalid};
        DecoderState const state = ioDecoder.GetNextFrame(&decoded.frame, &decoded.time);
        if (state != kDecoderState_Success && state != kDecoderState_FramesPending) return;
        ioFrames.push_back(decoded);
        if (state == kDecoderState_Success) return;
    }
}

/// Feeds inSamples as one continuous stream whose first sample lies at inStartTime, in
/// blocks of inBlockSize samples (0: all at once), draining after every block or only at
/// the end. Every block must continue the stream (FeedDecoder never reports a discontinuity
/// after the first block).
inline std::vector<DecodedFrame> DecodeInBlocks(Decoder& ioDecoder, std::vector<float> const& inSamples,
                                                corbel::FrameRate inSamplePeriod, std::size_t inBlockSize,
                                                bool inDrainEveryBlock, corbel::TickTime inStartTime = corbel::TickTime(0),
                                                bool* outContinuous = nullptr) {
    std::vector<DecodedFrame> decoded;
    std::vector<float> copy(inSamples);
    std::size_t const block = inBlockSize == 0 ? std::max<std::size_t>(copy.size(), 1) : inBlockSize;
    bool continuous = true;
    for (std::size_t at = 0; at < copy.size(); at += block) {
        std::size_t const count = std::min(block, copy.size() - at);
        // Wrapping arithmetic: the tests also feed streams near the ends of the time range.
        corbel::TickTime const time =
            inStartTime + corbel::TickTime(static_cast<std::int64_t>(static_cast<std::uint64_t>(inSamplePeriod.GetTicks()) *
                                                                     static_cast<std::uint64_t>(at)));
        DecoderState const state = ioDecoder.FeedDecoder(copy.data() + at, count, time);
        if (at > 0 && state == kDecoderState_Discontinuity) continuous = false;
        if (inDrainEveryBlock) Drain(ioDecoder, decoded);
    }
    Drain(ioDecoder, decoded);
    if (outContinuous != nullptr) *outContinuous = continuous;
    return decoded;
}

}  // namespace tessera::test
