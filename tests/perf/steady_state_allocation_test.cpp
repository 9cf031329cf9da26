// No request to the heap per block or per frame once decoding or encoding has
// reached steady state: every growable array has seen its largest size, and
// the nodes and texts taken and given back per frame are recycled by the
// small-block allocator. The count covers every form of the global operator
// new, through which the small-block allocator reaches the heap too; the C
// runtime's stream buffers (malloc inside fopen) are exempt.
#include <corbel/corbel.h>
#include <gtest/gtest.h>
#include <tessera/decoder.h>
#include <tessera/sample_count.h>

#include <string>
#include <tuple>
#include <vector>

#include "encoder/biphase_mark_encoder.h"
#include "heap_counter.h"
#include "support/libltc_signal.h"
#include "support/trace_dir.h"

namespace {

using tessera::test::LtcFps;

using tessera::test::ScopedTraceDir;
using tessera::test::TraceFile;

struct DecodeCase {
    std::size_t block;
    LtcFps fps;
    TraceFile trace;
};

std::string Name(testing::TestParamInfo<DecodeCase> const& inInfo) {
    return "block" + std::to_string(inInfo.param.block) +
           (inInfo.param.fps == LtcFps::k25 ? "_25fps" : "_2997df") +
           (inInfo.param.trace == TraceFile::kWritten ? "_traced" : "_quiet");
}

class SteadyStateDecoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(SteadyStateDecoding, MakesNoHeapRequestPerBlockOrFrame) {
    DecodeCase const param = GetParam();
    ScopedTraceDir traceDir(param.trace);

    // Steady state: the decoder has seen this very audio once. It is fed twice
    // in a row, as one stream, and only the second time is counted; each pass
    // of the second round then needs no more room than its twin of the first.
    // One sample per block makes one decoding pass per sample, so that case
    // gets a shorter signal.
    std::size_t const seconds = param.block >= 48000 ? 4 : 1;
    tessera::test::LtcSignalRequest signalRequest;
    signalRequest.fps = param.fps;
    signalRequest.filter = true;
    signalRequest.frameCount = seconds * static_cast<std::size_t>(tessera::test::LabelsPerSecond(param.fps));
    tessera::test::LtcSignal signal = tessera::test::GenerateLtcSignal(signalRequest);
    std::size_t const length = signal.samples.size() / param.block * param.block;
    ASSERT_GT(length, 0u);

    corbel::FrameRate const samplePeriod = tessera::test::SamplePeriodFor(signalRequest.sampleRate);
    tessera::Decoder decoder(samplePeriod, tessera::test::TimeDisplayFor(param.fps));
    corbel::TickTime time(0);
    tessera::SmpteLtcFrame frame;
    corbel::TickTime frameTime;
    std::size_t frames[2] = {0, 0};
    std::uint64_t heapRequests = 0;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t pos = 0; pos < length; pos += param.block) {
            tessera::test::HeapRequestWindow window;
            decoder.FeedDecoder(signal.samples.data() + pos, param.block, time);
            for (;;) {
                tessera::DecoderState const state = decoder.GetNextFrame(&frame, &frameTime);
                if (state != tessera::kDecoderState_Success && state != tessera::kDecoderState_FramesPending)
                    break;
                ++frames[round];
                if (state == tessera::kDecoderState_Success) break;
            }
            if (round == 1) heapRequests += window.Count();
            time += corbel::TickTime(samplePeriod.GetTicks() * static_cast<std::int64_t>(param.block));
        }
    }
    // The counted round must decode (nearly) every frame, or it would prove nothing.
    EXPECT_GE(frames[1], signalRequest.frameCount - 3);
    EXPECT_EQ(heapRequests, 0u) << "heap requests while decoding " << frames[1] << " frames";
}

INSTANTIATE_TEST_SUITE_P(BlocksRatesTraces, SteadyStateDecoding,
                         testing::Values(DecodeCase{1, LtcFps::k25, TraceFile::kSuppressed},
                                         DecodeCase{64, LtcFps::k25, TraceFile::kWritten},
                                         DecodeCase{1024, LtcFps::k2997Drop, TraceFile::kWritten},
                                         DecodeCase{4096, LtcFps::k25, TraceFile::kSuppressed},
                                         DecodeCase{4096, LtcFps::k2997Drop, TraceFile::kSuppressed},
                                         DecodeCase{4096, LtcFps::k2997Drop, TraceFile::kWritten},
                                         DecodeCase{48000, LtcFps::k25, TraceFile::kWritten},
                                         DecodeCase{48000, LtcFps::k2997Drop, TraceFile::kSuppressed}),
                         Name);

class SteadyStateEncoding : public testing::TestWithParam<std::tuple<float, corbel::FrameRate>> {};

TEST_P(SteadyStateEncoding, MakesNoHeapRequestPerFrame) {
    auto const [sampleRate, frameRate] = GetParam();
    tessera::BiPhaseMarkEncoder encoder(sampleRate, 0.5f,
                                        tessera::ComputeSampleCountPerBit(sampleRate, frameRate));
    tessera::SmpteLtcFrame const frame(corbel::kTimeDisplay_PAL25, true);
    std::vector<float> out(std::size_t{1} << 16);
    auto encodeFrame = [&] {
        encoder.EncodeFrame(frame.GetRawBits());
        std::uint32_t const count = encoder.GetDataLength();
        ASSERT_LE(count, out.size());
        encoder.GetData(out.data(), count);
    };
    encodeFrame();

    tessera::test::HeapRequestWindow window;
    std::uint32_t rendered = 0;
    for (int i = 0; i < 200; ++i) {
        encoder.EncodeFrame(frame.GetRawBits());
        std::uint32_t const count = encoder.GetDataLength();
        rendered += count;
        encoder.GetData(out.data(), count);
    }
    EXPECT_EQ(window.Count(), 0u);
    EXPECT_GT(rendered, 0u);
}

INSTANTIATE_TEST_SUITE_P(RatesAndFrameRates, SteadyStateEncoding,
                         testing::Combine(testing::Values(44100.0f, 48000.0f),
                                          testing::Values(corbel::kFrameRate_VideoPAL,
                                                          corbel::kFrameRate_VideoNTSC)));

}  // namespace
