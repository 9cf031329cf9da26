// The reader as a host gets it: every frame of clean and degraded LTC, at low
// sample rates and off speed, in each conditioning mode, at the place it was
// sent, and no false frame.
#include <gtest/gtest.h>
#include <tessera/generator.h>
#include <tessera/reader.h>

#include <string>

#include "path_cases.h"
#include "reader_run.h"
#include "support/degrade.h"

namespace tessera::test {
namespace {

struct ReaderCase {
    PathCase signal;
    ConditioningMode mode = ConditioningMode::kAuto;
    /// Of the frames played whole, those that must be read right: below 1 only where the conditioned reading
    /// alone has to find the play speed by trying (kAlways far off nominal speed) and under an interferer
    /// louder than what the reader reads completely.
    double share = 1.0;
};

class ReaderReads : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderReads, EveryFrameAtItsPlace) {
    ReaderCase const& c = GetParam();
    PathSignal const signal = MakeCaseSignal(c.signal);
    ReaderSettings settings;
    settings.sampleRate = c.signal.request.sampleRate;
    settings.conditioning = c.mode;
    ReaderRun const run = RunReader(settings, signal.samples, {1024});
    FrameScore const score = ScoreFrames(run, signal, c.signal.tolerance);
    EXPECT_GE(static_cast<double>(score.right), c.share * static_cast<double>(score.expected))
        << score.right << " of " << score.expected << "; " << score.firstProblem;
    EXPECT_EQ(score.falseGood, 0u) << score.firstProblem;
}

PathSignalRequest Longer(PathSignalRequest inRequest, std::size_t inFrames) {
    inRequest.frames = inFrames;
    return inRequest;
}

constexpr ConditioningMode kAlways = ConditioningMode::kAlways;
constexpr ConditioningMode kNever = ConditioningMode::kNever;

INSTANTIATE_TEST_SUITE_P(
    Signals, ReaderReads,
    ::testing::Values(
        ReaderCase{{"Clean48k25", Request(Encoder::kTessera, 48000, LtcFps::k25)}},
        ReaderCase{{"CleanNever", Request(Encoder::kLibltc, 48000, LtcFps::k30)}, kNever},
        ReaderCase{{"CleanAlways", Request(Encoder::kLibltc, 44100, LtcFps::k2997Drop)}, kAlways},
        ReaderCase{{"Snr6", Request(Encoder::kTessera, 48000, LtcFps::k25), Degrade::kSnr6, 3.0}},
        ReaderCase{{"Snr6At96k", Request(Encoder::kTessera, 96000, LtcFps::k24), Degrade::kSnr6, 4.0}},
        ReaderCase{
            {"Snr6At96k2997", Request(Encoder::kLibltc, 96000, LtcFps::k2997Drop), Degrade::kSnr6, 4.0}},
        ReaderCase{{"Snr10At30", Request(Encoder::kLibltc, 48000, LtcFps::k30), Degrade::kSnr10, 2.0}},
        ReaderCase{{"Hum50", Request(Encoder::kTessera, 48000, LtcFps::k25), Degrade::kHum50Full, 1.0}},
        ReaderCase{{"Minus60dBFS", Request(Encoder::kTessera, 48000, LtcFps::k24), Degrade::kMinus60dBFS}},
        ReaderCase{{"Minus108dBFSNoisy", Longer(Request(Encoder::kTessera, 48000, LtcFps::k25), 60),
                    Degrade::kMinus108dBFSNoisy, 2.0}},
        ReaderCase{{"Minus108dBFSNoisyAlways", Longer(Request(Encoder::kLibltc, 48000, LtcFps::k30, 1.2), 60),
                    Degrade::kMinus108dBFSNoisy, 2.0},
                   kAlways},
        ReaderCase{{"Dc2", Request(Encoder::kTessera, 48000, LtcFps::k25), Degrade::kDc2}},
        ReaderCase{{"LowPass2k", Request(Encoder::kTessera, 48000, LtcFps::k30), Degrade::kLowPass2k, 3.0}},
        // Under a loud voice-like interferer the middle level has to follow it within a few bits; the share
        // is what the reader reads there with margin (46 and 58 of 60 frames; with middle-level windows of 2
        // and 4 bits it read 14 and 39).
        ReaderCase{
            {"Voice", Longer(Request(Encoder::kTessera, 48000, LtcFps::k25), 60), Degrade::kVoice, 6.0},
            ConditioningMode::kAuto,
            0.7},
        ReaderCase{
            {"Voice44k30", Longer(Request(Encoder::kLibltc, 44100, LtcFps::k30), 60), Degrade::kVoice, 6.0},
            ConditioningMode::kAuto,
            0.85},
        ReaderCase{{"Rate8k30", Request(Encoder::kTessera, 8000, LtcFps::k30)}},
        ReaderCase{{"Rate8k2997", Request(Encoder::kLibltc, 8000, LtcFps::k2997Drop)}},
        ReaderCase{{"Rate5k30", Request(Encoder::kTessera, 5000, LtcFps::k30)}},
        ReaderCase{{"Rate5k2997Tessera", Request(Encoder::kTessera, 5000, LtcFps::k2997Drop)}},
        ReaderCase{{"Speed0p1", Request(Encoder::kLibltc, 48000, LtcFps::k25, 0.1)}},
        ReaderCase{{"Speed10At96k", Request(Encoder::kLibltc, 96000, LtcFps::k30, 10.0)}},
        ReaderCase{{"Speed10Always", Longer(Request(Encoder::kLibltc, 96000, LtcFps::k30, 10.0), 100)},
                   kAlways,
                   0.6},
        ReaderCase{{"Speed0p2Always", Longer(Request(Encoder::kLibltc, 48000, LtcFps::k25, 0.2), 10)},
                   kAlways,
                   0.75},
        ReaderCase{{"Reverse", Request(Encoder::kLibltc, 48000, LtcFps::k25, -1.0)}},
        ReaderCase{
            {"Snr6Speed0p5", Request(Encoder::kTessera, 48000, LtcFps::k25, 0.5), Degrade::kSnr6, 3.0}}),
    [](::testing::TestParamInfo<ReaderCase> const& inInfo) { return std::string(inInfo.param.signal.name); });

struct ChannelEndCase {
    Encoder encoder;
    double sampleRate;
    LtcFps fps;
};
void PrintTo(ChannelEndCase const& c, std::ostream* os) {
    *os << c.sampleRate << " Hz, " << static_cast<int>(c.fps)
        << (c.encoder == Encoder::kLibltc ? " libltc" : "");
}

class ChannelEnd : public ::testing::TestWithParam<ChannelEndCase> {};

// A stream that ends with its last frame, through a channel that delays the edges (a 4 kHz low-pass: 5.2
// samples at 48 kHz), keeps that frame: its last half bit opens late and is closed by the end of the stream,
// a fifth of a bit after its opening flip at 30 fps.
TEST_P(ChannelEnd, LastFrameOfADelayingChannel) {
    ChannelEndCase const c = GetParam();
    PathCase const signalCase{"LowPass4k", Request(c.encoder, c.sampleRate, c.fps), Degrade::kLowPass4k, 1.0};
    PathSignal const signal = MakeCaseSignal(signalCase);
    ReaderSettings settings;
    settings.sampleRate = c.sampleRate;
    ReaderRun const run = RunReader(settings, signal.samples, {512});
    ASSERT_FALSE(run.frames.empty());
    ReaderFrame const& last = run.frames.back();
    EXPECT_EQ(last.status, ReadStatus::kGood);
    EXPECT_EQ(last.bits, signal.words.back());
    EXPECT_EQ(run.statistics.framesGood, static_cast<std::int64_t>(signal.words.size()));
}

INSTANTIATE_TEST_SUITE_P(Rates, ChannelEnd,
                         ::testing::Values(ChannelEndCase{Encoder::kTessera, 48000, LtcFps::k30},
                                           ChannelEndCase{Encoder::kLibltc, 48000, LtcFps::k2997Drop},
                                           ChannelEndCase{Encoder::kTessera, 44100, LtcFps::k2997Drop},
                                           ChannelEndCase{Encoder::kLibltc, 44100, LtcFps::k30},
                                           ChannelEndCase{Encoder::kLibltc, 96000, LtcFps::k2997Drop}));

}  // namespace
}  // namespace tessera::test

