// Third stage: the sync search and the frames it queues.
#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <tessera/smpte_ltc_frame.h>

#include "decoder/test_decoder.h"

namespace tessera::test {
namespace {

using corbel::FrameRate;
using corbel::TickTime;

using BitRecord = TestDecoder::BitRecord;

/// The sync word in arrival order.
constexpr char kSyncText[] = "0011111111111101";

/// The 80 bits of a frame: 64 data bits from a label, then the sync word.
std::vector<bool> FrameBits(int inFrameNumber) {
    // The running number becomes a 25 fps label: 30 gives second 1, frame 5. Numbers below 1500
    // give distinct labels; at 1500 the seconds wrap to 0 and the labels repeat.
    SmpteLtcFrame frame(corbel::kTimeDisplay_PAL25, true);
    frame.SetNumFrames(static_cast<unsigned char>(inFrameNumber % 25));
    frame.SetNumSeconds(static_cast<unsigned char>((inFrameNumber / 25) % 60));
    std::bitset<80> const raw = frame.GetRawBits();
    std::vector<bool> bits;
    // Raw bit 0 goes in first, so index order is arrival order and positions 64 to 79 hold the
    // sync word.
    for (std::size_t k = 0; k < 80; ++k) bits.push_back(raw[k]);
    return bits;
}

// A template because it fills both a decoder's own bit container and a plain vector of records.
template <class Records>
void Append(Records& ioRecords, std::vector<bool> const& inValues) {
    for (bool v : inValues) {
        // Times run on from the last record in steps of 10 ticks and start at 0 in an empty
        // container. Filled from empty, record k therefore lies at 10 * k, which the tests use to
        // tell which record a time came from.
        std::int64_t const time = ioRecords.empty() ? 0 : ioRecords.back().time.GetTicks() + 10;
        ioRecords.push_back(BitRecord{TickTime(time), v});
    }
}

// Only the character '1' gives a one bit; anything else counts as zero.
std::vector<bool> Text(char const* inText) {
    std::vector<bool> values;
    for (char const* c = inText; *c != '\0'; ++c) values.push_back(*c == '1');
    return values;
}

// What a queued frame is compared by: the time of its first bit and its 80 raw bits, without going
// through the label.
struct Found {
    std::int64_t time;
    std::bitset<80> bits;
    bool operator==(Found const& o) const { return time == o.time && bits == o.bits; }
};

/// The search as first designed: from position 64, dropping one record after every
/// failed search, and a frame built from the text of all records up to the sync end.
void ReferenceBitsToLtc(std::vector<BitRecord>& ioBits, std::vector<Found>& outFrames) {
    // A frame needs 80 records, so the loop leaves at most 79 behind. Both branches erase at least
    // one record, so it ends.
    while (ioBits.size() >= 80) {
        std::size_t found = 0;
        bool matched = false;
        // Starting at 64 leaves room for the 64 data bits in front of the sync word. With exactly
        // 80 records the only candidate is position 64.
        for (std::size_t i = 64; i + 16 <= ioBits.size() && !matched; ++i) {
            bool all = true;
            for (std::size_t j = 0; j < 16 && all; ++j) all = ioBits[i + j].value == (kSyncText[j] == '1');
            if (all) {
                found = i;
                matched = true;
            }
        }
        if (!matched) {
            ioBits.erase(ioBits.begin());
            continue;
        }
        std::string text;
        for (std::size_t k = 0; k < found + 16; ++k) text += ioBits[k].value ? '1' : '0';
        SmpteLtcFrame const frame(corbel::kTimeDisplay_PAL25, text, false);
        // The frame's first bit lies 64 records before its sync word, not at record 0. With 10
        // stray records in front, the word is found at 74 and the time comes from record 10.
        outFrames.push_back({ioBits[found - 64].time.GetTicks(), frame.GetRawBits()});
        // Erasing found + 15 records keeps the last bit of the sync word. A lone frame of 80 is
        // found at 64, so 79 go and 1 stays.
        ioBits.erase(ioBits.begin(), ioBits.begin() + static_cast<std::ptrdiff_t>(found + 15));
    }
}

// Reads the queue without taking anything from it, so the decoder can be inspected after further
// passes too.
std::vector<Found> Queued(TestDecoder& ioDecoder) {
    std::vector<Found> out;
    for (auto const& record : ioDecoder.frames) out.push_back({record.time.GetTicks(), record.frame.GetRawBits()});
    return out;
}

// The tests here place records in bits and call the stage directly, so no audio is fed to this
// decoder.
TestDecoder MakeDecoder() { return TestDecoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25); }

TEST(BitsToLtcTest, SeventyNineRecordsAreLeftAlone) {
    TestDecoder decoder = MakeDecoder();
    std::vector<bool> values = FrameBits(3);
    // Without its last sync bit the frame is one record short of the 80 a search needs.
    values.pop_back();
    Append(decoder.bits, values);
    EXPECT_EQ(decoder.BitsToLtc(), kDecoderState_Success);
    EXPECT_EQ(decoder.bits.size(), 79u);
    EXPECT_TRUE(decoder.frames.empty());
}

TEST(BitsToLtcTest, EightyRecordsOfOneFrameQueueItAndKeepTheLastSyncBit) {
    TestDecoder decoder = MakeDecoder();
    Append(decoder.bits, FrameBits(7));
    // An odd time on the first record shows that the frame takes its time from that very record;
    // computing it back from the later ones would give 0.
    decoder.bits[0].time = TickTime(-5);
    decoder.BitsToLtc();
    ASSERT_EQ(decoder.frames.size(), 1u);
    EXPECT_EQ(decoder.frames.front().time.GetTicks(), -5);
    EXPECT_EQ(decoder.frames.front().frame.GetNumFrames(), 7);
    EXPECT_TRUE(decoder.frames.front().frame.IsValid());
    ASSERT_EQ(decoder.bits.size(), 1u);
    EXPECT_TRUE(decoder.bits[0].value);
}

TEST(BitsToLtcTest, EightyRecordsWithoutTheSyncWordAtTheEndDropTheOldest) {
    TestDecoder decoder = MakeDecoder();
    std::vector<bool> values = FrameBits(7);
    // Clearing the last sync bit spoils the only position, 64, at which 80 records can match. The
    // oldest record then goes, and the new front is record 1 with time 10.
    values[79] = false;
    Append(decoder.bits, values);
    decoder.BitsToLtc();
    EXPECT_TRUE(decoder.frames.empty());
    ASSERT_EQ(decoder.bits.size(), 79u);
    EXPECT_EQ(decoder.bits[0].time.GetTicks(), 10);
}

TEST(BitsToLtcTest, StrayRecordsBeforeAFrameAreSkipped) {
    TestDecoder decoder = MakeDecoder();
    // Ten stray records shift the frame to records 10 to 89 and its sync word to 74, so a search
    // that looked only at position 64 would miss it on the first try.
    Append(decoder.bits, Text("1101001110"));
    Append(decoder.bits, FrameBits(12));
    decoder.BitsToLtc();
    ASSERT_EQ(decoder.frames.size(), 1u);
    EXPECT_EQ(decoder.frames.front().time.GetTicks(), 100);  // record 10
    std::bitset<80> expected;
    std::vector<bool> const bits = FrameBits(12);
    for (std::size_t k = 0; k < 80; ++k) expected[k] = bits[k];
    EXPECT_EQ(decoder.frames.front().frame.GetRawBits(), expected);
    EXPECT_EQ(decoder.bits.size(), 1u);
}

TEST(BitsToLtcTest, InvalidFramesAreQueuedAllTheSame) {
    TestDecoder decoder = MakeDecoder();
    std::vector<bool> values(64, true);  // all data bits set: frame 3F, hours 3F...
    for (bool v : Text(kSyncText)) values.push_back(v);
    Append(decoder.bits, values);
    decoder.BitsToLtc();
    ASSERT_EQ(decoder.frames.size(), 1u);
    EXPECT_FALSE(decoder.frames.front().frame.IsValid());
}

TEST(BitsToLtcTest, BackwardLtcIsNotFound) {
    TestDecoder decoder = MakeDecoder();
    for (int f = 0; f < 5; ++f) {
        std::vector<bool> values = FrameBits(f);
        // Played backward, the sync word reads 1011111111111100. Its run of twelve ones is
        // followed by 00, while the forward word needs 00 before the run and 01 after it.
        Append(decoder.bits, std::vector<bool>(values.rbegin(), values.rend()));
    }
    decoder.BitsToLtc();
    EXPECT_TRUE(decoder.frames.empty());
    // All 400 records were searched in one call; what remains is the 79 that could still begin a
    // frame.
    EXPECT_EQ(decoder.bits.size(), 79u);
}

// Frames delivered in pieces of any size come out once each, in order, with the times
// of their first bits; a sync word ending on the newest record is found in that pass.
class PieceSizeTest : public testing::TestWithParam<std::size_t> {};

TEST_P(PieceSizeTest, EveryFrameComesOutOnceWhateverThePieces) {
    std::vector<BitRecord> all;
    // Four stray records keep the frame starts off the multiples of 80, so pieces of 80 do not
    // line up with the frames.
    Append(all, Text("0110"));
    for (int f = 0; f < 12; ++f) Append(all, FrameBits(f));
    TestDecoder decoder = MakeDecoder();
    std::size_t const piece = GetParam();
    for (std::size_t at = 0; at < all.size(); at += piece) {
        std::size_t const count = std::min(piece, all.size() - at);
        decoder.bits.insert(decoder.bits.end(), all.begin() + static_cast<std::ptrdiff_t>(at),
                            all.begin() + static_cast<std::ptrdiff_t>(at + count));
        decoder.BitsToLtc();
        // Every frame complete in the records so far is queued, the one whose sync word
        // ends on the newest record included.
        std::size_t const fed = at + count;
        // Four stray records come first, then 80 for a frame: 83 records fed give 0 frames and 84
        // give 1. The test for fewer than 4 keeps the unsigned subtraction from wrapping.
        EXPECT_EQ(decoder.frames.size(), fed < 4 ? 0 : (fed - 4) / 80);
        EXPECT_LE(decoder.bits.size(), 79u);
    }
    std::vector<Found> const frames = Queued(decoder);
    ASSERT_EQ(frames.size(), 12u);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        // Frame f starts at record 4 + 80 * f, so the first two times are 40 and 840.
        EXPECT_EQ(frames[f].time, all[4 + 80 * f].time.GetTicks());
    }
}

