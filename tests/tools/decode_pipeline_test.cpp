// The old decoding path of `tessera decode`: sample periods, frame sequences
// judged (rate detection, jumps, drops), bit-period measurement, the decoder
// display chosen, and the channel decoder fed in blocks of any size.
#include "decode_pipeline.h"

#include <gtest/gtest.h>
#include <tessera/smpte_ltc_frame.h>

#include <cmath>
#include <string>
#include <vector>

#include "bit_period.h"
#include "labels.h"
#include "support/libltc_signal.h"
#include "tool_common.h"

namespace tessera::tool {
namespace {

// ---------------------------------------------------------------- sample periods

TEST(SamplePeriodTest, ExactForTheUsualRates) {
    for (int rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 384000}) {
        EXPECT_TRUE(IsSamplePeriodExact(rate)) << rate;
        EXPECT_EQ(SamplePeriodTicks(rate) * rate, corbel::kTicksPerSecond) << rate;
    }
}

TEST(SamplePeriodTest, NearestWholeTickOtherwise) {
    // 44056 Hz (NTSC pull-down of 44.1 kHz) does not divide the tick rate.
    EXPECT_FALSE(IsSamplePeriodExact(44056));
    std::int64_t period = SamplePeriodTicks(44056);
    EXPECT_LE(std::llabs(period * 44056 - corbel::kTicksPerSecond), 44056 / 2);
}

// ---------------------------------------------------------------- frame sequences

std::bitset<80> MakeBits(LtcRate inRate, Label const& inLabel, std::uint32_t inUserBits = 0) {
    SmpteLtcFrame frame(GetTimeDisplay(inRate), true);
    frame.SetNumHours(static_cast<unsigned char>(inLabel.hours));
    frame.SetNumMinutes(static_cast<unsigned char>(inLabel.minutes));
    frame.SetNumSeconds(static_cast<unsigned char>(inLabel.seconds));
    frame.SetNumFrames(static_cast<unsigned char>(inLabel.frames));
    frame.SetDropFrame(IsDropFrame(inRate));
    frame.SetUserBits(inUserBits);
    return frame.GetRawBits();
}

// Frames as a clean signal gives them: consecutive labels at exact positions.
std::vector<DecodedFrame> MakeRun(LtcRate inRate, Label inStart, int inCount, int inSampleRate,
                                  double inSpeed = 1.0, std::int64_t inFirst = 0) {
    std::vector<DecodedFrame> frames;
    double length = inSampleRate / (FramesPerSecondOf(inRate) * inSpeed);
    Label label = inStart;
    for (int i = 0; i < inCount; ++i) {
        frames.push_back(DecodedFrame{inFirst + static_cast<std::int64_t>(std::ceil(i * length)),
                                      MakeBits(inRate, label)});
        label = NextLabel(label, GetLabelsPerSecond(inRate), IsDropFrame(inRate));
    }
    return frames;
}

struct DetectCase {
    char const* fps;
    int sampleRate;
    int count;
    double speed;
    char const* expected;
};
void PrintTo(DetectCase const& c, std::ostream* os) {
    *os << c.fps << " at " << c.sampleRate << " x" << c.speed << " (" << c.count << " frames)";
}

class RateDetectionTest : public testing::TestWithParam<DetectCase> {};

TEST_P(RateDetectionTest, TellsTheRateFromTheFrames) {
    DetectCase const& c = GetParam();
    LtcRate const rate = ParseRateOption(c.fps, false);
    SequenceReport report = AnalyseFrames(MakeRun(rate, Label{0, 0, 58, 0}, c.count, c.sampleRate, c.speed),
                                          c.sampleRate, LtcRate::kUnknown);
    EXPECT_STREQ(GetLtcRateDisplayName(report.rate), c.expected);
    EXPECT_TRUE(report.rateDetected);
    EXPECT_EQ(report.good, static_cast<std::size_t>(c.count));
    EXPECT_EQ(report.invalid + report.dropped, 0u);
    EXPECT_TRUE(report.jumps.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rates, RateDetectionTest,
    testing::Values(DetectCase{"24", 48000, 60, 1.0, "24"}, DetectCase{"23.976", 48000, 60, 1.0, "23.976"},
                    DetectCase{"25", 44100, 60, 1.0, "25"}, DetectCase{"29.97", 48000, 90, 1.0, "29.97"},
                    DetectCase{"29.97df", 96000, 90, 1.0, "29.97 DF"}, DetectCase{"30", 48000, 90, 1.0, "30"},
                    DetectCase{"30df", 48000, 90, 1.0, "30 DF"},
                    // Less than a second of frames: the frame period decides.
                    DetectCase{"24", 48000, 10, 1.0, "24"}, DetectCase{"25", 48000, 10, 1.0, "25"},
                    DetectCase{"30", 48000, 10, 1.0, "30"},
                    // Played 20 % slow or fast, the label count still tells.
                    DetectCase{"30", 48000, 90, 0.8, "30"}, DetectCase{"29.97df", 48000, 90, 1.1, "29.97 DF"},
                    DetectCase{"24", 48000, 90, 1.2, "24"}, DetectCase{"25", 48000, 90, 1.2, "25"}));

TEST(SequenceTest, ForcedRateReadsEveryFrameUnderIt) {
    LtcRate const rate = LtcRate::k25;
    SequenceReport report = AnalyseFrames(MakeRun(rate, Label{1, 0, 0, 0}, 50, 48000), 48000, LtcRate::k30);
    EXPECT_FALSE(report.rateDetected);
    EXPECT_EQ(report.rate, LtcRate::k30);
    EXPECT_EQ(report.good, 50u);
    EXPECT_NEAR(report.measuredFps, 25.0, 0.01);
}

TEST(SequenceTest, WrongDropFrameFlagIsInvalid) {
    LtcRate const rate = LtcRate::k30;
    SequenceReport report =
        AnalyseFrames(MakeRun(rate, Label{1, 0, 0, 0}, 30, 48000), 48000, LtcRate::k2997Drop);
    EXPECT_EQ(report.good, 0u);
    EXPECT_EQ(report.invalid, 30u);
}

TEST(SequenceTest, ParityIsReportedNeverDropped) {
    LtcRate const rate = LtcRate::k25;
    std::vector<DecodedFrame> frames = MakeRun(rate, Label{1, 0, 0, 0}, 40, 48000);
    for (std::size_t i = 0; i < frames.size(); i += 2) frames[i].bits.flip(59);  // 101 keeps parity in bit 59
    SequenceReport report = AnalyseFrames(frames, 48000, LtcRate::kUnknown);
    EXPECT_EQ(report.good, 40u);
    EXPECT_EQ(report.parityErrors, 20u);
    EXPECT_FALSE(report.frames[0].parityOk);
    EXPECT_TRUE(report.frames[1].parityOk);
}

struct JumpCase {
    char const* name;
    int breakAt;         // index of the frame whose label changes
    Label newLabel;      // label from there on (consecutive after it)
    std::int64_t shift;  // extra samples before the frame (an audio gap)
    JumpKind kind;
};
void PrintTo(JumpCase const& c, std::ostream* os) {
    *os << c.name;
}

class JumpTest : public testing::TestWithParam<JumpCase> {};

TEST_P(JumpTest, ReportsTheJumpWithItsPosition) {
    JumpCase const& c = GetParam();
    LtcRate const rate = LtcRate::k25;
    std::vector<DecodedFrame> frames = MakeRun(rate, Label{1, 0, 0, 0}, c.breakAt, 48000);
    std::vector<DecodedFrame> rest = MakeRun(rate, c.newLabel, 20, 48000, 1.0, c.breakAt * 1920 + c.shift);
    frames.insert(frames.end(), rest.begin(), rest.end());
    SequenceReport report = AnalyseFrames(frames, 48000, LtcRate::kUnknown);
    ASSERT_EQ(report.jumps.size(), 1u) << c.name;
    EXPECT_EQ(report.jumps[0].kind, c.kind);
    EXPECT_EQ(report.jumps[0].sampleIndex, c.breakAt * 1920 + c.shift);
    EXPECT_EQ(report.jumps[0].to, c.newLabel);
    EXPECT_EQ(report.good, frames.size());
}

INSTANTIATE_TEST_SUITE_P(Kinds, JumpTest,
                         testing::Values(JumpCase{"forward", 30, Label{2, 0, 0, 0}, 0, JumpKind::kForward},
                                         JumpCase{"backward", 30, Label{0, 30, 0, 0}, 0, JumpKind::kBackward},
                                         JumpCase{"repeat", 30, Label{1, 0, 1, 4}, 0, JumpKind::kRepeat},
                                         JumpCase{"gap", 30, Label{1, 0, 1, 15}, 10 * 1920, JumpKind::kGap}),
                         [](testing::TestParamInfo<JumpCase> const& info) {
                             return std::string(info.param.name);
                         });

TEST(SequenceTest, MidnightIsNoJump) {
    LtcRate const rate = LtcRate::k2997Drop;
    SequenceReport report =
        AnalyseFrames(MakeRun(rate, Label{23, 59, 59, 20}, 30, 48000), 48000, LtcRate::kUnknown);
    EXPECT_TRUE(report.jumps.empty());
    EXPECT_EQ(report.good, 30u);
}

TEST(SequenceTest, LoneStrayLabelIsDropped) {
    LtcRate const rate = LtcRate::k25;
    std::vector<DecodedFrame> frames = MakeRun(rate, Label{1, 0, 0, 0}, 40, 48000);
    frames[20].bits = MakeBits(rate, Label{7, 12, 33, 4});
    SequenceReport report = AnalyseFrames(frames, 48000, LtcRate::kUnknown);
    EXPECT_EQ(report.dropped, 1u);
    EXPECT_EQ(report.frames[20].status, FrameStatus::kDropped);
    EXPECT_EQ(report.good, 39u);
    // The frame after the stray one continues the count: the gap it leaves is one frame, no jump.
    EXPECT_TRUE(report.jumps.empty());
}

TEST(SequenceTest, SkippedDropFrameLabelIsDropped) {
    LtcRate const rate = LtcRate::k2997Drop;
    std::vector<DecodedFrame> frames = MakeRun(rate, Label{0, 0, 59, 0}, 40, 48000);
    SmpteLtcFrame bad(GetTimeDisplay(rate), frames[31].bits, true);
    bad.SetNumFrames(0);  // 00:01:00;00 does not exist
    frames[30].bits = bad.GetRawBits();
    SequenceReport report = AnalyseFrames(frames, 48000, LtcRate::kUnknown);
    EXPECT_EQ(report.frames[30].status, FrameStatus::kDropped);
}

TEST(SequenceTest, OverlappingFrameIsDropped) {
    LtcRate const rate = LtcRate::k25;
    std::vector<DecodedFrame> frames = MakeRun(rate, Label{1, 0, 0, 0}, 20, 48000);
    DecodedFrame extra = frames[10];
    extra.sampleIndex += 300;
    frames.insert(frames.begin() + 11, extra);
    SequenceReport report = AnalyseFrames(frames, 48000, LtcRate::kUnknown);
    EXPECT_EQ(report.frames[11].status, FrameStatus::kDropped);
    EXPECT_EQ(report.good, 20u);
}

// ---------------------------------------------------------------- bit period

struct MeterCase {
    double sampleRate;
    test::LtcFps fps;
    double expectedBitsPerSecond;
};
void PrintTo(MeterCase const& c, std::ostream* os) {
    *os << c.sampleRate << " Hz, " << c.expectedBitsPerSecond << " bits/s";
}

class BitPeriodTest : public testing::TestWithParam<MeterCase> {};

TEST_P(BitPeriodTest, MeasuresLibltcSignals) {
    MeterCase const& c = GetParam();
    test::LtcSignalSpec request;
    request.sampleRate = c.sampleRate;
    request.fps = c.fps;
    request.frameCount = 40;
    request.filter = true;
    request.start = test::LtcLabel{10, 0, 0, 0};
    test::LtcSignal signal = test::GenerateLtcSignal(request);
    BitPeriodMeter meter(static_cast<int>(c.sampleRate));
    meter.Feed(signal.samples.data(), signal.samples.size());
    std::optional<double> period = meter.BitPeriod();
    ASSERT_TRUE(period.has_value());
    EXPECT_NEAR(*period, c.sampleRate / c.expectedBitsPerSecond,
                0.01 * c.sampleRate / c.expectedBitsPerSecond);
}

INSTANTIATE_TEST_SUITE_P(Signals, BitPeriodTest,
                         testing::Values(MeterCase{44100, test::LtcFps::k24, 1920.0},
                                         MeterCase{48000, test::LtcFps::k25, 2000.0},
                                         MeterCase{48000, test::LtcFps::k2997Drop, 2400.0 * 1000 / 1001},
                                         MeterCase{96000, test::LtcFps::k30, 2400.0}));

TEST(BitPeriodTest, SilenceAndNoiseHaveNoPeriod) {
    std::vector<float> silence(48000, 0.0f);
    BitPeriodMeter quiet(48000);
    quiet.Feed(silence.data(), silence.size());
    EXPECT_FALSE(quiet.BitPeriod().has_value());
    std::vector<float> noise(48000);
    std::uint32_t state = 12345;
    for (float& x : noise) {
        state = state * 1664525u + 1013904223u;
        x = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    }
    BitPeriodMeter noisy(48000);
    noisy.Feed(noise.data(), noise.size());
    EXPECT_FALSE(noisy.BitPeriod().has_value());
}

struct DisplayCase {
    double bitsPerSecond;
    int sampleRate;
    corbel::TimeDisplay display;
};
void PrintTo(DisplayCase const& c, std::ostream* os) {
    *os << c.bitsPerSecond << " bits/s at " << c.sampleRate;
}

class NearestDisplayTest : public testing::TestWithParam<DisplayCase> {};

TEST_P(NearestDisplayTest, PicksTheNearestAcceptedDisplay) {
    DisplayCase const& c = GetParam();
    EXPECT_EQ(NearestDecoderDisplay(c.sampleRate / c.bitsPerSecond, c.sampleRate), c.display);
}

INSTANTIATE_TEST_SUITE_P(Periods, NearestDisplayTest,
                         testing::Values(DisplayCase{1920.0, 48000, corbel::kTimeDisplay_Film24},
                                         DisplayCase{2000.0, 44100, corbel::kTimeDisplay_PAL25},
                                         DisplayCase{2400.0, 44100, corbel::kTimeDisplay_Video30},
                                         // 24 fps played 20 % slow: still the 24-frame display.
                                         DisplayCase{1536.0, 48000, corbel::kTimeDisplay_Film24},
                                         // 25 fps played 20 % fast reads as 30.
                                         DisplayCase{2400.0, 48000, corbel::kTimeDisplay_Video30}));

}  // namespace
}  // namespace tessera::tool

