// The libltc signal helper: where it says frames begin, they begin.
#include "support/libltc_signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace tessera::test {
namespace {

// Checks synthesized LTC signals against the positions and labels reported with them. One test
// walks the frames of an unfiltered signal at several rates, keeping a running sum of their
// lengths that must give each start and, at the end, the buffer size. The other turns the filter
// on and counts the samples that fall short of full amplitude.
struct SignalCase {
    double sampleRate;
    LtcFps fps;
};

class LibltcSignalTest : public testing::TestWithParam<SignalCase> {};

TEST_P(LibltcSignalTest, FramesBeginAtTheCumulativeSampleCountsWithAFlip) {
    LtcSignalRequest request;
    request.sampleRate = GetParam().sampleRate;
    request.fps = GetParam().fps;
    request.start = LtcLabel{23, 59, 59, 20};
    request.userBits = 0xDEADBEEFu;
    request.frameCount = 40;
    // Must be at least 1: the loop reads the sample before each frame, and for frame 0 that is the
    // last silent one, at index 32.
    request.leadingSilence = 33;
    request.amplitude = 0.25f;
    LtcSignal const signal = GenerateLtcSignal(request);
    ASSERT_EQ(signal.frames.size(), 40u);

    // At 44100 Hz and 30000/1001 frames per second this is 1471.47, so only lengths of 1471 or
    // 1472 pass the tolerance of one sample below.
    double const samplesPerFrame =
        request.sampleRate /
        (request.fps == LtcFps::k2997Drop ? 30000.0 / 1001.0 : LabelsPerSecond(request.fps));
    std::size_t expectedStart = request.leadingSilence;
    for (std::size_t k = 0; k < signal.frames.size(); ++k) {
        LtcSentFrame const& f = signal.frames[k];
        SCOPED_TRACE("frame " + std::to_string(k));
        EXPECT_EQ(f.firstBitSample, expectedStart);
        EXPECT_LE(std::fabs(static_cast<double>(f.sampleCount) - samplesPerFrame), 1.0);
        // Summing whole lengths leaves no slack: a start one sample off fails even where its
        // length is within tolerance.
        expectedStart += f.sampleCount;
        // Square edges: the level changes exactly at the first sample of the frame
        // (from the silence for the first one), and only the two levels occur.
        float const before = signal.samples[f.firstBitSample - 1];
        float const first = signal.samples[f.firstBitSample];
        EXPECT_NE(before, first);
        EXPECT_EQ(std::fabs(first), 0.25f);
        EXPECT_EQ(f.userBits, 0xDEADBEEFu);
        EXPECT_EQ(f.dropFrame, request.fps == LtcFps::k2997Drop);
        // Sync word in arrival order: 0 0, twelve 1s, 0 1.
        for (std::size_t b = 64; b < 80; ++b) EXPECT_EQ(f.bits[b], b >= 66 && b <= 77 ? true : b == 79);
    }
    EXPECT_EQ(expectedStart, signal.samples.size());
    for (std::size_t k = 0; k < request.leadingSilence; ++k) EXPECT_EQ(signal.samples[k], 0.0f);
    for (std::size_t k = request.leadingSilence; k < signal.samples.size(); ++k)
        ASSERT_EQ(std::fabs(signal.samples[k]), 0.25f);
    // Labels count on across midnight.
    EXPECT_EQ(signal.frames[0].hours, 23);
    int const fps = LabelsPerSecond(request.fps);
    // Labels start at frame 20 of the last second, so fps - 20 frames precede midnight: 4 at 24
    // labels per second, which puts 00:00:00:00 at index 4.
    std::size_t const midnight = static_cast<std::size_t>(fps - 20);
    EXPECT_EQ(signal.frames[midnight].hours, 0);
    EXPECT_EQ(signal.frames[midnight].minutes, 0);
    EXPECT_EQ(signal.frames[midnight].seconds, 0);
    EXPECT_EQ(signal.frames[midnight].frames, 0);
    EXPECT_EQ(signal.frames[midnight - 1].frames, fps - 1);
}

// Only the first case has a fractional frame length; the others give 2000, 1920 and 3200 samples.
INSTANTIATE_TEST_SUITE_P(Rates, LibltcSignalTest,
                         testing::Values(SignalCase{44100.0, LtcFps::k2997Drop},
                                         SignalCase{48000.0, LtcFps::k24}, SignalCase{48000.0, LtcFps::k25},
                                         SignalCase{96000.0, LtcFps::k30}));

TEST(LibltcSignalTest, TheDefaultFilterRoundsTheEdges) {
    LtcSignalRequest request;
    request.filter = true;
    request.frameCount = 3;
    LtcSignal const signal = GenerateLtcSignal(request);
    std::size_t between = 0;
    // An unfiltered square wave would add nothing here outside any silence.
    for (float s : signal.samples) between += std::fabs(s) < request.amplitude ? 1 : 0;
    EXPECT_GT(between, 100u);
}

}  // namespace
}  // namespace tessera::test
