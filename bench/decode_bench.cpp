// Decoding speed in samples per second: tessera's decoder with its trace
// suppressed and with the trace written to a regular file, libltc's decoder
// on the same audio, and the floors over the same buffer (a summing pass, a
// memcpy, the bare level-tracker recurrence, and writing the trace's bytes in
// large writes).
//
// Every case runs in a private temporary working directory. "Suppressed"
// means that directory holds a directory named "biphase_dump.au", so the
// decoder's attempts to open its trace fail, as they do under the
// command-line tool.
#include <benchmark/benchmark.h>
#include <corbel/corbel.h>
#include <ltc.h>
#include <tessera/decoder.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "decoder/level_lanes.h"
#include "decoder/level_tracker_path.h"
#include "decoder/path_decoder.h"
#include "support/floors.h"
#include "support/ltc_audio.h"
#include "support/work_dir.h"

namespace {

using tessera::bench::LtcAudio;
using tessera::bench::LtcRate;
using tessera::bench::Trace;

constexpr int kSampleRate = 48000;
// One minute of audio per pass: long enough for steady state, short enough
// that a pass with the trace written (32 bytes per sample) stays near 90 MB.
constexpr double kSeconds = 60.0;
// Small blocks cost one decoding pass each; a pass of these blocks covers at
// most this many blocks so that block sizes 1 and 64 finish in reasonable time.
constexpr std::size_t kMaxBlocksPerPass = 20000;

LtcRate RateOf(benchmark::State const& inState) {
    return inState.range(1) == 0 ? LtcRate::k25 : LtcRate::k2997Drop;
}

LtcAudio const& Audio(LtcRate inRate) {
    static std::map<LtcRate, LtcAudio> cache;
    auto found = cache.find(inRate);
    if (found == cache.end())
        found = cache.emplace(inRate, tessera::bench::GenerateLtcAudio(kSampleRate, inRate, kSeconds)).first;
    return found->second;
}

// The number of samples one pass decodes for a block size.
std::size_t PassLength(LtcAudio const& inAudio, std::size_t inBlock) {
    return std::min(inAudio.samples.size(), inBlock * kMaxBlocksPerPass);
}

// The frames a pass over inLength samples must deliver at least: all but the
// first and the last.
std::int64_t ExpectedFrames(LtcAudio const& inAudio, std::size_t inLength) {
    double const perFrame = kSampleRate / tessera::bench::FramesPerSecond(inAudio.rate);
    return static_cast<std::int64_t>(static_cast<double>(inLength) / perFrame) - 2;
}

void SetLabel(benchmark::State& ioState, LtcAudio const& inAudio) {
    ioState.SetLabel(std::string(tessera::bench::RateName(inAudio.rate)) + " fps");
}

void BM_DecodeLibltc(benchmark::State& state) {
    auto const block = static_cast<std::size_t>(state.range(0));
    LtcAudio const& audio = Audio(RateOf(state));
    std::size_t const length = PassLength(audio, block);
    std::vector<float> scratch(audio.samples.begin(),
                               audio.samples.begin() + static_cast<std::ptrdiff_t>(length));
    int const samplesPerFrame = static_cast<int>(kSampleRate / tessera::bench::FramesPerSecond(audio.rate));
    std::int64_t frames = 0;
    for (auto _ : state) {
        LTCDecoder* decoder = ltc_decoder_create(samplesPerFrame, 128);
        frames = 0;
        LTCFrameExt frame;
        for (std::size_t pos = 0; pos < length; pos += block) {
            std::size_t const count = std::min(block, length - pos);
            // libltc only reads the samples, but takes a non-const pointer.
            ltc_decoder_write_float(decoder, scratch.data() + pos, count, static_cast<ltc_off_t>(pos));
            while (ltc_decoder_read(decoder, &frame) != 0) {
                benchmark::DoNotOptimize(frame);
                ++frames;
            }
        }
        ltc_decoder_free(decoder);
    }
    if (frames < ExpectedFrames(audio, length)) state.SkipWithError("libltc missed frames");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(length));
    state.counters["frames"] = static_cast<double>(frames);
    SetLabel(state, audio);
}

template <class DecoderType>
tessera::DecoderState DrainFrames(DecoderType& ioDecoder, std::int64_t& ioFrames) {
    tessera::SmpteLtcFrame frame;
    corbel::TickTime time;
    for (;;) {
        tessera::DecoderState const state = ioDecoder.GetNextFrame(&frame, &time);
        if (state != tessera::kDecoderState_Success && state != tessera::kDecoderState_FramesPending)
            return state;
        benchmark::DoNotOptimize(frame);
        ++ioFrames;
        if (state == tessera::kDecoderState_Success) return state;
    }
}

