// Which way of running the level tracker a processor gets: the features read from
// its cpuid and XCR0 registers, the path they allow, the path every decoder takes,
// and a decoder on a path of the test's choosing. (That every path gives the serial
// tracker's levels is tests/perf's identity test.)
#include "decoder/level_tracker_path.h"

#include <corbel/corbel.h>
#include <gtest/gtest.h>
#include <tessera/decoder.h>
#include <tessera/smpte_ltc_frame.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "decoder/level_lanes.h"
#include "decoder/path_decoder.h"
#include "support/libltc_signal.h"
#include "test_decoder.h"

namespace tessera::test {
namespace {

using decoder_detail::CpuFeatures;
using decoder_detail::LevelTrackerPath;

// Register bits: cpuid leaf 1 ECX, leaf 7 EBX, and XCR0.
constexpr std::uint32_t kPopcnt = 1u << 23;
constexpr std::uint32_t kOsxsave = 1u << 27;
constexpr std::uint32_t kAvx = 1u << 28;
constexpr std::uint32_t kAvx2 = 1u << 5;
constexpr std::uint32_t kAvx512f = 1u << 16;
constexpr std::uint64_t kYmmState = 0x7;   // x87, SSE, AVX
constexpr std::uint64_t kZmmState = 0xE7;  // and opmask, ZMM upper halves, ZMM16-31

struct RegisterCase {
    char const* name;
    std::uint32_t leaf1Ecx;
    std::uint32_t leaf7Ebx;
    std::uint64_t xcr0;
    bool avx2;
    bool avx512f;
};

class CpuFeaturesTest : public testing::TestWithParam<RegisterCase> {};

TEST_P(CpuFeaturesTest, FeaturesNeedTheInstructionsAndTheSavedRegisters) {
    RegisterCase const& c = GetParam();
    CpuFeatures const features = decoder_detail::CpuFeaturesFromRegisters(c.leaf1Ecx, c.leaf7Ebx, c.xcr0);
    EXPECT_EQ(features.avx2, c.avx2);
    EXPECT_EQ(features.avx512f, c.avx512f);
    LevelTrackerPath const expected = c.avx512f ? LevelTrackerPath::kAvx512
                                      : c.avx2  ? LevelTrackerPath::kAvx2
                                                : LevelTrackerPath::kFourLanes;
#if defined(TESSERA_LEVEL_LANES_X86)
    EXPECT_EQ(decoder_detail::BestLevelTrackerPath(features), expected);
#else
    (void)expected;
    EXPECT_EQ(decoder_detail::BestLevelTrackerPath(features), LevelTrackerPath::kFourLanes);
#endif
}

constexpr std::uint32_t kLeaf1 = kPopcnt | kOsxsave | kAvx;

INSTANTIATE_TEST_SUITE_P(
    Registers, CpuFeaturesTest,
    testing::Values(RegisterCase{"Nothing", 0, 0, 0, false, false},
                    RegisterCase{"Avx2", kLeaf1, kAvx2, kYmmState, true, false},
                    // The system does not save the upper halves of the vector registers.
                    RegisterCase{"Avx2WithoutYmmState", kLeaf1, kAvx2, 0x3, false, false},
                    RegisterCase{"Avx2WithoutOsxsave", kPopcnt | kAvx, kAvx2, 0, false, false},
                    RegisterCase{"Avx2WithoutAvx", kPopcnt | kOsxsave, kAvx2, kYmmState, false, false},
                    RegisterCase{"Avx2WithoutPopcnt", kOsxsave | kAvx, kAvx2, kYmmState, false, false},
                    RegisterCase{"Avx512", kLeaf1, kAvx2 | kAvx512f, kZmmState, true, true},
                    // AVX-512 instructions whose registers the system does not save: AVX2 only.
                    RegisterCase{"Avx512WithoutZmmState", kLeaf1, kAvx2 | kAvx512f, kYmmState, true, false},
                    RegisterCase{"Avx512WithoutOpmaskState", kLeaf1, kAvx2 | kAvx512f, 0xC7, true, false},
                    RegisterCase{"Avx512WithoutAvx2", kLeaf1, kAvx512f, kZmmState, false, false}),
    [](testing::TestParamInfo<RegisterCase> const& inInfo) { return std::string(inInfo.param.name); });

TEST(LevelTrackerPathTest, TheSerialAndFourLanePathsRunEverywhere) {
    for (LevelTrackerPath path : {LevelTrackerPath::kSerial, LevelTrackerPath::kFourLanes}) {
        EXPECT_TRUE(decoder_detail::CanRunLevelTrackerPath(path, CpuFeatures{}));
    }
    EXPECT_FALSE(decoder_detail::CanRunLevelTrackerPath(LevelTrackerPath::kAvx2, CpuFeatures{}));
    EXPECT_FALSE(decoder_detail::CanRunLevelTrackerPath(LevelTrackerPath::kAvx512, CpuFeatures{true, false}));
}

TEST(LevelTrackerPathTest, EveryDecoderTakesTheWidestPathTheMachineRuns) {
    EXPECT_EQ(decoder_detail::kMachineLevelTrackerPath,
              decoder_detail::BestLevelTrackerPath(decoder_detail::DetectCpuFeatures()));
}

constexpr LevelTrackerPath kAllPaths[] = {LevelTrackerPath::kSerial, LevelTrackerPath::kFourLanes,
                                          LevelTrackerPath::kAvx2, LevelTrackerPath::kAvx512};

TEST(PathDecoderTest, TakesThePathItAsksForWhereTheProcessorRunsIt) {
    CpuFeatures const machine = decoder_detail::DetectCpuFeatures();
    for (LevelTrackerPath path : kAllPaths) {
        decoder_detail::PathDecoder const decoder(corbel::FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25,
                                                  path);
        EXPECT_EQ(decoder.GetPath(), decoder_detail::CanRunLevelTrackerPath(path, machine)
                                         ? path
                                         : decoder_detail::kMachineLevelTrackerPath)
            << "asked for path " << static_cast<int>(path);
    }
}

// On every path the machine runs, a decoder on that path answers every call as a plain
// decoder fed the same blocks: the same states, frames and times.
TEST(PathDecoderTest, AnswersAsThePlainDecoderOnEveryPath) {
    LtcSignalRequest request;
    request.fps = LtcFps::k2997Drop;
    request.frameCount = 40;
    request.filter = true;
    std::vector<float> samples = GenerateLtcSignal(request).samples;
    corbel::FrameRate const rate(kPeriod48k);
    for (LevelTrackerPath path : kAllPaths) {
        if (!decoder_detail::CanRunLevelTrackerPath(path, decoder_detail::DetectCpuFeatures())) continue;
        SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path));
        Decoder plain(rate, corbel::kTimeDisplay_NTSC30Drop);
        decoder_detail::PathDecoder decoder(rate, corbel::kTimeDisplay_NTSC30Drop, path);
        std::size_t frames = 0;
        corbel::TickTime time(0);
        for (std::size_t at = 0; at < samples.size(); at += 1000) {
            std::size_t const count = std::min<std::size_t>(1000, samples.size() - at);
            ASSERT_EQ(decoder.FeedDecoder(samples.data() + at, count, time),
                      plain.FeedDecoder(samples.data() + at, count, time));
            time += corbel::TickTime(kPeriod48k * static_cast<std::int64_t>(count));
            for (;;) {
                SmpteLtcFrame expected, frame;
                corbel::TickTime expectedTime = corbel::kTime_Invalid, frameTime = corbel::kTime_Invalid;
                DecoderState const state = decoder.GetNextFrame(&frame, &frameTime);
                ASSERT_EQ(state, plain.GetNextFrame(&expected, &expectedTime)) << "at sample " << at;
                if (state != kDecoderState_Success && state != kDecoderState_FramesPending) break;
                EXPECT_EQ(frame.GetRawBits(), expected.GetRawBits()) << "frame " << frames;
                EXPECT_EQ(frameTime.GetTicks(), expectedTime.GetTicks()) << "frame " << frames;
                ++frames;
                if (state == kDecoderState_Success) break;
            }
        }
        EXPECT_GE(frames, request.frameCount - 2);
        // A missing pointer is refused before anything is decoded, as by the plain decoder.
        float silence[64] = {};
        decoder.FeedDecoder(silence, 64, time);
        SmpteLtcFrame frame;
        corbel::TickTime frameTime(0);
        EXPECT_EQ(decoder.GetNextFrame(nullptr, &frameTime), kDecoderState_InvalidArgument);
        EXPECT_EQ(frameTime.GetTicks(), corbel::kTime_Invalid.GetTicks());
        EXPECT_EQ(decoder.GetNextFrame(&frame, nullptr), kDecoderState_InvalidArgument);
    }
}

