// Decoding LTC rendered by libltc, an independent encoder, end to end.
#include <gtest/gtest.h>
#include <tessera/decoder.h>
#include <tessera/smpte_ltc_frame.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "support/decode_helpers.h"
#include "support/libltc_signal.h"
#include "support/temp_dir.h"
#include "support/trace_dir.h"

namespace tessera::test {
namespace {

#if defined(TESSERA_DECODER_TESTS_SHORT)
constexpr int kSecondsPerCase = 12;  // still passes midnight from 23:59:50:00
#else
constexpr int kSecondsPerCase = 60;
#endif

struct EndToEndCase {
    double sampleRate;
    LtcFps fps;
    LtcLabel start;
};

void PrintTo(EndToEndCase const& inCase, std::ostream* outStream) {
    *outStream << inCase.sampleRate << " Hz, rate " << static_cast<int>(inCase.fps) << ", from "
               << inCase.start.hours << ":" << inCase.start.minutes << ":" << inCase.start.seconds << ":"
               << inCase.start.frames;
}

std::string Name(testing::TestParamInfo<EndToEndCase> const& inInfo) {
    static char const* const kFps[] = {"24", "25", "2997df", "30"};
    EndToEndCase const& c = inInfo.param;
    char name[64];
    std::snprintf(name, sizeof name, "%d_%s_%02d%02d%02d%02d", static_cast<int>(c.sampleRate),
                  kFps[static_cast<int>(c.fps)], c.start.hours, c.start.minutes, c.start.seconds,
                  c.start.frames);
    return name;
}

std::vector<EndToEndCase> AllCases() {
    std::vector<EndToEndCase> cases;
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (LtcFps fps : {LtcFps::k24, LtcFps::k25, LtcFps::k2997Drop, LtcFps::k30}) {
            for (LtcLabel start : {LtcLabel{0, 0, 0, 0}, LtcLabel{10, 8, 59, 20}, LtcLabel{23, 59, 50, 0}}) {
                cases.push_back({rate, fps, start});
            }
        }
    }
    return cases;
}

/// Checks the decoded frames against what libltc sent; returns the offsets (in samples) of
/// the decoded times from the true starts of the frames' first bits.
std::vector<double> CheckAgainstSent(LtcSignal const& inSignal, std::vector<DecodedFrame> const& inDecoded,
                                     std::int64_t inPeriod, corbel::TickTime inStart) {
    std::vector<double> offsets;
    // The last frame's final bit has no closing edge, so every frame but the last comes out.
    EXPECT_EQ(inDecoded.size(), inSignal.frames.size() - 1);
    std::size_t const n = std::min(inDecoded.size(), inSignal.frames.size());
    for (std::size_t k = 0; k < n; ++k) {
        LtcSentFrame const& sent = inSignal.frames[k];
        SmpteLtcFrame const& frame = inDecoded[k].frame;
        SCOPED_TRACE("frame " + std::to_string(k));
        EXPECT_EQ(frame.GetRawBits(), sent.bits);
        ExpectFieldsAsSent(frame, sent);
        std::int64_t const expected =
            inStart.GetTicks() + inPeriod * static_cast<std::int64_t>(sent.firstBitSample);
        offsets.push_back(static_cast<double>(inDecoded[k].time.GetTicks() - expected) /
                          static_cast<double>(inPeriod));
        if (::testing::Test::HasFailure()) break;  // one broken frame is enough to read
    }
    return offsets;
}

class EndToEndTest : public testing::TestWithParam<EndToEndCase> {
protected:
    ScopedTraceDir trace{TraceFile::kSuppressed};
};

TEST_P(EndToEndTest, SquareEdgesDecodeEveryFrameAtItsFirstBit) {
    EndToEndCase const& c = GetParam();
    LtcSignalRequest request;
    request.sampleRate = c.sampleRate;
    request.fps = c.fps;
    request.start = c.start;
    request.userBits = 0x5A3C96E1u ^ static_cast<std::uint32_t>(c.start.seconds * 0x01010101);
    request.frameCount = static_cast<std::size_t>(kSecondsPerCase * LabelsPerSecond(c.fps));
    request.leadingSilence = 100;
    request.filter = false;
    request.amplitude = 0.5f;
    LtcSignal const signal = GenerateLtcSignal(request);

    corbel::FrameRate const period = SamplePeriodFor(c.sampleRate);
    corbel::TickTime const start(1234567 * period.GetTicks());
    Decoder decoder(period, TimeDisplayFor(c.fps));
    std::vector<DecodedFrame> const decoded =
        DecodeInBlocks(decoder, signal.samples, period, 4096, true, start);
    std::vector<double> const offsets = CheckAgainstSent(signal, decoded, period.GetTicks(), start);
    ASSERT_FALSE(offsets.empty());
    // Square edges reach the threshold on the first sample of the new level, whether the
    // frame's bit 0 is a zero (even frames) or a one (odd frames).
    std::set<double> const distinct(offsets.begin(), offsets.end());
    EXPECT_EQ(distinct.size(), 1u);
    for (double offset : distinct) {
        EXPECT_GE(offset, 0.0);
        EXPECT_LE(offset, 2.0);
    }
}

TEST_P(EndToEndTest, FilteredEdgesDecodeEveryFrameCloseToItsFirstBit) {
    EndToEndCase const& c = GetParam();
    LtcSignalRequest request;
    request.sampleRate = c.sampleRate;
    request.fps = c.fps;
    request.start = c.start;
    request.userBits = 0xF00DFACEu;
    // The filtered case needs no minute: its point is the timing of rounded edges.
    request.frameCount = static_cast<std::size_t>(std::min(kSecondsPerCase, 12) * LabelsPerSecond(c.fps));
    request.leadingSilence = 100;
    request.filter = true;
    LtcSignal const signal = GenerateLtcSignal(request);

    corbel::FrameRate const period = SamplePeriodFor(c.sampleRate);
    Decoder decoder(period, TimeDisplayFor(c.fps));
    std::vector<DecodedFrame> const decoded = DecodeInBlocks(decoder, signal.samples, period, 1000, true);
    std::vector<double> const offsets =
        CheckAgainstSent(signal, decoded, period.GetTicks(), corbel::TickTime(0));
    ASSERT_FALSE(offsets.empty());
    // libltc's 40 us edges reach the threshold a few samples after the flip begins:
    // within the rise time plus two samples.
    double const riseSamples = 40e-6 * c.sampleRate;
    auto const [lowest, highest] = std::minmax_element(offsets.begin(), offsets.end());
    EXPECT_GE(*lowest, 0.0);
    EXPECT_LE(*highest, riseSamples + 2.0);
    EXPECT_LE(*highest - *lowest, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Libltc, EndToEndTest, testing::ValuesIn(AllCases()), Name);

// ---- one extreme sample

struct ExtremeSampleCase {
    char const* name;
    float value;
};

class ExtremeSampleTest : public testing::TestWithParam<ExtremeSampleCase> {
protected:
    ScopedTraceDir trace{TraceFile::kSuppressed};
};

// One sample that is not finite, or so large that the levels' sums would overflow, costs
// at most the frames around it: the levels stay finite and every later frame decodes.
TEST_P(ExtremeSampleTest, CostsAtMostTheFramesAroundIt) {
    LtcSignalRequest request;
    request.frameCount = std::min(kSecondsPerCase, 10) * 25;
    request.filter = true;
    LtcSignal signal = GenerateLtcSignal(request);
    // In the middle of the sixth frame, on a level.
    LtcSentFrame const& hit = signal.frames[5];
    std::size_t const at = hit.firstBitSample + hit.sampleCount / 2;
    signal.samples[at] = GetParam().value;

    corbel::FrameRate const period = SamplePeriodFor(48000.0);
    Decoder decoder(period, corbel::kTimeDisplay_PAL25);
    std::vector<DecodedFrame> const decoded = DecodeInBlocks(decoder, signal.samples, period, 4096, true);
    // Every frame but the last (no closing edge), less at most two around the sample.
    EXPECT_GE(decoded.size() + 2, signal.frames.size() - 1);
    // Each frame after the one that follows the sample comes out once, as sent.
    for (std::size_t k = 7; k + 1 < signal.frames.size(); ++k) {
        std::size_t const found = static_cast<std::size_t>(
            std::count_if(decoded.begin(), decoded.end(), [&](DecodedFrame const& inFrame) {
                return inFrame.frame.GetRawBits() == signal.frames[k].bits;
            }));
        EXPECT_EQ(found, 1u) << "frame " << k << " of " << signal.frames.size();
        if (HasFailure()) break;  // one missing frame is enough to read
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, ExtremeSampleTest,
    testing::Values(ExtremeSampleCase{"PlusInfinity", std::numeric_limits<float>::infinity()},
                    ExtremeSampleCase{"MinusInfinity", -std::numeric_limits<float>::infinity()},
                    ExtremeSampleCase{"NaN", std::numeric_limits<float>::quiet_NaN()},
                    ExtremeSampleCase{"Largest", std::numeric_limits<float>::max()},
                    ExtremeSampleCase{"MinusLargest", -std::numeric_limits<float>::max()},
                    ExtremeSampleCase{"Huge", 1.8e38f}, ExtremeSampleCase{"MinusHuge", -1.8e38f}),
    [](testing::TestParamInfo<ExtremeSampleCase> const& inInfo) { return std::string(inInfo.param.name); });

// ---- the same audio in blocks of any size

/// Three seconds of 29.97 drop-frame LTC across midnight at 48 kHz.
LtcSignal const& ChunkingSignal() {
    static LtcSignal const signal = [] {
        LtcSignalRequest request;
        request.fps = LtcFps::k2997Drop;
        request.start = LtcLabel{23, 59, 58, 15};
        request.userBits = 0x13579BDFu;
        request.frameCount = 90;
        request.leadingSilence = 37;
        return GenerateLtcSignal(request);
    }();
    return signal;
}

struct ChunkingCase {
    std::size_t blockSize;  // 0: all at once
    bool drainEveryBlock;
};

void PrintTo(ChunkingCase const& inCase, std::ostream* outStream) {
    *outStream << "blocks of " << inCase.blockSize
               << (inCase.drainEveryBlock ? ", drained after each" : ", drained at the end");
}

class ChunkingTest : public testing::TestWithParam<ChunkingCase> {
protected:
    ScopedTraceDir trace{TraceFile::kSuppressed};
};

TEST_P(ChunkingTest, FramesAndTimesDoNotDependOnTheBlocks) {
    LtcSignal const& signal = ChunkingSignal();
    corbel::FrameRate const period = SamplePeriodFor(48000.0);
    corbel::TickTime const start(-77 * period.GetTicks());
    Decoder reference(period, corbel::kTimeDisplay_NTSC30Drop);
    std::vector<DecodedFrame> const expected =
        DecodeInBlocks(reference, signal.samples, period, 0, false, start);
    ASSERT_EQ(expected.size(), signal.frames.size() - 1);
    std::vector<double> const offsets = CheckAgainstSent(signal, expected, period.GetTicks(), start);
    EXPECT_EQ(std::set<double>(offsets.begin(), offsets.end()).size(), 1u);

    Decoder decoder(period, corbel::kTimeDisplay_NTSC30Drop);
    bool continuous = false;
    std::vector<DecodedFrame> const decoded =
        DecodeInBlocks(decoder, signal.samples, period, GetParam().blockSize, GetParam().drainEveryBlock,
                       start, &continuous);
    EXPECT_TRUE(continuous);
    ASSERT_EQ(decoded.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(decoded[k].frame.GetRawBits(), expected[k].frame.GetRawBits()) << "frame " << k;
        EXPECT_EQ(decoded[k].time, expected[k].time) << "frame " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, ChunkingTest,
                         testing::Values(ChunkingCase{1, true}, ChunkingCase{7, true}, ChunkingCase{64, true},
                                         ChunkingCase{1000, true}, ChunkingCase{48000, true},
                                         ChunkingCase{0, true}, ChunkingCase{1, false},
                                         ChunkingCase{7, false}, ChunkingCase{1000, false},
                                         ChunkingCase{48000, false}),
                         [](testing::TestParamInfo<ChunkingCase> const& inInfo) {
                             return "Block" + std::to_string(inInfo.param.blockSize) +
                                    (inInfo.param.drainEveryBlock ? "_DrainEach" : "_DrainAtEnd");
                         });

std::vector<unsigned char> TraceOf(std::vector<float> const& inSamples, std::size_t inBlockSize) {
    ScopedWorkingDir dir;
    corbel::FrameRate const period = SamplePeriodFor(48000.0);
    Decoder decoder(period, corbel::kTimeDisplay_NTSC30Drop);
    DecodeInBlocks(decoder, inSamples, period, inBlockSize, true);
    std::FILE* file = std::fopen("biphase_dump.au", "rb");
    std::vector<unsigned char> bytes;
    if (file == nullptr) return bytes;
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
    std::fclose(file);
    return bytes;
}

TEST(ChunkingTraceTest, TheTraceDoesNotDependOnTheBlocks) {
    std::vector<float> const samples(ChunkingSignal().samples.begin(),
                                     ChunkingSignal().samples.begin() + 20000);
    std::vector<unsigned char> const whole = TraceOf(samples, 0);
    ASSERT_EQ(whole.size(), 24u + 32u * samples.size());
    for (std::size_t block : {std::size_t{7}, std::size_t{1000}, std::size_t{4096}}) {
        EXPECT_TRUE(TraceOf(samples, block) == whole) << "blocks of " << block;
    }
}

}  // namespace
}  // namespace tessera::test
