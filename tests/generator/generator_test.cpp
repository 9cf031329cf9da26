// The generator: its stream against the frame model and the encoder used
// directly, exact frame starts, the same samples whatever block sizes are
// pulled, labels across drop-frame minutes and midnight, and its output read
// back by libltc (the independent peer) and by the library's Decoder.
#include <gtest/gtest.h>
#include <ltc.h>
#include <tessera/decoder.h>
#include <tessera/generator.h>
#include <tessera/sample_count.h>
#include <tessera/smpte_ltc_frame.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "encoder/biphase_mark_encoder.h"
#include "support/decode_helpers.h"
#include "support/libltc_signal.h"
#include "support/temp_dir.h"
#include "support/trace_dir.h"
#include "timing/wide_int.h"

namespace tessera::test {
namespace {

#if defined(TESSERA_SANITIZE)
// The sanitizer build renders half as much per case. Two seconds is still enough for the midnight
// cases: at 30 labels a second they reach 00:00:00:00 at frame 34 of 60, while one second, 30
// frames, would stop short of it.
constexpr int kSecondsPerCase = 2;
#else
constexpr int kSecondsPerCase = 4;
#endif

TimecodeLabel Label(int inHours, int inMinutes, int inSeconds, int inFrames) {
    return TimecodeLabel{inHours, inMinutes, inSeconds, inFrames};
}

// Tests that compare labels through this get readable labels in the failure message instead of raw
// bytes.
std::string Text(TimecodeLabel const& inLabel) {
    return FormatLabel(inLabel, false);
}

// GoogleTest accepts letters, digits and underscores in a parameterized test's name, so the period
// is erased: a rate name holding 29.97 contributes 2997.
std::string RateToken(LtcRate inRate) {
    std::string name = GetLtcRateName(inRate);
    name.erase(std::remove(name.begin(), name.end(), '.'), name.end());
    return name;
}

// Continues from wherever the generator stands, so a fresh one yields the start of the stream. The
// last block is cut to what remains: 48000 samples in blocks of 1024 are 46 full blocks and one of
// 896. inBlock must be above zero, or the loop would not advance.
std::vector<float> Pull(Generator& ioGenerator, std::size_t inCount, std::size_t inBlock) {
    std::vector<float> samples(inCount);
    for (std::size_t at = 0; at < inCount; at += inBlock)
        ioGenerator.Render(samples.data() + at, std::min(inBlock, inCount - at));
    return samples;
}

// The codeword the frame model builds for a label with the generator's settings.
std::bitset<80> FrameModelBits(GeneratorSettings const& inSettings, TimecodeLabel const& inLabel) {
    // The expected codeword is built field by field from the label and the settings, without
    // asking the generator for anything but its settings. A field added to GeneratorSettings that
    // reaches the codeword has to be set here too, or the comparisons fail.
    SmpteLtcFrame frame(GetTimeDisplay(inSettings.rate), true);
    frame.SetNumHours(static_cast<unsigned char>(inLabel.hours));
    frame.SetNumMinutes(static_cast<unsigned char>(inLabel.minutes));
    frame.SetNumSeconds(static_cast<unsigned char>(inLabel.seconds));
    frame.SetNumFrames(static_cast<unsigned char>(inLabel.frames));
    frame.SetDropFrame(IsDropFrame(inSettings.rate));
    frame.SetColorFrameFlag(inSettings.colorFrame);
    frame.SetUserBits(inSettings.userBits);
    frame.SetBinaryGroupMode(static_cast<BingaryGroupFlagAssignment>(inSettings.binaryGroupFlags));
    // A label the model itself rejects is reported here, at its cause, and not just as a later
    // mismatch. It is EXPECT because GoogleTest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    EXPECT_TRUE(frame.IsValid()) << Text(inLabel);
    return frame.GetRawBits();
}

// What the generator must render: the frame model's codewords of consecutive labels, each given to the
// encoder and drained in full, with the sample at which each frame begins.
struct Reference {
    std::vector<float> samples;
    // Entry k of this and the two vectors below belongs to frame k, and the start is an index into
    // samples.
    std::vector<std::int64_t> frameStarts;
    std::vector<TimecodeLabel> labels;
    std::vector<std::bitset<80>> bits;
};

// The user bits stay at the value in the settings for the whole reference, so it can be compared
// with a generator whose SetUserBits is not called.
Reference RenderReference(GeneratorSettings const& inSettings, std::size_t inFrames) {
    int const perSecond = GetLabelsPerSecond(inSettings.rate);
    bool const drop = IsDropFrame(inSettings.rate);
    // The encoder takes its rate as a float. The rates used in RateCases, 44100, 48000 and 96000,
    // are held exactly, so nothing is lost by narrowing.
    auto const sampleRate = static_cast<float>(inSettings.sampleRate);
    // One encoder serves the whole loop so that its state carries over from frame to frame.
    // Building one per frame would start the signal afresh at each boundary.
    BiPhaseMarkEncoder encoder(sampleRate, inSettings.peakLevel,
                               ComputeSampleCountPerBit(sampleRate, GetFrameRate(inSettings.rate)));
    // Counting goes on in frame indices, not in labels, because drop-frame labels have gaps:
    // adding one to the frame field of 10:08:59:29 would not lead to 10:09:00:02.
    std::int64_t const first = LabelToFrameIndex(inSettings.start, perSecond, drop);
    Reference reference;
    for (std::size_t k = 0; k < inFrames; ++k) {
        // In the midnight cases first + k runs past the last index of the day, and the labels
        // start over from 00:00:00:00.
        TimecodeLabel const label = FrameIndexToLabel(first + static_cast<std::int64_t>(k), perSecond, drop);
        std::bitset<80> const bits = FrameModelBits(inSettings, label);
        EXPECT_TRUE(encoder.EncodeFrame(bits));
        // Taken before the frame's samples are appended, when the size of the buffer is still the
        // position of the frame's first sample.
        reference.frameStarts.push_back(static_cast<std::int64_t>(reference.samples.size()));
        reference.labels.push_back(label);
        reference.bits.push_back(bits);
        std::size_t const at = reference.samples.size();
        // The length is asked for anew each time because frames differ: at 29.97 and 44100 Hz a
        // frame lasts 1471.47 samples, so some have 1471 and others 1472. Growing the vector may
        // move its storage, which is why the write pointer below is computed after this line.
        reference.samples.resize(at + encoder.GetDataLength());
        encoder.GetData(reference.samples.data() + at, encoder.GetDataLength());
    }
    return reference;
}

// Returns the frames in stream order, with positions counted from the first element of inSamples.
std::vector<LTCFrameExt> DecodeWithLibltc(std::vector<float> const& inSamples, double inSampleRate,
                                          LtcRate inRate) {
    // This is just the starting estimate for libltc, which then follows the speed of the signal.
    // The whole-number cut is therefore harmless: 44100 / 30 gives 1470 where a 29.97 frame really
    // lasts 1471.47.
    auto const perFrame = static_cast<int>(inSampleRate / GetLabelsPerSecond(inRate));
    // The decoder comes from a C API, so the deleter hands it back to libltc on the way out of the
    // function.
    std::unique_ptr<LTCDecoder, void (*)(LTCDecoder*)> decoder(ltc_decoder_create(perFrame, 64),
                                                               [](LTCDecoder* d) { ltc_decoder_free(d); });
    std::vector<LTCFrameExt> frames;
    // ltc_decoder_write_float takes a pointer to non-const samples, hence the copy of the const
    // input.
    std::vector<float> copy(inSamples);
    // Smaller than the shortest frame used here, 1470 samples at 30 frames a second and 44100 Hz.
    // A block thus completes about one frame, and with the queue emptied after each write its 64
    // places do not fill up.
    constexpr std::size_t kBlock = 1024;
    for (std::size_t at = 0; at < copy.size(); at += kBlock) {
        // The last argument is the block's position in the stream. It makes off_start in the
        // decoded frames an absolute sample number, which the tests compare with GetFrameStart.
        ltc_decoder_write_float(decoder.get(), copy.data() + at, std::min(kBlock, copy.size() - at),
                                static_cast<ltc_off_t>(at));
        LTCFrameExt frame;
        while (ltc_decoder_read(decoder.get(), &frame) != 0) frames.push_back(frame);
    }
    return frames;
}

struct RateCase {
    LtcRate rate;
    double sampleRate;
    TimecodeLabel start;
};

// Test names have to be unique within the suite, so all three members of the case go in. The start
// is written without separators, 10:08:59:00 becoming 10085900, and the sample rate is cast to int
// to avoid a decimal point.
std::string Name(testing::TestParamInfo<RateCase> const& inInfo) {
    RateCase const& c = inInfo.param;
    char start[16];
    std::snprintf(start, sizeof start, "%02d%02d%02d%02d", c.start.hours, c.start.minutes, c.start.seconds,
                  c.start.frames);
    return RateToken(c.rate) + "_" + std::to_string(static_cast<int>(c.sampleRate)) + "_" + start;
}

// Every rate at three sample rates, from a second before midnight and from a second before a minute that
// drops labels at the drop-frame rates (10:09).
std::vector<RateCase> RateCases() {
    std::vector<RateCase> cases;
    for (LtcRate rate : kLtcRates) {
        // The highest frame number of a second: 29 for rates with 30 labels, 24 for 25, 23 for 24.
        int const last = GetLabelsPerSecond(rate) - 1;
        for (double sampleRate : {44100.0, 48000.0, 96000.0}) {
            // At 30 labels this starts at 23:59:58:26. Four frames finish that second and 30 more
            // finish the day, so midnight falls on frame 34.
            cases.push_back({rate, sampleRate, Label(23, 59, 58, last - 3)});
            // At a drop-frame rate the 30 frames of second 59 are followed by 10:09:00:02, at the
            // others by 10:09:00:00.
            cases.push_back({rate, sampleRate, Label(10, 8, 59, 0)});
        }
    }
    return cases;
}

// The eight hex digits of the user bits all differ, so a swapped or misplaced group of four
// changes the codeword. The group flags 5 are binary 101, which likewise tells the middle flag
// from its neighbours.
GeneratorSettings SettingsOf(RateCase const& inCase) {
    GeneratorSettings settings;
    settings.sampleRate = inCase.sampleRate;
    settings.rate = inCase.rate;
    settings.start = inCase.start;
    settings.peakLevel = 0.5f;
    settings.userBits = 0x5A3C96E1u;
    settings.colorFrame = true;
    settings.binaryGroupFlags = 5;
    return settings;
}

class GeneratorRateTest : public testing::TestWithParam<RateCase> {};

// The stream is exactly the frame model's codewords through the encoder: every sample, every frame start
// and every label.
TEST_P(GeneratorRateTest, RendersTheFrameModelsCodewordsAtExactStarts) {
    GeneratorSettings const settings = SettingsOf(GetParam());
    // Seconds here are label seconds. At 29.97, four of them are 120 frames, which last 4.004
    // seconds of real time, so lengths in samples are taken from the frame starts and not from
    // sampleRate times seconds.
    std::size_t const frames = static_cast<std::size_t>(kSecondsPerCase * GetLabelsPerSecond(settings.rate));
    Reference const reference = RenderReference(settings, frames);
    Generator generator(settings);
    ASSERT_TRUE(generator.IsValid());
    // The longest frame in these cases is 4004 samples, 23.976 at 96000 Hz, so each full block of
    // 4096 crosses at least one frame boundary.
    std::vector<float> const samples = Pull(generator, reference.samples.size(), 4096);
    // The floats are compared for exact equality, with no tolerance: both sides are expected to
    // come from the same encoder arithmetic. ASSERT stops here, as the frame checks below would
    // add little once the samples differ.
    ASSERT_EQ(samples, reference.samples);
    EXPECT_EQ(generator.GetSamplesRendered(), static_cast<std::int64_t>(samples.size()));
    for (std::size_t k = 0; k < frames; ++k) {
        EXPECT_EQ(generator.GetFrameStart(static_cast<std::int64_t>(k)), reference.frameStarts[k])
            << "frame " << k;
        EXPECT_EQ(generator.GetFrameLabel(static_cast<std::int64_t>(k)), reference.labels[k])
            << "frame " << k;
    }
    // The frame after the last one rendered starts where the stream so far ends. This is the
    // property the two tests below use to size their buffers.
    EXPECT_EQ(generator.GetFrameStart(static_cast<std::int64_t>(frames)),
              static_cast<std::int64_t>(reference.samples.size()));
}

TEST_P(GeneratorRateTest, LibltcReadsEveryFrame) {
    GeneratorSettings const settings = SettingsOf(GetParam());
    std::int64_t const frames = kSecondsPerCase * GetLabelsPerSecond(settings.rate);
    Generator generator(settings);
    // GetFrameStart answers for frames not rendered yet, so the buffer can end exactly where frame
    // number frames would begin.
    std::vector<float> const samples =
        Pull(generator, static_cast<std::size_t>(generator.GetFrameStart(frames)), 1000);
    std::vector<LTCFrameExt> const decoded = DecodeWithLibltc(samples, settings.sampleRate, settings.rate);
    // The last frame's final bit has no closing edge: every frame before it comes out.
    ASSERT_EQ(decoded.size(), static_cast<std::size_t>(frames - 1));
    // The bound matches the size asserted above: the last frame rendered has no entry in decoded.
    for (std::int64_t k = 0; k + 1 < frames; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        LTCFrameExt const& frame = decoded[static_cast<std::size_t>(k)];
        // GetFrameLabel counts from the start of the stream and not from the render position, so
        // asking for frame k after everything was rendered still gives its own label.
        ASSERT_EQ(test::CodewordOf(frame.ltc), FrameModelBits(settings, generator.GetFrameLabel(k)));
        EXPECT_EQ(frame.reverse, 0);
        // Frame 0 starts cold: libltc places it a few samples late.
        if (k > 0) {
            EXPECT_NEAR(static_cast<double>(frame.off_start), static_cast<double>(generator.GetFrameStart(k)),
                        2.0);
        }
    }
}

TEST_P(GeneratorRateTest, DecoderReadsEveryFrameAtItsFirstBit) {
    // Declared first, so it is in place before the Decoder is constructed and is destroyed after
    // it.
    ScopedTraceDir trace(TraceFile::kSuppressed);
    GeneratorSettings const settings = SettingsOf(GetParam());
    std::int64_t const frames = kSecondsPerCase * GetLabelsPerSecond(settings.rate);
    Generator generator(settings);
    std::vector<float> const samples =
        Pull(generator, static_cast<std::size_t>(generator.GetFrameStart(frames)), 777);
    // Ticks that one sample lasts, for example 5292000 at 48000 Hz and 5760000 at 44100 Hz. The
    // division is done in double, so the result is rounded and then checked.
    auto const ticksPerSample =
        static_cast<std::int64_t>(std::llround(corbel::kTicksPerSecond / settings.sampleRate));
    // Multiplying back proves that a sample lasts a whole number of ticks. With a sample rate that
    // does not divide the second, the time comparison at the end would drift along the stream, so
    // such a rate cannot be added to RateCases as it stands.
    ASSERT_EQ(ticksPerSample * static_cast<std::int64_t>(settings.sampleRate), corbel::kTicksPerSecond);
    // A FrameRate holds the duration of one unit in ticks. Here the unit is a sample, not a video
    // frame.
    corbel::FrameRate const period(ticksPerSample);
    // The Decoder reads 30 labels a second without drop-frame under display 104 only; 29.97 is that too.
    Decoder decoder(period, settings.rate == LtcRate::k2997 ? corbel::kTimeDisplay_Video30
                                                            : GetTimeDisplay(settings.rate));
    std::vector<DecodedFrame> const decoded = DecodeInBlocks(decoder, samples, period, 4096, true);

    // Frame 0 starts cold (no edge before its first bit) and may be missed; the last lacks its closing edge.
    ASSERT_FALSE(decoded.empty());
    // Whether frame 0 was missed is told by its content: if the first codeword read is not that of
    // frame 0, it is taken for frame 1 and all indices shift by one.
    std::int64_t const skipped =
        decoded[0].frame.GetRawBits() == FrameModelBits(settings, generator.GetFrameLabel(0)) ? 0 : 1;
    // Decoded frames, the one possibly skipped at the start and the unfinished one at the end must
    // add up: of 120 frames, 119 are read, or 118 when frame 0 is missed. A gap in the middle
    // breaks the sum.
    ASSERT_EQ(static_cast<std::int64_t>(decoded.size()) + skipped + 1, frames);
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        std::int64_t const k = static_cast<std::int64_t>(i) + skipped;
        SCOPED_TRACE("frame " + std::to_string(k));
        SmpteLtcFrame const& frame = decoded[i].frame;
        TimecodeLabel const label = generator.GetFrameLabel(k);
        ASSERT_EQ(frame.GetRawBits(), FrameModelBits(settings, label));
        EXPECT_TRUE(frame.IsValid());
        EXPECT_EQ(frame.GetNumHours(), label.hours);
        EXPECT_EQ(frame.GetNumMinutes(), label.minutes);
        EXPECT_EQ(frame.GetNumSeconds(), label.seconds);
        EXPECT_EQ(frame.GetNumFrames(), label.frames);
        EXPECT_EQ(frame.IsDropFrame(), IsDropFrame(settings.rate));
        EXPECT_EQ(frame.GetUserBits(), settings.userBits);
        EXPECT_TRUE(frame.GetColorFrameFlag());
        EXPECT_EQ(frame.GetBinaryGroupMode(),
                  static_cast<BingaryGroupFlagAssignment>(settings.binaryGroupFlags));
        // In biphase mark a bit has one transition at its start and a one has another in its
        // middle. With an even number of ones, 80 bits give an even number of transitions, so each
        // frame begins at the same polarity.
        EXPECT_EQ(frame.GetRawBits().count() % 2, 0u) << "parity";
        // Frame 0 has its content checked but not its time, since there is no edge before its
        // first bit to place it by.
        if (k == 0) continue;
        // Both sides count from the first sample of the stream, and the allowance is two samples
        // either way.
        std::int64_t const offset = decoded[i].time.GetTicks() - generator.GetFrameStart(k) * ticksPerSample;
        EXPECT_LE(std::abs(offset), 2 * ticksPerSample);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, GeneratorRateTest, testing::ValuesIn(RateCases()), Name);

// Frame starts follow the exact samples per frame for as long as a stream can run, without drift.
TEST(GeneratorLengthTest, FrameStartsAreTheCeilingOfTheExactLength) {
    // The generators in this test render nothing: GetFrameStart works from the settings alone.
    for (LtcRate rate : kLtcRates) {
        for (double sampleRate : {8000.0, 44056.0, 44100.0, 48000.0, 192000.0}) {
            GeneratorSettings settings;
            settings.rate = rate;
            settings.sampleRate = sampleRate;
            Generator const generator(settings);
            ASSERT_TRUE(generator.IsValid());
            // samples per frame = rate x frame duration, the frame duration in whole ticks.
            std::int64_t const ticks = GetFrameRate(rate).GetTicks();
            auto const rateHz = static_cast<std::int64_t>(sampleRate);
            for (std::int64_t n : {std::int64_t{0}, std::int64_t{1}, std::int64_t{2}, std::int64_t{1000},
                                   std::int64_t{1001}, std::int64_t{2589408}, std::int64_t{123456789012}}) {
                // The product needs 128 bits. The largest frame number at 192000 Hz, with about
                // 10^10 ticks a frame, comes to some 10^26, far beyond the 9.2 * 10^18 of a 64-bit
                // integer. The quotient fits again.
                Int128 const product = Int128{n} * rateHz * ticks;
                // Adding the divisor less one rounds up. At 29.97 and 44100 Hz frame 1 starts at
                // 1472 (from 1471.47) and frame 2 at 2943 (from 2942.94). Frame 1000 is exactly
                // 1471470 and must not be pushed to the next sample.
                std::int64_t const expected = static_cast<std::int64_t>(
                    (product + corbel::kTicksPerSecond - 1) / corbel::kTicksPerSecond);
                EXPECT_EQ(generator.GetFrameStart(n), expected)
                    << GetLtcRateName(rate) << " at " << sampleRate << " Hz, frame " << n;
            }
        }
    }
}

// A day of labels later the label comes round again; negative frames count back from the start.
TEST(GeneratorLabelTest, LabelsStepAcrossDropFrameMinutesAndMidnight) {
    struct Step {
        LtcRate rate;
        TimecodeLabel start;
        // Counted from start, which is frame 0; it may be negative.
        std::int64_t frame;
        TimecodeLabel expected;
    };
    // Ten drop-frame minutes hold 10 * 1800 - 9 * 2 = 17982 frames, as two labels are skipped in
    // each minute but the tenth. A day has 144 such spans, 2589408 frames, and a day at 25 has
    // 2160000. The last two rows therefore return to their start, the final one after three days
    // and one frame more.
    Step const steps[] = {
        {LtcRate::k2997Drop, Label(0, 0, 59, 28), 2, Label(0, 1, 0, 2)},
        {LtcRate::k2997Drop, Label(0, 9, 59, 29), 1, Label(0, 10, 0, 0)},
        {LtcRate::k2997Drop, Label(23, 59, 59, 29), 1, Label(0, 0, 0, 0)},
        {LtcRate::k2997Drop, Label(0, 0, 0, 0), 17982, Label(0, 10, 0, 0)},
        {LtcRate::k30Drop, Label(1, 0, 59, 29), 1, Label(1, 1, 0, 2)},
        {LtcRate::k30Drop, Label(23, 59, 59, 29), 2, Label(0, 0, 0, 1)},
        {LtcRate::k2997, Label(0, 0, 59, 29), 1, Label(0, 1, 0, 0)},
        {LtcRate::k25, Label(23, 59, 59, 24), 1, Label(0, 0, 0, 0)},
        {LtcRate::k23976, Label(23, 59, 59, 23), 1, Label(0, 0, 0, 0)},
        {LtcRate::k24, Label(12, 0, 0, 0), -1, Label(11, 59, 59, 23)},
        {LtcRate::k2997Drop, Label(5, 4, 3, 2), 2589408, Label(5, 4, 3, 2)},
        {LtcRate::k25, Label(5, 4, 3, 2), 2160000 * 3 + 1, Label(5, 4, 3, 3)},
    };
    for (Step const& step : steps) {
        GeneratorSettings settings;
        settings.rate = step.rate;
        settings.start = step.start;
        Generator const generator(settings);
        ASSERT_TRUE(generator.IsValid()) << Text(step.start);
        // Compared as text so that a failure shows the two labels.
        EXPECT_EQ(Text(generator.GetFrameLabel(step.frame)), Text(step.expected))
            << GetLtcRateName(step.rate) << " from " << Text(step.start) << ", frame " << step.frame;
    }
}

// Pulling the stream in any sizes gives the same samples as pulling it whole.
TEST(GeneratorBlockTest, AnyPulledSizesGiveTheSameSamples) {
    GeneratorSettings settings;
    settings.rate = LtcRate::k2997Drop;
    settings.sampleRate = 44100.0;  // 1471.47 samples per frame: frames of two lengths
    settings.start = Label(0, 0, 59, 20);
    settings.userBits = 0x01234567u;
    // Two seconds, about 60 frames. The start label lies ten frames before a minute that skips
    // labels, so the change of minute is inside the stream.
    std::size_t const total = 44100 * 2;
    Generator whole(settings);
    std::vector<float> const expected = Pull(whole, total, total);

    // Each plan is a list of block sizes used in rotation. 1471 and 1472 are the two frame lengths
    // at this rate, and the zeros ask for empty blocks between others. A plan needs at least one
    // size above zero, or the loop below would not end.
    std::vector<std::vector<std::size_t>> plans = {{1},    {2},    {3},    {64},        {255},
                                                   {1471}, {1472}, {4096}, {0, 5, 0, 9}};
    // The fixed seed repeats the same sizes from run to run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20261230u);
    std::vector<std::size_t> mixed;
    for (int i = 0; i < 400; ++i)
        mixed.push_back(std::uniform_int_distribution<std::size_t>(0, 3000)(random));
    plans.push_back(mixed);
    for (std::vector<std::size_t> const& plan : plans) {
        Generator generator(settings);
        std::vector<float> samples(total);
        std::size_t at = 0;
        for (std::size_t i = 0; at < total; ++i) {
            // The rotation starts over after the last size, and the final block is cut so that the
            // samples end exactly at total.
            std::size_t const count = std::min(plan[i % plan.size()], total - at);
            generator.Render(samples.data() + at, count);
            at += count;
            // Checked after each block, empty ones included, for which the count has to stay where
            // it was.
            ASSERT_EQ(generator.GetSamplesRendered(), static_cast<std::int64_t>(at));
        }
        EXPECT_EQ(samples, expected) << "first size " << plan[0] << ", " << plan.size() << " sizes";
    }
}

// User bits set mid-frame take effect from the next frame; the frame under way keeps the ones it began with.
TEST(GeneratorTest, UserBitsChangeAtTheNextFrame) {
    ScopedTraceDir trace(TraceFile::kSuppressed);
    GeneratorSettings settings;
    settings.rate = LtcRate::k25;
    settings.userBits = 0x11111111u;
    Generator generator(settings);
    // Fewer than the 25 labels of a second, so the frame field of a label is also the frame's
    // index in the stream. The check at the end relies on this, and on the default start having
    // frame field 0.
    std::int64_t const frames = 20;
    std::vector<float> samples(static_cast<std::size_t>(generator.GetFrameStart(frames)));
    // At 48000 Hz and 25 frames a second a frame has 1920 samples. Frame 5 begins at 9600, so this
    // is sample 10100, inside it, and the new bits are first due in frame 6 at 11520.
    std::size_t const middleOfFrame5 = static_cast<std::size_t>(generator.GetFrameStart(5) + 500);
    std::size_t const startOfFrame12 = static_cast<std::size_t>(generator.GetFrameStart(12));
    generator.Render(samples.data(), middleOfFrame5);
    generator.SetUserBits(0x22222222u);
    generator.Render(samples.data() + middleOfFrame5, startOfFrame12 - middleOfFrame5);
    // From another thread, while no frame is under way.
    std::thread([&] { generator.SetUserBits(0x33333333u); }).join();
    // The previous call stopped exactly at the boundary, without beginning frame 12. The bits set
    // in between therefore apply to frame 12 itself and not from 13 on.
    generator.Render(samples.data() + startOfFrame12, samples.size() - startOfFrame12);

    corbel::FrameRate const period(corbel::kTicksPerSecond / 48000);
    Decoder decoder(period, corbel::kTimeDisplay_PAL25);
    std::vector<DecodedFrame> const decoded = DecodeInBlocks(decoder, samples, period, 4096, true);
    // Of the 20 frames the last has no closing edge and the first may be missed, which leaves at
    // least 18.
    ASSERT_GE(decoded.size(), 18u);
    for (DecodedFrame const& frame : decoded) {
        // The index is read from the label and not from the position in decoded, so a missed first
        // frame does not shift the expectation.
        int const k = frame.frame.GetNumFrames();
        std::uint32_t const expected = k <= 5 ? 0x11111111u : k < 12 ? 0x22222222u : 0x33333333u;
        EXPECT_EQ(frame.frame.GetUserBits(), expected) << "frame " << k;
        EXPECT_EQ(frame.frame.GetRawBits().count() % 2, 0u) << "parity of frame " << k;
    }
}

// A moved generator carries on with the stream where the other left it.
TEST(GeneratorTest, MovedGeneratorContinuesTheStream) {
    GeneratorSettings settings;
    settings.rate = LtcRate::k30Drop;
    settings.start = Label(0, 0, 59, 25);
    Generator whole(settings);
    std::vector<float> const expected = Pull(whole, 48000, 48000);

    Generator first(settings);
    std::vector<float> samples(48000);
    first.Render(samples.data(), 20000);
    // Moved between two pulls, so position, signal state and user bits all have to travel along
    // for the samples to join up.
    Generator second(std::move(first));
    second.Render(samples.data() + 20000, 10000);
    // Move assignment into the object that was emptied above: a moved-from generator can be
    // assigned to and used again.
    first = std::move(second);
    first.Render(samples.data() + 30000, 18000);
    EXPECT_EQ(samples, expected);
    // The count moves with the stream: 20000, 10000 and 18000 samples, drawn through two objects.
    EXPECT_EQ(first.GetSamplesRendered(), 48000);
    EXPECT_FALSE(second.IsValid());  // NOLINT: a moved-from generator is empty and renders silence
    // Filled with ones so that a Render that returned without writing would show.
    std::vector<float> silence(10, 1.0f);
    second.Render(silence.data(), silence.size());
    EXPECT_EQ(silence, std::vector<float>(10, 0.0f));
}

TEST(GeneratorTest, PeakLevelIsTheEncodersAmplitude) {
    // Level 0 is a valid setting and not a refused one: both bounds below become 0, so the output
    // must be silent.
    for (float level : {0.0f, 0.125893f, 0.5f, 1.0f}) {
        GeneratorSettings settings;
        settings.peakLevel = level;
        Generator generator(settings);
        std::vector<float> const samples = Pull(generator, 48000, 1024);
        float peak = 0.0f;
        for (float sample : samples) peak = std::max(peak, std::fabs(sample));
        EXPECT_LE(peak, level);
        // The peak may stay up to 2 percent under the level, so at 0.5 it must lie between 0.49
        // and 0.5. The upper bound has no tolerance.
        EXPECT_GE(peak, level * 0.98f);
    }
}

struct RefusedCase {
    char const* name;
    GeneratorSettings settings;
};

// Each case starts from the default settings and changes the field under test, along with the rate
// where the limit depends on it. The defaults must therefore be valid, or a case would be refused
// for some other reason.
std::vector<RefusedCase> RefusedCases() {
    auto with = [](auto inChange) {
        GeneratorSettings settings;
        inChange(settings);
        return settings;
    };
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold. The powers of two further
    // down are held exactly, so those are refused for their size and not for their precision.
    return {
        {"UnknownRate", with([](GeneratorSettings& s) { s.rate = LtcRate::kUnknown; })},
        {"RateOutsideTheList", with([](GeneratorSettings& s) { s.rate = static_cast<LtcRate>(99); })},
        {"ZeroSampleRate", with([](GeneratorSettings& s) { s.sampleRate = 0.0; })},
        {"NegativeSampleRate", with([](GeneratorSettings& s) { s.sampleRate = -48000.0; })},
        {"NaNSampleRate", with([](GeneratorSettings& s) { s.sampleRate = std::nan(""); })},
        {"FractionalSampleRate", with([](GeneratorSettings& s) { s.sampleRate = 44100.5; })},
        {"RateAFloatCannotHold", with([](GeneratorSettings& s) { s.sampleRate = 16777217.0; })},
        // Above the highest rate, however exact: a generator's memory grows with its rate (2^35 Hz threw
        // std::bad_alloc out of the constructor).
        {"JustAboveTheHighestSampleRate",
         with([](GeneratorSettings& s) { s.sampleRate = Generator::kHighestSampleRate + 1.0; })},
        {"SampleRate2To24", with([](GeneratorSettings& s) { s.sampleRate = 16777216.0; })},
        {"SampleRate2To35", with([](GeneratorSettings& s) {
             s.rate = LtcRate::k24;
             s.sampleRate = 34359738368.0;
         })},
        {"InfiniteSampleRate", with([](GeneratorSettings& s) { s.sampleRate = INFINITY; })},
        {"BitsShorterThanASample", with([](GeneratorSettings& s) {
             // 30 frames of 80 bits make 2400 bits a second, so 2399 samples leave slightly less
             // than one sample for a bit.
             s.rate = LtcRate::k30;
             s.sampleRate = 2399.0;
         })},
        {"NegativeLevel", with([](GeneratorSettings& s) { s.peakLevel = -0.5f; })},
        {"InfiniteLevel", with([](GeneratorSettings& s) { s.peakLevel = INFINITY; })},
        {"FourthGroupFlag", with([](GeneratorSettings& s) { s.binaryGroupFlags = 8; })},
        {"FrameBeyondTheRate", with([](GeneratorSettings& s) { s.start = Label(0, 0, 0, 25); })},
        {"Hour24", with([](GeneratorSettings& s) { s.start = Label(24, 0, 0, 0); })},
        {"NegativeField", with([](GeneratorSettings& s) { s.start = Label(0, -1, 0, 0); })},
        {"SkippedDropFrameLabel", with([](GeneratorSettings& s) {
             // All fields are within range here. The label is refused because drop-frame counting
             // goes from 00:00:59:29 straight to 00:01:00:02.
             s.rate = LtcRate::k2997Drop;
             s.start = Label(0, 1, 0, 1);
         })},
    };
}

class GeneratorRefusalTest : public testing::TestWithParam<RefusedCase> {};

// Refusal is reported through IsValid and not by an exception. Render still has to fill the whole
// block with zeros, so a caller that did not check gets silence and not leftover memory.
TEST_P(GeneratorRefusalTest, IsNotValidAndRendersSilence) {
    Generator generator(GetParam().settings);
    EXPECT_FALSE(generator.IsValid());
    std::vector<float> samples(5000, 1.0f);
    generator.Render(samples.data(), samples.size());
    EXPECT_EQ(samples, std::vector<float>(5000, 0.0f));
    // A refused generator has no frame length, so the start of any frame is reported as 0.
    EXPECT_EQ(generator.GetFrameStart(10), 0);
}

// The name member becomes part of the test's name, so it may hold just letters, digits and
// underscores and must differ from case to case.
INSTANTIATE_TEST_SUITE_P(Settings, GeneratorRefusalTest, testing::ValuesIn(RefusedCases()),
                         [](testing::TestParamInfo<RefusedCase> const& inInfo) { return inInfo.param.name; });

// The lowest sample rates the encoder takes at the fastest and slowest rates, and the generator's highest
// rate at both, still render.
TEST(GeneratorTest, AcceptsItsWholeRange) {
    double const highest = Generator::kHighestSampleRate;
    // A bit needs at least one sample. At 80 bits a frame that is 2400 Hz for 30 frames a second
    // and 1920 Hz for 24; 23.976 needs 1918.08, so 1919 is its lowest whole rate.
    for (auto [rate, sampleRate] : {std::pair{LtcRate::k30, 2400.0}, std::pair{LtcRate::k23976, 1919.0},
                                    std::pair{LtcRate::k24, 1920.0}, std::pair{LtcRate::k24, highest},
                                    std::pair{LtcRate::k30, highest}}) {
        GeneratorSettings settings;
        settings.rate = rate;
        settings.sampleRate = sampleRate;
        Generator generator(settings);
        EXPECT_TRUE(generator.IsValid()) << GetLtcRateName(rate) << " at " << sampleRate;
        std::vector<float> samples(4000);
        generator.Render(samples.data(), samples.size());
        // Validity alone would not show that sound comes out, so some sample has to rise clearly
        // above zero. This relies on a default peak level above 0.1.
        EXPECT_GT(*std::max_element(samples.begin(), samples.end()), 0.1f);
    }
}

}  // namespace
}  // namespace tessera::test