// tessera: each pass a fresh decoder (its constructor truncates the trace),
// blocks stamped with the host time of their first sample, frames pulled
// after every block until none waits. A Decoder, or a decoder_detail::PathDecoder
// built with the extra arguments given.
template <class DecoderType = tessera::Decoder, class... Extra>
void DecodeTessera(benchmark::State& state, Trace inTrace, Extra... inExtra) {
    tessera::bench::ScopedWorkDir workDir(inTrace);
    auto const block = static_cast<std::size_t>(state.range(0));
    LtcAudio const& audio = Audio(RateOf(state));
    std::size_t const length = PassLength(audio, block);
    std::vector<float> scratch(audio.samples.begin(),
                               audio.samples.begin() + static_cast<std::ptrdiff_t>(length));
    std::int64_t const period = corbel::kTicksPerSecond / kSampleRate;
    corbel::TimeDisplay const display =
        audio.rate == LtcRate::k25 ? corbel::kTimeDisplay_PAL25 : corbel::kTimeDisplay_NTSC30Drop;
    std::int64_t frames = 0;
    for (auto _ : state) {
        DecoderType decoder(corbel::FrameRate(period), display, inExtra...);
        frames = 0;
        corbel::TickTime time(0);
        for (std::size_t pos = 0; pos < length; pos += block) {
            std::size_t const count = std::min(block, length - pos);
            decoder.FeedDecoder(scratch.data() + pos, count, time);
            time += corbel::TickTime(period * static_cast<std::int64_t>(count));
            DrainFrames(decoder, frames);
        }
    }
    if (frames < ExpectedFrames(audio, length)) state.SkipWithError("tessera missed frames");
    if (inTrace == Trace::kWritten && tessera::bench::FileSize(workDir.Path() + "/biphase_dump.au") !=
                                          24 + 32 * static_cast<long long>(length))
        state.SkipWithError("the trace file does not hold one record per sample");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(length));
    state.counters["frames"] = static_cast<double>(frames);
    SetLabel(state, audio);
}

void BM_DecodeTesseraTraceSuppressed(benchmark::State& state) {
    DecodeTessera(state, Trace::kSuppressed);
}

// The same, trace suppressed, on one way of running the level tracker (range 2: 0 serial,
// 1 four lanes, 2 AVX2, 3 AVX-512); registered for the ways this processor runs.
void BM_DecodeTesseraOnPath(benchmark::State& state) {
    auto const path = static_cast<tessera::decoder_detail::LevelTrackerPath>(state.range(2));
    DecodeTessera<tessera::decoder_detail::PathDecoder>(state, Trace::kSuppressed, path);
    static char const* const kNames[] = {"serial", "four lanes", "AVX2", "AVX-512"};
    state.SetLabel(std::string(tessera::bench::RateName(Audio(RateOf(state)).rate)) + " fps, " +
                   kNames[state.range(2)]);
}
void BM_DecodeTesseraTraceWritten(benchmark::State& state) {
    DecodeTessera(state, Trace::kWritten);
}

void BM_LevelTrackerFloor(benchmark::State& state) {
    LtcAudio const& audio = Audio(RateOf(state));
    for (auto _ : state) {
        tessera::bench::LevelTracker levels;
        tessera::bench::LevelTrackerFloor(levels, audio.samples.data(), audio.samples.size());
        benchmark::DoNotOptimize(levels);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(audio.samples.size()));
    SetLabel(state, audio);
}

#if defined(TESSERA_LEVEL_LANES_X86)
// The decoder's wide level tracker alone (its steps, the transposes and the crossing
// bits, nothing around them) over spans as long as the decoder's, with its warm-up at
// 48 kHz and 25 fps. 0: AVX2, 1: AVX-512; registered only where the processor runs them.
void BM_LevelLanes(benchmark::State& state) {
    using namespace tessera::decoder_detail;
    bool const wide512 = state.range(0) == 1;
    LtcAudio const& audio = Audio(LtcRate::k25);
    constexpr std::size_t kSpan = 16384;
    constexpr std::size_t kWarmup = 57;
    std::size_t const lanes = wide512 ? kAvx512Lanes : kAvx2Lanes;
    LaneLayout const layout = LayOutLanes(kSpan, lanes, kWarmup);
    std::size_t const stride = layout.steps + kLaneMaskSlack;
    std::vector<std::uint8_t> masks(lanes / 8 * stride);
    std::vector<TrackerChain> guesses(lanes), ends(lanes);
    LaneResults const results{guesses.data(), ends.data(), masks.data(), stride};
    std::size_t const spans = audio.samples.size() / kSpan;
    for (auto _ : state) {
        TrackerChain chain{1.0f, -1.0f, 0.0f, 0.0f};
        for (std::size_t k = 0; k < spans; ++k) {
            if (wide512) {
                TrackLanesAvx512(chain, audio.samples.data() + k * kSpan, layout, results);
            } else {
                TrackLanesAvx2(chain, audio.samples.data() + k * kSpan, layout, results);
            }
            chain = ends[lanes - 1];
        }
        benchmark::DoNotOptimize(chain);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(spans * kSpan));
    state.SetLabel(wide512 ? "AVX-512" : "AVX2");
}
#endif

