#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <set>
#include <thread>
#include <vector>

#include <plinth/plinth.h>

#include "heap_counter.h"

namespace {

using plinth::SmallBlockAllocator;

class SmallBlockRecycling : public testing::TestWithParam<std::size_t> {};

// A block handed back is handed out again for the same byte count, without a
// new request to the heap, and it has room for every byte asked for.
TEST_P(SmallBlockRecycling, SecondRequestOfASizeReusesTheDisposedBlock) {
    std::size_t const bytes = GetParam();
    void* first = SmallBlockAllocator::Allocate(bytes);
    ASSERT_NE(first, nullptr);
    std::memset(first, 0xA5, bytes);
    SmallBlockAllocator::Dispose(first, bytes);

    tessera::test::HeapRequestWindow window;
    void* second = SmallBlockAllocator::Allocate(bytes);
    EXPECT_EQ(window.Count(), 0u) << bytes << " bytes";
    ASSERT_NE(second, nullptr);
    std::memset(second, 0x5A, bytes);
    SmallBlockAllocator::Dispose(second, bytes);
}

// Blocks are aligned for any fundamental type and live blocks never overlap,
// also when neighbouring byte counts share a size class.
TEST_P(SmallBlockRecycling, LiveBlocksAreAlignedAndDisjoint) {
    std::size_t const bytes = GetParam();
    std::vector<unsigned char*> blocks;
    for (std::size_t extra = 0; extra < 4; ++extra) {
        auto* block = static_cast<unsigned char*>(SmallBlockAllocator::Allocate(bytes + extra));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
        std::memset(block, static_cast<int>(extra + 1), bytes + extra);
        blocks.push_back(block);
    }
    for (std::size_t extra = 0; extra < blocks.size(); ++extra) {
        for (std::size_t k = 0; k < bytes + extra; ++k)
            ASSERT_EQ(blocks[extra][k], extra + 1) << "block " << extra << " byte " << k;
        SmallBlockAllocator::Dispose(blocks[extra], bytes + extra);
    }
}

// Sizes at and around the class edges, up to and beyond the largest pooled block.
INSTANTIATE_TEST_SUITE_P(ByteCounts, SmallBlockRecycling,
                         testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{16}, std::size_t{17},
                                         std::size_t{128}, std::size_t{129}, std::size_t{160}, std::size_t{161},
                                         std::size_t{1000}, std::size_t{4096}, std::size_t{65537},
                                         std::size_t{1} << 20));

// The allocator's own requests to the heap are visible to the counting hook:
// without that, every "no heap request" finding here would prove nothing.
TEST(SmallBlockAllocator, RequestsToTheHeapAreCounted) {
    constexpr std::size_t kBytes = 700000;
    constexpr int kBlocks = 64;  // far more than a class keeps free (4 MiB worth)
    std::vector<void*> blocks;
    tessera::test::HeapRequestWindow window;
    for (int i = 0; i < kBlocks; ++i) blocks.push_back(SmallBlockAllocator::Allocate(kBytes));
    EXPECT_GE(window.Count(), static_cast<std::uint64_t>(kBlocks - 8));
    for (void* block : blocks) SmallBlockAllocator::Dispose(block, kBytes);

    tessera::test::HeapRequestWindow large;
    void* block = SmallBlockAllocator::Allocate(std::size_t{2} << 20);
    EXPECT_EQ(large.Count(), 1u);
    SmallBlockAllocator::Dispose(block, std::size_t{2} << 20);
}

// Free blocks a thread keeps for itself go to the other threads when it ends:
// a second thread, whose own cache is empty, takes those very blocks back
// (the shared lists hand out the blocks given to them last) without a
// request to the heap.
TEST(SmallBlockAllocator, BlocksKeptByAnEndedThreadServeOtherThreads) {
    constexpr std::size_t kBytes = 2900;
    constexpr int kBlocks = 3;
    std::set<void*> given;
    std::thread([&] {
        void* blocks[kBlocks];
        for (void*& block : blocks) block = SmallBlockAllocator::Allocate(kBytes);
        for (void* block : blocks) {
            given.insert(block);
            SmallBlockAllocator::Dispose(block, kBytes);
        }
    }).join();
    std::set<void*> taken;
    std::uint64_t requests = 0;
    std::thread([&] {
        tessera::test::HeapRequestWindow window;
        void* blocks[kBlocks];
        for (void*& block : blocks) block = SmallBlockAllocator::Allocate(kBytes);
        requests = window.Count();
        for (void* block : blocks) {
            taken.insert(block);
            SmallBlockAllocator::Dispose(block, kBytes);
        }
    }).join();
    EXPECT_EQ(requests, 0u);
    EXPECT_EQ(taken, given);
}