// The sizes surround the 16 bits of the sync word and the 80 of a frame. A size of 1000 exceeds
// the 964 records there are, so everything arrives in a single pass.
INSTANTIATE_TEST_SUITE_P(Pieces, PieceSizeTest, testing::Values(1, 2, 15, 16, 79, 80, 81, 160, 1000));

// The single scan finds exactly the frames, times and leftover records of searching
// from position 64 and dropping one record after every failed search, on streams full of
// stray bits, near misses and overlapping sync words.
class LinearSearchTest : public testing::TestWithParam<unsigned> {};

TEST_P(LinearSearchTest, MatchesTheRecordByRecordSearch) {
    // The engine's sequence is fixed by its seed, so a failing parameter gives the same stream and
    // the same pieces on a rerun.
    std::mt19937 random(GetParam());
    std::vector<BitRecord> stream;
    std::vector<bool> const sync = Text(kSyncText);
    while (stream.size() < 6000) {
        switch (random() % 6) {
        case 0: Append(stream, FrameBits(static_cast<int>(random() % 100))); break;
        case 1: Append(stream, sync); break;                       // a bare sync word
        case 2: {                                                     // a near miss
            std::vector<bool> miss = sync;
            miss[random() % 16] = !miss[random() % 16];
            Append(stream, miss);
            break;
        }
        // Runs of up to 19 ones next to a sync word lengthen or blur its own run of twelve.
        case 3: Append(stream, std::vector<bool>(random() % 20, true)); break;
        // Draws 4 and 5 both land here, so about a third of the additions are noise of 0 to 89
        // random bits.
        default: {
            std::vector<bool> noise;
            for (unsigned k = random() % 90; k > 0; --k) noise.push_back((random() & 1) != 0);
            Append(stream, noise);
        }
        }
    }
    TestDecoder decoder = MakeDecoder();
    std::vector<BitRecord> reference;
    std::vector<Found> referenceFrames;
    for (std::size_t at = 0; at < stream.size();) {
        // Pieces of 1 to 300 records go to both searches alike, so frames and sync words get cut
        // at arbitrary places.
        std::size_t const count = std::min<std::size_t>(1 + random() % 300, stream.size() - at);
        decoder.bits.insert(decoder.bits.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                            stream.begin() + static_cast<std::ptrdiff_t>(at + count));
        reference.insert(reference.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                         stream.begin() + static_cast<std::ptrdiff_t>(at + count));
        decoder.BitsToLtc();
        ReferenceBitsToLtc(reference, referenceFrames);
        // The leftovers are compared after every piece, not just at the end: a record kept or
        // dropped wrongly would change what later pieces match. The size is asserted first so that
        // the indexing below stays in range.
        ASSERT_EQ(decoder.bits.size(), reference.size());
        for (std::size_t k = 0; k < reference.size(); ++k) {
            ASSERT_EQ(decoder.bits[k].time, reference[k].time);
            ASSERT_EQ(decoder.bits[k].value, reference[k].value);
        }
        at += count;
    }
    // Guards against an empty comparison: two searches that both found nothing would agree as
    // well.
    EXPECT_GT(referenceFrames.size(), 10u);
    EXPECT_EQ(Queued(decoder), referenceFrames);
}

// The end of the range is excluded, so the seeds are 1 to 8.
INSTANTIATE_TEST_SUITE_P(Seeds, LinearSearchTest, testing::Range(1u, 9u));

TEST(BitsToLtcTest, ARefusedDisplayTrimsItsZeroBitsTo79) {
    TestDecoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_NTSC30);
    // Zero bits are all that such a display yields, and they can never contain the sync word.
    Append(decoder.bits, std::vector<bool>(5000, false));
    decoder.BitsToLtc();
    EXPECT_EQ(decoder.bits.size(), 79u);
    // The newest 79 records stay, so the front is record 4921 with time 49210.
    EXPECT_EQ(decoder.bits[0].time.GetTicks(), (5000 - 79) * 10);
    EXPECT_TRUE(decoder.frames.empty());
}

}  // namespace
}  // namespace tessera::test
