// The small-block allocator against the C heap: a block taken and given back
// at once, as a queue node per frame is, on one thread and on several at once
// (each size class has its own lock).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <plinth/plinth.h>

namespace {

void BM_SmallBlockAllocateDispose(benchmark::State& state) {
    auto const bytes = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        void* block = plinth::SmallBlockAllocator::Allocate(bytes);
        benchmark::DoNotOptimize(block);
        plinth::SmallBlockAllocator::Dispose(block, bytes);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MallocFree(benchmark::State& state) {
    auto const bytes = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        void* block = std::malloc(bytes);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_SmallBlockAllocateDispose)->Arg(48)->Arg(1280)->Arg(65536)->ThreadRange(1, 4);
BENCHMARK(BM_MallocFree)->Arg(48)->Arg(1280)->Arg(65536)->ThreadRange(1, 4);
