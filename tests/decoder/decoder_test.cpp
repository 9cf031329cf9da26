// The decoder object: construction, feeding, delivering, Reset, copying.
#include <gtest/gtest.h>
#include <tessera/decoder.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "decoder/test_decoder.h"
#include "support/decode_helpers.h"
#include "support/libltc_signal.h"

namespace tessera::test {
namespace {

using corbel::FrameRate;
using corbel::TickTime;

// The ends of the tick range, used as times and periods to provoke overflow.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

/// One second of clean 25 fps LTC at 48 kHz with some silence before it.
LtcSignal const& CleanSignal() {
    // Generated once, on first use, and shared by the tests, which must not change it. The start
    // label ends in frame 4, so frames[k] carries frame number 4 + k. At 48 kHz and 25 fps a frame
    // spans 1920 samples and a bit 24.
    static LtcSignal const signal = [] {
        LtcSignalRequest request;
        request.fps = LtcFps::k25;
        request.frameCount = 25;
        request.leadingSilence = 50;
        request.start = LtcLabel{1, 2, 3, 4};
        return GenerateLtcSignal(request);
    }();
    return signal;
}

// ---- construction: accepted and refused rates and displays

struct RateCase {
    // Ticks per sample, so a larger value is a slower rate and the limit on it is a lowest sample
    // rate.
    std::int64_t period;
    bool accepted;
};

class SampleRateTest : public testing::TestWithParam<RateCase> {};

TEST_P(SampleRateTest, PeriodsUpToTheLongestAreAccepted) {
    TestDecoder decoder(FrameRate(GetParam().period), corbel::kTimeDisplay_PAL25);
    // A refused period is replaced by the zero rate instead of being clamped to the longest one.
    EXPECT_EQ(decoder.sampleRate.GetTicks(),
              GetParam().accepted ? GetParam().period : corbel::kFrameRate_Zero.GetTicks());
    // The display does not depend on the rate.
    EXPECT_EQ(decoder.timeDisplay, corbel::kTimeDisplay_PAL25);
}

// The longest period and the one a single tick above it pin the limit as inclusive.
INSTANTIATE_TEST_SUITE_P(Periods, SampleRateTest,
                         testing::Values(RateCase{kPeriod48k, true},
                                         RateCase{5760000, true},                      // 48 and 44.1 kHz
                                         RateCase{kMaxSamplePeriod.GetTicks(), true},  // 5,000 Hz
                                         RateCase{kMaxSamplePeriod.GetTicks() + 1, false},
                                         RateCase{kMax, false}));

struct DisplayCase {
    corbel::TimeDisplay display;
    bool accepted;
    // Ticks per frame that the display must select. The refused cases give 0, which the test does
    // not read.
    std::int64_t framePeriod;
};

class DisplayTest : public testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayTest, OnlyTheFourDecodableDisplaysAreAccepted) {
    DisplayCase const& c = GetParam();
    TestDecoder decoder(FrameRate(kPeriod48k), c.display);
    // A refused display leaves the sample rate alone, just as a refused rate leaves the display
    // alone.
    EXPECT_EQ(decoder.sampleRate.GetTicks(), kPeriod48k);
    if (c.accepted) {
        EXPECT_EQ(decoder.timeDisplay, c.display);
        EXPECT_EQ(decoder.frameRate.GetTicks(), c.framePeriod);
        EXPECT_EQ(decoder.bitRate.GetTicks(), c.framePeriod / 80);
        // Three quarters of a bit period lies midway between a half bit and a whole one. The cast
        // drops the fraction: a bit period of 101 ticks gives 75.75 and so a limit of 75. The
        // expression must round the same way as the decoder for the exact comparison to hold.
        EXPECT_EQ(decoder.shortIntervalLimit.GetTicks(),
                  static_cast<std::int64_t>(static_cast<double>(c.framePeriod / 80) * 0.75));
    } else {
        EXPECT_EQ(decoder.timeDisplay, corbel::kTimeDisplay_None);
        EXPECT_EQ(decoder.frameRate, corbel::kFrameRate_Zero);
        EXPECT_EQ(decoder.bitRate, corbel::kFrameRate_Zero);
        // With a limit of 0 no positive interval counts as short, so the second stage can produce
        // only zero bits and the third finds no sync word.
        EXPECT_EQ(decoder.shortIntervalLimit.GetTicks(), 0);
    }
    EXPECT_EQ(decoder.pendingTransition, corbel::kTime_Invalid);
    // A start time of 0 with no samples means the decoder expects its first block at time 0.
    EXPECT_EQ(decoder.samplesStartTime.GetTicks(), 0);
    // Room for a whole frame of bits is reserved at construction, whether or not the display was
    // accepted.
    EXPECT_GE(decoder.bits.capacity(), 80u);
}

// The accepted names do not follow from the nominal rate: Video30 is taken but NTSC30 is not, and
// Film24 is taken but Film24Alt is not. The last case is a plain 0 cast to the enumeration.
INSTANTIATE_TEST_SUITE_P(
    Displays, DisplayTest,
    testing::Values(DisplayCase{corbel::kTimeDisplay_Film24, true, corbel::kFrameRate_Film24.GetTicks()},
                    DisplayCase{corbel::kTimeDisplay_PAL25, true, corbel::kFrameRate_VideoPAL.GetTicks()},
                    DisplayCase{corbel::kTimeDisplay_NTSC30Drop, true,
                                corbel::kFrameRate_VideoNTSC.GetTicks()},
                    DisplayCase{corbel::kTimeDisplay_Video30, true, corbel::kFrameRate_Video30.GetTicks()},
                    DisplayCase{corbel::kTimeDisplay_NTSC30, false, 0},
                    DisplayCase{corbel::kTimeDisplay_Film24Alt, false, 0},
                    DisplayCase{corbel::kTimeDisplay_None, false, 0},
                    DisplayCase{static_cast<corbel::TimeDisplay>(0), false, 0}));

TEST(DecoderTest, ARefusedDisplayNeverYieldsAFrameAndKeepsAtMost79Bits) {
    // A refused display leaves the bit period at the largest tick count: with a sample period of one
    // tick the samples per bit are the largest too, and nothing may overflow.
    for (std::int64_t period : {kPeriod48k, std::int64_t{1}}) {
        SCOPED_TRACE(period);
        TestDecoder decoder(FrameRate(period), corbel::kTimeDisplay_NTSC30);
        std::vector<DecodedFrame> const decoded =
            DecodeInBlocks(decoder, CleanSignal().samples, FrameRate(period), 4800, true);
        EXPECT_TRUE(decoded.empty());
        EXPECT_LE(decoder.bits.size(), 79u);
        // Zero bits are the sign that the short-interval limit is 0; a single one bit would mean
        // that some interval had counted as short.
        for (auto const& bit : decoder.bits) EXPECT_FALSE(bit.value);
    }
}

// ---- FeedDecoder: null pointers, continuity, states

TEST(FeedDecoderTest, NullSamplesAreRefusedAndChangeNothing) {
    TestDecoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
    float block[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    ASSERT_EQ(decoder.FeedDecoder(block, 4, TickTime(0)), kDecoderState_NeedMoreData);
    // Null is refused even with a count of 0. Time 777 does not continue the stream either, yet
    // the result is InvalidArgument and the start time stays 0, so the pointer is tested before
    // continuity can reset anything.
    for (std::size_t count : {std::size_t{0}, std::size_t{4}}) {
        EXPECT_EQ(decoder.FeedDecoder(nullptr, count, TickTime(777)), kDecoderState_InvalidArgument);
        EXPECT_EQ(decoder.samples.size(), 4u);
        EXPECT_EQ(decoder.samplesStartTime.GetTicks(), 0);
    }
}

struct FirstBlockCase {
    std::int64_t time;
    DecoderState state;
};

class FirstBlockTest : public testing::TestWithParam<FirstBlockCase> {};

TEST_P(FirstBlockTest, OnlyAFirstBlockAtTimeZeroContinues) {
    // A new decoder and one that was Reset must behave alike. The warm-up at time 99 moves the
    // start time away from 0, so the second round passes only if Reset puts it back.
    for (bool afterReset : {false, true}) {
        TestDecoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
        if (afterReset) {
            float warmup[3] = {0.0f, 0.0f, 0.0f};
            decoder.FeedDecoder(warmup, 3, TickTime(99));
            decoder.Reset();
        }
        float block[3] = {0.5f, -0.5f, 0.5f};
        EXPECT_EQ(decoder.FeedDecoder(block, 3, TickTime(GetParam().time)), GetParam().state);
        // Discontinuity is a report, not a refusal: the block is buffered in either case and its
        // time becomes the start time.
        EXPECT_EQ(decoder.samples.size(), 3u);
        EXPECT_EQ(decoder.samplesStartTime.GetTicks(), GetParam().time);
    }
}

INSTANTIATE_TEST_SUITE_P(Times, FirstBlockTest,
                         testing::Values(FirstBlockCase{0, kDecoderState_NeedMoreData},
                                         FirstBlockCase{1, kDecoderState_Discontinuity},
                                         FirstBlockCase{-1, kDecoderState_Discontinuity},
                                         FirstBlockCase{kPeriod48k * 1000, kDecoderState_Discontinuity}));

struct ContinuityCase {
    std::int64_t offsetTicks;  // from the end of the first block
    DecoderState state;
    // Samples held after the second block: 16 when it joined the first ten, 6 when it replaced
    // them.
    std::size_t buffered;
};

class ContinuityTest : public testing::TestWithParam<ContinuityCase> {};

TEST_P(ContinuityTest, ASecondBlockJoinsOnlyAtTheExactEnd) {
    TestDecoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
    std::vector<float> first(10, 0.25f);
    std::vector<float> second(6, -0.25f);
    std::int64_t const start = 1000;
    // A first block at 1000 is itself a discontinuity, because a new decoder expects time 0.
    ASSERT_EQ(decoder.FeedDecoder(first.data(), first.size(), TickTime(start)), kDecoderState_Discontinuity);
    // Ten samples from 1000 end at 1000 + 10 periods, and only that exact tick continues the
    // stream.
    std::int64_t const time = start + 10 * kPeriod48k + GetParam().offsetTicks;
    EXPECT_EQ(decoder.FeedDecoder(second.data(), second.size(), TickTime(time)), GetParam().state);
    EXPECT_EQ(decoder.samples.size(), GetParam().buffered);
    // A joined block keeps the start of the first one; a replacing block brings its own.
    EXPECT_EQ(decoder.samplesStartTime.GetTicks(), GetParam().buffered == 16 ? start : time);
    EXPECT_EQ(decoder.samples.back(), -0.25f);
}

// One tick off in either direction is enough to break the stream. The last case repeats the first
// block's start time: overlapping audio is not merged but replaces what was held.
INSTANTIATE_TEST_SUITE_P(Offsets, ContinuityTest,
                         testing::Values(ContinuityCase{0, kDecoderState_NeedMoreData, 16},
                                         ContinuityCase{1, kDecoderState_Discontinuity, 6},
                                         ContinuityCase{-1, kDecoderState_Discontinuity, 6},
                                         ContinuityCase{-10 * kPeriod48k, kDecoderState_Discontinuity, 6}));

TEST(FeedDecoderTest, AnEmptyBlockStillTestsContinuity) {
    TestDecoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
    float block[2] = {0.0f, 0.0f};
    ASSERT_EQ(decoder.FeedDecoder(block, 2, TickTime(0)), kDecoderState_NeedMoreData);
    // Two samples from time 0 end at two periods, so an empty block at that time continues the
    // stream and adds nothing.
    EXPECT_EQ(decoder.FeedDecoder(block, 0, TickTime(2 * kPeriod48k)), kDecoderState_NeedMoreData);
    EXPECT_EQ(decoder.samples.size(), 2u);
    // With a wrong time even an empty block drops the two buffered samples and moves the start
    // time to its own.
    EXPECT_EQ(decoder.FeedDecoder(block, 0, TickTime(5)), kDecoderState_Discontinuity);
    EXPECT_TRUE(decoder.samples.empty());
    EXPECT_EQ(decoder.samplesStartTime.GetTicks(), 5);
}

TEST(FeedDecoderTest, AfterADecodeTheStreamContinuesAtTheEndOfTheConsumedAudio) {
    TestDecoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
    std::vector<float> block(100, 0.0f);
    decoder.FeedDecoder(block.data(), block.size(), TickTime(0));
    SmpteLtcFrame frame;
    TickTime time;
    // Silence yields no frame, but the call still consumes the block: the buffer empties and the
    // start time advances by 100 periods. A caller can therefore keep counting time from the
    // samples it has fed, whether or not they were decoded.
    EXPECT_EQ(decoder.GetNextFrame(&frame, &time), kDecoderState_NeedMoreData);
    EXPECT_TRUE(decoder.samples.empty());
    EXPECT_EQ(decoder.samplesStartTime.GetTicks(), 100 * kPeriod48k);
    EXPECT_EQ(decoder.FeedDecoder(block.data(), block.size(), TickTime(100 * kPeriod48k)),
              kDecoderState_NeedMoreData);
    decoder.GetNextFrame(&frame, &time);
    // The second decode moved the expected time on to 200 periods, so feeding the block at 100
    // again is a step back.
    EXPECT_EQ(decoder.FeedDecoder(block.data(), block.size(), TickTime(100 * kPeriod48k)),
              kDecoderState_Discontinuity);
}

// ---- GetNextFrame: null pointers and the order of states

TEST(GetNextFrameTest, NullPointersAreRefused) {
    TestDecoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
    std::vector<float> samples(CleanSignal().samples);
    decoder.FeedDecoder(samples.data(), samples.size(), TickTime(0));

    // The marker 42 shows that the time is set to the invalid value even when the call is refused
    // for its null frame.
    TickTime time(42);
    EXPECT_EQ(decoder.GetNextFrame(nullptr, &time), kDecoderState_InvalidArgument);
    EXPECT_EQ(time, corbel::kTime_Invalid);
    EXPECT_EQ(decoder.GetNextFrame(nullptr, nullptr), kDecoderState_InvalidArgument);

    // The frame gets contents of its own first, so a write by the refused call would show in the
    // raw bits.
    SmpteLtcFrame frame(corbel::kTimeDisplay_Video30, true);
    SmpteLtcFrame const before = frame;
    EXPECT_EQ(decoder.GetNextFrame(&frame, nullptr), kDecoderState_InvalidArgument);
    EXPECT_EQ(frame.GetRawBits(), before.GetRawBits());
    // Nothing was decoded by the refused calls.
    EXPECT_EQ(decoder.samples.size(), samples.size());
    EXPECT_TRUE(decoder.frames.empty());
}

TEST(GetNextFrameTest, QueuedFramesComeOutOneByOneWithPendingThenSuccess) {
    // Frames 0 to 3 of the signal; frame 3 lacks its closing edge, so three come out.
    LtcSignal const& signal = CleanSignal();
    std::vector<float> samples(
        signal.samples.begin(),
        signal.samples.begin() + static_cast<std::ptrdiff_t>(signal.frames[4].firstBitSample));
    TestDecoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
    ASSERT_EQ(decoder.FeedDecoder(samples.data(), samples.size(), TickTime(0)), kDecoderState_NeedMoreData);
    SmpteLtcFrame frame;
    TickTime time;
    std::vector<DecoderState> states;
    std::vector<int> labels;
    // The first call decodes and queues three frames. Taking one leaves 2 and then 1, both
    // reported as pending; taking the third leaves none and reports Success. The fourth call has
    // neither frames nor audio. Its label is recorded but not checked.
    for (int k = 0; k < 4; ++k) {
        states.push_back(decoder.GetNextFrame(&frame, &time));
        labels.push_back(frame.GetNumFrames());
    }
    EXPECT_EQ(states, (std::vector<DecoderState>{kDecoderState_FramesPending, kDecoderState_FramesPending,
                                                 kDecoderState_Success, kDecoderState_NeedMoreData}));
    EXPECT_EQ(labels[0], 4);
    EXPECT_EQ(labels[1], 5);
    EXPECT_EQ(labels[2], 6);
}

TEST(GetNextFrameTest, AudioFedWhileFramesWaitIsNotDecodedUntilTheQueueIsEmpty) {
    LtcSignal const& signal = CleanSignal();
    // The cut falls where frame 3 ends, before its closing edge, so the head completes only frames
    // 0 to 2.
    std::size_t const split = signal.frames[4].firstBitSample;
    std::vector<float> head(signal.samples.begin(),
                            signal.samples.begin() + static_cast<std::ptrdiff_t>(split));
    std::vector<float> tail(signal.samples.begin() + static_cast<std::ptrdiff_t>(split),
                            signal.samples.end());
    TestDecoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
    decoder.FeedDecoder(head.data(), head.size(), TickTime(0));
    SmpteLtcFrame frame;
    TickTime time;
    ASSERT_EQ(decoder.GetNextFrame(&frame, &time), kDecoderState_FramesPending);
    // The tail joins at the exact end of the head. The state is FramesPending rather than
    // NeedMoreData because two frames still wait in the queue.
    EXPECT_EQ(decoder.FeedDecoder(tail.data(), tail.size(),
                                  TickTime(static_cast<std::int64_t>(split) * kPeriod48k)),
              kDecoderState_FramesPending);
    // The head was consumed by the first GetNextFrame, so the buffer holds the tail alone.
    EXPECT_EQ(decoder.samples.size(), tail.size());
    EXPECT_EQ(decoder.GetNextFrame(&frame, &time), kDecoderState_FramesPending);
    EXPECT_EQ(decoder.GetNextFrame(&frame, &time), kDecoderState_Success);
    // Success announces that the queue is now empty, not that the audio is used up: the tail is
    // still untouched.
    EXPECT_EQ(decoder.samples.size(), tail.size());
    // The queue is empty: the next call decodes the rest.
    EXPECT_EQ(decoder.GetNextFrame(&frame, &time), kDecoderState_FramesPending);
    EXPECT_TRUE(decoder.samples.empty());
    // Number 7 is frame 3, which lies in the head except for its closing edge. It comes out only
    // if the bits and the pending transition survived from one decode to the next.
    EXPECT_EQ(frame.GetNumFrames(), 7);
}

// ---- Reset

TEST(ResetTest, DropsTheStreamAndKeepsTheSettings) {
    TestDecoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_NTSC30Drop);
    std::vector<float> samples(CleanSignal().samples);
    decoder.FeedDecoder(samples.data(), samples.size() / 2, TickTime(0));
    SmpteLtcFrame frame;
    TickTime time;
    // This call is made for its side effects: it runs the stages over half a second of signal and
    // so leaves a pending transition behind.
    decoder.GetNextFrame(&frame, &time);
    // Ten more samples at the expected time give Reset a non-empty sample buffer to clear.
    decoder.FeedDecoder(samples.data(), 10, decoder.samplesStartTime);
    // Set by hand so that the later test for 0 does not depend on where in a bit the audio
    // happened to end.
    decoder.shortIntervalCount = 1;
    TickTime const pending = decoder.pendingTransition;
    ASSERT_NE(pending, corbel::kTime_Invalid);

    EXPECT_EQ(decoder.Reset(), kDecoderState_Success);
    EXPECT_TRUE(decoder.samples.empty());
    EXPECT_EQ(decoder.samplesStartTime.GetTicks(), 0);
    EXPECT_TRUE(decoder.transitions.empty());
    EXPECT_TRUE(decoder.bits.empty());
    EXPECT_GE(decoder.bits.capacity(), 80u);
    EXPECT_TRUE(decoder.frames.empty());
    // The five levels return to those for a full-scale signal: peak 1, trough -1, the middle at 0
    // and the two thresholds halfway between. Levels left over from the earlier stream would be
    // used on the new one.
    EXPECT_EQ(decoder.peakLevel, 1.0f);
    EXPECT_EQ(decoder.upperThreshold, 0.5f);
    EXPECT_EQ(decoder.midLevel, 0.0f);
    EXPECT_EQ(decoder.lowerThreshold, -0.5f);
    EXPECT_EQ(decoder.troughLevel, -1.0f);
    EXPECT_FALSE(decoder.boundarySampleKept);
    EXPECT_FALSE(decoder.boundaryTransition);
    EXPECT_EQ(decoder.shortIntervalCount, 0);
    // Kept: the settings and the pending transition.
    EXPECT_EQ(decoder.pendingTransition, pending);
    EXPECT_EQ(decoder.timeDisplay, corbel::kTimeDisplay_NTSC30Drop);
    EXPECT_EQ(decoder.sampleRate.GetTicks(), kPeriod48k);
    EXPECT_EQ(decoder.frameRate, corbel::kFrameRate_VideoNTSC);
    EXPECT_NE(decoder.shortIntervalLimit.GetTicks(), 0);
    EXPECT_EQ(decoder.GetNextFrame(&frame, &time), kDecoderState_NeedMoreData);
}

// ---- copying and moving

TEST(DecoderCopyTest, ACopyMidStreamDecodesTheSameRest) {
    LtcSignal const& signal = CleanSignal();
    std::vector<float> samples(signal.samples);
    // Seven samples into a bit of 24, the decoder holds unfinished state in several places:
    // levels, a pending transition and the bits of a partial frame. A copy that missed any state
    // needed later could lose or shift the next frame.
    std::size_t const split = signal.frames[10].firstBitSample + 7;  // inside a frame
    TestDecoder original(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
    original.FeedDecoder(samples.data(), split, TickTime(0));
    std::vector<DecodedFrame> head;
    Drain(original, head);
    ASSERT_FALSE(head.empty());

    TestDecoder copy(original);
    // Built with another rate and display, so the assignment has to carry over the settings as
    // well as the stream.
    TestDecoder assigned(FrameRate(kMaxSamplePeriod), corbel::kTimeDisplay_Film24);
    assigned = original;
    TickTime const next(static_cast<std::int64_t>(split) * kPeriod48k);
    std::vector<std::vector<DecodedFrame>> rests;
    // The original goes first. If a copy shared a buffer with it, feeding the original would
    // disturb the copy's result.
    for (TestDecoder* decoder : {&original, &copy, &assigned}) {
        decoder->FeedDecoder(samples.data() + split, samples.size() - split, next);
        std::vector<DecodedFrame> rest;
        Drain(*decoder, rest);
        rests.push_back(rest);
    }
    // The signal has 25 frames and the last lacks its closing edge, so 24 come out in all, less
    // those already drained before the copy. This also proves that the original itself lost
    // nothing; the copies are then compared with it.
    ASSERT_EQ(rests[0].size(), signal.frames.size() - 1 - head.size());
    for (std::size_t d = 1; d < rests.size(); ++d) {
        ASSERT_EQ(rests[d].size(), rests[0].size());
        for (std::size_t k = 0; k < rests[0].size(); ++k) {
            EXPECT_EQ(rests[d][k].frame.GetRawBits(), rests[0][k].frame.GetRawBits());
            EXPECT_EQ(rests[d][k].time, rests[0][k].time);
        }
    }
}

TEST(DecoderCopyTest, AMovedFromDecoderKeepsItsScalarsAndHoldsEmptyContainers) {
    TestDecoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
    std::vector<float> samples(CleanSignal().samples);
    decoder.FeedDecoder(samples.data(), samples.size(), TickTime(0));
    // Running the stages by hand leaves the found frames in the queue; GetNextFrame would take one
    // out.
    decoder.AudioToBiphase();
    decoder.BiphaseToBits();
    decoder.BitsToLtc();
    // The stages consumed the samples and the transitions. Five new samples and one extra
    // transition fill those containers again, so finding them empty after the move means
    // something.
    decoder.FeedDecoder(samples.data(), 5, decoder.samplesStartTime);
    decoder.transitions.push_back(TickTime(kMax));
    ASSERT_FALSE(decoder.frames.empty());
    float const mid = decoder.midLevel;
    TickTime const start = decoder.samplesStartTime;
    TickTime const pending = decoder.pendingTransition;
    std::size_t const queued = decoder.frames.size();

    // The moves work on copies, so the original stays as it was and can be copied again for the
    // assignment.
    TestDecoder source(decoder);
    TestDecoder moved(std::move(source));
    EXPECT_EQ(moved.frames.size(), queued);
    EXPECT_EQ(moved.samples.size(), 5u);
    // Reading the source after the move is deliberate: its containers must be empty, while levels,
    // times and settings keep their values, as the scalars are copied.
    EXPECT_TRUE(source.samples.empty());
    EXPECT_TRUE(source.transitions.empty());
    EXPECT_TRUE(source.bits.empty());
    EXPECT_TRUE(source.frames.empty());
    EXPECT_EQ(source.midLevel, mid);
    EXPECT_EQ(source.samplesStartTime, start);
    EXPECT_EQ(source.pendingTransition, pending);
    EXPECT_EQ(source.timeDisplay, corbel::kTimeDisplay_PAL25);
    EXPECT_EQ(source.sampleRate.GetTicks(), kPeriod48k);
    TestDecoder source2(decoder);
    // The target starts with other settings and an empty queue, so both checks below can pass only
    // through the assignment.
    TestDecoder target(FrameRate(kMaxSamplePeriod), corbel::kTimeDisplay_Film24);
    target = std::move(source2);
    EXPECT_EQ(target.frames.size(), queued);
    EXPECT_EQ(target.timeDisplay, corbel::kTimeDisplay_PAL25);
    EXPECT_TRUE(source2.samples.empty());
    EXPECT_TRUE(source2.frames.empty());
    EXPECT_EQ(source2.midLevel, mid);
}

TEST(DecoderCopyTest, SelfAssignmentChangesNothing) {
    TestDecoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
    std::vector<float> samples(CleanSignal().samples);
    decoder.FeedDecoder(samples.data(), samples.size(), TickTime(0));
    TestDecoder& alias = decoder;
    decoder = alias;
    EXPECT_EQ(decoder.samples.size(), samples.size());
    // A move empties its source, so moving an object onto itself could lose the samples. They must
    // all still be there.
    decoder = std::move(alias);
    EXPECT_EQ(decoder.samples.size(), samples.size());
    std::vector<DecodedFrame> decoded;
    Drain(decoder, decoded);
    // Decoding afterwards gives 24 of the 25 frames, as for an untouched decoder, so the remaining
    // state survived too.
    EXPECT_EQ(decoded.size(), CleanSignal().frames.size() - 1);
}

// ---- times anywhere in the 64-bit range

TEST(RefusedRateTest, BuffersNothingAndTestsContinuityAgainstTheStartTime) {
    TestDecoder decoder(FrameRate(kMaxSamplePeriod.GetTicks() + 1), corbel::kTimeDisplay_PAL25);
    ASSERT_EQ(decoder.sampleRate, corbel::kFrameRate_Zero);
    std::vector<float> samples(CleanSignal().samples);
    // Time 0 continues as usual, but no sample is kept. The end of the stream thus stays at the
    // start time, and the next block at 0 continues as well.
    EXPECT_EQ(decoder.FeedDecoder(samples.data(), samples.size(), TickTime(0)), kDecoderState_NeedMoreData);
    EXPECT_TRUE(decoder.samples.empty());
    EXPECT_EQ(decoder.FeedDecoder(samples.data(), samples.size(), TickTime(0)), kDecoderState_NeedMoreData);
    // A different time is still a discontinuity and becomes the new start time; the following
    // block at the same time then continues.
    EXPECT_EQ(decoder.FeedDecoder(samples.data(), samples.size(), TickTime(kMax)),
              kDecoderState_Discontinuity);
    EXPECT_EQ(decoder.samplesStartTime.GetTicks(), kMax);
    EXPECT_EQ(decoder.FeedDecoder(samples.data(), samples.size(), TickTime(kMax)),
              kDecoderState_NeedMoreData);
    EXPECT_EQ(decoder.FeedDecoder(samples.data(), 1, TickTime(kMin)), kDecoderState_Discontinuity);
    SmpteLtcFrame frame;
    TickTime time;
    EXPECT_EQ(decoder.GetNextFrame(&frame, &time), kDecoderState_NeedMoreData);
    // The first stage is called directly as well: with a zero rate it has to return before it
    // computes a time.
    EXPECT_EQ(decoder.AudioToBiphase(), kDecoderState_NeedMoreData);
}

TEST(TimeRangeTest, ABlockWhoseTimesLeaveTheRangeIsADiscontinuityAndNotDecoded) {
    TestDecoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
    std::vector<float> block(20, 0.5f);
    // Ten samples fit before the end of the range (the time after the last one included).
    std::int64_t const start = kMax - 10 * kPeriod48k;
    EXPECT_EQ(decoder.FeedDecoder(block.data(), 10, TickTime(start)), kDecoderState_Discontinuity);
    EXPECT_EQ(decoder.samples.size(), 10u);
    // The time matches the end of the stream exactly, yet one more sample would end beyond the
    // range. The block is treated as a discontinuity, the ten samples held are dropped and the
    // start time moves to the last tick.
    EXPECT_EQ(decoder.FeedDecoder(block.data(), 1, TickTime(start + 10 * kPeriod48k)),
              kDecoderState_Discontinuity);
    EXPECT_TRUE(decoder.samples.empty());
    EXPECT_EQ(decoder.samplesStartTime.GetTicks(), kMax);
    // Here the block fails on its own: five ticks before the end of the range there is no room for
    // 20 samples.
    EXPECT_EQ(decoder.FeedDecoder(block.data(), 20, TickTime(kMax - 5)), kDecoderState_Discontinuity);
    EXPECT_TRUE(decoder.samples.empty());
    SmpteLtcFrame frame;
    TickTime time;
    EXPECT_EQ(decoder.GetNextFrame(&frame, &time), kDecoderState_NeedMoreData);
}

TEST(TimeRangeTest, ACountWhoseTimesCannotExistIsNotBuffered) {
    TestDecoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
    float block[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    decoder.FeedDecoder(block, 4, TickTime(0));
    // The samples are never read: their times would lie beyond the range.
    std::size_t const huge = std::numeric_limits<std::size_t>::max() - 2;
    EXPECT_EQ(decoder.FeedDecoder(block, huge, TickTime(4 * kPeriod48k)), kDecoderState_Discontinuity);
    EXPECT_TRUE(decoder.samples.empty());
    // This count still fits a signed 64-bit number; it is the product with the sample period that
    // does not.
    EXPECT_EQ(decoder.FeedDecoder(block, std::size_t{1} << 62, TickTime(7)), kDecoderState_Discontinuity);
    EXPECT_TRUE(decoder.samples.empty());
}

TEST(TimeRangeTest, PeriodsOfZeroAndBelowDecodeWithoutOverflow) {
    // Accepted as given (they are no longer than the longest period); every sample then
    // lies at one time, or earlier than the one before it, so at most the first crossing
    // is kept. Nothing may overflow, whatever the times.
    for (std::int64_t period : {std::int64_t{0}, std::int64_t{-1}, -kPeriod48k, kMin}) {
        // One decoder takes all three start times in turn, so the jumps from 0 to the highest tick
        // and on to the lowest are covered too.
        TestDecoder decoder(FrameRate(period), corbel::kTimeDisplay_PAL25);
        EXPECT_EQ(decoder.sampleRate.GetTicks(), period);
        for (std::int64_t start : {std::int64_t{0}, kMax, kMin}) {
            std::vector<DecodedFrame> const decoded = DecodeInBlocks(
                decoder, CleanSignal().samples, FrameRate(period), 5000, true, TickTime(start));
            EXPECT_TRUE(decoded.empty());
            EXPECT_LE(decoder.bits.size(), 79u);
        }
    }
}

TEST(TimeRangeTest, StreamsAtBothEndsOfTheRangeDecode) {
    LtcSignal const& signal = CleanSignal();
    // Duration of the signal in ticks. A start at kMax - length - 3 makes the audio end 3 ticks
    // before the top of the range.
    std::int64_t const length = static_cast<std::int64_t>(signal.samples.size()) * kPeriod48k;
    TestDecoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
    // From near the lowest time to near the highest: the interval across the jump
    // spans almost 2^64 ticks and must be measured without overflow.
    for (std::int64_t start : {kMin + 3, kMax - length - 3, kMin + 5}) {
        std::vector<DecodedFrame> const decoded =
            DecodeInBlocks(decoder, signal.samples, FrameRate(kPeriod48k), 1000, true, TickTime(start));
        // Of 25 frames at least 23 must come out: the last lacks its closing edge, and one more
        // may be lost at the start of a stream.
        ASSERT_GE(decoded.size(), signal.frames.size() - 2);
        DecodedFrame const& last = decoded.back();
        // Index 23 is the last frame with a closing edge, so it must be the last one decoded.
        std::size_t const index = signal.frames.size() - 2;
        EXPECT_EQ(last.frame.GetRawBits(), signal.frames[index].bits);
        // The time is compared to the tick, which shows that no precision is lost even where times
        // are close to 2^63.
        EXPECT_EQ(last.time.GetTicks(),
                  start + static_cast<std::int64_t>(signal.frames[index].firstBitSample) * kPeriod48k);
    }
}

}  // namespace
}  // namespace tessera::test
