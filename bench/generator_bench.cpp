// Generator throughput: consecutive frames rendered into caller blocks of a
// host's sizes (64, 256, 1024 samples) and of `tessera encode`'s (65536), in
// samples per second; compare with BM_Encoder_Stream (the encoder drained per
// frame, without labels) for the cost of the labels and the block handling.
#include <benchmark/benchmark.h>
#include <tessera/generator.h>

#include <cstdint>
#include <vector>

namespace {

void BM_Generator(benchmark::State& state) {
    tessera::GeneratorSettings settings;
    settings.rate = state.range(0) == 25 ? tessera::LtcRate::k25 : tessera::LtcRate::k2997Drop;
    settings.userBits = 0x12345678u;
    tessera::Generator generator(settings);
    auto const block = static_cast<std::size_t>(state.range(1));
    std::vector<float> output(block);
    for (auto _ : state) {
        generator.Render(output.data(), block);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(1));
}
BENCHMARK(BM_Generator)->ArgsProduct({{25, 2997}, {64, 256, 1024, 65536}});

}  // namespace