namespace tessera::tool {
namespace {

TEST(CorrectRunStartsTest, MovesOnlyTheFirstFrameOfARunAndOnlyALittle) {
    std::vector<DecodedFrame> frames;
    for (std::int64_t start : {475, 4480, 8480, 12480, 40000, 44000, 48000, 90000, 94100, 98000})
        frames.push_back(DecodedFrame{start, {}});
    CorrectRunStarts(frames, 4000.0);
    std::vector<std::int64_t> got;
    for (DecodedFrame const& frame : frames) got.push_back(frame.sampleIndex);
    // 475 -> 480 (one frame before 4480); 40000 starts a run exactly; 90000 is 100 samples off
    // the run's pace: too much to be the onset error, it stays.
    EXPECT_EQ(got,
              (std::vector<std::int64_t>{480, 4480, 8480, 12480, 40000, 44000, 48000, 90000, 94100, 98000}));
}

TEST(CorrectRunStartsTest, NothingBeginsBeforeTheAudio) {
    std::vector<DecodedFrame> frames = {DecodedFrame{-3, {}}, DecodedFrame{3837, {}}};
    CorrectRunStarts(frames, 3840.0);
    EXPECT_EQ(frames[0].sampleIndex, 0);
}

}  // namespace
}  // namespace tessera::tool