// Every class size computed back from its index holds the requests of that class.
TEST(SmallBlockAllocator, EveryByteCountUpToThePooledMaximumFitsItsBlock) {
    for (std::size_t bytes = 1; bytes <= (std::size_t{1} << 20); bytes += bytes < 4096 ? 1 : 4093) {
        auto* block = static_cast<unsigned char*>(SmallBlockAllocator::Allocate(bytes));
        block[0] = 1;
        block[bytes - 1] = 2;
        SmallBlockAllocator::Dispose(block, bytes);
    }
}

TEST(SmallBlockAllocator, DisposingNullDoesNothing) {
    tessera::test::HeapRequestWindow window;
    SmallBlockAllocator::Dispose(nullptr, 64);
    EXPECT_EQ(window.Count(), 0u);
}

TEST(SmallBlockAllocator, BlocksBeyondThePooledSizesWork) {
    std::size_t const bytes = (std::size_t{1} << 20) + 1;
    auto* block = static_cast<unsigned char*>(SmallBlockAllocator::Allocate(bytes));
    block[0] = 1;
    block[bytes - 1] = 2;
    EXPECT_EQ(block[0] + block[bytes - 1], 3);
    SmallBlockAllocator::Dispose(block, bytes);
}

// A queue through StdAllocator that takes and releases one node per item, as
// the decoder's frame queue does, stops reaching the heap once it has held its
// largest number of items.
TEST(SmallBlockAllocator, NodeQueueReachesSteadyStateWithoutHeapRequests) {
    std::list<std::uint64_t, plinth::StdAllocator<std::uint64_t>> queue;
    queue.push_back(0);
    queue.push_back(1);
    queue.clear();
    tessera::test::HeapRequestWindow window;
    for (std::uint64_t i = 0; i < 10000; ++i) {
        queue.push_back(i);
        queue.push_back(i + 1);
        queue.pop_front();
        queue.pop_front();
    }
    EXPECT_EQ(window.Count(), 0u);
}

// Several threads take blocks and hand each to a neighbour, which checks its
// contents and disposes of it: blocks freed on another thread than the one
// that took them are recycled safely, and no block is handed out twice while
// alive (its contents would change under the receiver).
TEST(SmallBlockAllocator, BlocksMayBeDisposedOnAnotherThread) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    // One slot per thread, written only by the thread before it; a block
    // carries its own byte count in its first bytes.
    std::vector<std::atomic<unsigned char*>> slots(kThreads);
    std::vector<std::atomic<bool>> finished(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        slots[static_cast<std::size_t>(t)].store(nullptr);
        finished[static_cast<std::size_t>(t)].store(false);
    }
    std::atomic<int> faults{0};

    auto drain = [&](std::atomic<unsigned char*>& inSlot) {
        unsigned char* received = inSlot.exchange(nullptr, std::memory_order_acquire);
        if (received == nullptr) return;
        std::size_t bytes = 0;
        std::memcpy(&bytes, received, sizeof bytes);
        for (std::size_t k = sizeof bytes + 1; k < bytes; ++k)
            if (received[k] != received[sizeof bytes]) {
                faults.fetch_add(1);
                break;
            }
        SmallBlockAllocator::Dispose(received, bytes);
    };
    auto worker = [&](int inSelf) {
        auto& mine = slots[static_cast<std::size_t>(inSelf)];
        auto& next = slots[static_cast<std::size_t>((inSelf + 1) % kThreads)];
        for (int round = 0; round < kRounds; ++round) {
            std::size_t const bytes = 16 + static_cast<std::size_t>((round * 37 + inSelf * 11) % 600);
            auto* block = static_cast<unsigned char*>(SmallBlockAllocator::Allocate(bytes));
            std::memcpy(block, &bytes, sizeof bytes);
            std::memset(block + sizeof bytes, 1 + (round + inSelf) % 250, bytes - sizeof bytes);
            while (next.load(std::memory_order_acquire) != nullptr) drain(mine);
            next.store(block, std::memory_order_release);
            drain(mine);
        }
        finished[static_cast<std::size_t>(inSelf)].store(true);
        while (!finished[static_cast<std::size_t>((inSelf + kThreads - 1) % kThreads)].load()) drain(mine);
        drain(mine);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(faults.load(), 0);
    for (auto& slot : slots) EXPECT_EQ(slot.load(), nullptr);
}

}  // namespace
