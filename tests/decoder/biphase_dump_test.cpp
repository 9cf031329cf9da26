// The trace file "biphase_dump.au".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "decoder/test_decoder.h"
#include "support/decode_helpers.h"
#include "support/libltc_signal.h"
#include "support/temp_dir.h"

namespace tessera::test {
namespace {

using corbel::FrameRate;
using corbel::TickTime;

// The name is relative, so it resolves against the working directory of the process. Both fixtures
// below hold a ScopedWorkingDir member, which is constructed before the test body runs.
constexpr char kDump[] = "biphase_dump.au";

// A file that cannot be opened yields an empty vector rather than an error, so a missing trace
// shows up as size 0 in the checks that follow.
std::vector<unsigned char> ReadFile(char const* inPath) {
    std::ifstream in(inPath, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The records after the header, as floats.
std::vector<float> Records(std::vector<unsigned char> const& inFile) {
    // The file must hold at least the 24 header bytes, because the subtraction is unsigned. A
    // trace of 100 samples has 3224 bytes, which gives 3200 / 4 = 800 floats, eight per record.
    std::vector<float> floats((inFile.size() - 24) / 4);
    std::memcpy(floats.data(), inFile.data() + 24, floats.size() * 4);
    return floats;
}

class BiphaseDumpTest : public testing::Test {
protected:
    ScopedWorkingDir dir;
};

// A sample period in ticks and the rate the header must then carry, as the unsigned 32-bit value
// stored in the file.
struct HeaderCase {
    std::int64_t period;
    std::uint32_t rate;
};

// TEST_P needs a fixture derived from TestWithParam, so the header cases cannot share
// BiphaseDumpTest and hold their own directory.
class DumpHeaderTest : public testing::TestWithParam<HeaderCase> {
protected:
    ScopedWorkingDir dir;
};

TEST_P(DumpHeaderTest, TheConstructorWritesTheHeader) {
    TestDecoder decoder(FrameRate(GetParam().period), corbel::kTimeDisplay_PAL25);
    // The decoder is still alive here, so the header has to reach the file during construction and
    // not only when the decoder is destroyed.
    std::vector<unsigned char> const file = ReadFile(kDump);
    std::uint32_t const rate = GetParam().rate;
    // Only bytes 16 to 19 differ between the cases. They hold the rate with the least significant
    // byte first: 44100 is 0xAC44 and is stored as 44 AC 00 00.
    std::vector<unsigned char> const expected = {0x64,
                                                 0x6E,
                                                 0x73,
                                                 0x2E,
                                                 0x18,
                                                 0x00,
                                                 0x00,
                                                 0x00,
                                                 0xFF,
                                                 0xFF,
                                                 0xFF,
                                                 0xFF,
                                                 0x06,
                                                 0x00,
                                                 0x00,
                                                 0x00,
                                                 static_cast<unsigned char>(rate),
                                                 static_cast<unsigned char>(rate >> 8),
                                                 static_cast<unsigned char>(rate >> 16),
                                                 static_cast<unsigned char>(rate >> 24),
                                                 0x08,
                                                 0x00,
                                                 0x00,
                                                 0x00};
    EXPECT_EQ(file, expected);
}

// The expected rate is 254016000000 divided by the period. 5292001 gives 47999.99, hence 47999. A
// period of 1 gives a quotient wider than 32 bits, of which the low 32 bits, 612929536, are kept.
// A negative rate is stored as its two's complement bits.
INSTANTIATE_TEST_SUITE_P(
    Rates, DumpHeaderTest,
    testing::Values(HeaderCase{kPeriod48k, 48000},  // 80 BB 00 00
                    HeaderCase{5760000, 44100}, HeaderCase{2646000, 96000},
                    HeaderCase{kMaxSamplePeriod.GetTicks(), 5000},
                    HeaderCase{5292001, 47999},                      // truncated toward zero
                    HeaderCase{kMaxSamplePeriod.GetTicks() + 1, 0},  // refused: the zero rate
                    HeaderCase{1, static_cast<std::uint32_t>(254016000000ull & 0xFFFFFFFFull)},
                    // Periods of zero and below are accepted as given; the quotient
                    // of a zero period is not a number, so 0 stands for it.
                    HeaderCase{0, 0}, HeaderCase{-kPeriod48k, static_cast<std::uint32_t>(-48000)}));

TEST_F(BiphaseDumpTest, APassAppendsOneRecordPerSampleWithTheLevelsAfterIt) {
    TestDecoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
    std::vector<float> samples(100);
    for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = (k / 10) % 2 == 0 ? 0.5f : -0.5f;
    decoder.FeedDecoder(samples.data(), samples.size(), TickTime(0));
    decoder.AudioToBiphase();
    std::vector<unsigned char> const file = ReadFile(kDump);
    // One record is eight 4-byte floats, 32 bytes, so 100 samples add 3200 bytes to the header.
    ASSERT_EQ(file.size(), 24u + 3200u);
    std::vector<float> const records = Records(file);
    // A record holds, in order, the sample, the transition flag, the side of the middle as 1 or
    // -1, the peak, the upper threshold, the middle, the lower threshold and the trough.
    EXPECT_EQ(records[0], 0.5f);
    EXPECT_EQ(records[1], 0.0f);  // the first sample of the first pass is never a transition
    std::size_t flagged = 0;
    for (std::size_t k = 0; k < 100; ++k) {
        EXPECT_EQ(records[8 * k], samples[k]);
        if (records[8 * k + 1] == 1.0f) ++flagged;
    }
    // The counts can be compared because the decoder is new, has run a single pass, and no later
    // stage has taken transitions off the list.
    EXPECT_EQ(flagged, decoder.transitions.size());
    EXPECT_EQ(records[8 * 10 + 1], 1.0f);  // the falling edge at sample 10
    // The last record holds the levels the decoder kept.
    float const* last = &records[8 * 99];
    EXPECT_EQ(last[3], decoder.peakLevel);
    EXPECT_EQ(last[4], decoder.upperThreshold);
    EXPECT_EQ(last[5], decoder.midLevel);
    EXPECT_EQ(last[6], decoder.lowerThreshold);
    EXPECT_EQ(last[7], decoder.troughLevel);
    // Sample 99 falls in an odd group of ten, so it is -0.5 and lies below the middle.
    EXPECT_EQ(last[2], -1.0f);
}

TEST_F(BiphaseDumpTest, ASampleEqualToTheMiddleIsMinusOne) {
    TestDecoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
    // From the reset levels a sample of 0.0 leaves the middle at exactly 0.0.
    std::vector<float> samples = {0.0f, 1e-3f};
    decoder.FeedDecoder(samples.data(), samples.size(), TickTime(0));
    decoder.AudioToBiphase();
    std::vector<float> const records = Records(ReadFile(kDump));
    ASSERT_EQ(records.size(), 16u);
    EXPECT_EQ(records[5], 0.0f);
    // The side test is strict: 0.0 minus a middle of 0.0 is not above zero, so the record gets -1.
    // The next sample leaves peak and trough symmetric at 0.8649 and -0.8649, the middle stays
    // 0.0, and 0.001 counts as above it.
    EXPECT_EQ(records[2], -1.0f);
    EXPECT_EQ(records[8 + 2], 1.0f);
}

TEST_F(BiphaseDumpTest, AReplacedSampleIsRecordedAsTheTrackerTookIt) {
    TestDecoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
    float const limit = std::numeric_limits<float>::max() / 2.0f;
    std::vector<float> samples = {0.25f,
                                  std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::max(),
                                  -2.0e38f,
                                  limit,
                                  -0.0f};
    // Values that are not finite become 0, while finite ones are clamped to half the largest
    // float, about 1.7e38. So -2.0e38 becomes -limit, and limit itself passes unchanged.
    std::vector<float> const recorded = {0.25f, 0.0f, 0.0f, 0.0f, limit, -limit, limit, -0.0f};
    decoder.FeedDecoder(samples.data(), samples.size(), TickTime(0));
    decoder.AudioToBiphase();
    std::vector<float> const records = Records(ReadFile(kDump));
    ASSERT_EQ(records.size(), 8u * samples.size());
    for (std::size_t k = 0; k < samples.size(); ++k) {
        // Comparing bytes tells -0.0f from 0.0f, which == would treat as equal, so a lost sign on
        // the last sample is caught.
        EXPECT_EQ(std::memcmp(&records[8 * k], &recorded[k], sizeof(float)), 0) << "sample " << k;
        // Channels 3 to 7 are the levels. The tracker adds levels together before scaling them,
        // and holding samples to half the largest float keeps those sums from reaching infinity.
        for (std::size_t channel = 3; channel < 8; ++channel)
            EXPECT_TRUE(std::isfinite(records[8 * k + channel]))
                << "sample " << k << " channel " << channel + 1;
    }
}

TEST_F(BiphaseDumpTest, AFlipAtACarriedBoundaryIsFlaggedInTheFirstRecordOfThePass) {
    TestDecoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
    std::vector<float> first(20, -0.5f);
    decoder.FeedDecoder(first.data(), first.size(), TickTime(0));
    decoder.AudioToBiphase();
    std::vector<float> second(20, 0.5f);
    // Feeding at samplesStartTime, which the first pass moved past its own samples, makes the
    // blocks contiguous. A jump in time would drop the carried sample, and the edge would have
    // nothing to be compared with.
    decoder.FeedDecoder(second.data(), second.size(), decoder.samplesStartTime);
    decoder.AudioToBiphase();
    std::vector<float> const records = Records(ReadFile(kDump));
    ASSERT_EQ(records.size(), 40u * 8u);
    // Record 20 is the first of the second pass. Its flag depends on the sample kept from the end
    // of the first.
    EXPECT_EQ(records[20 * 8 + 1], 1.0f);
}

TEST_F(BiphaseDumpTest, APassWithoutSamplesWritesNothing) {
    TestDecoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
    decoder.AudioToBiphase();
    SmpteLtcFrame frame;
    TickTime time;
    // GetNextFrame is called as well, so the path used by callers is covered along with the bare
    // stage.
    decoder.GetNextFrame(&frame, &time);
    EXPECT_EQ(ReadFile(kDump).size(), 24u);
}

TEST_F(BiphaseDumpTest, ASecondDecoderTruncatesAndCopiesLeaveTheFileAlone) {
    TestDecoder first(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
    std::vector<float> samples(50, 0.25f);
    first.FeedDecoder(samples.data(), samples.size(), TickTime(0));
    first.AudioToBiphase();
    ASSERT_EQ(ReadFile(kDump).size(), 24u + 50u * 32u);
    {
        // Copying, moving, Reset, assignment to the moved-from object and both destructors at the
        // closing brace happen before the size is read again. Had one of them reopened the file as
        // the constructor does, the 50 records would be gone.
        TestDecoder copy(first);
        TestDecoder moved(std::move(copy));
        first.Reset();
        copy = moved;
    }
    EXPECT_EQ(ReadFile(kDump).size(), 24u + 50u * 32u);
    // The first decoder is still alive when this one starts the file afresh. The different period
    // makes the new header distinguishable from the old one.
    TestDecoder second(FrameRate(5760000), corbel::kTimeDisplay_PAL25);
    std::vector<unsigned char> const file = ReadFile(kDump);
    ASSERT_EQ(file.size(), 24u);
    EXPECT_EQ(file[16], 0x44);  // 44100 = 0xAC44
    EXPECT_EQ(file[17], 0xAC);
}

TEST_F(BiphaseDumpTest, PassesOfAnySizeAppendTheirRecordsInOrder) {
    // More records than one buffer holds, in passes of awkward sizes.
    TestDecoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
    std::vector<float> samples(5000);
    // Each sample equals its own index, so a lost, repeated or swapped record shows as a wrong
    // value. Integers this small are exact in a float.
    for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<float>(k);
    std::size_t at = 0;
    // The passes end at samples 1, 1024, 2049 and 5000, so they meet or straddle multiples of
    // 1024.
    for (std::size_t count : {std::size_t{1}, std::size_t{1023}, std::size_t{1025}, std::size_t{2951}}) {
        decoder.FeedDecoder(samples.data() + at, count, decoder.samplesStartTime);
        decoder.AudioToBiphase();
        at += count;
    }
    std::vector<float> const records = Records(ReadFile(kDump));
    ASSERT_EQ(records.size(), 5000u * 8u);
    for (std::size_t k = 0; k < 5000; ++k) ASSERT_EQ(records[8 * k], static_cast<float>(k));
}

// ---- what may be planted under the trace's name

/// Decodes a short LTC signal and returns its frames.
std::vector<DecodedFrame> DecodeSignal() {
    // The signal is generated once and shared, so runs under different conditions decode identical
    // samples.
    static LtcSignal const signal = [] {
        LtcSignalRequest request;
        request.frameCount = 10;
        request.leadingSilence = 20;
        return GenerateLtcSignal(request);
    }();
    // A new decoder is built on each call, so the trace is opened after the test has put something
    // under its name.
    Decoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
    return DecodeInBlocks(decoder, signal.samples, FrameRate(kPeriod48k), 500, true);
}

TEST_F(BiphaseDumpTest, APlantedLinkIsNotFollowed) {
    {
        // The stream is closed at the end of this block, so the text is on disk before the link is
        // made and the decoder runs.
        std::ofstream target("target.txt");
        target << "keep me";
    }
    ASSERT_EQ(::symlink("target.txt", kDump), 0);
    std::vector<DecodedFrame> const decoded = DecodeSignal();
    EXPECT_EQ(decoded.size(), 9u);
    std::vector<unsigned char> const target = ReadFile("target.txt");
    EXPECT_EQ(std::string(target.begin(), target.end()), "keep me");
    // A dangling link creates nothing either.
    ASSERT_EQ(::unlink(kDump), 0);
    ASSERT_EQ(::symlink("missing.txt", kDump), 0);
    DecodeSignal();
    struct stat status;
    // stat fails when the link's target was not created.
    EXPECT_NE(::stat("missing.txt", &status), 0);
}

TEST_F(BiphaseDumpTest, APlantedFifoNeitherBlocksNorReceivesRecords) {
    ASSERT_EQ(::mkfifo(kDump, 0644), 0);
    EXPECT_EQ(DecodeSignal().size(), 9u);  // no reader: opening for writing would block
    // With O_NONBLOCK, opening the read end succeeds at once although there is no writer yet.
    int const reader = ::open(kDump, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(DecodeSignal().size(), 9u);  // a reader: the FIFO opens but is no regular file
    char byte;
    // Bytes written to the FIFO would stay readable after the decoder is gone, because this reader
    // is still open. A result of 0 means end of file and -1 an error, so only 1 would show that a
    // record arrived.
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
}

TEST_F(BiphaseDumpTest, ADirectorySuppressesTheTraceAndNothingElse) {
    ASSERT_EQ(::mkdir(kDump, 0755), 0);
    std::vector<DecodedFrame> const suppressed = DecodeSignal();
    // rmdir removes only an empty directory, so this also checks that nothing was created inside
    // it. The name is then free for the traced run.
    ASSERT_EQ(::rmdir(kDump), 0);
    std::vector<DecodedFrame> const traced = DecodeSignal();
    // The sizes must match before the loop indexes both lists.
    ASSERT_EQ(suppressed.size(), traced.size());
    for (std::size_t k = 0; k < traced.size(); ++k) {
        EXPECT_EQ(suppressed[k].frame.GetRawBits(), traced[k].frame.GetRawBits());
        EXPECT_EQ(suppressed[k].time, traced[k].time);
    }
}

TEST_F(BiphaseDumpTest, TheFileIsCreatedWithMode0644BeforeTheUmask) {
    // A usual umask would hide a wrong mode: 0666 under 022 also ends as 0644. The umask belongs
    // to the whole process, so it is restored before the assertions, which may leave the test
    // early.
    mode_t const previous = ::umask(0);
    { Decoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25); }
    ::umask(previous);
    struct stat status;
    ASSERT_EQ(::stat(kDump, &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

}  // namespace
}  // namespace tessera::test
