// Encoder throughput: rendering LTC frames and draining the ring, in samples
// per second, beside a memcpy of the same number of floats and libltc's
// encoder on the same frame rates (all in one run, so the ratios count).
//
// Two shapes of output: "Stream" drains into one long buffer (a minute of
// audio, as when writing a file), and its memcpy floor copies a minute of
// floats; "Hot" drains every frame into the same small buffer, and its floor
// copies one frame's worth of floats that stay in the cache.
#include <benchmark/benchmark.h>
#include <corbel/corbel.h>
#include <ltc.h>
#include <tessera/sample_count.h>

#include <bitset>
#include <cstdint>
#include <cstring>
#include <vector>

#include "encoder/biphase_mark_encoder.h"
#include "frame/codeword_layout.h"

namespace {

constexpr float kSampleRate = 48000.0f;
constexpr std::size_t kStreamSamples = 48000 * 60;

corbel::FrameRate RateOf(std::int64_t inArg) {
    return inArg == 25 ? corbel::kFrameRate_VideoPAL : corbel::kFrameRate_VideoNTSC;
}

// A set of codewords with varied bits and the sync word in place, so that the
// waveform choice changes from bit to bit as with real timecode.
std::vector<std::bitset<80>> MakeFrames() {
    std::vector<std::bitset<80>> frames(256);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (auto& frame : frames) {
        for (std::size_t i = 0; i < 64; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            frame[i] = (state >> 63) != 0;
        }
        for (std::size_t k = 0; k < 16; ++k)
            frame[64 + k] = ((tessera::codeword::kSyncWordValue >> k) & 1u) != 0;
    }
    return frames;
}

void BM_Encoder_Stream(benchmark::State& state) {
    corbel::FrameRate const rate = RateOf(state.range(0));
    tessera::BiPhaseMarkEncoder encoder(kSampleRate, 0.5f,
                                        tessera::ComputeSampleCountPerBit(kSampleRate, rate));
    std::vector<std::bitset<80>> const frames = MakeFrames();
    std::vector<float> output(kStreamSamples + 4096);
    std::size_t position = 0;
    std::size_t next = 0;
    std::int64_t samples = 0;
    for (auto _ : state) {
        encoder.EncodeFrame(frames[next++ % frames.size()]);
        std::uint32_t const n = encoder.GetDataLength();
        if (position + n > output.size()) position = 0;
        encoder.GetData(output.data() + position, n);
        position += n;
        samples += n;
    }
    benchmark::DoNotOptimize(output.data());
    state.SetItemsProcessed(samples);
}
BENCHMARK(BM_Encoder_Stream)->Arg(25)->Arg(2997);

void BM_Encoder_Hot(benchmark::State& state) {
    corbel::FrameRate const rate = RateOf(state.range(0));
    tessera::BiPhaseMarkEncoder encoder(kSampleRate, 0.5f,
                                        tessera::ComputeSampleCountPerBit(kSampleRate, rate));
    std::vector<std::bitset<80>> const frames = MakeFrames();
    std::vector<float> output(4096);
    std::size_t next = 0;
    std::int64_t samples = 0;
    for (auto _ : state) {
        encoder.EncodeFrame(frames[next++ % frames.size()]);
        std::uint32_t const n = encoder.GetDataLength();
        encoder.GetData(output.data(), n);
        samples += n;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(samples);
}
BENCHMARK(BM_Encoder_Hot)->Arg(25)->Arg(2997);

// The floor of Stream: a minute of floats in one copy.
void BM_Memcpy_Stream(benchmark::State& state) {
    std::vector<float> source(kStreamSamples, 0.25f);
    std::vector<float> destination(kStreamSamples);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), kStreamSamples * sizeof(float));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kStreamSamples);
}
BENCHMARK(BM_Memcpy_Stream);

// The floor of Hot: one frame's samples (1920 at 25 fps, 1602 at 29.97), kept in the cache.
void BM_Memcpy_Hot(benchmark::State& state) {
    std::size_t const n = state.range(0) == 25 ? 1920 : 1602;
    std::vector<float> source(n, 0.25f);
    std::vector<float> destination(n);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), n * sizeof(float));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_Memcpy_Hot)->Arg(25)->Arg(2997);

// libltc's encoder on the same rates: render one frame, take its buffer.
void BM_Libltc_Encoder(benchmark::State& state) {
    bool const pal = state.range(0) == 25;
    LTCEncoder* encoder = ltc_encoder_create(kSampleRate, pal ? 25.0 : 30000.0 / 1001.0,
                                             pal ? LTC_TV_625_50 : LTC_TV_525_60, 0);
    SMPTETimecode timecode{};
    ltc_encoder_set_timecode(encoder, &timecode);
    std::int64_t samples = 0;
    for (auto _ : state) {
        ltc_encoder_encode_frame(encoder);
        ltcsnd_sample_t* buffer = nullptr;
        int const n = ltc_encoder_get_bufferptr(encoder, &buffer, 1);
        benchmark::DoNotOptimize(buffer);
        samples += n;
        ltc_encoder_inc_timecode(encoder);
    }
    state.SetItemsProcessed(samples);
    ltc_encoder_free(encoder);
}
BENCHMARK(BM_Libltc_Encoder)->Arg(25)->Arg(2997);

}  // namespace