namespace tessera::tool {
namespace {

TEST(DecoderSamplePeriodTest, TrueRateNearNominal) {
    // 30 fps at 48 kHz: 20 samples per bit; 3 % off still decodes under the true period.
    EXPECT_EQ(DecoderSamplePeriod(48000, corbel::kTimeDisplay_Video30, 20.0), 5292000);
    EXPECT_EQ(DecoderSamplePeriod(48000, corbel::kTimeDisplay_Video30, 20.6), 5292000);
    EXPECT_EQ(DecoderSamplePeriod(48000, corbel::kTimeDisplay_Video30, 0.0), 5292000);
}

TEST(DecoderSamplePeriodTest, ScaledSoTheBitSpansTheDisplaysBit) {
    // Played 1.5 times fast: 13.33 samples per bit are told to last one 30 fps bit.
    std::int64_t period = DecoderSamplePeriod(48000, corbel::kTimeDisplay_Video30, 40.0 / 3.0);
    EXPECT_EQ(period, std::llround(8467200000.0 / 80.0 / (40.0 / 3.0)));
    // Never beyond the longest period the decoder accepts.
    // (5000 Hz is already the longest; a fast signal there would need a longer one.)
    EXPECT_EQ(DecoderSamplePeriod(5000, corbel::kTimeDisplay_Film24, 1.5), SamplePeriodTicks(5000));
}

}  // namespace
}  // namespace tessera::tool