struct LayoutCase {
    std::size_t count;
    std::size_t lanes;
    std::size_t warmup;
};

class LaneLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(LaneLayoutTest, TheSegmentsFillTheSpanAndEveryGuessWarmsUpLongEnough) {
    LayoutCase const& c = GetParam();
    decoder_detail::LaneLayout const layout = decoder_detail::LayOutLanes(c.count, c.lanes, c.warmup);
    EXPECT_GE(layout.warmup, c.warmup);
    EXPECT_LT(layout.warmup, c.warmup + c.lanes);
    EXPECT_EQ(layout.steps, layout.stride + layout.warmup);
    // Lane 0 owns [0, steps), lane j > 0 [j stride + warmup, (j + 1) stride + warmup): the
    // last one ends at the end of the span, and every lane reads inside it.
    EXPECT_EQ((c.lanes - 1) * layout.stride + layout.steps, c.count);
    EXPECT_GE(layout.stride, 1u);
}

INSTANTIATE_TEST_SUITE_P(Spans, LaneLayoutTest,
                         testing::Values(LayoutCase{4096, 16, 57}, LayoutCase{16384, 16, 57},
                                         LayoutCase{16384, 32, 256}, LayoutCase{178, 16, 57},
                                         LayoutCase{1024, 32, 32}, LayoutCase{1000, 16, 33},
                                         LayoutCase{73, 16, 57}));

}  // namespace
}  // namespace tessera::test