namespace tessera::test {
namespace {

struct GeneratedCase {
    double sampleRate;
    LtcRate rate;
    bool given = true;  ///< the host gives the rate (otherwise the reader detects it)
};

class ReadsGenerated : public ::testing::TestWithParam<GeneratedCase> {};

// What the library's generator renders (what `tessera encode` writes) reads whole, down to the lowest sample
// rate the reader states and at the highest: every frame, good, at its place (the first, rising out of the
// silence before the stream, within a sample), with its label.
TEST_P(ReadsGenerated, EveryFrame) {
    GeneratedCase const c = GetParam();
    GeneratorSettings settings;
    settings.sampleRate = c.sampleRate;
    settings.rate = c.rate;
    settings.start = TimecodeLabel{10, 59, 58, 0};
    settings.peakLevel = 0.5f;
    settings.userBits = 0x12345678u;
    Generator generator(settings);
    ASSERT_TRUE(generator.IsValid());
    std::int64_t const frames = 40;
    std::vector<float> samples(static_cast<std::size_t>(generator.GetFrameStart(frames)));
    generator.Render(samples.data(), samples.size());
    ReaderSettings readerSettings;
    readerSettings.sampleRate = c.sampleRate;
    if (c.given) readerSettings.rate = c.rate;
    ReaderRun const run = RunReader(readerSettings, samples, {480});
    std::int64_t good = 0;
    for (ReaderFrame const& frame : run.frames) {
        if (frame.status != ReadStatus::kGood) continue;
        std::int64_t const n = good++;
        ASSERT_LT(n, frames);
        EXPECT_EQ(frame.label, generator.GetFrameLabel(n)) << "frame " << n;
        EXPECT_NEAR(static_cast<double>(frame.sampleIndex), static_cast<double>(generator.GetFrameStart(n)),
                    n == 0 ? 1.0 : 0.0)
            << "frame " << n;
    }
    EXPECT_EQ(good, frames);
    EXPECT_EQ(run.rate, c.rate);
}

INSTANTIATE_TEST_SUITE_P(Rates, ReadsGenerated,
                         ::testing::Values(GeneratedCase{Reader::kLowestSampleRate, LtcRate::k24},
                                           GeneratedCase{Reader::kLowestSampleRate, LtcRate::k23976},
                                           GeneratedCase{Reader::kLowestSampleRate, LtcRate::k25},
                                           GeneratedCase{Reader::kLowestSampleRate, LtcRate::k2997},
                                           GeneratedCase{Reader::kLowestSampleRate, LtcRate::k2997Drop},
                                           GeneratedCase{Reader::kLowestSampleRate, LtcRate::k30},
                                           GeneratedCase{Reader::kLowestSampleRate, LtcRate::k30Drop},
                                           GeneratedCase{11025, LtcRate::k30Drop, false},
                                           GeneratedCase{22050, LtcRate::k24, false},
                                           GeneratedCase{48000, LtcRate::k25, false},
                                           GeneratedCase{192000, LtcRate::k2997Drop, false},
                                           GeneratedCase{384000, LtcRate::k30, false},
                                           GeneratedCase{Reader::kHighestSampleRate, LtcRate::k2997, false}),
                         [](::testing::TestParamInfo<GeneratedCase> const& inInfo) {
                             std::string name = std::to_string(static_cast<int>(inInfo.param.sampleRate)) +
                                                "Hz_" + GetLtcRateName(inInfo.param.rate) +
                                                (inInfo.param.given ? "_given" : "_detected");
                             for (char& ch : name) {
                                 if (ch == '.') ch = 'p';
                             }
                             return name;
                         });

struct FirstSampleCase {
    double sampleRate;
    ConditioningMode mode;
};
void PrintTo(FirstSampleCase const& c, std::ostream* os) {
    *os << c.sampleRate << " Hz, mode " << static_cast<int>(c.mode);
}

class StreamStart : public ::testing::TestWithParam<FirstSampleCase> {};

// Generator output rises from the stream's first sample: the first frame and the lock begin on it, never
// before the stream, in every reading (the conditioned one's low-pass, reading zeros before the stream,
// placed them 5 samples early at 384 kHz, 15 at 1536 kHz), within the rise of the step (2 samples at the
// highest rate).
TEST_P(StreamStart, TheFirstFrameBeginsOnTheFirstSample) {
    FirstSampleCase const c = GetParam();
    GeneratorSettings settings;
    settings.sampleRate = c.sampleRate;
    settings.rate = LtcRate::k30;
    settings.peakLevel = 0.5f;
    Generator generator(settings);
    std::vector<float> samples(static_cast<std::size_t>(generator.GetFrameStart(4)));
    generator.Render(samples.data(), samples.size());
    ReaderSettings readerSettings;
    readerSettings.sampleRate = c.sampleRate;
    readerSettings.conditioning = c.mode;
    ReaderRun const run = RunReader(readerSettings, samples, {480});
    ASSERT_FALSE(run.frames.empty());
    ReaderFrame const& first = run.frames.front();
    EXPECT_EQ(first.status, ReadStatus::kGood);
    EXPECT_GE(first.position, 0.0);
    EXPECT_LT(first.position, 2.5);
    EXPECT_GE(first.spanBegin, 0);
    for (ReaderEvent const& event : run.events) EXPECT_GE(event.sampleIndex, 0);
}

// Every frame a generator renders reads on the sample its first bit begins on (what `tessera encode` writes
// and `tessera decode` prints), in every reading and the first frame too: 0 for a stream that starts on it,
// after leading silence the first sample off it. Its position lies within the sample before (half a sample
// before the first sample off the silence, where a level held into the next sample changes; on the first
// sample of the stream).
TEST_P(StreamStart, EveryFrameOnTheSampleItsFirstBitBeginsOn) {
    FirstSampleCase const c = GetParam();
    for (std::int64_t const lead : {0, 333}) {
        SCOPED_TRACE(lead);
        GeneratorSettings settings;
        settings.sampleRate = c.sampleRate;
        settings.rate = LtcRate::k30;
        settings.peakLevel = 0.5f;
        Generator generator(settings);
        std::vector<float> samples(static_cast<std::size_t>(lead + generator.GetFrameStart(4)), 0.0f);
        generator.Render(samples.data() + lead, samples.size() - static_cast<std::size_t>(lead));
        ReaderSettings readerSettings;
        readerSettings.sampleRate = c.sampleRate;
        readerSettings.conditioning = c.mode;
        ReaderRun const run = RunReader(readerSettings, samples, {480});
        ASSERT_EQ(run.frames.size(), 4u);
        for (std::size_t k = 0; k < run.frames.size(); ++k) {
            ReaderFrame const& frame = run.frames[k];
            std::int64_t const first = lead + generator.GetFrameStart(static_cast<std::int64_t>(k));
            EXPECT_EQ(frame.status, ReadStatus::kGood) << "frame " << k;
            EXPECT_EQ(frame.sampleIndex, first) << "frame " << k << " at " << frame.position;
            EXPECT_GT(frame.position, static_cast<double>(first) - 1.0) << "frame " << k;
        }
        if (lead == 0) {
            EXPECT_EQ(run.frames.front().position, 0.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Readings, StreamStart,
    ::testing::Values(
        FirstSampleCase{44100, ConditioningMode::kAlways}, FirstSampleCase{48000, ConditioningMode::kAuto},
        FirstSampleCase{48000, ConditioningMode::kNever}, FirstSampleCase{48000, ConditioningMode::kAlways},
        FirstSampleCase{96000, ConditioningMode::kAuto}, FirstSampleCase{192000, ConditioningMode::kAlways},
        FirstSampleCase{384000, ConditioningMode::kNever}, FirstSampleCase{384000, ConditioningMode::kAlways},
        FirstSampleCase{768000, ConditioningMode::kAuto},
        FirstSampleCase{Reader::kHighestSampleRate, ConditioningMode::kAuto},
        FirstSampleCase{Reader::kHighestSampleRate, ConditioningMode::kNever},
        FirstSampleCase{Reader::kHighestSampleRate, ConditioningMode::kAlways}));

}  // namespace
}  // namespace tessera::test