namespace tessera::tool {
namespace {

// The decoding path gives the same frames whatever the block sizes, and every frame of a
// signal that starts and ends with a frame, the first and the last included.
class ChannelDecoderBlockTest : public testing::TestWithParam<std::size_t> {};

TEST_P(ChannelDecoderBlockTest, SameFramesWhateverTheBlocks) {
    test::LtcSignalSpec request;
    request.sampleRate = 48000;
    request.fps = test::LtcFps::k2997Drop;
    request.frameCount = 40;
    request.start = test::LtcLabel{0, 0, 59, 20};
    test::LtcSignal signal = test::GenerateLtcSignal(request);
    ChannelDecoder decoder(48000, corbel::kTimeDisplay_NTSC30Drop);
    std::size_t const block = GetParam() == 0 ? signal.samples.size() : GetParam();
    for (std::size_t at = 0; at < signal.samples.size(); at += block)
        decoder.Feed(signal.samples.data() + at, std::min(block, signal.samples.size() - at));
    decoder.Finish();
    std::vector<DecodedFrame> const& frames = decoder.Frames();
    ASSERT_EQ(frames.size(), signal.frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].bits, signal.frames[i].bits) << i;
        EXPECT_EQ(frames[i].sampleIndex, static_cast<std::int64_t>(signal.frames[i].firstBitSample)) << i;
    }
    EXPECT_EQ(decoder.SamplesFed(), static_cast<std::int64_t>(signal.samples.size()));
}