void BM_SumFloor(benchmark::State& state) {
    LtcAudio const& audio = Audio(LtcRate::k25);
    for (auto _ : state)
        benchmark::DoNotOptimize(tessera::bench::SumFloor(audio.samples.data(), audio.samples.size()));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(audio.samples.size()));
}

void BM_MemcpyFloor(benchmark::State& state) {
    LtcAudio const& audio = Audio(LtcRate::k25);
    std::vector<float> copy(audio.samples.size());
    for (auto _ : state) {
        tessera::bench::CopyFloor(copy.data(), audio.samples.data(), audio.samples.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(audio.samples.size()));
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(audio.samples.size() * sizeof(float)));
}

// Writing as many bytes as the trace of one pass (eight floats per sample)
// to a regular file in 1 MiB writes: what the trace costs at the least.
void BM_TraceBytesLargeWrites(benchmark::State& state) {
    tessera::bench::ScopedWorkDir workDir(Trace::kWritten);
    LtcAudio const& audio = Audio(LtcRate::k25);
    std::size_t const bytes = audio.samples.size() * 8 * sizeof(float);
    std::vector<char> chunk(std::size_t{1} << 20, 1);
    for (auto _ : state) {
        std::FILE* file = std::fopen("large_writes.raw", "wb");
        if (file == nullptr) {
            state.SkipWithError("cannot open a file in the temporary directory");
            break;
        }
        for (std::size_t done = 0; done < bytes; done += chunk.size())
            std::fwrite(chunk.data(), 1, std::min(chunk.size(), bytes - done), file);
        std::fclose(file);
    }
    // Items are the samples whose trace records these bytes stand for.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(audio.samples.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void DecodeArgs(benchmark::internal::Benchmark* inBenchmark) {
    inBenchmark->ArgNames({"block", "rate"})->ArgsProduct({{1, 64, 1024, 4096, 48000}, {0, 1}});
    inBenchmark->Unit(benchmark::kMillisecond);
}

// Cases that write files are timed by the wall clock: the kernel's share of a
// write is real cost too.
void DecodeArgsRealTime(benchmark::internal::Benchmark* inBenchmark) {
    DecodeArgs(inBenchmark);
    inBenchmark->UseRealTime();
}

}  // namespace

BENCHMARK(BM_DecodeLibltc)->Apply(DecodeArgs);
BENCHMARK(BM_DecodeTesseraTraceSuppressed)->Apply(DecodeArgs);
BENCHMARK(BM_DecodeTesseraTraceWritten)->Apply(DecodeArgsRealTime);
BENCHMARK(BM_LevelTrackerFloor)
    ->ArgNames({"", "rate"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);
namespace {
int const kPathsRegistered = [] {
    using tessera::decoder_detail::LevelTrackerPath;
    tessera::decoder_detail::CpuFeatures const features = tessera::decoder_detail::DetectCpuFeatures();
    for (LevelTrackerPath path : {LevelTrackerPath::kSerial, LevelTrackerPath::kFourLanes,
                                  LevelTrackerPath::kAvx2, LevelTrackerPath::kAvx512}) {
        if (!tessera::decoder_detail::CanRunLevelTrackerPath(path, features)) continue;
        benchmark::RegisterBenchmark("BM_DecodeTesseraOnPath", BM_DecodeTesseraOnPath)
            ->ArgNames({"block", "rate", "path"})
            ->ArgsProduct({{1024, 4096, 48000}, {0}, {static_cast<std::int64_t>(path)}})
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();
}  // namespace

#if defined(TESSERA_LEVEL_LANES_X86)
namespace {
int const kLevelLanesRegistered = [] {
    using tessera::decoder_detail::LevelTrackerPath;
    tessera::decoder_detail::CpuFeatures const features = tessera::decoder_detail::DetectCpuFeatures();
    int path = 0;
    for (LevelTrackerPath wide : {LevelTrackerPath::kAvx2, LevelTrackerPath::kAvx512}) {
        if (tessera::decoder_detail::CanRunLevelTrackerPath(wide, features))
            benchmark::RegisterBenchmark("BM_LevelLanes", BM_LevelLanes)
                ->ArgName("path")
                ->Arg(path)
                ->Unit(benchmark::kMillisecond);
        ++path;
    }
    return 0;
}();
}  // namespace
#endif
BENCHMARK(BM_SumFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceBytesLargeWrites)->Unit(benchmark::kMillisecond)->UseRealTime();
