// The ring's position arithmetic, two-piece transfers and channel handling,
// driven by tables of operation sequences, for both sample types.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "encoder/sample_fifo.h"

namespace {

using tessera::SampleFifo;

// Replays scripted operations on a small ring buffer and compares the end state with figures held
// in a table. Each table row becomes two tests, one for float and one for double, and both go
// through RunCase, which builds a fresh ring, plays the steps in order and then checks positions,
// room, slot contents and the values read. The standalone tests below cover what a row can't
// express: mismatched channel counts, rings without slots, reallocation, release and refused
// allocations. Builds without NDEBUG also check that overfilling or overdrawing the ring aborts.
enum class Op { Write, WriteNoChannels, WriteZeros, Read, Skip, Reset, Overwrite };

// One operation. Writes put the next values of a running counter (1, 2, 3 ...)
// into channel k as counter + 1000 k; reads append what they copy from channel
// 0 to the list of values read.
struct Step {
    Op op;
    int count;
    // How far the read position moves, separate from how many values are copied: {Read, 2, 3}
    // copies two values and consumes three.
    int advance = 0;  // Read only
};

struct FifoCase {
    // Also becomes the test's name suffix, so it must be unique in the table and use characters
    // that GoogleTest accepts in names.
    std::string name;
    int channels;
    std::uint32_t capacity;
    std::vector<Step> steps;
    // Raw position, which may equal the capacity: a transfer ending exactly at the last slot
    // leaves 5 in a ring of 5, not 0.
    std::int64_t writePosition;
    std::int64_t readPosition;
    std::uint32_t readAvailable;
    std::uint32_t writeAvailable;
    // Slots left out of this list are not checked, so a row names just those whose contents are
    // defined.
    std::vector<std::pair<int, double>> slots;  // channel 0 slot, expected value
    std::vector<double> valuesRead;
};

// Lets GoogleTest print a failing row by name instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& os, FifoCase const& c) { return os << c.name; }

// Expected values are doubles while the ring holds T; the counter values are small integers, exact
// in both types, so plain equality is enough.
template <class T>
void RunCase(FifoCase const& c) {
    SampleFifo<T> fifo;
    fifo.Allocate(c.channels, c.capacity);
    int counter = 1;
    std::vector<double> valuesRead;
    for (Step const& step : c.steps) {
        // Rebuilt for each step, with two extra leading elements left at zero. If Write ignored
        // its source offset, those zeros would turn up in the ring.
        std::vector<std::vector<T>> sources(c.channels, std::vector<T>(step.count + 2));
        std::vector<T const*> sourceTable;
        for (int k = 0; k < c.channels; ++k) {
            // Offset 2 into the source, so that the source offset is honoured.
            for (int i = 0; i < step.count; ++i) sources[k][i + 2] = static_cast<T>(counter + i + 1000 * k);
            sourceTable.push_back(sources[k].data());
        }
        switch (step.op) {
        case Op::Write:
            fifo.Write(sourceTable.data(), 2, c.channels, step.count);
            counter += step.count;
            break;
        case Op::WriteNoChannels:
            // With no channels the null table has nothing to supply, yet the write position must
            // still move. The counter stays put because no values were used.
            fifo.Write(nullptr, 0, 0, step.count);
            break;
        case Op::WriteZeros:
            fifo.WriteZeros(step.count);
            break;
        case Op::Overwrite:
            // Takes new counter values, so overwritten data differs from what was there: 4, 5, 6
            // become 7, 8, 9.
            fifo.OverwriteAtReadPosition(sourceTable.data(), 2, c.channels, step.count);
            counter += step.count;
            break;
        case Op::Read: {
            // Filled with -1, which the counter never produces, so an element that Read fails to
            // copy shows up in the comparison.
            std::vector<std::vector<T>> destinations(c.channels, std::vector<T>(step.count, T(-1)));
            std::vector<T*> destinationTable;
            for (auto& d : destinations) destinationTable.push_back(d.data());
            fifo.Read(destinationTable.data(), c.channels, step.count, step.advance);
            for (T v : destinations[0]) valuesRead.push_back(v);
            // Channel k was written 1000 k above channel 0, so a swapped or shifted channel breaks
            // this relation.
            for (int k = 1; k < c.channels; ++k) {
                for (int i = 0; i < step.count; ++i) {
                    EXPECT_EQ(destinations[k][i], destinations[0][i] + 1000 * k) << "channel " << k;
                }
            }
            break;
        }
        case Op::Skip:
            fifo.Skip(step.count);
            break;
        case Op::Reset:
            fifo.Reset();
            break;
        }
    }
    EXPECT_EQ(fifo.GetWritePosition(), c.writePosition);
    EXPECT_EQ(fifo.GetReadPosition(), c.readPosition);
    EXPECT_EQ(fifo.GetReadAvailable(), c.readAvailable);
    EXPECT_EQ(fifo.GetWriteAvailable(), c.writeAvailable);
    // One slot stays unused so that full and empty differ; a ring of 5 holds at most 4 elements.
    EXPECT_EQ(fifo.GetReadAvailable() + fifo.GetWriteAvailable(), c.capacity - 1);
    for (auto const& [slot, value] : c.slots) {
        EXPECT_EQ(fifo.GetChannelBuffer(0)[slot], static_cast<T>(value)) << "slot " << slot;
        for (int k = 1; k < c.channels; ++k) {
            // WriteZeros stores 0 in all channels without the 1000 k offset, so expected zeros are
            // compared in channel 0 alone.
            if (value != 0) {
                EXPECT_EQ(fifo.GetChannelBuffer(k)[slot], static_cast<T>(value + 1000 * k));
            }
        }
    }
    EXPECT_EQ(valuesRead, c.valuesRead);
}

class SampleFifoTable : public testing::TestWithParam<FifoCase> {};

TEST_P(SampleFifoTable, Float) { RunCase<float>(GetParam()); }
TEST_P(SampleFifoTable, Double) { RunCase<double>(GetParam()); }

// Start both positions at 3 in a ring of 5 (three elements in and out).
std::vector<Step> AtThree(std::vector<Step> inRest) {
    // The counter stands at 4 afterwards, so the first value a following write stores is 4, in
    // slot 3.
    std::vector<Step> steps{{Op::Write, 3}, {Op::Skip, 3}};
    steps.insert(steps.end(), inRest.begin(), inRest.end());
    return steps;
}

// Reading a row: WriteWrapsIntoTwoPieces starts at 3 and writes 4, 5, 6, 7. Two fit in slots 3 and
// 4, the rest go to slots 0 and 1, so the write position ends at 2, the read position stays at 3,
// and 2 - 3 + 5 = 4 elements wait with no room left.
INSTANTIATE_TEST_SUITE_P(
    Positions, SampleFifoTable,
    testing::Values(
        FifoCase{"FreshRingIsEmpty", 1, 5, {}, 0, 0, 0, 4, {}, {}},
        FifoCase{"WriteFourFromZero", 1, 5, {{Op::Write, 4}}, 4, 0, 4, 0, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, {}},
        FifoCase{"WriteWrapsIntoTwoPieces", 1, 5, AtThree({{Op::Write, 4}}), 2, 3, 4, 0,
                 {{3, 4}, {4, 5}, {0, 6}, {1, 7}}, {}},
        FifoCase{"WriteEndingAtEndLeavesPositionAtCapacity", 1, 5, AtThree({{Op::Write, 2}}), 5, 3, 2, 2,
                 {{3, 4}, {4, 5}}, {}},
        FifoCase{"WriteFromCapacityStartsAtSlotZero", 1, 5, AtThree({{Op::Write, 2}, {Op::Write, 1}}), 1, 3, 3, 1,
                 {{3, 4}, {4, 5}, {0, 6}}, {}},
        FifoCase{"ReadCopiesLessThanItAdvances", 1, 5, {{Op::Write, 4}, {Op::Read, 2, 3}}, 4, 3, 1, 3, {}, {1, 2}},
        FifoCase{"ReadWrapsIntoTwoPieces", 1, 5, AtThree({{Op::Write, 4}, {Op::Read, 4, 4}}), 2, 2, 0, 4, {},
                 {4, 5, 6, 7}},
        FifoCase{"ReadFromCapacityStartsAtSlotZero", 1, 5,
                 AtThree({{Op::Write, 2}, {Op::Read, 2, 2}, {Op::Write, 2}, {Op::Read, 2, 2}}), 2, 2, 0, 4, {},
                 {4, 5, 6, 7}},
        FifoCase{"SkipAllEmptiesTheRing", 1, 5, AtThree({{Op::Write, 4}, {Op::Skip, 4}}), 2, 2, 0, 4, {}, {}},
        FifoCase{"SkipEndingAtEndLeavesPositionAtCapacity", 1, 5, AtThree({{Op::Write, 3}, {Op::Skip, 2}}), 1, 5,
                 1, 3, {}, {}},
        FifoCase{"ResetEmptiesTheRing", 1, 5, AtThree({{Op::Write, 3}, {Op::Read, 1, 1}, {Op::Reset, 0}}), 0, 0,
                 0, 4, {{3, 4}, {4, 5}, {0, 6}}, {4}},
        FifoCase{"WriteWithoutChannelsStillAdvances", 1, 5, {{Op::Write, 1}, {Op::WriteNoChannels, 2}}, 3, 0, 3,
                 1, {{0, 1}}, {}},
        FifoCase{"WriteZerosWrapsIntoTwoPieces", 1, 5, AtThree({{Op::WriteZeros, 3}}), 1, 3, 3, 1,
                 {{3, 0}, {4, 0}, {0, 0}}, {}},
        FifoCase{"ZeroCountsMoveNothing", 1, 5,
                 AtThree({{Op::Write, 0}, {Op::WriteZeros, 0}, {Op::Read, 0, 0}, {Op::Skip, 0}}), 3, 3, 0, 4, {},
                 {}},
        FifoCase{"OverwriteAtReadPositionWrapsAndMovesNothing", 1, 5,
                 AtThree({{Op::Write, 3}, {Op::Overwrite, 3}, {Op::Read, 3, 3}}), 1, 1, 0, 4, {}, {7, 8, 9}},
        FifoCase{"ChannelsShareThePositions", 3, 5, AtThree({{Op::Write, 4}, {Op::Read, 3, 3}}), 2, 1, 1, 3,
                 {{3, 4}, {4, 5}, {0, 6}, {1, 7}}, {4, 5, 6}}),
    [](testing::TestParamInfo<FifoCase> const& info) { return info.param.name; });

// Fewer channels in the argument than in the ring: only those are transferred,
// and the others keep their contents.
TEST(SampleFifo, TransfersTheLesserChannelCount) {
    SampleFifo<float> fifo;
    fifo.Allocate(2, 4);
    // Zero every slot of both channels and leave both positions at 2.
    fifo.WriteZeros(3);
    // A ring of 4 takes three elements at a time, so two passes are needed: the first zeroes slots
    // 0 to 2, the second slots 3, 0 and 1.
    fifo.Skip(3);
    fifo.WriteZeros(3);
    fifo.Skip(3);
    float const ones[3] = {1, 1, 1};
    float const* oneTable[1] = {ones};
    fifo.Write(oneTable, 0, 1, 3);  // slots 2, 3, 0 of channel 0 only
    for (int slot : {2, 3, 0}) {
        EXPECT_EQ(fifo.GetChannelBuffer(0)[slot], 1.0f) << slot;
        EXPECT_EQ(fifo.GetChannelBuffer(1)[slot], 0.0f) << slot;
    }

    float out0[3] = {-1, -1, -1};
    float out1[3] = {-1, -1, -1};
    // The third entry is null because the ring has two channels; Read must stop at the ring's
    // count and never touch it.
    float* outTable[3] = {out0, out1, nullptr};
    fifo.Read(outTable, 3, 3, 3);  // more channels asked than the ring has
    EXPECT_EQ(out0[2], 1.0f);
    EXPECT_EQ(out1[2], 0.0f);
    EXPECT_EQ(fifo.GetReadAvailable(), 0u);
}

// Room is capacity minus one less what is waiting, which in unsigned arithmetic would wrap to a
// huge number at capacity 0, so that case must give 0.
TEST(SampleFifo, RingWithoutSlotsHasNoRoom) {
    SampleFifo<float> unallocated;
    EXPECT_EQ(unallocated.GetReadAvailable(), 0u);
    EXPECT_EQ(unallocated.GetWriteAvailable(), 0u);
    SampleFifo<float> empty;
    empty.Allocate(1, 0);
    EXPECT_EQ(empty.GetReadAvailable(), 0u);
    EXPECT_EQ(empty.GetWriteAvailable(), 0u);
    SampleFifo<double> single;
    single.Allocate(1, 1);  // one slot tells full from empty: nothing fits
    EXPECT_EQ(single.GetWriteAvailable(), 0u);
}

TEST(SampleFifo, ReallocateReleasesAndEmpties) {
    SampleFifo<double> fifo;
    fifo.Allocate(1, 8);
    fifo.WriteZeros(5);
    fifo.Allocate(2, 16);
    EXPECT_EQ(fifo.GetCapacity(), 16);
    EXPECT_EQ(fifo.GetChannelCount(), 2);
    EXPECT_EQ(fifo.GetReadAvailable(), 0u);
    EXPECT_EQ(fifo.GetWriteAvailable(), 15u);
    // Checked on the second channel, so aligning just the first buffer would not pass.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(fifo.GetChannelBuffer(1)) % vantor::utility::kBufferAlignment, 0u);
}

// After Free the capacity and positions still read 8 and 5, so they don't tell whether buffers
// exist; the null channel pointer does.
TEST(SampleFifo, FreeKeepsCountsAndPositions) {
    SampleFifo<float> fifo;
    fifo.Allocate(1, 8);
    fifo.WriteZeros(5);
    fifo.Free();
    EXPECT_EQ(fifo.GetChannelBuffer(0), nullptr);
    EXPECT_EQ(fifo.GetCapacity(), 8);
    EXPECT_EQ(fifo.GetWritePosition(), 5);
    fifo.Free();  // a second Free does nothing
}

// A failed Allocate does not restore the earlier ring: its buffer is gone too, so a caller that
// catches the exception must allocate again before use.
TEST(SampleFifo, NegativeChannelCountThrowsAndLeavesNoBuffers) {
    SampleFifo<float> fifo;
    fifo.Allocate(1, 8);
    EXPECT_THROW(fifo.Allocate(-1, 8), std::bad_alloc);
    EXPECT_EQ(fifo.GetChannelBuffer(0), nullptr);
    fifo.Allocate(1, 8);  // usable again after a fresh Allocate
    EXPECT_EQ(fifo.GetWriteAvailable(), 7u);
}

TEST(SampleFifo, CapacityBeyondSigned32BitsThrows) {
    SampleFifo<float> fifo;
    // 0x80000000 is 2147483648, one more than a signed 32-bit integer can hold.
    EXPECT_THROW(fifo.Allocate(1, 0x80000000u), std::bad_alloc);
    EXPECT_EQ(fifo.GetChannelBuffer(0), nullptr);
}

#ifndef NDEBUG
// Needs a build without NDEBUG, and the last argument must match the child's error output, so the
// failure message has to mention GetWriteAvailable. Five zeros exceed the room of four.
TEST(SampleFifoDeathTest, DebugBuildsCatchAWriteBeyondTheRoom) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SampleFifo<float> fifo;
            fifo.Allocate(1, 5);
            fifo.WriteZeros(5);
        },
        "GetWriteAvailable");
}

TEST(SampleFifoDeathTest, DebugBuildsCatchAReadBeyondTheData) {
    // The threadsafe style runs the statement in a freshly started copy of the test program, so
    // the abort does not end this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SampleFifo<float> fifo;
            fifo.Allocate(1, 5);
            fifo.WriteZeros(2);
            fifo.Skip(3);
        },
        "GetReadAvailable");
}
#endif

}  // namespace