INSTANTIATE_TEST_SUITE_P(Blocks, ChannelDecoderBlockTest, testing::Values(0, 13, 1000, 8192, 20000));

}  // namespace
}  // namespace tessera::tool

namespace tessera::tool {
namespace {

// A run of 25 fps frames at 48 kHz with frames 10 and 12 lost (as noise would lose them).
std::vector<DecodedFrame> RunWithHoles() {
    LtcRate const rate = LtcRate::k25;
    std::vector<DecodedFrame> frames = MakeRun(rate, Label{1, 0, 0, 0}, 30, 48000);
    frames.erase(frames.begin() + 12);
    frames.erase(frames.begin() + 10);
    return frames;  // frame 11 now sits at index 10, between neighbours 3 frames apart
}

TEST(SequenceTest, StrayLabelAmidHolesIsDropped) {
    std::vector<DecodedFrame> frames = RunWithHoles();
    frames[10].bits = MakeBits(LtcRate::k25, Label{1, 0, 0, 20});
    SequenceReport report = AnalyseFrames(frames, 48000, LtcRate::kUnknown);
    EXPECT_EQ(report.frames[10].status, FrameStatus::kDropped);
    EXPECT_EQ(report.dropped, 1u);
}

TEST(SequenceTest, FrameOffThePaceIsDropped) {
    std::vector<DecodedFrame> frames = RunWithHoles();
    frames[10].sampleIndex += 24;  // one bit late: its bits are another frame's, shifted
    SequenceReport report = AnalyseFrames(frames, 48000, LtcRate::kUnknown);
    EXPECT_EQ(report.frames[10].status, FrameStatus::kDropped);
}

TEST(SequenceTest, UserBitErrorWithParityErrorIsDropped) {
    LtcRate const rate = LtcRate::k25;
    std::vector<DecodedFrame> frames = MakeRun(rate, Label{1, 0, 0, 0}, 30, 48000);
    frames[15].bits.flip(45);  // one user bit: the parity no longer holds
    SequenceReport report = AnalyseFrames(frames, 48000, LtcRate::kUnknown);
    EXPECT_EQ(report.frames[15].status, FrameStatus::kDropped);
    EXPECT_EQ(report.good, 29u);
}

TEST(SequenceTest, UserBitsWithoutParityAreKept) {
    // Hardware that never sets the parity bit: every frame fails parity; a changed user bit is kept.
    LtcRate const rate = LtcRate::k25;
    std::vector<DecodedFrame> frames = MakeRun(rate, Label{1, 0, 0, 0}, 30, 48000);
    for (DecodedFrame& frame : frames) frame.bits.flip(59);
    frames[15].bits.flip(45);
    frames[15].bits.flip(46);
    SequenceReport report = AnalyseFrames(frames, 48000, LtcRate::kUnknown);
    EXPECT_EQ(report.good, 30u);
    EXPECT_EQ(report.parityErrors, 30u);
}

}  // namespace
}  // namespace tessera::tool

