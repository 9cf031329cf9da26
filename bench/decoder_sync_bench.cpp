// The sync search on long passes that hold no frame: white noise, and clean LTC
// given to a decoder whose display was refused (only zero bits come out). Each
// case feeds the whole audio, then decodes it in one pass, at two lengths, one
// ten times the other: the time must grow tenfold, not a hundredfold. (A little
// more than tenfold on a machine whose last-level cache holds the shorter pass's
// audio and its copy in the decoder, about 23 MB, but not the longer one's.)
//
// Also one plain decoding pass over clean LTC, to see the decoder's speed while
// developing it (the full decoding comparison lives in decode_bench.cpp).
//
// Every case runs with the trace suppressed (a directory named
// "biphase_dump.au" in a private working directory): a ten-minute trace would
// be close to a gigabyte.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <vector>

#include <tessera/decoder.h>

#include "support/ltc_audio.h"
#include "support/work_dir.h"

namespace {

constexpr int kSampleRate = 48000;
constexpr std::int64_t kSamplePeriod = 254016000000 / kSampleRate;

/// Minutes of white noise at 48 kHz (a fixed LCG, so every run sees the same samples).
std::vector<float> const& Noise(int inMinutes) {
    static std::map<int, std::vector<float>> cache;
    auto found = cache.find(inMinutes);
    if (found != cache.end()) return found->second;
    std::vector<float> samples(static_cast<std::size_t>(inMinutes) * 60 * kSampleRate);
    std::uint32_t state = 12345;
    for (float& s : samples) {
        state = state * 1664525u + 1013904223u;
        s = static_cast<float>(static_cast<std::int32_t>(state)) * (0.5f / 2147483648.0f);
    }
    return cache.emplace(inMinutes, std::move(samples)).first->second;
}

/// Minutes of clean 25 fps LTC at 48 kHz.
std::vector<float> const& Ltc(int inMinutes) {
    static std::map<int, std::vector<float>> cache;
    auto found = cache.find(inMinutes);
    if (found != cache.end()) return found->second;
    tessera::bench::LtcAudio audio =
        tessera::bench::GenerateLtcAudio(kSampleRate, tessera::bench::LtcRate::k25, inMinutes * 60.0);
    return cache.emplace(inMinutes, std::move(audio.samples)).first->second;
}

/// Feeds all samples, decodes them in one pass and drains the frames; returns how many came out.
std::int64_t OnePass(tessera::Decoder& ioDecoder, std::vector<float>& ioSamples, corbel::TickTime inTime) {
    ioDecoder.FeedDecoder(ioSamples.data(), ioSamples.size(), inTime);
    std::int64_t frames = 0;
    tessera::SmpteLtcFrame frame;
    corbel::TickTime time;
    for (;;) {
        tessera::DecoderState const state = ioDecoder.GetNextFrame(&frame, &time);
        if (state == tessera::kDecoderState_NeedMoreData) break;
        ++frames;
        if (state == tessera::kDecoderState_Success) break;
    }
    return frames;
}

void RunLongPass(benchmark::State& ioState, std::vector<float> const& inAudio, corbel::TimeDisplay inDisplay,
                 bool inExpectFrames) {
    tessera::bench::ScopedWorkDir workDir(tessera::bench::Trace::kSuppressed);
    std::vector<float> samples(inAudio);
    // One decoder for all passes, each pass continuing the stream: after the first pass
    // its arrays have their room, so the passes measure the search, not page faults.
    tessera::Decoder decoder(corbel::FrameRate(kSamplePeriod), inDisplay);
    std::int64_t const passTicks = static_cast<std::int64_t>(samples.size()) * kSamplePeriod;
    std::int64_t time = 0;
    OnePass(decoder, samples, corbel::TickTime(time));
    time += passTicks;
    std::int64_t frames = 0;
    for (auto _ : ioState) {
        frames = OnePass(decoder, samples, corbel::TickTime(time));
        time += passTicks;
        benchmark::DoNotOptimize(frames);
    }
    if (inExpectFrames ? frames == 0 : frames != 0) ioState.SkipWithError("unexpected frames");
    ioState.SetItemsProcessed(ioState.iterations() * static_cast<std::int64_t>(samples.size()));
    ioState.counters["frames"] = static_cast<double>(frames);
}

// Noise: many transitions and bits, and now and then a chance sync word.
void BM_SyncSearchNoise(benchmark::State& state) {
    RunLongPass(state, Noise(static_cast<int>(state.range(0))), corbel::kTimeDisplay_PAL25, false);
}

// A refused display: every interval reads as a zero bit, so no sync word can match.
void BM_SyncSearchRefusedDisplay(benchmark::State& state) {
    RunLongPass(state, Ltc(static_cast<int>(state.range(0))), corbel::kTimeDisplay_NTSC30, false);
}

// Plain decoding, one block per pass, the trace suppressed.
void BM_DecoderBlocks(benchmark::State& state) {
    tessera::bench::ScopedWorkDir workDir(tessera::bench::Trace::kSuppressed);
    std::vector<float> samples(Ltc(1));
    auto const block = static_cast<std::size_t>(state.range(0));
    std::int64_t frames = 0;
    for (auto _ : state) {
        tessera::Decoder decoder(corbel::FrameRate(kSamplePeriod), corbel::kTimeDisplay_PAL25);
        frames = 0;
        tessera::SmpteLtcFrame frame;
        corbel::TickTime time;
        for (std::size_t at = 0; at < samples.size(); at += block) {
            std::size_t const count = std::min(block, samples.size() - at);
            decoder.FeedDecoder(samples.data() + at, count, corbel::TickTime(static_cast<std::int64_t>(at) * kSamplePeriod));
            for (;;) {
                tessera::DecoderState const result = decoder.GetNextFrame(&frame, &time);
                if (result == tessera::kDecoderState_NeedMoreData) break;
                ++frames;
                if (result == tessera::kDecoderState_Success) break;
            }
        }
    }
    if (frames < 60 * 25 - 2) state.SkipWithError("frames missed");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
    state.counters["frames"] = static_cast<double>(frames);
}

}  // namespace

BENCHMARK(BM_SyncSearchNoise)->ArgName("minutes")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncSearchRefusedDisplay)->ArgName("minutes")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecoderBlocks)->ArgName("block")->Arg(1024)->Arg(4096)->Arg(48000)->Unit(benchmark::kMillisecond);
