// First stage: the level tracker and the crossings it finds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "decoder/level_tracker.h"
#include "decoder/test_decoder.h"
#include "support/libltc_signal.h"
#include "support/temp_dir.h"
#include "support/trace_dir.h"

namespace tessera::test {
namespace {

using corbel::FrameRate;
using corbel::TickTime;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

/// A sample as the tracker takes it, written out plainly: what is not finite reads as 0,
/// and magnitudes beyond half the largest float are held there.
float Tracked(float inSample) {
    float const limit = std::numeric_limits<float>::max() / 2.0f;
    return std::isfinite(inSample) ? std::clamp(inSample, -limit, limit) : 0.0f;
}

/// The level tracker written out plainly, one step at a time, as a reference.
struct ReferenceTracker {
    float peak = 1.0f, upper = 0.5f, mid = 0.0f, lower = -0.5f, trough = -1.0f;
    void Step(float inSample) {
        float const x = Tracked(inSample);
        float const p = peak * 0.93f;
        peak = (x > p) ? x : p;
        float const t = trough * 0.93f;
        trough = (x < t) ? x : t;
        mid = (trough + peak + mid) / 3.0f;
        upper = (mid + peak) * 0.5f;
        lower = (mid + trough) * 0.5f;
    }
};

bool SameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

/// A decoder at 48 kHz fed one block at time 0.
TestDecoder Fed(std::vector<float> const& inSamples, TickTime inTime = TickTime(0)) {
    TestDecoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
    std::vector<float> copy(inSamples);
    decoder.FeedDecoder(copy.data(), copy.size(), inTime);
    return decoder;
}

std::vector<std::int64_t> TransitionIndices(TestDecoder const& inDecoder, std::int64_t inStart = 0) {
    std::vector<std::int64_t> indices;
    for (TickTime t : inDecoder.transitions) indices.push_back((t.GetTicks() - inStart) / kPeriod48k);
    return indices;
}

TEST(AudioToBiphaseTest, NoSamplesChangesNothing) {
    TestDecoder decoder(FrameRate(kPeriod48k), corbel::kTimeDisplay_PAL25);
    struct stat before;
    ASSERT_EQ(::stat("biphase_dump.au", &before), 0);
    EXPECT_EQ(decoder.AudioToBiphase(), kDecoderState_NeedMoreData);
    EXPECT_EQ(decoder.peakLevel, 1.0f);
    EXPECT_EQ(decoder.midLevel, 0.0f);
    EXPECT_EQ(decoder.samplesStartTime.GetTicks(), 0);
    struct stat after;
    ASSERT_EQ(::stat("biphase_dump.au", &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
}

TEST(AudioToBiphaseTest, OneSampleUpdatesTheLevelsOnceAndRecordsNothing) {
    TestDecoder decoder = Fed({0.75f}, TickTime(1000));
    EXPECT_EQ(decoder.AudioToBiphase(), kDecoderState_Success);
    ReferenceTracker reference;
    reference.Step(0.75f);
    EXPECT_EQ(decoder.peakLevel, reference.peak);
    EXPECT_EQ(decoder.midLevel, reference.mid);
    EXPECT_TRUE(decoder.transitions.empty());
    EXPECT_TRUE(decoder.samples.empty());
    EXPECT_EQ(decoder.samplesStartTime.GetTicks(), 1000 + kPeriod48k);
}

TEST(AudioToBiphaseTest, ZeroThenOneRisesAtTheSecondSample) {
    TestDecoder first = Fed({0.0f});
    first.AudioToBiphase();
    EXPECT_EQ(first.peakLevel, 0.93f);
    EXPECT_EQ(first.troughLevel, -0.93f);
    EXPECT_EQ(first.midLevel, 0.0f);
    EXPECT_EQ(first.upperThreshold, 0.465f);
    EXPECT_EQ(first.lowerThreshold, -0.465f);

    TestDecoder decoder = Fed({0.0f, 1.0f});
    decoder.AudioToBiphase();
    EXPECT_EQ(decoder.peakLevel, 1.0f);
    EXPECT_NEAR(decoder.troughLevel, -0.8649f, 1e-6);
    EXPECT_NEAR(decoder.midLevel, 0.04503f, 1e-5);
    EXPECT_NEAR(decoder.upperThreshold, 0.5225f, 1e-4);
    EXPECT_EQ(TransitionIndices(decoder), (std::vector<std::int64_t>{1}));
}

TEST(AudioToBiphaseTest, LevelsAreBitIdenticalToThePlainTracker) {
    // LTC, noise, silence, huge and tiny values, signed zeros, NaN and infinities.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    LtcSignalRequest request;
    request.frameCount = 6;
    request.filter = true;
    std::vector<float> samples = GenerateLtcSignal(request).samples;
    for (float& s : samples) s += noise(random) * 0.1f;
    for (int i = 0; i < 3000; ++i) samples.push_back(noise(random));
    samples.insert(samples.end(), {0.0f, -0.0f, 1e-30f, -1e-38f, 1e30f, -1e30f, kNaN, 0.5f,
                                   std::numeric_limits<float>::infinity(), -0.5f, kNaN, kNaN, 0.25f});
    for (int i = 0; i < 500; ++i) samples.push_back(0.0f);

    for (bool traced : {false, true}) {
        ScopedTraceDir dir(traced ? TraceFile::kWritten : TraceFile::kSuppressed);
        TestDecoder decoder = Fed({});
        ReferenceTracker reference;
        // Several passes of uneven size, so that the chunks of the loop fall anywhere.
        std::size_t at = 0;
        for (std::size_t size :
             {std::size_t{1}, std::size_t{1023}, std::size_t{1025}, std::size_t{5000}, samples.size()}) {
            std::size_t const count = std::min(size, samples.size() - at);
            std::vector<float> block(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                     samples.begin() + static_cast<std::ptrdiff_t>(at + count));
            decoder.FeedDecoder(block.data(), block.size(), decoder.samplesStartTime);
            decoder.AudioToBiphase();
            for (float x : block) reference.Step(x);
            EXPECT_TRUE(SameBits(decoder.peakLevel, reference.peak)) << traced << " " << at;
            EXPECT_TRUE(SameBits(decoder.upperThreshold, reference.upper));
            EXPECT_TRUE(SameBits(decoder.midLevel, reference.mid));
            EXPECT_TRUE(SameBits(decoder.lowerThreshold, reference.lower));
            EXPECT_TRUE(SameBits(decoder.troughLevel, reference.trough));
            at += count;
        }
    }
}

TEST(AudioToBiphaseTest, TracedAndUntracedPassesFindTheSameTransitions) {
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    LtcSignalRequest request;
    request.frameCount = 30;
    request.leadingSilence = 10;
    std::vector<float> samples = GenerateLtcSignal(request).samples;
    for (float& s : samples) s += noise(random);
    std::vector<std::vector<std::int64_t>> found;
    for (bool traced : {false, true}) {
        ScopedTraceDir dir(traced ? TraceFile::kWritten : TraceFile::kSuppressed);
        TestDecoder decoder = Fed({});
        std::vector<std::int64_t> all;
        for (std::size_t at = 0; at < samples.size(); at += 777) {
            std::size_t const count = std::min<std::size_t>(777, samples.size() - at);
            decoder.FeedDecoder(samples.data() + at, count, decoder.samplesStartTime);
            decoder.AudioToBiphase();
            for (TickTime t : decoder.transitions) all.push_back(t.GetTicks() / kPeriod48k);
            decoder.transitions.clear();
        }
        found.push_back(all);
    }
    EXPECT_GT(found[0].size(), 30u * 80u);
    EXPECT_EQ(found[0], found[1]);
}

/// The first stage written out plainly, one sample at a time, as a reference: the
/// tracker, the crossing test against the previous sample (carried across passes), and a
/// crossing kept only more than one sample period after the transition before it.
struct ReferenceStage {
    ReferenceTracker tracker;
    bool havePrevious = false;
    float previous = 0.0f;
    std::vector<std::int64_t> transitions;  // sample indices
    std::vector<float> records;             // the trace: eight floats per sample

    void Pass(std::vector<float> const& inSamples, std::int64_t inFirstIndex) {
        for (std::size_t k = 0; k < inSamples.size(); ++k) {
            float const x = Tracked(inSamples[k]);
            tracker.Step(x);
            std::int64_t const index = inFirstIndex + static_cast<std::int64_t>(k);
            bool const crossing = havePrevious && ((x >= tracker.upper && previous < tracker.upper) ||
                                                   (x <= tracker.lower && previous > tracker.lower));
            bool const kept = crossing && (transitions.empty() || index - transitions.back() > 1);
            if (kept) transitions.push_back(index);
            records.insert(records.end(),
                           {x, kept ? 1.0f : 0.0f, x - tracker.mid > 0.0f ? 1.0f : -1.0f, tracker.peak,
                            tracker.upper, tracker.mid, tracker.lower, tracker.trough});
            previous = x;
            havePrevious = true;
        }
    }
};

struct LongPassCase {
    char const* name;
    std::vector<float> (*make)();
};

std::vector<float> SquareLtc() {
    LtcSignalRequest request;
    request.frameCount = 40;
    request.leadingSilence = 300;
    return GenerateLtcSignal(request).samples;
}

std::vector<float> NoisyFilteredLtc() {
    LtcSignalRequest request;
    request.frameCount = 40;
    request.filter = true;
    request.sampleRate = 96000.0;
    request.fps = LtcFps::k24;
    std::vector<float> samples = GenerateLtcSignal(request).samples;
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 0.08f);
    for (float& s : samples) s += noise(random);
    return samples;
}

std::vector<float> WhiteNoise() {
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    std::vector<float> samples(60000);
    for (float& s : samples) s = noise(random);
    return samples;
}

// Short loud bursts and silences of 1200 samples: in the silences the peaks only decay
// (and stay far from underflowing to zero), so a guess started from other levels does not
// catch up there, and segments are tracked again from the true levels.
std::vector<float> BurstsAndSilence() {
    std::vector<float> samples;
    for (int burst = 0; burst < 40; ++burst) {
        for (int k = 0; k < 300; ++k) samples.push_back((k / 7) % 2 == 0 ? 0.9f : -0.7f);
        samples.insert(samples.end(), 1200, 0.0f);
    }
    return samples;
}

void PrintTo(LongPassCase const& inCase, std::ostream* outStream) {
    *outStream << inCase.name;
}

// Passes shorter and longer than a span, than four warm-ups, and the whole signal (0).
#if defined(TESSERA_DECODER_TESTS_SHORT)
constexpr std::size_t kLongPassSizes[] = {577, 8193};
#else
constexpr std::size_t kLongPassSizes[] = {575, 577, 700, 1536, 2049, 4096, 8191, 8193, 20000, 0};
#endif

class LongPassTest : public testing::TestWithParam<LongPassCase> {
protected:
    ScopedWorkingDir dir;
};

TEST_P(LongPassTest, TransitionsAndLevelsEqualThePlainSerialStage) {
    std::vector<float> const signal = GetParam().make();
    for (bool traced : {false, true}) {
        if (!traced)
            ::mkdir(decoder_detail::kBiphaseDumpFileName, 0755);
        else
            ::rmdir(decoder_detail::kBiphaseDumpFileName);
        for (std::size_t pass : kLongPassSizes) {
            if (pass == 0) pass = signal.size();
            SCOPED_TRACE(std::to_string(pass) + (traced ? " traced" : " untraced"));
            TestDecoder decoder = Fed({});
            ReferenceStage reference;
            std::vector<std::int64_t> found;
            for (std::size_t at = 0; at < signal.size(); at += pass) {
                std::vector<float> block(
                    signal.begin() + static_cast<std::ptrdiff_t>(at),
                    signal.begin() + static_cast<std::ptrdiff_t>(std::min(signal.size(), at + pass)));
                decoder.FeedDecoder(block.data(), block.size(), decoder.samplesStartTime);
                decoder.AudioToBiphase();
                for (TickTime t : decoder.transitions) found.push_back(t.GetTicks() / kPeriod48k);
                // Leave the last one, as the next stage may, to be compared with.
                if (decoder.transitions.size() > 1)
                    decoder.transitions.erase(decoder.transitions.begin(), decoder.transitions.end() - 1);
                if (!decoder.transitions.empty()) found.pop_back();
                reference.Pass(block, static_cast<std::int64_t>(at));
            }
            for (TickTime t : decoder.transitions) found.push_back(t.GetTicks() / kPeriod48k);
            EXPECT_EQ(found, reference.transitions);
            EXPECT_TRUE(SameBits(decoder.peakLevel, reference.tracker.peak));
            EXPECT_TRUE(SameBits(decoder.upperThreshold, reference.tracker.upper));
            EXPECT_TRUE(SameBits(decoder.midLevel, reference.tracker.mid));
            EXPECT_TRUE(SameBits(decoder.lowerThreshold, reference.tracker.lower));
            EXPECT_TRUE(SameBits(decoder.troughLevel, reference.tracker.trough));
            if (traced) {
                // Every record as the plain stage makes it, after the header of this decoder.
                std::FILE* file = std::fopen("biphase_dump.au", "rb");
                ASSERT_NE(file, nullptr);
                std::vector<float> records(reference.records.size() + 1);
                ASSERT_EQ(std::fseek(file, 24, SEEK_SET), 0);
                std::size_t const read = std::fread(records.data(), sizeof(float), records.size(), file);
                std::fclose(file);
                ASSERT_EQ(read, reference.records.size());
                records.pop_back();
                EXPECT_EQ(
                    std::memcmp(records.data(), reference.records.data(), records.size() * sizeof(float)), 0);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, LongPassTest,
                         testing::Values(LongPassCase{"SquareLtc", SquareLtc},
                                         LongPassCase{"NoisyFilteredLtc", NoisyFilteredLtc},
                                         LongPassCase{"WhiteNoise", WhiteNoise},
                                         LongPassCase{"BurstsAndSilence", BurstsAndSilence}),
                         [](testing::TestParamInfo<LongPassCase> const& inInfo) {
                             return std::string(inInfo.param.name);
                         });

// ---- crossing rules

struct CrossingCase {
    float sample, previous, upper, lower;
    bool crossing;
};

class CrossingRuleTest : public testing::TestWithParam<CrossingCase> {};

TEST_P(CrossingRuleTest, ASampleCrossesWhenItReachesAThresholdThePreviousDidNot) {
    CrossingCase const& c = GetParam();
    EXPECT_EQ(decoder_detail::IsCrossing(c.sample, c.previous, c.upper, c.lower), c.crossing);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CrossingRuleTest,
    testing::Values(CrossingCase{0.6f, 0.0f, 0.5f, -0.5f, true},     // rising
                    CrossingCase{0.5f, 0.0f, 0.5f, -0.5f, true},     // reaching the upper threshold exactly
                    CrossingCase{0.6f, 0.5f, 0.5f, -0.5f, false},    // the previous already reached it
                    CrossingCase{0.4f, 0.0f, 0.5f, -0.5f, false},    // not reached
                    CrossingCase{-0.6f, 0.0f, 0.5f, -0.5f, true},    // falling
                    CrossingCase{-0.5f, 0.0f, 0.5f, -0.5f, true},    // reaching the lower threshold exactly
                    CrossingCase{-0.6f, -0.5f, 0.5f, -0.5f, false},  // the previous already reached it
                    CrossingCase{-0.6f, 0.9f, 0.5f, -0.5f, true},    // from above the band straight below it
                    CrossingCase{0.0f, 0.9f, 0.5f, -0.5f, false},    // back into the band is no crossing
                    CrossingCase{kNaN, 0.0f, 0.5f, -0.5f, false},    // NaN sample
                    CrossingCase{0.9f, kNaN, 0.5f, -0.5f, false},    // NaN previous (also: no previous)
                    CrossingCase{-0.9f, kNaN, 0.5f, -0.5f, false}));

TEST(AudioToBiphaseTest, ASampleEqualToTheUpdatedThresholdCrossesAndBlocksTheNext) {
    // Inside the band the levels do not depend on the samples, so the thresholds
    // of every step are known before the samples are chosen.
    ReferenceTracker reference;
    std::vector<float> uppers;
    for (int k = 0; k < 4; ++k) {
        reference.Step(0.0f);
        uppers.push_back(reference.upper);
    }
    // Sample 1 equals its own upper threshold: a crossing. Sample 2 equals the upper
    // threshold of sample 3, which is reached again by sample 3: no crossing there.
    std::vector<float> const samples = {0.0f, uppers[1], 0.0f, uppers[3]};
    ASSERT_LT(uppers[3], 0.93f * 0.93f * 0.93f);
    TestDecoder decoder = Fed(samples);
    decoder.AudioToBiphase();
    EXPECT_EQ(TransitionIndices(decoder), (std::vector<std::int64_t>{1, 3}));
    TestDecoder open = Fed({0.0f, 0.0f, 0.0f, uppers[3]});
    open.AudioToBiphase();
    EXPECT_EQ(TransitionIndices(open), (std::vector<std::int64_t>{3}));
    // Sample 2 lies below its own (higher) threshold; as the previous sample it
    // equals the threshold of sample 3 and blocks the crossing there.
    TestDecoder blocked = Fed({0.0f, 0.0f, uppers[3], uppers[3]});
    blocked.AudioToBiphase();
    EXPECT_TRUE(blocked.transitions.empty());
}

struct AdjacencyCase {
    std::vector<float> samples;
    std::vector<std::int64_t> recorded;
};

class AdjacencyTest : public testing::TestWithParam<AdjacencyCase> {};

TEST_P(AdjacencyTest, CrossingsOnAdjacentSamplesYieldOnlyTheFirst) {
    TestDecoder decoder = Fed(GetParam().samples);
    decoder.AudioToBiphase();
    EXPECT_EQ(TransitionIndices(decoder), GetParam().recorded);
}

INSTANTIATE_TEST_SUITE_P(Pairs, AdjacencyTest,
                         testing::Values(AdjacencyCase{{0.0f, 1.0f, -1.0f}, {1}},
                                         AdjacencyCase{{0.0f, 1.0f, 1.0f, -1.0f}, {1, 3}},
                                         AdjacencyCase{{0.0f, 1.0f, -1.0f, 1.0f}, {1, 3}},
                                         AdjacencyCase{{0.0f, -1.0f, 1.0f, -1.0f, 1.0f}, {1, 3}},
                                         // A NaN reads as 0.
                                         AdjacencyCase{{0.0f, kNaN, 1.0f, 1.0f, -1.0f}, {2, 4}}));

TEST(AudioToBiphaseTest, ANewCrossingIsComparedWithTheTransitionLeftFromBefore) {
    TestDecoder decoder = Fed({0.0f, 1.0f});
    // A transition left by the next stage one sample period before this pass's first
    // sample: a crossing there is adjacent to it.
    decoder.samplesStartTime = TickTime(10 * kPeriod48k);
    decoder.transitions.push_back(TickTime(9 * kPeriod48k));
    decoder.AudioToBiphase();
    EXPECT_EQ(decoder.transitions.size(), 2u);  // sample 1 lies two periods after it

    TestDecoder adjacent = Fed({1.0f});
    adjacent.transitions.push_back(TickTime(-kPeriod48k));
    adjacent.boundarySample = 0.0f;
    adjacent.boundarySampleKept = true;
    adjacent.AudioToBiphase();
    EXPECT_EQ(adjacent.transitions.size(), 1u);
}

TEST(AudioToBiphaseTest, TransitionsAreAbsoluteHostTimes) {
    std::vector<float> samples(200, -0.5f);
    for (std::size_t k = 100; k < 200; ++k) samples[k] = 0.5f;
    std::int64_t const start = 123456789;
    TestDecoder decoder = Fed(samples, TickTime(start));
    decoder.AudioToBiphase();
    // The falling crossing at sample 0 is not tested: no previous sample.
    ASSERT_EQ(decoder.transitions.size(), 1u);
    EXPECT_EQ(decoder.transitions[0].GetTicks(), start + 100 * kPeriod48k);
}

TEST(AudioToBiphaseTest, WhenTimeGoesBackNewCrossingsBeforeTheLeftTransitionAreDropped) {
    // A transition at sample 1000 is left; the stream jumps back to sample 0.
    std::vector<float> samples;
    for (int k = 0; k < 1100; ++k) samples.push_back((k / 20) % 2 == 0 ? 0.5f : -0.5f);
    TestDecoder decoder = Fed(samples);
    decoder.transitions.push_back(TickTime(1000 * kPeriod48k));
    decoder.AudioToBiphase();
    std::vector<std::int64_t> const found = TransitionIndices(decoder);
    ASSERT_GE(found.size(), 3u);
    EXPECT_EQ(found[0], 1000);
    EXPECT_EQ(found[1], 1020);  // the first crossing more than one period after it
}

// ---- the sample at a pass boundary

std::vector<float> BoundarySignal() {
    // Flips on adjacent samples and two apart, a NaN, and edges on every side.
    return {0.0f,  0.9f, 0.9f, -0.9f, 0.9f,  0.9f,  -0.9f, -0.9f, 0.9f,
            -0.9f, kNaN, 0.9f, -0.9f, -0.9f, -0.9f, 0.9f,  0.9f};
}

class PassBoundaryTest : public testing::TestWithParam<std::size_t> {};

TEST_P(PassBoundaryTest, AFlipAtThePassBoundaryIsFoundAsInOneLongPass) {
    std::vector<float> const samples = BoundarySignal();
    TestDecoder whole = Fed(samples);
    whole.AudioToBiphase();

    std::size_t const split = GetParam();
    TestDecoder split_decoder =
        Fed(std::vector<float>(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(split)));
    split_decoder.AudioToBiphase();
    std::vector<std::int64_t> found = TransitionIndices(split_decoder);
    // The next stage consumes the list between passes.
    split_decoder.transitions.clear();
    std::vector<float> rest(samples.begin() + static_cast<std::ptrdiff_t>(split), samples.end());
    split_decoder.FeedDecoder(rest.data(), rest.size(), split_decoder.samplesStartTime);
    split_decoder.AudioToBiphase();
    for (std::int64_t k : TransitionIndices(split_decoder)) found.push_back(k);
    EXPECT_EQ(found, TransitionIndices(whole));
    EXPECT_EQ(split_decoder.midLevel, whole.midLevel);
}

INSTANTIATE_TEST_SUITE_P(Splits, PassBoundaryTest, testing::Range<std::size_t>(1, 17));

TEST(AudioToBiphaseTest, AOneSamplePassRecordsAFlipOnlyAgainstACarriedSample) {
    TestDecoder decoder = Fed({0.0f, 0.0f, -0.9f, -0.9f});
    decoder.AudioToBiphase();
    ASSERT_EQ(decoder.transitions.size(), 1u);
    EXPECT_FALSE(decoder.boundaryTransition);
    decoder.transitions.clear();
    float up = 0.9f;
    decoder.FeedDecoder(&up, 1, decoder.samplesStartTime);
    decoder.AudioToBiphase();
    ASSERT_EQ(decoder.transitions.size(), 1u);
    EXPECT_EQ(decoder.transitions[0].GetTicks(), 4 * kPeriod48k);
    EXPECT_TRUE(decoder.boundaryTransition);

    // A second flip on the very next sample is adjacent and dropped.
    decoder.transitions.clear();
    float down = -0.9f;
    decoder.FeedDecoder(&down, 1, decoder.samplesStartTime);
    decoder.AudioToBiphase();
    EXPECT_TRUE(decoder.transitions.empty());
    EXPECT_FALSE(decoder.boundaryTransition);

    // After a discontinuity, and after Reset, nothing is carried.
    decoder.FeedDecoder(&up, 1, TickTime(kPeriod48k * 1000));
    decoder.AudioToBiphase();
    EXPECT_TRUE(decoder.transitions.empty());
    decoder.Reset();
    decoder.FeedDecoder(&down, 1, TickTime(0));
    decoder.AudioToBiphase();
    decoder.FeedDecoder(&up, 1, decoder.samplesStartTime);
    decoder.Reset();
    decoder.FeedDecoder(&up, 1, TickTime(0));
    decoder.AudioToBiphase();
    EXPECT_TRUE(decoder.transitions.empty());
}

}  // namespace
}  // namespace tessera::test