namespace tessera::tool {
namespace {

TEST(SequenceTest, IsolatedFrameBesideARunIsDropped) {
    // The first frames of a file lost to noise; one frame, a bit off the pace and misread,
    // stands alone before the run.
    LtcRate const rate = LtcRate::k30;
    std::vector<DecodedFrame> frames = MakeRun(rate, Label{1, 0, 0, 0}, 30, 48000);
    frames.erase(frames.begin(), frames.begin() + 8);
    frames.erase(frames.begin() + 1);  // index 0 is frame 8, then frames 10...
    frames[0].sampleIndex += 20;       // one bit late
    frames[0].bits = MakeBits(rate, Label{1, 0, 0, 11});
    SequenceReport report = AnalyseFrames(frames, 48000, LtcRate::kUnknown);
    EXPECT_EQ(report.frames[0].status, FrameStatus::kDropped);
    EXPECT_EQ(report.good, frames.size() - 1);
}

TEST(SequenceTest, LastFrameBeforeARealJumpIsKept) {
    LtcRate const rate = LtcRate::k25;
    std::vector<DecodedFrame> frames = MakeRun(rate, Label{1, 0, 0, 0}, 10, 48000);
    std::vector<DecodedFrame> rest = MakeRun(rate, Label{5, 0, 0, 0}, 10, 48000, 1.0, 10 * 1920);
    frames.insert(frames.end(), rest.begin(), rest.end());
    frames.erase(frames.begin() + 8);  // a frame lost before the old run's last frame
    SequenceReport report = AnalyseFrames(frames, 48000, LtcRate::kUnknown);
    EXPECT_EQ(report.dropped, 0u);
    ASSERT_EQ(report.jumps.size(), 2u);
    EXPECT_EQ(report.jumps[0].kind, JumpKind::kGap);
    EXPECT_EQ(report.jumps[1].kind, JumpKind::kForward);
    EXPECT_EQ(report.jumps[1].to, (Label{5, 0, 0, 0}));
}

}  // namespace
}  // namespace tessera::tool
