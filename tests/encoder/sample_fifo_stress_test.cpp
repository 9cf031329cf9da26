// One writer thread and one reader thread move a known sequence through a
// small ring with random transfer sizes, so that transfers cross the wrap in
// every way; every element must arrive once and in order, in every channel.
// Built on its own under ThreadSanitizer as well (scripts/ci.d).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "encoder/sample_fifo.h"

namespace {

#if defined(TESSERA_SANITIZE) || defined(__SANITIZE_THREAD__)
constexpr std::int64_t kElementCount = 200000;
#else
constexpr std::int64_t kElementCount = 2000000;
#endif
// A prime capacity, so that transfer ends fall on every slot.
constexpr std::uint32_t kCapacity = 97;
constexpr int kChannels = 2;

// Element i of channel k; exact in float for the counts used here.
template <class T>
T Value(std::int64_t inIndex, int inChannel) {
    return static_cast<T>((inIndex % (1 << 22)) * (inChannel == 0 ? 1 : -1));
}

template <class T>
class SampleFifoStress : public testing::Test {};

using SampleTypes = testing::Types<float, double>;
TYPED_TEST_SUITE(SampleFifoStress, SampleTypes);

TYPED_TEST(SampleFifoStress, EveryElementArrivesOnceAndInOrder) {
    using T = TypeParam;
    tessera::SampleFifo<T> fifo;
    fifo.Allocate(kChannels, kCapacity);

    std::thread writer([&fifo] {
        std::mt19937 random(1234);
        std::uniform_int_distribution<std::int32_t> size(1, kCapacity - 1);
        std::vector<std::vector<T>> chunks(kChannels, std::vector<T>(kCapacity + 8));
        T const* table[kChannels];
        std::int64_t written = 0;
        while (written < kElementCount) {
            std::int32_t const room = static_cast<std::int32_t>(fifo.GetWriteAvailable());
            if (room == 0) {
                std::this_thread::yield();
                continue;
            }
            std::int32_t const n = static_cast<std::int32_t>(
                std::min<std::int64_t>({size(random), room, kElementCount - written}));
            std::int32_t const offset = size(random) % 8;
            for (int k = 0; k < kChannels; ++k) {
                for (std::int32_t i = 0; i < n; ++i) chunks[k][offset + i] = Value<T>(written + i, k);
                table[k] = chunks[k].data();
            }
            fifo.Write(table, offset, kChannels, n);
            written += n;
        }
    });

    std::mt19937 random(5678);
    std::uniform_int_distribution<std::int32_t> size(1, kCapacity - 1);
    std::vector<std::vector<T>> chunks(kChannels, std::vector<T>(kCapacity));
    T* table[kChannels];
    for (int k = 0; k < kChannels; ++k) table[k] = chunks[k].data();
    std::int64_t read = 0;
    std::int64_t mismatches = 0;
    while (read < kElementCount) {
        std::int32_t const waiting = static_cast<std::int32_t>(fifo.GetReadAvailable());
        if (waiting == 0) {
            std::this_thread::yield();
            continue;
        }
        std::int32_t const n = std::min(size(random), waiting);
        fifo.Read(table, kChannels, n, n);
        for (int k = 0; k < kChannels; ++k) {
            for (std::int32_t i = 0; i < n; ++i) mismatches += chunks[k][i] != Value<T>(read + i, k);
        }
        read += n;
    }
    writer.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(read, kElementCount);
    EXPECT_EQ(fifo.GetReadAvailable(), 0u);
}

}  // namespace
