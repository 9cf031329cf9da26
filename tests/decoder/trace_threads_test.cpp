// The trace file under decoders on several threads at once: whatever the others do
// (construct, which truncates the file and writes a header, or append the records of
// a pass), the file is a header at offset 0 followed by whole records.
#include <corbel/corbel.h>
#include <gtest/gtest.h>
#include <tessera/decoder.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace tessera::test {
namespace {

using corbel::FrameRate;
using corbel::TickTime;

constexpr char kDump[] = "biphase_dump.au";
constexpr std::size_t kHeaderSize = 24;
constexpr std::size_t kRecordSize = 32;

std::vector<unsigned char> ReadFile(char const* inPath) {
    std::ifstream in(inPath, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t Word(std::vector<unsigned char> const& inFile, std::size_t inOffset) {
    return static_cast<std::uint32_t>(inFile[inOffset]) |
           static_cast<std::uint32_t>(inFile[inOffset + 1]) << 8 |
           static_cast<std::uint32_t>(inFile[inOffset + 2]) << 16 |
           static_cast<std::uint32_t>(inFile[inOffset + 3]) << 24;
}

/// What one thread's decoders write: their samples all carry this value, at this rate.
struct Writer {
    float value;
    std::int64_t period;
    std::uint32_t rate;
};

constexpr Writer kWriters[] = {
    {0.125f, 5292000, 48000}, {-0.375f, 5760000, 44100}, {0.625f, 2646000, 96000}, {-0.875f, 7938000, 32000}};

/// Checks that inFile is one of the writers' headers followed by whole records, each
/// of which one of the writers wrote. Returns the records of each writer.
std::vector<std::size_t> CheckWhole(std::vector<unsigned char> const& inFile) {
    std::vector<std::size_t> counts(std::size(kWriters), 0);
    EXPECT_GE(inFile.size(), kHeaderSize);
    if (inFile.size() < kHeaderSize) return counts;
    EXPECT_EQ((inFile.size() - kHeaderSize) % kRecordSize, 0u) << inFile.size() << " bytes";
    EXPECT_EQ(Word(inFile, 0), 0x2E736E64u);
    EXPECT_EQ(Word(inFile, 4), kHeaderSize);
    EXPECT_EQ(Word(inFile, 8), 0xFFFFFFFFu);
    EXPECT_EQ(Word(inFile, 12), 6u);
    EXPECT_EQ(Word(inFile, 20), 8u);
    bool knownRate = false;
    for (Writer const& writer : kWriters) knownRate = knownRate || Word(inFile, 16) == writer.rate;
    EXPECT_TRUE(knownRate) << Word(inFile, 16);
    for (std::size_t at = kHeaderSize; at + kRecordSize <= inFile.size(); at += kRecordSize) {
        float record[8];
        std::memcpy(record, inFile.data() + at, sizeof record);
        std::size_t writer = 0;
        while (writer < std::size(kWriters) && record[0] != kWriters[writer].value) ++writer;
        bool const whole = writer < std::size(kWriters) && (record[1] == 0.0f || record[1] == 1.0f) &&
                           (record[2] == 1.0f || record[2] == -1.0f) && std::isfinite(record[3]) &&
                           std::isfinite(record[7]);
        EXPECT_TRUE(whole) << "record at byte " << at << " of " << inFile.size();
        if (!whole) break;
        ++counts[writer];
    }
    return counts;
}

/// Feeds inPasses passes of inBlock samples of inWriter's value and decodes each.
void Feed(Decoder& ioDecoder, Writer const& inWriter, std::size_t inBlock, int inPasses) {
    std::vector<float> block(inBlock, inWriter.value);
    std::int64_t time = 0;
    SmpteLtcFrame frame;
    TickTime frameTime;
    for (int pass = 0; pass < inPasses; ++pass) {
        ioDecoder.FeedDecoder(block.data(), block.size(), TickTime(time));
        ioDecoder.GetNextFrame(&frame, &frameTime);
        time += static_cast<std::int64_t>(block.size()) * inWriter.period;
    }
}

class TraceThreadsTest : public testing::Test {
protected:
    ScopedWorkingDir dir;
};

TEST_F(TraceThreadsTest, TwoDecodersOnTwoThreadsLeaveOnlyWholeRecords) {
    // Each decoder's samples carry its own value, so a record torn by the other
    // decoder's write would show a foreign value in a sample slot.
    constexpr int kPasses = 30;
    Decoder a(FrameRate(kWriters[0].period), corbel::kTimeDisplay_PAL25);
    Decoder b(FrameRate(kWriters[0].period), corbel::kTimeDisplay_PAL25);
    Writer const second{kWriters[1].value, kWriters[0].period, kWriters[0].rate};
    std::thread first([&] { Feed(a, kWriters[0], 3001, kPasses); });  // not a multiple of the buffer
    std::thread other([&] { Feed(b, second, 3001, kPasses); });
    first.join();
    other.join();
    std::vector<unsigned char> const file = ReadFile(kDump);
    ASSERT_EQ(file.size(), kHeaderSize + 2u * kPasses * 3001u * kRecordSize);
    std::vector<std::size_t> const counts = CheckWhole(file);
    EXPECT_EQ(counts[0], kPasses * 3001u);
    EXPECT_EQ(counts[1], kPasses * 3001u);
}

#if defined(TESSERA_DECODER_TESTS_SHORT)
constexpr int kRounds = 8;
#else
constexpr int kRounds = 60;
#endif

TEST_F(TraceThreadsTest, DecodersConstructedWhileOthersWriteLeaveAHeaderAndWholeRecords) {
    // Every thread constructs decoders (each truncates the file and writes its header)
    // between passes, while the other threads append; all start at once.
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> waiting{static_cast<int>(std::size(kWriters))};
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < std::size(kWriters); ++t) {
            threads.emplace_back([&waiting, t] {
                Writer const& writer = kWriters[t];
                waiting.fetch_sub(1);
                while (waiting.load() > 0) std::this_thread::yield();
                for (int decoder = 0; decoder < 8; ++decoder) {
                    Decoder fresh(FrameRate(writer.period), corbel::kTimeDisplay_PAL25);
                    // Blocks of odd sizes, longer and shorter than one write of records.
                    Feed(fresh, writer, 300 + 1031 * t, 4);
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        SCOPED_TRACE("round " + std::to_string(round));
        CheckWhole(ReadFile(kDump));
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace tessera::test
