// What the reader promises a host beyond reading frames: the same frames and
// events for any block sizes, releases within the stated latency, no heap
// request in steady state, no file ever, non-finite and extreme samples
// counted and survived, no rate claimed without LTC, nothing joined across a
// dropout, one channel of interleaved audio read through the stride, and a
// stream that starts anew after Finish and Reset.
#include <gtest/gtest.h>
#include <tessera/reader.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "../perf/heap_counter.h"
#include "path_cases.h"
#include "reader_run.h"
#include "support/degrade.h"
#include "support/temp_dir.h"

namespace tessera::test {
namespace {

PathSignalRequest Frames(PathSignalRequest inRequest, std::size_t inFrames) {
    inRequest.frames = inFrames;
    return inRequest;
}

ReaderSettings Settings(double inSampleRate, ConditioningMode inMode = ConditioningMode::kAuto) {
    ReaderSettings settings;
    settings.sampleRate = inSampleRate;
    settings.conditioning = inMode;
    return settings;
}

// Clean LTC that turns noisy halfway through (so that the conditioned reading engages mid-stream, from its
// history) and clean again after a second.
PathSignal CleanNoisyClean(double inSampleRate, LtcFps inFps, std::size_t inFrames) {
    PathSignalRequest request = Request(Encoder::kTessera, inSampleRate, inFps);
    request.frames = inFrames;
    PathSignal signal = MakePathSignal(request);
    std::size_t const half = signal.samples.size() / 2;
    std::vector<float> noisy(signal.samples.begin() + static_cast<std::ptrdiff_t>(half),
                             signal.samples.begin() + static_cast<std::ptrdiff_t>(half) +
                                 static_cast<std::ptrdiff_t>(inSampleRate));
    AddWhiteNoise(noisy, 6.0, 21);
    std::copy(noisy.begin(), noisy.end(), signal.samples.begin() + static_cast<std::ptrdiff_t>(half));
    return signal;
}

// Quiet reverse LTC cut to loud forward LTC of another generator, far off zero and a little noisy: both
// readings stop at the cut, one of them twice before the other's stop, and the judge must hear of the stop
// however far one reading runs ahead of the other.
PathSignal ReverseThenForward() {
    PathSignal signal = MakePathSignal(Frames(Request(Encoder::kLibltc, 48000, LtcFps::k30, -1.2), 30));
    ScaleToPeak(signal.samples, -100.0);
    PathSignal forward = MakePathSignal(Frames(Request(Encoder::kTessera, 48000, LtcFps::k30), 30));
    AddDcOffset(forward.samples, 3.0);
    AddWhiteNoise(forward.samples, 14.0, 7);
    ApplyGain(forward.samples, 32.0);
    signal.samples.insert(signal.samples.end(), forward.samples.begin(), forward.samples.end());
    return signal;
}

struct InvarianceCase {
    char const* name;
    ConditioningMode mode;
    std::function<PathSignal()> make;
};

class BlockSizes : public ::testing::TestWithParam<InvarianceCase> {};

// Blocks of 1, 7, 64 and 4096 samples and the whole stream at once give the same frames and events.
TEST_P(BlockSizes, GiveTheSameFramesAndEvents) {
    InvarianceCase const& c = GetParam();
    PathSignal const signal = c.make();
    ReaderSettings const settings = Settings(48000, c.mode);
    ReaderRun const whole = RunReader(settings, signal.samples, {signal.samples.size()});
    EXPECT_GT(whole.frames.size(), 20u);
    for (std::size_t block : {1, 7, 64, 4096}) {
        ReaderRun const run = RunReader(settings, signal.samples, {block});
        std::string difference;
        EXPECT_TRUE(SameOutput(whole, run, difference)) << "blocks of " << block << ": " << difference;
    }
    ReaderRun const mixed = RunReader(settings, signal.samples, {1, 7, 0, 64, 1000, 3, 4096});
    std::string difference;
    EXPECT_TRUE(SameOutput(whole, mixed, difference)) << "mixed blocks: " << difference;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, BlockSizes,
    ::testing::Values(InvarianceCase{"CleanWithDropout", ConditioningMode::kAuto,
                                     [] {
                                         PathSignal s = MakePathSignal(
                                             Frames(Request(Encoder::kLibltc, 48000, LtcFps::k25), 50));
                                         Dropout(s.samples, 13000, 9000);
                                         return s;
                                     }},
                      InvarianceCase{"NoiseComesAndGoes", ConditioningMode::kAuto,
                                     [] { return CleanNoisyClean(48000, LtcFps::k30, 90); }},
                      InvarianceCase{"NoisyAlways", ConditioningMode::kAlways,
                                     [] {
                                         PathSignal s = MakePathSignal(Frames(
                                             Request(Encoder::kTessera, 48000, LtcFps::k2997Drop), 40));
                                         AddWhiteNoise(s.samples, 8.0, 4);
                                         return s;
                                     }},
                      InvarianceCase{"AlwaysAcrossSecondsOfSilence", ConditioningMode::kAlways,
                                     [] {
                                         PathSignal s = MakePathSignal(
                                             Frames(Request(Encoder::kTessera, 48000, LtcFps::k25), 125));
                                         Dropout(s.samples, 40000, 3 * 48000 + 1000);
                                         return s;
                                     }},
                      InvarianceCase{"SlowReverse", ConditioningMode::kAuto,
                                     [] {
                                         return MakePathSignal(
                                             Frames(Request(Encoder::kLibltc, 48000, LtcFps::k24, -0.4), 24));
                                     }},
                      InvarianceCase{"ReverseThenForward", ConditioningMode::kAuto, ReverseThenForward}),
    [](::testing::TestParamInfo<InvarianceCase> const& inInfo) { return std::string(inInfo.param.name); });

struct LatencyCase {
    char const* name;
    double sampleRate;
    std::function<PathSignal()> make;
};

class Latency : public ::testing::TestWithParam<LatencyCase> {};

// Once locked, every frame comes out within Reader::kMaxLatencyFrames frame periods (at the speed played) of
// its last bit, on clean and degraded signals, fed in blocks of 64 samples.
TEST_P(Latency, StaysWithinTheBound) {
    LatencyCase const& c = GetParam();
    PathSignal const signal = c.make();
    std::size_t const block = 64;
    ReaderRun const run = RunReader(Settings(c.sampleRate), signal.samples, {block});
    double const framePeriod = 80.0 * signal.bitPeriod;
    double const bound = Reader::kMaxLatencyFrames * framePeriod + static_cast<double>(block);
    std::size_t checked = 0;
    double worst = 0.0;
    for (std::size_t i = 2; i + 1 < run.frames.size(); ++i) {
        double const latency =
            static_cast<double>(run.frameReleased[i]) - static_cast<double>(run.frames[i].spanEnd);
        worst = std::max(worst, latency);
        EXPECT_LE(latency, bound) << "frame at " << run.frames[i].position;
        ++checked;
    }
    EXPECT_GT(checked, 10u);
    RecordProperty("worst_latency_frames", std::to_string(worst / framePeriod));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, Latency,
    ::testing::Values(
        LatencyCase{"Clean", 48000,
                    [] { return MakePathSignal(Request(Encoder::kTessera, 48000, LtcFps::k25)); }},
        LatencyCase{"Snr6", 48000,
                    [] {
                        PathSignal s = MakePathSignal(Request(Encoder::kTessera, 48000, LtcFps::k30));
                        AddWhiteNoise(s.samples, 6.0, 2);
                        return s;
                    }},
        LatencyCase{"NoiseComesAndGoes", 48000, [] { return CleanNoisyClean(48000, LtcFps::k25, 90); }},
        LatencyCase{"Hum", 44100,
                    [] {
                        PathSignal s = MakePathSignal(Request(Encoder::kLibltc, 44100, LtcFps::k24));
                        AddHum(s.samples, 44100, 50, 1.0);
                        return s;
                    }},
        LatencyCase{"HalfSpeed", 48000,
                    [] { return MakePathSignal(Request(Encoder::kLibltc, 48000, LtcFps::k25, 0.5)); }},
        LatencyCase{"Rate8k", 8000,
                    [] { return MakePathSignal(Request(Encoder::kTessera, 8000, LtcFps::k30)); }}),
    [](::testing::TestParamInfo<LatencyCase> const& inInfo) { return std::string(inInfo.param.name); });

// Bursts of noise confined to a frame, every fourth frame: after three clean frames the conditioned reading
// has just stood still when the next burst spoils the plain one. Every frame that the conditioned reading
// alone reads, the reader reads too (the conditioned reading engages and reads the spoilt frame again from
// its history), and no frame is false.
TEST(Reader, ReadsAgainWhatThePlainReadingMissed) {
    PathSignal signal = MakePathSignal(Frames(Request(Encoder::kLibltc, 48000, LtcFps::k25), 40));
    for (std::size_t frame = 8; frame < 36; frame += 4) {
        auto const at = static_cast<std::ptrdiff_t>(signal.frames[frame].spanBegin + 400.0);
        std::vector<float> burst(signal.samples.begin() + at, signal.samples.begin() + at + 400);
        AddWhiteNoise(burst, 3.0 - static_cast<double>(frame % 4), frame);
        std::copy(burst.begin(), burst.end(), signal.samples.begin() + at);
    }
    ReaderRun const alone = RunReader(Settings(48000, ConditioningMode::kAlways), signal.samples, {256});
    ReaderRun const run = RunReader(Settings(48000), signal.samples, {256});
    FrameScore const both = ScoreFrames(run, signal, 1.0);
    FrameScore const conditioned = ScoreFrames(alone, signal, 1.0);
    EXPECT_GT(conditioned.right, 30u);
    EXPECT_GE(both.right, conditioned.right) << both.firstProblem;
    EXPECT_EQ(both.falseGood, 0u) << both.firstProblem;
}

// The last frame of a noisy stream that ends on a level is read: its closing edge is where the stream ends,
// whatever the noise makes of the plateau before it.
TEST(Reader, ReadsTheLastFrameUnderNoise) {
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        PathSignalRequest request = Frames(Request(Encoder::kLibltc, 44100, LtcFps::k24), 12);
        request.shaped = true;
        PathSignal signal = MakePathSignal(request);
        AddWhiteNoise(signal.samples, seed % 2 == 0 ? 6.0 : 10.0, seed);
        ReaderRun const run = RunReader(Settings(44100), signal.samples, {1024});
        ASSERT_FALSE(run.frames.empty());
        ReaderFrame const& last = run.frames.back();
        EXPECT_EQ(last.status, ReadStatus::kGood) << "seed " << seed;
        EXPECT_NEAR(last.position, signal.frames.back().position, 4.0) << "seed " << seed;
    }
}

// After the first second, feeding blocks and taking frames and events asks the heap for nothing, through
// clean LTC, noise that engages the conditioned reading, a dropout and clean LTC again.
TEST(Reader, SteadyStateAllocatesNothing) {
    PathSignal signal = CleanNoisyClean(48000, LtcFps::k25, 125);
    Dropout(signal.samples, signal.samples.size() - 48000, 12000);
    Reader reader(Settings(48000));
    ReaderFrame frame;
    ReaderEvent event;
    std::size_t const block = 256;
    std::size_t at = 0;
    std::size_t frames = 0;
    auto const feed = [&](std::size_t inUntil) {
        for (; at + block <= inUntil; at += block) {
            reader.Feed(signal.samples.data() + at, block);
            while (reader.NextFrame(frame)) ++frames;
            while (reader.NextEvent(event)) {
            }
        }
    };
    feed(48000);
    HeapRequestWindow window;
    feed(signal.samples.size());
    EXPECT_EQ(window.Count(), 0u);
    EXPECT_GT(frames, 100u);
}

// A reader never creates a file: run in an empty directory, the directory stays empty.
TEST(Reader, CreatesNoFile) {
    ScopedWorkingDir empty;
    PathSignal signal = MakePathSignal(Request(Encoder::kTessera, 48000, LtcFps::k25));
    AddWhiteNoise(signal.samples, 6.0, 1);
    for (ConditioningMode mode :
         {ConditioningMode::kAuto, ConditioningMode::kAlways, ConditioningMode::kNever}) {
        ReaderRun const run = RunReader(Settings(48000, mode), signal.samples, {100});
        EXPECT_GT(run.frames.size(), 10u);
    }
    EXPECT_TRUE(std::filesystem::is_empty(empty.Path()));
}

// Non-finite samples read as 0 and are counted; one extreme sample (or a burst of them) leaves the reader
// reading: every frame that ends a frame after it comes out good.
TEST(Reader, CountsAndSurvivesNonFiniteAndExtremeSamples) {
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    for (std::vector<float> const& junk :
         std::vector<std::vector<float>>{{3.0e38f}, {-inf}, {nan, inf, -1.0e30f, nan}}) {
        PathSignal signal = MakePathSignal(Request(Encoder::kTessera, 48000, LtcFps::k25));
        std::size_t const at = 10000;
        std::copy(junk.begin(), junk.end(), signal.samples.begin() + at);
        ReaderRun const run = RunReader(Settings(48000), signal.samples, {512});
        auto const nonFinite =
            std::count_if(junk.begin(), junk.end(), [](float v) { return !std::isfinite(v); });
        EXPECT_EQ(run.statistics.nonFiniteSamples, nonFinite);
        EXPECT_EQ(run.statistics.samples, static_cast<std::int64_t>(signal.samples.size()));
        FrameScore score = ScoreFrames(run, signal, 0.5);
        EXPECT_EQ(score.falseGood, 0u) << score.firstProblem;
        double const after = static_cast<double>(at) + 80.0 * signal.bitPeriod;
        for (WarpedFrame const& truth : signal.frames) {
            if (truth.spanBegin < after) continue;
            bool const read = std::any_of(run.frames.begin(), run.frames.end(), [&](ReaderFrame const& f) {
                return f.status == ReadStatus::kGood && std::fabs(f.position - truth.position) < 1.0;
            });
            EXPECT_TRUE(read) << "frame at " << truth.position << " after " << junk.size() << " junk samples";
        }
    }
}

// Noise alone, digital silence, a lone tone: no frame good, no rate claimed.
TEST(Reader, ClaimsNothingWithoutLtc) {
    std::vector<float> noise(4 * 48000, 0.0f);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = 0.3f * std::sin(0.37f * static_cast<float>(i));
    AddWhiteNoise(noise, 0.0, 17);
    std::vector<float> const silence(3 * 48000, 0.0f);
    std::vector<float> tone(3 * 48000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin(2.0f * 3.14159265f * 1200.0f * static_cast<float>(i) / 48000.0f);
    for (std::vector<float> const* samples :
         std::initializer_list<std::vector<float> const*>{&noise, &silence, &tone}) {
        ReaderRun const run = RunReader(Settings(48000), *samples, {1024});
        EXPECT_EQ(run.statistics.framesGood, 0);
        EXPECT_EQ(run.rate, LtcRate::kUnknown);
        EXPECT_FALSE(run.rateDetected);
    }
}

// A dropout in the middle of a frame: no frame is built from bits on both sides of it, and the first frame
// complete after it is read.
TEST(Reader, JoinsNothingAcrossADropout) {
    for (std::size_t length : {std::size_t{600}, std::size_t{24000}}) {
        PathSignal signal = MakePathSignal(Frames(Request(Encoder::kLibltc, 48000, LtcFps::k25), 50));
        std::size_t const from = 15000;
        Dropout(signal.samples, from, length);
        ReaderRun const run = RunReader(Settings(48000), signal.samples, {1024});
        for (ReaderFrame const& frame : run.frames) {
            bool const across = frame.spanBegin < static_cast<std::int64_t>(from + length) &&
                                frame.spanEnd > static_cast<std::int64_t>(from);
            EXPECT_FALSE(across && frame.status == ReadStatus::kGood) << "frame at " << frame.position;
        }
        auto const first = std::find_if(
            signal.frames.begin(), signal.frames.end(),
            [&](WarpedFrame const& f) { return f.spanBegin > static_cast<double>(from + length); });
        ASSERT_NE(first, signal.frames.end());
        bool const read = std::any_of(run.frames.begin(), run.frames.end(), [&](ReaderFrame const& f) {
            return f.status == ReadStatus::kGood && std::fabs(f.position - first->position) < 1.0;
        });
        EXPECT_TRUE(read) << "the first frame after a dropout of " << length;
    }
}

// LTC, digital silence of seconds, LTC again, in every conditioning mode: every frame played whole on either
// side of the silence is read, the first after it too (whatever the conditioned reading tried meanwhile).
struct SilenceCase {
    double sampleRate;
    LtcFps fps;
    ConditioningMode mode;
};

class AfterSeconds : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(AfterSeconds, OfSilenceTheFirstFrameIsRead) {
    SilenceCase const& c = GetParam();
    double const frameRate = c.fps == LtcFps::k25 ? 25.0 : 30000.0 / 1001.0;
    // Silences of 3.3 and 4.6 s between 2 s of LTC on either side.
    for (double seconds : {3.3, 4.6}) {
        auto const frames = static_cast<std::size_t>(std::ceil((4.0 + seconds) * frameRate));
        PathSignal signal = MakePathSignal(Frames(Request(Encoder::kTessera, c.sampleRate, c.fps), frames));
        // From within a frame to the middle of one (a frame whose first bit the silence cuts is another
        // matter: its first edge is where the signal returns).
        auto const from = static_cast<std::size_t>(2.0 * c.sampleRate) + 7;
        auto const back = std::find_if(signal.frames.begin(), signal.frames.end(), [&](WarpedFrame const& f) {
            return f.spanBegin > static_cast<double>(from) + seconds * c.sampleRate;
        });
        ASSERT_NE(back, signal.frames.end());
        auto const length = static_cast<std::size_t>(0.5 * (back->spanBegin + back->spanEnd)) - from;
        Dropout(signal.samples, from, length);
        ReaderRun const run = RunReader(Settings(c.sampleRate, c.mode), signal.samples, {1024});
        FrameScore const score = ScoreFrames(run, signal, 1.0);
        EXPECT_EQ(score.falseGood, 0u) << seconds << " s: " << score.firstProblem;
        double const end = static_cast<double>(from + length);
        std::size_t missed = 0;
        std::string first;
        for (WarpedFrame const& truth : signal.frames) {
            if (truth.spanEnd > static_cast<double>(from) && truth.spanBegin < end) continue;
            bool const read = std::any_of(run.frames.begin(), run.frames.end(), [&](ReaderFrame const& f) {
                return f.status == ReadStatus::kGood && std::fabs(f.position - truth.position) < 1.0;
            });
            if (!read && missed++ == 0) first = std::to_string(truth.position);
        }
        EXPECT_EQ(missed, 0u) << "after " << seconds << " s of silence, first missed at " << first;
    }
}

std::vector<SilenceCase> SilenceCases() {
    std::vector<SilenceCase> cases;
    for (double rate : {8000.0, 22050.0, 48000.0})
        for (LtcFps fps : {LtcFps::k25, LtcFps::k2997Drop})
            for (ConditioningMode mode :
                 {ConditioningMode::kAuto, ConditioningMode::kAlways, ConditioningMode::kNever})
                cases.push_back({rate, fps, mode});
    return cases;
}

std::string SilenceCaseName(::testing::TestParamInfo<SilenceCase> const& inInfo) {
    SilenceCase const& c = inInfo.param;
    char const* const mode = c.mode == ConditioningMode::kAuto     ? "Auto"
                             : c.mode == ConditioningMode::kAlways ? "Always"
                                                                   : "Never";
    return std::to_string(static_cast<int>(c.sampleRate)) + "Hz" + (c.fps == LtcFps::k25 ? "25" : "2997df") +
           mode;
}

INSTANTIATE_TEST_SUITE_P(Reader, AfterSeconds, ::testing::ValuesIn(SilenceCases()), SilenceCaseName);

// One channel of interleaved audio, read through the stride, gives what the channel alone gives.
TEST(Reader, ReadsOneChannelThroughTheStride) {
    PathSignal const signal = MakePathSignal(Request(Encoder::kTessera, 48000, LtcFps::k2997Drop));
    std::vector<float> other(signal.samples.size(), 0.0f);
    AddWhiteNoise(other, 0.0, 3);
    for (float& v : other) v *= 0.01f;
    std::vector<float> stereo(2 * signal.samples.size());
    for (std::size_t i = 0; i < signal.samples.size(); ++i) {
        stereo[2 * i] = other[i];
        stereo[2 * i + 1] = signal.samples[i];
    }
    ReaderRun const mono = RunReader(Settings(48000), signal.samples, {signal.samples.size()});
    Reader reader(Settings(48000));
    ReaderRun interleaved;
    for (std::size_t at = 0; at < signal.samples.size(); at += 500) {
        std::size_t const n = std::min<std::size_t>(500, signal.samples.size() - at);
        reader.Feed(stereo.data() + 2 * at + 1, n, 2);
    }
    reader.Finish();
    for (ReaderFrame frame; reader.NextFrame(frame);) interleaved.frames.push_back(frame);
    for (ReaderEvent event; reader.NextEvent(event);) interleaved.events.push_back(event);
    std::string difference;
    EXPECT_TRUE(SameOutput(mono, interleaved, difference)) << difference;
}

// After Finish, feeding starts a new stream; Reset forgets the stream: either way the next stream reads as a
// fresh reader reads it.
TEST(Reader, StartsAnewAfterFinishAndReset) {
    PathSignal const first = MakePathSignal(Request(Encoder::kLibltc, 48000, LtcFps::k30));
    PathSignal second = MakePathSignal(Request(Encoder::kTessera, 48000, LtcFps::k25));
    AddWhiteNoise(second.samples, 8.0, 6);
    ReaderRun const fresh = RunReader(Settings(48000), second.samples, {second.samples.size()});
    for (bool finish : {true, false}) {
        Reader reader(Settings(48000));
        reader.Feed(first.samples.data(), first.samples.size() / (finish ? 1 : 2));
        if (finish) {
            reader.Finish();
        } else {
            reader.Reset();
        }
        for (ReaderFrame frame; reader.NextFrame(frame);) {
        }
        for (ReaderEvent event; reader.NextEvent(event);) {
        }
        reader.Feed(second.samples.data(), second.samples.size());
        reader.Finish();
        ReaderRun again;
        for (ReaderFrame frame; reader.NextFrame(frame);) again.frames.push_back(frame);
        for (ReaderEvent event; reader.NextEvent(event);) again.events.push_back(event);
        std::string difference;
        EXPECT_TRUE(SameOutput(fresh, again, difference))
            << (finish ? "after Finish: " : "after Reset: ") << difference;
        EXPECT_EQ(reader.GetStatistics().samples, static_cast<std::int64_t>(second.samples.size()));
    }
}

// A feed without samples (a count of 0, or no samples at all) changes nothing, in a stream or after Finish:
// it starts no new stream (the finished stream's output stays to be taken) and counts no sample.
TEST(Reader, FeedsWithoutSamplesChangeNothing) {
    PathSignal const signal = MakePathSignal(Request(Encoder::kTessera, 48000, LtcFps::k25));
    auto const count = static_cast<std::int64_t>(signal.samples.size());
    ReaderRun const plain = RunReader(Settings(48000), signal.samples, {signal.samples.size()});
    ASSERT_FALSE(plain.frames.empty());
    Reader reader(Settings(48000));
    float const* const samples = signal.samples.data();
    std::size_t const half = signal.samples.size() / 2;
    reader.Feed(samples, half);
    reader.Feed(samples + half, 0);
    reader.Feed(nullptr, 1000);
    reader.Feed(samples + half, signal.samples.size() - half);
    reader.Finish();
    reader.Feed(samples, 0);
    reader.Feed(nullptr, 0);
    reader.Feed(nullptr, 4096, 2);
    EXPECT_EQ(reader.GetStatistics().samples, count);
    ReaderRun after;
    for (ReaderFrame frame; reader.NextFrame(frame);) after.frames.push_back(frame);
    for (ReaderEvent event; reader.NextEvent(event);) after.events.push_back(event);
    std::string difference;
    EXPECT_TRUE(SameOutput(plain, after, difference)) << difference;
    // Samples after it start the new stream.
    reader.Feed(samples, 10);
    EXPECT_EQ(reader.GetStatistics().samples, 10);
    // A reader that reads nothing counts no sample it was not given either.
    Reader unusable(Settings(0.0));
    unusable.Feed(nullptr, 1000);
    unusable.Feed(samples, 0);
    EXPECT_EQ(unusable.GetStatistics().samples, 0);
}

// Settings it cannot use give a reader that reads nothing, and says so by its counts. Rates above the highest
// are among them: a reader's memory grows with its rate (1e12 Hz threw std::bad_alloc out of the constructor,
// 1e178 overflowed a size into undefined behaviour).
TEST(Reader, UnusableSettingsReadNothing) {
    PathSignal const signal = MakePathSignal(Request(Encoder::kTessera, 48000, LtcFps::k25));
    double const infinity = std::numeric_limits<double>::infinity();
    for (double rate : {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), infinity, -infinity,
                        std::nextafter(Reader::kHighestSampleRate, infinity), 1.0e8, 1.0e12, 1.0e178,
                        std::numeric_limits<double>::max()}) {
        SCOPED_TRACE(rate);
        ReaderRun const run = RunReader(Settings(rate), signal.samples, {4096});
        EXPECT_TRUE(run.frames.empty());
        EXPECT_TRUE(run.events.empty());
        EXPECT_EQ(run.statistics.framesRead, 0);
    }
}

}  // namespace
}  // namespace tessera::test
