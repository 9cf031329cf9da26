// The timeline's cost per frame: a run of consecutive frames with jitter, fed
// as a reader releases them, and the questions a host asks at the end.
#include <benchmark/benchmark.h>
#include <tessera/timeline.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

std::vector<tessera::ReaderFrame> MakeFrames(std::int64_t inCount) {
    std::vector<tessera::ReaderFrame> frames(static_cast<std::size_t>(inCount));
    std::mt19937_64 random(7);
    std::normal_distribution<double> jitter(0.0, 0.1);
    for (std::int64_t n = 0; n < inCount; ++n) {
        tessera::ReaderFrame& frame = frames[static_cast<std::size_t>(n)];
        frame.rate = tessera::LtcRate::k2997Drop;
        frame.label = tessera::FrameIndexToLabel(n, 30, true);
        frame.position = 100.0 + static_cast<double>(n) * 1601.6 * (1.0 + 20e-6) + jitter(random);
        frame.speed = 1.0;
    }
    return frames;
}

// Frames per second of host time through Add (items_per_second).
void BM_TimelineAdd(benchmark::State& ioState) {
    std::vector<tessera::ReaderFrame> const frames = MakeFrames(ioState.range(0));
    tessera::TimelineSettings settings;
    for (auto _ : ioState) {
        tessera::Timeline timeline(settings);
        for (tessera::ReaderFrame const& frame : frames) timeline.Add(frame);
        benchmark::DoNotOptimize(timeline.GetSegmentCount());
    }
    ioState.SetItemsProcessed(ioState.iterations() * ioState.range(0));
}
BENCHMARK(BM_TimelineAdd)->Arg(108000);  // an hour at 29.97

// The questions asked once a stream is read (start, fit, coverage), on a stream of several segments.
void BM_TimelineQueries(benchmark::State& ioState) {
    std::vector<tessera::ReaderFrame> frames = MakeFrames(10000);
    for (std::size_t i = 0; i < frames.size(); i += 500)
        frames[i].label.hours = 5;  // a jump every 500 frames
    tessera::Timeline timeline{tessera::TimelineSettings{}};
    for (tessera::ReaderFrame const& frame : frames) timeline.Add(frame);
    for (auto _ : ioState) {
        benchmark::DoNotOptimize(timeline.GetStart());
        benchmark::DoNotOptimize(timeline.GetFit());
        benchmark::DoNotOptimize(timeline.GetCoverage(20000000));
    }
    ioState.counters["segments"] = static_cast<double>(timeline.GetSegmentCount());
}
BENCHMARK(BM_TimelineQueries);

}  // namespace
