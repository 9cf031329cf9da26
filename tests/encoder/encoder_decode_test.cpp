// Minutes of LTC rendered by BiPhaseMarkEncoder, decoded by an independent
// decoder (libltc) and by this library's Decoder: every frame must come out,
// in order, with the fields and user bits it was rendered with.
#include <gtest/gtest.h>
#include <ltc.h>
#include <tessera/decoder.h>
#include <tessera/smpte_ltc_frame.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/decode_helpers.h"
#include "support/libltc_signal.h"
#include "support/temp_dir.h"
#include "support/tessera_signal.h"
#include "support/trace_dir.h"

namespace tessera::test {
namespace {

#if defined(TESSERA_SANITIZE)
constexpr int kSecondsPerCase = 10;
#else
constexpr int kSecondsPerCase = 120;
#endif

struct DecodeCase {
    float sampleRate;
    corbel::TimeDisplay display;
    int labelsPerSecond;
    char const* name;
};

std::vector<DecodeCase> AllCases() {
    std::vector<DecodeCase> cases;
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        cases.push_back({rate, corbel::kTimeDisplay_Film24, 24, "24"});
        cases.push_back({rate, corbel::kTimeDisplay_PAL25, 25, "25"});
        cases.push_back({rate, corbel::kTimeDisplay_NTSC30Drop, 30, "2997df"});
        cases.push_back({rate, corbel::kTimeDisplay_Video30, 30, "30"});
    }
    return cases;
}

std::ostream& operator<<(std::ostream& os, DecodeCase const& inCase) {
    return os << inCase.sampleRate << " Hz, " << inCase.name << " fps";
}

std::string Name(testing::TestParamInfo<DecodeCase> const& inInfo) {
    return std::to_string(static_cast<int>(inInfo.param.sampleRate)) + "_" + inInfo.param.name;
}

// Frames from 10:08:50:00, so that drop-frame signals pass a minute that
// drops labels (10:09) and one that does not (10:10) within two minutes.
TesseraSignal Render(DecodeCase const& inCase, int inSeconds) {
    TesseraSignalRequest request;
    request.sampleRate = inCase.sampleRate;
    request.display = inCase.display;
    request.startTime = LabelTime(inCase.display, 10, 8, 50, 0);
    EXPECT_NE(request.startTime, corbel::kTime_Invalid);
    request.frameCount = static_cast<std::size_t>(inSeconds * inCase.labelsPerSecond);
    request.leadingSilence = 0;
    request.amplitude = 0.5f;
    request.userBits = [](std::size_t inFrame) {
        return static_cast<std::uint32_t>(inFrame * 0x9E3779B1u) ^ 0x5A3C96E1u;
    };
    return RenderTesseraSignal(request);
}

class EncoderDecodeTest : public testing::TestWithParam<DecodeCase> {};

// The labels advance by one frame each (drop-frame labels skip as they should)
// and the user bits are what was asked for.
TEST_P(EncoderDecodeTest, RenderedLabelsAreConsecutive) {
    TesseraSignal const signal = Render(GetParam(), 70);
    bool const drop = GetParam().display == corbel::kTimeDisplay_NTSC30Drop;
    int const perSecond = GetParam().labelsPerSecond;
    for (std::size_t k = 1; k < signal.frames.size(); ++k) {
        TesseraSentFrame const& a = signal.frames[k - 1];
        TesseraSentFrame const& b = signal.frames[k];
        int fa = a.frames + perSecond * (a.seconds + 60 * a.minutes);
        int fb = b.frames + perSecond * (b.seconds + 60 * b.minutes);
        int step = fb - fa;
        // Drop-frame labels skip frames 0 and 1 at the start of every minute not divisible by 10.
        if (drop && b.seconds == 0 && b.frames == 2 && b.minutes % 10 != 0) step -= 2;
        ASSERT_EQ(step, 1) << "frame " << k;
        EXPECT_EQ(b.dropFrame, drop);
        EXPECT_EQ(b.userBits, static_cast<std::uint32_t>(k * 0x9E3779B1u) ^ 0x5A3C96E1u);
        EXPECT_TRUE(b.frame.IsValid());
        EXPECT_EQ(b.firstBitSample, a.firstBitSample + a.sampleCount);
    }
}

struct LtcDecoderDeleter {
    void operator()(LTCDecoder* inDecoder) const { ltc_decoder_free(inDecoder); }
};

TEST_P(EncoderDecodeTest, LibltcDecodesEveryFrame) {
    DecodeCase const& c = GetParam();
    TesseraSignal signal = Render(c, kSecondsPerCase);
    int const samplesPerFrame = static_cast<int>(c.sampleRate / static_cast<float>(c.labelsPerSecond));
    std::unique_ptr<LTCDecoder, LtcDecoderDeleter> decoder(ltc_decoder_create(samplesPerFrame, 64));
    ASSERT_NE(decoder, nullptr);

    std::vector<LTCFrameExt> decoded;
    constexpr std::size_t kBlock = 1024;
    for (std::size_t at = 0; at < signal.samples.size(); at += kBlock) {
        std::size_t const n = std::min(kBlock, signal.samples.size() - at);
        ltc_decoder_write_float(decoder.get(), signal.samples.data() + at, n, static_cast<ltc_off_t>(at));
        LTCFrameExt frame;
        while (ltc_decoder_read(decoder.get(), &frame) != 0) decoded.push_back(frame);
    }

    // The last frame's final bit has no closing edge, so the last frame may stay
    // undecoded; it closes the frames before it. Every other frame comes out.
    ASSERT_GE(decoded.size() + 1, signal.frames.size());
    ASSERT_LE(decoded.size(), signal.frames.size());
    for (std::size_t k = 0; k < decoded.size(); ++k) {
        TesseraSentFrame const& sent = signal.frames[k];
        LTCFrame const& ltc = decoded[k].ltc;
        SCOPED_TRACE("frame " + std::to_string(k));
        ASSERT_EQ(test::CodewordOf(ltc), sent.bits);
        EXPECT_EQ(ltc.hours_tens * 10 + ltc.hours_units, sent.hours);
        EXPECT_EQ(ltc.mins_tens * 10 + ltc.mins_units, sent.minutes);
        EXPECT_EQ(ltc.secs_tens * 10 + ltc.secs_units, sent.seconds);
        EXPECT_EQ(ltc.frame_tens * 10 + ltc.frame_units, sent.frames);
        EXPECT_EQ(ltc.dfbit != 0, sent.dropFrame);
        std::uint32_t const user = ltc.user1 | ltc.user2 << 4 | ltc.user3 << 8 | ltc.user4 << 12 |
                                   ltc.user5 << 16 | ltc.user6 << 20 | ltc.user7 << 24 |
                                   static_cast<std::uint32_t>(ltc.user8) << 28;
        EXPECT_EQ(user, sent.userBits);
        EXPECT_EQ(decoded[k].reverse, 0);
    }
}

TEST_P(EncoderDecodeTest, DecoderDeliversEveryFrameOnceInOrderAtItsFirstBit) {
    ScopedTraceDir trace(TraceFile::kSuppressed);
    DecodeCase const& c = GetParam();
    TesseraSignal signal = Render(c, kSecondsPerCase);
    corbel::FrameRate const period = SamplePeriodOf(c.sampleRate);
    std::int64_t const ticksPerSample = period.GetTicks();
    ASSERT_EQ(ticksPerSample * static_cast<std::int64_t>(c.sampleRate), corbel::kTicksPerSecond);
    // An arbitrary host time for the first sample.
    std::int64_t const startTicks = 987654321 * ticksPerSample;

    Decoder decoder(period, c.display);
    bool continuous = false;
    std::vector<DecodedFrame> const decoded = DecodeInBlocks(decoder, signal.samples, period, 4096, true,
                                                             corbel::TickTime(startTicks), &continuous);
    // Every block continues the one before it.
    ASSERT_TRUE(continuous);

    // The signal starts cold with frame 0: its first bit has no edge before it
    // and the level tracker settles on its first edges, so frame 0 may be
    // missing (or found a few samples late). The last frame lacks the closing
    // edge of its final bit, as with libltc. Every frame between comes out once,
    // in order, at the start of its first bit.
    ASSERT_FALSE(decoded.empty());
    std::size_t const skipped = decoded[0].frame.GetRawBits() == signal.frames[0].bits ? 0 : 1;
    ASSERT_GE(decoded.size() + skipped + 1, signal.frames.size());
    ASSERT_LE(decoded.size() + skipped, signal.frames.size());
    for (std::size_t k = 0; k < decoded.size(); ++k) {
        TesseraSentFrame const& sent = signal.frames[k + skipped];
        SmpteLtcFrame const& frame = decoded[k].frame;
        SCOPED_TRACE("frame " + std::to_string(k + skipped));
        ASSERT_EQ(frame.GetRawBits(), sent.bits);
        ExpectFieldsAsSent(frame, sent);
        if (k + skipped == 0) continue;
        std::int64_t const expected =
            startTicks + ticksPerSample * static_cast<std::int64_t>(sent.firstBitSample);
        std::int64_t const offset = decoded[k].time.GetTicks() - expected;
        ASSERT_LE(std::abs(offset), 2 * ticksPerSample)
            << "decoded " << static_cast<double>(offset) / static_cast<double>(ticksPerSample)
            << " samples from the first bit";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, EncoderDecodeTest, testing::ValuesIn(AllCases()), Name);

}  // namespace
}  // namespace tessera::test
