// The reader's judgement on whole signals, fed as a host feeds it: the rate of
// short clips, generators that never set the parity bit, payload errors no
// label shows, and a splice in the middle of a frame. The signals are
// biphase-mark renderings of codewords made here, so that any bit can be set
// as a generator would never set it.
#include <gtest/gtest.h>
#include <tessera/reader.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "reader/raw_stream.h"
#include "reader_run.h"

namespace tessera::test {
namespace {

constexpr double kSampleRate = 48000.0;

// Biphase-mark audio of codewords sent back to back from sample inLead on, bit 0 first: the level flips at
// the start of every bit and in the middle of every one. Each sample holds the mean of the square wave over
// its span, so that edges fall between samples as they do in real audio.
std::vector<float> RenderCodewords(std::vector<std::bitset<80>> const& inFrames, LtcRate inRate,
                                   double inLead = 100.0) {
    double const fps = static_cast<double>(GetFramesPerSecond(inRate).numerator()) /
                       static_cast<double>(GetFramesPerSecond(inRate).denominator());
    double const bit = kSampleRate / (fps * 80.0);
    std::vector<double> edges;
    for (std::size_t f = 0; f < inFrames.size(); ++f) {
        for (std::size_t b = 0; b < 80; ++b) {
            double const start = inLead + (static_cast<double>(f) * 80.0 + static_cast<double>(b)) * bit;
            edges.push_back(start);
            if (inFrames[f][b]) edges.push_back(start + 0.5 * bit);
        }
    }
    edges.push_back(inLead + static_cast<double>(inFrames.size()) * 80.0 * bit);  // closes the last bit
    std::size_t const count = static_cast<std::size_t>(edges.back() + inLead);
    std::vector<float> samples(count, 0.0f);
    double level = -0.5;
    std::size_t e = 0;
    for (std::size_t n = 0; n < count; ++n) {
        double const begin = static_cast<double>(n);
        double const end = begin + 1.0;
        if (begin < inLead - 1.0 || (e == edges.size() && begin >= edges.back() + 1.0)) continue;  // silence
        double value = 0.0;
        double at = begin;
        while (e < edges.size() && edges[e] < end) {
            value += level * (std::max(edges[e], begin) - at);
            at = std::max(edges[e], begin);
            level = -level;
            ++e;
        }
        value += level * (end - at);
        samples[n] = static_cast<float>(value);
    }
    return samples;
}

// Consecutive codewords from inStart at a rate; user bits of frame n from inUserBits, the parity bit kept or
// left at 0.
std::vector<std::bitset<80>> Codewords(LtcRate inRate, TimecodeLabel inStart, int inCount,
                                       std::uint32_t (*inUserBits)(int), bool inParity) {
    std::vector<std::bitset<80>> frames;
    TimecodeLabel label = inStart;
    for (int n = 0; n < inCount; ++n) {
        frames.push_back(LabelBits(inRate, label, inUserBits(n), inParity));
        label = tessera::NextLabel(label, GetLabelsPerSecond(inRate), IsDropFrame(inRate));
    }
    return frames;
}

std::uint32_t Steady(int) {
    return 0x4f434950u;
}
std::uint32_t Alternating(int inFrame) {
    return inFrame % 2 == 0 ? 0x11223344u : 0x55667788u;
}

// The frames a run released good.
std::vector<ReaderFrame> Good(ReaderRun const& inRun) {
    std::vector<ReaderFrame> good;
    for (ReaderFrame const& f : inRun.frames)
        if (f.status == ReadStatus::kGood) good.push_back(f);
    return good;
}

// The samples fed in blocks of 256, as a host's audio callback would.
ReaderRun ReadAll(std::vector<float> const& inSamples) {
    ReaderSettings settings;
    settings.sampleRate = kSampleRate;
    return RunReader(settings, inSamples, {256});
}

// ---------------------------------------------------------------- short clips

struct ClipCase {
    LtcRate rate;
    int frames;
};
void PrintTo(ClipCase const& c, std::ostream* os) {
    *os << GetLtcRateName(c.rate) << " x" << c.frames;
}

class ShortClip : public testing::TestWithParam<ClipCase> {};

// A clip from :00 whose labels never reach the count's last frame numbers: the frame period tells the rate.
TEST_P(ShortClip, TheFramePeriodTellsTheRate) {
    ClipCase const c = GetParam();
    ReaderRun const read =
        ReadAll(RenderCodewords(Codewords(c.rate, {0, 0, 0, 0}, c.frames, Steady, true), c.rate));
    EXPECT_EQ(read.rate, c.rate);
    EXPECT_EQ(Good(read).size(), static_cast<std::size_t>(c.frames));
    for (ReaderEvent const& e : read.events) EXPECT_NE(e.kind, ReaderEventKind::kJump);
}

INSTANTIATE_TEST_SUITE_P(Clips, ShortClip,
                         testing::Values(ClipCase{LtcRate::k30, 24}, ClipCase{LtcRate::k30, 25},
                                         ClipCase{LtcRate::k25, 24}, ClipCase{LtcRate::k25, 25},
                                         ClipCase{LtcRate::k24, 24}));

// ---------------------------------------------------------------- parity and payload

TEST(Parity, AlternatingUserBitsOfAGeneratorThatNeverSetsParityAreAllKept) {
    ReaderRun const read = ReadAll(
        RenderCodewords(Codewords(LtcRate::k30, {1, 0, 0, 0}, 250, Alternating, false), LtcRate::k30));
    EXPECT_EQ(Good(read).size(), 250u);
    for (ReaderFrame const& f : read.frames) EXPECT_EQ(f.status, ReadStatus::kGood) << f.position;
}

TEST(Parity, PayloadErrorsInAStreamThatKeepsParityAreDropped) {
    std::vector<std::bitset<80>> frames = Codewords(LtcRate::k25, {1, 0, 0, 0}, 100, Steady, true);
    std::vector<std::bitset<80>> const sent = frames;
    for (std::size_t f : {30u, 47u, 80u})
        frames[f].flip(f % 2 == 0 ? 5 : 61);  // a user bit; the label is intact
    frames[60].flip(43);                      // a binary group flag
    ReaderRun const read = ReadAll(RenderCodewords(frames, LtcRate::k25));
    std::vector<ReaderFrame> const good = Good(read);
    EXPECT_EQ(good.size(), 96u);
    for (ReaderFrame const& f : good) {
        auto const n = static_cast<std::size_t>(std::llround((f.position - 100.0) / 1920.0));
        ASSERT_LT(n, sent.size());
        EXPECT_EQ(f.bits, sent[n]) << "frame " << n << " reported good with bits that were not sent";
    }
    std::size_t bitErrors = 0;
    for (ReaderFrame const& f : read.frames) bitErrors += f.reason == DropReason::kBitError ? 1u : 0u;
    EXPECT_EQ(bitErrors, 4u);
}

// ---------------------------------------------------------------- single bit errors at the edges of a run

// A stream of steady user bits that keeps its parity, with one user bit flipped in one frame (its parity then
// fails): the frame is dropped as a bit error wherever it lies, even where the stream's habits are not known
// yet or where only one neighbour vouches for the payload.
struct BitErrorCase {
    char const* name;
    // The codewords of each run (sent as they are, runs apart by silence) and the run and frame flipped.
    std::vector<int> runs;
    std::size_t run;
    std::size_t frame;
};
void PrintTo(BitErrorCase const& c, std::ostream* os) {
    *os << c.name;
}

class BitErrorAtTheEdge : public testing::TestWithParam<BitErrorCase> {};

TEST_P(BitErrorAtTheEdge, IsDroppedAndEveryOtherFrameKept) {
    BitErrorCase const& c = GetParam();
    LtcRate const rate = LtcRate::k25;
    std::vector<float> samples;
    std::vector<std::bitset<80>> sent;
    std::bitset<80> flipped;
    TimecodeLabel start{1, 0, 0, 0};
    for (std::size_t r = 0; r < c.runs.size(); ++r) {
        std::vector<std::bitset<80>> frames = Codewords(rate, start, c.runs[r], Steady, true);
        sent.insert(sent.end(), frames.begin(), frames.end());
        if (r == c.run) {
            frames[c.frame].flip(13);  // a user bit of group 2
            flipped = frames[c.frame];
        }
        // Each run after a silence of a fifth of a second, its labels ten seconds on.
        std::vector<float> const run = RenderCodewords(frames, rate, r == 0 ? 100.0 : 9600.0);
        samples.insert(samples.end(), run.begin(), run.end());
        start.seconds += 10;
    }
    ReaderRun const read = ReadAll(samples);
    std::size_t dropped = 0;
    for (ReaderFrame const& f : read.frames) {
        if (f.bits != flipped) {
            EXPECT_EQ(f.status, ReadStatus::kGood) << "frame at " << f.position;
            EXPECT_NE(std::find(sent.begin(), sent.end(), f.bits), sent.end()) << "frame at " << f.position;
            continue;
        }
        ++dropped;
        EXPECT_EQ(f.status, ReadStatus::kDropped) << "the flipped frame at " << f.position;
        EXPECT_EQ(f.reason, DropReason::kBitError) << "the flipped frame at " << f.position;
    }
    EXPECT_EQ(dropped, 1u);
    EXPECT_EQ(Good(read).size(), sent.size() - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Places, BitErrorAtTheEdge,
    testing::Values(BitErrorCase{"FirstFrame", {20}, 0, 0}, BitErrorCase{"SecondFrame", {20}, 0, 1},
                    BitErrorCase{"ThirdFrame", {20}, 0, 2}, BitErrorCase{"LastFrame", {20}, 0, 19},
                    BitErrorCase{"LastFrameBeforeAGap", {20, 20}, 0, 19},
                    BitErrorCase{"FirstFrameAfterAGap", {20, 20}, 1, 0},
                    BitErrorCase{"SecondFrameAfterAGap", {20, 20}, 1, 1}),
    [](testing::TestParamInfo<BitErrorCase> const& inInfo) { return std::string(inInfo.param.name); });

// ---------------------------------------------------------------- the rate after a stop

// A run of LTC, silence, and LTC again: the rate is judged again from the new run, which may count its labels
// otherwise (its labels fit the counting before until it passes the end of a second); the same LTC resumed
// at the speed it played at before keeps its rate. Each run's codewords are timed as another rate's would be
// where it plays off nominal speed.
struct ResumedCase {
    char const* name;
    LtcRate before;
    LtcRate beforeTiming;
    LtcRate after;
    LtcRate afterTiming;
};
void PrintTo(ResumedCase const& c, std::ostream* os) {
    *os << c.name;
}

class RateAfterAStop : public testing::TestWithParam<ResumedCase> {};

TEST_P(RateAfterAStop, IsJudgedFromTheNewRun) {
    ResumedCase const& c = GetParam();
    // The first run passes the end of a second, which tells its counting.
    std::vector<float> samples =
        RenderCodewords(Codewords(c.before, {1, 0, 0, 10}, 40, Steady, true), c.beforeTiming);
    std::vector<float> const after =
        RenderCodewords(Codewords(c.after, {2, 1, 0, 4}, 30, Steady, true), c.afterTiming, 4000.0);
    samples.insert(samples.end(), after.begin(), after.end());
    ReaderRun const read = ReadAll(samples);
    std::size_t good = 0;
    for (ReaderFrame const& f : Good(read)) {
        if (f.label.hours != 2) continue;
        ++good;
        EXPECT_EQ(f.rate, c.after) << FormatLabel(f.label, false) << " at " << f.position;
    }
    EXPECT_EQ(good, 30u);
    EXPECT_EQ(read.rate, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RateAfterAStop,
    testing::Values(ResumedCase{"From25To2997", LtcRate::k25, LtcRate::k25, LtcRate::k2997, LtcRate::k2997},
                    ResumedCase{"From30To25", LtcRate::k30, LtcRate::k30, LtcRate::k25, LtcRate::k25},
                    ResumedCase{"From24To25", LtcRate::k24, LtcRate::k24, LtcRate::k25, LtcRate::k25},
                    // 25 fps played 1.2 times as fast, before and after the stop.
                    ResumedCase{"ShuttleResumed", LtcRate::k25, LtcRate::k2997, LtcRate::k25,
                                LtcRate::k2997}),
    [](testing::TestParamInfo<ResumedCase> const& inInfo) { return std::string(inInfo.param.name); });

// ---------------------------------------------------------------- a splice

TEST(Splice, NoFrameMadeOfBothSidesIsGood) {
    // Two takes cut together in the middle of a frame: the first until 40.3 frames in, the second from there,
    // its frames on their own grid.
    LtcRate const rate = LtcRate::k25;
    std::vector<float> first = RenderCodewords(Codewords(rate, {1, 0, 0, 0}, 60, Steady, true), rate);
    std::vector<float> second =
        RenderCodewords(Codewords(
                            rate, {1, 0, 1, 15}, 60, [](int) { return 0x12345678u; }, true),
                        rate, 100.0 + 1920.0 * 0.55);
    std::size_t const cut = static_cast<std::size_t>(100.0 + 1920.0 * 40.3);
    std::vector<float> spliced(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(cut));
    spliced.insert(spliced.end(), second.begin() + static_cast<std::ptrdiff_t>(cut), second.end());
    ReaderRun const read = ReadAll(spliced);
    std::vector<std::bitset<80>> const before = Codewords(rate, {1, 0, 0, 0}, 60, Steady, true);
    std::vector<std::bitset<80>> const after = Codewords(
        rate, {1, 0, 1, 15}, 60, [](int) { return 0x12345678u; }, true);
    std::size_t good = 0;
    for (ReaderFrame const& f : Good(read)) {
        bool const sent = std::find(before.begin(), before.end(), f.bits) != before.end() ||
                          std::find(after.begin(), after.end(), f.bits) != after.end();
        EXPECT_TRUE(sent) << "a frame of both sides reported good at " << f.position;
        ++good;
    }
    // Every whole frame on either side of the cut.
    EXPECT_GE(good, 40u + 18u);
    std::size_t jumps = 0;
    for (ReaderEvent const& e : read.events) jumps += e.kind == ReaderEventKind::kJump ? 1u : 0u;
    EXPECT_EQ(jumps, 1u);
}

}  // namespace
}  // namespace tessera::test
