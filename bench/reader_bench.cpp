// The streaming reader's speed in samples per second, as a host gets it: the
// whole tessera::Reader fed in blocks of 64 to 4096 samples (frames and events
// drained after every block) and each of its signal paths alone, on clean LTC
// and on the same LTC under white noise at an SNR of 10 dB; libltc's decoder on
// the same audio at the same block sizes beside them.
//
// The reader's conditioned path runs only while the plain reading does not read
// cleanly, so on clean LTC the reader costs about its plain path; on noise it
// runs both.
#include <benchmark/benchmark.h>
#include <ltc.h>
#include <tessera/reader.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "reader/conditioned_path.h"
#include "reader/edge.h"
#include "reader/kernels.h"
#include "reader/plain_path.h"
#include "support/ltc_audio.h"
#include "support/noise.h"

namespace {

using tessera::bench::LtcAudio;
using tessera::bench::LtcRate;

constexpr int kSampleRate = 48000;
constexpr double kSeconds = 60.0;

// Audio of a rate, clean (0) or with white noise at 10 dB SNR (1).
LtcAudio const& Audio(std::int64_t inNoisy, LtcRate inRate = LtcRate::k25) {
    static std::map<std::pair<std::int64_t, LtcRate>, LtcAudio> cache;
    auto const key = std::make_pair(inNoisy, inRate);
    auto found = cache.find(key);
    if (found == cache.end()) {
        LtcAudio audio = tessera::bench::GenerateLtcAudio(kSampleRate, inRate, kSeconds);
        if (inNoisy != 0) tessera::bench::AddWhiteNoise(audio.samples, 10.0, 1234);
        found = cache.emplace(key, std::move(audio)).first;
    }
    return found->second;
}

// The rate argument of the reader's and libltc's cases: 0 for 25 fps, 1 for 29.97 fps drop-frame.
LtcRate RateArgument(std::int64_t inRate) {
    return inRate != 0 ? LtcRate::k2997Drop : LtcRate::k25;
}

void Label(benchmark::State& ioState, std::int64_t inNoisy, LtcRate inRate = LtcRate::k25) {
    ioState.SetLabel(std::string(inNoisy != 0 ? "SNR 10 dB" : "clean") + ", " +
                     tessera::bench::RateName(inRate) + " fps");
    ioState.SetItemsProcessed(ioState.iterations() *
                              static_cast<std::int64_t>(Audio(inNoisy, inRate).samples.size()));
}

// Frames a pass must deliver at least: all but the first and the last.
std::int64_t Expected(LtcAudio const& inAudio) {
    double const perFrame = kSampleRate / tessera::bench::FramesPerSecond(inAudio.rate);
    return static_cast<std::int64_t>(static_cast<double>(inAudio.samples.size()) / perFrame) - 2;
}

void BM_Reader(benchmark::State& state) {
    auto const block = static_cast<std::size_t>(state.range(0));
    std::int64_t const noisy = state.range(1);
    LtcRate const rate = RateArgument(state.range(3));
    LtcAudio const& audio = Audio(noisy, rate);
    tessera::ReaderSettings settings;
    settings.sampleRate = kSampleRate;
    settings.conditioning = static_cast<tessera::ConditioningMode>(state.range(2));
    tessera::Reader reader(settings);
    std::int64_t good = 0;
    for (auto _ : state) {
        reader.Reset();
        good = 0;
        tessera::ReaderFrame frame;
        tessera::ReaderEvent event;
        for (std::size_t at = 0; at < audio.samples.size(); at += block) {
            reader.Feed(audio.samples.data() + at, std::min(block, audio.samples.size() - at));
            while (reader.NextFrame(frame)) good += frame.status == tessera::ReadStatus::kGood ? 1 : 0;
            while (reader.NextEvent(event)) benchmark::DoNotOptimize(event);
        }
        reader.Finish();
        while (reader.NextFrame(frame)) good += frame.status == tessera::ReadStatus::kGood ? 1 : 0;
    }
    if (good < Expected(audio)) state.SkipWithError("the reader missed frames");
    state.counters["frames"] = static_cast<double>(good);
    Label(state, noisy, rate);
}

void BM_Libltc(benchmark::State& state) {
    auto const block = static_cast<std::size_t>(state.range(0));
    std::int64_t const noisy = state.range(1);
    LtcRate const rate = RateArgument(state.range(2));
    LtcAudio const& audio = Audio(noisy, rate);
    std::vector<float> scratch = audio.samples;
    std::int64_t frames = 0;
    for (auto _ : state) {
        LTCDecoder* decoder =
            ltc_decoder_create(static_cast<int>(kSampleRate / tessera::bench::FramesPerSecond(rate)), 128);
        frames = 0;
        LTCFrameExt frame;
        for (std::size_t at = 0; at < scratch.size(); at += block) {
            std::size_t const count = std::min(block, scratch.size() - at);
            ltc_decoder_write_float(decoder, scratch.data() + at, count, static_cast<ltc_off_t>(at));
            while (ltc_decoder_read(decoder, &frame) != 0) ++frames;
        }
        ltc_decoder_free(decoder);
    }
    // libltc reads little of the noisy audio: its cost is what counts there.
    if (noisy == 0 && frames < Expected(audio)) state.SkipWithError("libltc missed frames");
    state.counters["frames"] = static_cast<double>(frames);
    Label(state, noisy, rate);
}

// A path alone: samples sanitised into a block (as the reader does), records counted and dropped.
template <class Path>
void RunPath(benchmark::State& state, Path& ioPath) {
    auto const block = static_cast<std::size_t>(state.range(0));
    std::int64_t const noisy = state.range(1);
    LtcAudio const& audio = Audio(noisy);
    std::vector<float> clean(block);
    std::vector<tessera::reader::Edge> storage(4 * block + 4096);
    tessera::reader::EdgeBuffer edges{storage.data(), 0, storage.size()};
    std::int64_t records = 0;
    for (auto _ : state) {
        ioPath.Reset();
        ioPath.SetBitPeriodHint(kSampleRate / 2000.0);
        records = 0;
        for (std::size_t at = 0; at < audio.samples.size(); at += block) {
            std::size_t const n = std::min(block, audio.samples.size() - at);
            tessera::reader::SanitiseSamples(audio.samples.data() + at, n, 1, clean.data());
            ioPath.Process(clean.data(), n, edges);
            records += static_cast<std::int64_t>(edges.size);
            edges.Clear();
        }
    }
    state.counters["records"] = static_cast<double>(records);
    Label(state, noisy);
}

void BM_PlainPath(benchmark::State& state) {
    tessera::reader::PlainPath path(kSampleRate);
    RunPath(state, path);
}

void BM_ConditionedPath(benchmark::State& state) {
    tessera::reader::ConditionedPath path(kSampleRate);
    RunPath(state, path);
}

// The plain and conditioned paths with the portable kernels only.
void BM_PlainPathPortable(benchmark::State& state) {
    tessera::reader::AllowAvx2(false);
    BM_PlainPath(state);
    tessera::reader::AllowAvx2(true);
}

void BM_ConditionedPathPortable(benchmark::State& state) {
    tessera::reader::AllowAvx2(false);
    BM_ConditionedPath(state);
    tessera::reader::AllowAvx2(true);
}

void HostBlocks(benchmark::internal::Benchmark* inBenchmark) {
    inBenchmark->ArgNames({"block", "noisy"})->ArgsProduct({{64, 256, 1024, 4096}, {0, 1}});
    inBenchmark->Unit(benchmark::kMillisecond);
}

// Rate: 0 for 25 fps, 1 for 29.97 fps drop-frame.
void LibltcBlocks(benchmark::internal::Benchmark* inBenchmark) {
    inBenchmark->ArgNames({"block", "noisy", "rate"})->ArgsProduct({{64, 256, 1024, 4096}, {0, 1}, {0, 1}});
    inBenchmark->Unit(benchmark::kMillisecond);
}

void ReaderBlocks(benchmark::internal::Benchmark* inBenchmark) {
    // Conditioning: 0 kAuto, 1 kAlways, 2 kNever.
    inBenchmark->ArgNames({"block", "noisy", "conditioning", "rate"})
        ->ArgsProduct({{64, 256, 1024, 4096}, {0, 1}, {0}, {0, 1}});
    inBenchmark->Args({1024, 0, 1, 0})->Args({1024, 0, 2, 0})->Args({1024, 1, 1, 0});
    inBenchmark->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Reader)->Apply(ReaderBlocks);
BENCHMARK(BM_Libltc)->Apply(LibltcBlocks);
BENCHMARK(BM_PlainPath)->Apply(HostBlocks);
BENCHMARK(BM_ConditionedPath)->Apply(HostBlocks);
BENCHMARK(BM_PlainPathPortable)->Args({1024, 0})->Args({1024, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConditionedPathPortable)->Args({1024, 0})->Args({1024, 1})->Unit(benchmark::kMillisecond);
