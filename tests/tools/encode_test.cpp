// `tessera encode`: what it writes is the generator's stream for the same
// settings, sample for sample, in every container and through a pipe; the
// rule that keeps containers with 32-bit sizes from wrapping, checked on the
// rule itself and on the command without writing gigabytes; its refusals.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <tessera/generator.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "encode_command.h"
#include "encode_output.h"
#include "start_label.h"
#include "support/run_tool.h"
#include "tool_common.h"

namespace tessera::tool {
namespace {

using test::ListDirectory;
using test::ProgramRun;
using test::ReadWholeFile;
using test::RunOptions;
using test::RunTool;
using test::ShellQuote;
using test::ToolProgram;

struct AudioRead {
    SF_INFO info{};
    std::vector<float> samples;
    std::vector<int> integers;
};

// Reads every sample of a mono file with libsndfile, as floats and as 32-bit integers.
AudioRead ReadAudio(std::string const& inPath) {
    AudioRead read;
    SNDFILE* file = sf_open(inPath.c_str(), SFM_READ, &read.info);
    EXPECT_NE(file, nullptr) << inPath << ": " << sf_strerror(nullptr);
    if (file == nullptr) return read;
    EXPECT_EQ(read.info.channels, 1);
    std::vector<float> block(65536);
    for (sf_count_t n; (n = sf_read_float(file, block.data(), static_cast<sf_count_t>(block.size()))) > 0;)
        read.samples.insert(read.samples.end(), block.begin(), block.begin() + n);
    sf_seek(file, 0, SEEK_SET);
    std::vector<int> integers(65536);
    for (sf_count_t n;
         (n = sf_read_int(file, integers.data(), static_cast<sf_count_t>(integers.size()))) > 0;)
        read.integers.insert(read.integers.end(), integers.begin(), integers.begin() + n);
    sf_close(file);
    return read;
}

// The generator's stream for settings as `encode` builds them from its options.
std::vector<float> GeneratorStream(GeneratorSettings const& inSettings, std::int64_t inFrames) {
    Generator generator(inSettings);
    EXPECT_TRUE(generator.IsValid());
    std::vector<float> samples(static_cast<std::size_t>(generator.GetFrameStart(inFrames)));
    generator.Render(samples.data(), samples.size());
    return samples;
}

// A float sample as the tool's WAV and RF64 writer stores it in inBits (scaled by 2^(bits - 1), rounded to
// nearest, clipped), left-aligned in 32 bits as libsndfile reads it back.
int Quantised(float inSample, int inBits) {
    double const full = std::ldexp(1.0, inBits - 1);
    double const scaled = std::min(std::max(static_cast<double>(inSample) * full, -full), full - 1.0);
    return static_cast<int>(std::nearbyint(scaled) * std::ldexp(1.0, 32 - inBits));
}

// Whether a sample read back from an integer file of inBits lies within one step of the float sent (the
// rounding of libsndfile's own writers differs between containers).
bool WithinOneStep(int inRead, float inSample, int inBits) {
    return std::fabs(std::ldexp(static_cast<double>(inRead), -31) - static_cast<double>(inSample)) <=
           std::ldexp(1.0, 1 - inBits);
}

// ---------------------------------------------------------------- the size rule

struct SizeCase {
    char const* name;
    int major;
    int subtype;
    std::uint64_t samples;
    SizeDecision expected;
};

class ContainerSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(ContainerSizeTest, DecidesBeforeWriting) {
    SizeCase const& c = GetParam();
    std::string reason;
    EXPECT_EQ(DecideContainerSize(AudioFormat{c.major, c.subtype}, c.samples, reason), c.expected);
    EXPECT_EQ(reason.empty(), c.expected == SizeDecision::kFits) << reason;
}

// 7 hours at 48 kHz is 1 209 600 000 samples: 2.4 GB at 16 bits, 4.8 GB at 32.
INSTANTIATE_TEST_SUITE_P(
    Rules, ContainerSizeTest,
    testing::Values(
        SizeCase{"Wav16SevenHours", SF_FORMAT_WAV, SF_FORMAT_PCM_16, 1209600000, SizeDecision::kFits},
        SizeCase{"Wav32SevenHours", SF_FORMAT_WAV, SF_FORMAT_PCM_32, 1209600000, SizeDecision::kSwitchToRf64},
        // RIFF size = 36 + 2n must stay within 32 bits: n = 2147483629 is the last that fits.
        SizeCase{"Wav16LastThatFits", SF_FORMAT_WAV, SF_FORMAT_PCM_16, 2147483629, SizeDecision::kFits},
        SizeCase{"Wav16FirstThatDoesNot", SF_FORMAT_WAV, SF_FORMAT_PCM_16, 2147483630,
                 SizeDecision::kSwitchToRf64},
        // 24-bit data of odd length takes a pad byte: 36 + 3n + 1.
        SizeCase{"Wav24EvenData", SF_FORMAT_WAV, SF_FORMAT_PCM_24, 1431655752, SizeDecision::kFits},
        SizeCase{"Wav24OddDataAndPad", SF_FORMAT_WAV, SF_FORMAT_PCM_24, 1431655753,
                 SizeDecision::kSwitchToRf64},
        // Float adds the fact chunk and cbSize: 50 + 4n.
        SizeCase{"WavFloatLastThatFits", SF_FORMAT_WAV, SF_FORMAT_FLOAT, 1073741811, SizeDecision::kFits},
        SizeCase{"WavFloatFirstThatDoesNot", SF_FORMAT_WAV, SF_FORMAT_FLOAT, 1073741812,
                 SizeDecision::kSwitchToRf64},
        SizeCase{"Aiff16SevenHours", SF_FORMAT_AIFF, SF_FORMAT_PCM_16, 1209600000, SizeDecision::kFits},
        SizeCase{"Aiff32SevenHours", SF_FORMAT_AIFF, SF_FORMAT_PCM_32, 1209600000, SizeDecision::kTooLarge},
        SizeCase{"AuFloatSevenHours", SF_FORMAT_AU, SF_FORMAT_FLOAT, 1209600000, SizeDecision::kTooLarge},
        SizeCase{"Au24OneHour", SF_FORMAT_AU, SF_FORMAT_PCM_24, 172800000, SizeDecision::kFits},
        SizeCase{"Rf64ADay", SF_FORMAT_RF64, SF_FORMAT_FLOAT, 132710400000, SizeDecision::kFits},
        SizeCase{"W64ADay", SF_FORMAT_W64, SF_FORMAT_PCM_32, 132710400000, SizeDecision::kFits},
        SizeCase{"CafADay", SF_FORMAT_CAF, SF_FORMAT_FLOAT, 132710400000, SizeDecision::kFits},
        SizeCase{"OggADay", SF_FORMAT_OGG, SF_FORMAT_VORBIS, 132710400000, SizeDecision::kFits},
        SizeCase{"FlacLastSampleCount", SF_FORMAT_FLAC, SF_FORMAT_PCM_24, (std::uint64_t{1} << 36) - 1,
                 SizeDecision::kFits},
        SizeCase{"FlacBeyond36Bits", SF_FORMAT_FLAC, SF_FORMAT_PCM_24, std::uint64_t{1} << 36,
                 SizeDecision::kTooLarge}),
    [](testing::TestParamInfo<SizeCase> const& inInfo) { return inInfo.param.name; });

TEST(ContainerSizeTest, WaveHeadersAreTheirCanonicalSizes) {
    EXPECT_EQ(WaveFileBytes(AudioFormat{SF_FORMAT_WAV, SF_FORMAT_PCM_16}, 48000, false), 44u + 96000u);
    EXPECT_EQ(WaveFileBytes(AudioFormat{SF_FORMAT_WAV, SF_FORMAT_PCM_24}, 3, false), 44u + 9u + 1u);
    EXPECT_EQ(WaveFileBytes(AudioFormat{SF_FORMAT_WAV, SF_FORMAT_FLOAT}, 10, false), 58u + 40u);
    EXPECT_EQ(WaveFileBytes(AudioFormat{SF_FORMAT_RF64, SF_FORMAT_PCM_16}, 10, true), 80u + 20u);
}

// ---------------------------------------------------------------- the command

class EncodeTest : public testing::Test {};

// The switch without writing 4.8 GB: the header goes out first through a pipe, which is closed after it.
TEST_F(EncodeTest, WavTooLargeForItsSizesStreamsAsRf64AndSaysSo) {
    std::string const command = ShellQuote(ToolProgram(TESSERA_CLI_PATH)) +
                                " encode -q -o - --duration 07:00:00:00 --bits 32 --fps 25 2>stderr.txt";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    unsigned char header[80] = {};
    std::size_t const got = std::fread(header, 1, sizeof header, pipe);
    int const status = ::pclose(pipe);
    ASSERT_EQ(got, sizeof header);
    auto u64 = [&](int inAt) {
        std::uint64_t value = 0;
        for (int b = 7; b >= 0; --b) value = value << 8 | header[inAt + b];
        return value;
    };
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 4), "RF64");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header) + 8, 8), "WAVEds64");
    EXPECT_EQ(u64(28), 1209600000ull * 4);  // data bytes
    EXPECT_EQ(u64(36), 1209600000ull);      // samples
    EXPECT_EQ(u64(20), 1209600000ull * 4 + 80 - 8);
    EXPECT_NE(status, 0);  // it never finished: the reader went away
    EXPECT_NE(ReadWholeFile("stderr.txt").find("writing RF64"), std::string::npos)
        << ReadWholeFile("stderr.txt");
}

TEST_F(EncodeTest, ContainersWithNarrowSizesRefuseBeforeWriting) {
    for (char const* name : {"big.aiff", "big.au"}) {
        ProgramRun const run = RunTool({"encode", "-o", name, "--duration", "07:00:00:00", "--bits", "32"});
        EXPECT_EQ(run.status, kExitUsage) << name;
        EXPECT_NE(run.err.find("32-bit sizes"), std::string::npos) << run.err;
    }
    // Nothing at all was left behind: no target, no temporary file.
    EXPECT_EQ(ListDirectory("."), "") << "left behind";
}

struct OutputCase {
    char const* name;
    char const* file;
    char const* format;
    char const* bits;
    int integerBits;  // 0: float samples, compared exactly
    bool ownWriter;   // WAV and RF64, which the tool writes itself: integer samples compared exactly too
    LtcRate rate;
    int sampleRate;
};

class EncodeOutputTest : public testing::TestWithParam<OutputCase> {};

// What the file holds is the generator's stream with the same settings, every sample, in every container.
TEST_P(EncodeOutputTest, HoldsTheGeneratorsStream) {
    OutputCase const& c = GetParam();
    std::vector<std::string> arguments = {"encode",
                                          "-q",
                                          "-o",
                                          c.file,
                                          "--fps",
                                          GetLtcRateName(c.rate),
                                          "--rate",
                                          std::to_string(c.sampleRate),
                                          "--start",
                                          "00:09:59:00",
                                          "--duration",
                                          "70f",
                                          "--level",
                                          "-6",
                                          "--user-bits",
                                          "A5C3F00D",
                                          "--color-frame",
                                          "--binary-group-flags",
                                          "5"};
    if (*c.format != '\0') arguments.insert(arguments.end(), {"--format", c.format});
    if (*c.bits != '\0') arguments.insert(arguments.end(), {"--bits", c.bits});
    ProgramRun const run = RunTool(arguments);
    ASSERT_EQ(run.status, 0) << run.err;

    GeneratorSettings settings;
    settings.sampleRate = c.sampleRate;
    settings.rate = c.rate;
    settings.start = ParseStartLabel("00:09:59:00", c.rate, false);
    settings.peakLevel = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
    settings.userBits = 0xA5C3F00Du;
    settings.colorFrame = true;
    settings.binaryGroupFlags = 5;
    std::vector<float> const expected = GeneratorStream(settings, 70);

    AudioRead const read = ReadAudio(c.file);
    EXPECT_EQ(read.info.samplerate, c.sampleRate);
    ASSERT_EQ(read.samples.size(), expected.size());
    if (c.integerBits == 0) {
        EXPECT_EQ(read.samples, expected);
        return;
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (c.ownWriter) {
            ASSERT_EQ(read.integers[i], Quantised(expected[i], c.integerBits)) << "sample " << i;
        } else {
            ASSERT_TRUE(WithinOneStep(read.integers[i], expected[i], c.integerBits)) << "sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Containers, EncodeOutputTest,
    testing::Values(OutputCase{"WavFloat", "a.wav", "", "float", 0, true, LtcRate::k2997Drop, 48000},
                    OutputCase{"Wav16", "a.wav", "", "", 16, true, LtcRate::k25, 48000},
                    OutputCase{"Wav24", "a.wav", "", "24", 24, true, LtcRate::k23976, 44100},
                    OutputCase{"Wav32", "a.wav", "", "32", 32, true, LtcRate::k30Drop, 96000},
                    OutputCase{"Rf64Float", "a.rf64", "", "float", 0, true, LtcRate::k24, 48000},
                    OutputCase{"Rf64In24", "b.wav", "rf64", "24", 24, true, LtcRate::k2997, 44100},
                    OutputCase{"W64Float", "a.w64", "", "float", 0, false, LtcRate::k30, 48000},
                    OutputCase{"CafFloat", "a.caf", "", "float", 0, false, LtcRate::k2997Drop, 44100},
                    OutputCase{"AuFloat", "a.au", "", "float", 0, false, LtcRate::k25, 8000},
                    OutputCase{"Aiff16", "a.aiff", "", "16", 16, false, LtcRate::k24, 48000},
                    OutputCase{"Flac24", "a.flac", "", "24", 24, false, LtcRate::k2997Drop, 48000}),
    [](testing::TestParamInfo<OutputCase> const& inInfo) { return inInfo.param.name; });

// Standard output through a pipe: WAV with its final sizes up front, and the streaming containers.
TEST_F(EncodeTest, StreamsThroughAPipe) {
    struct Stream {
        char const* format;
        char const* bits;
        int integerBits;
    };
    GeneratorSettings settings;
    settings.rate = LtcRate::k2997Drop;
    settings.start = TimecodeLabel{23, 59, 59, 0};
    settings.peakLevel = static_cast<float>(std::pow(10.0, -18.0 / 20.0));
    std::vector<float> const expected = GeneratorStream(settings, 60);
    for (Stream const& stream : {Stream{"", "float", 0}, Stream{"wav", "24", 24}, Stream{"au", "float", 0},
                                 Stream{"flac", "16", 16}, Stream{"rf64", "float", 0}}) {
        std::vector<std::string> arguments = {"encode",     "-q",      "-o",      "-",
                                              "--fps",      "29.97df", "--start", "23:59:59;00",
                                              "--duration", "60f",     "--bits",  stream.bits};
        if (*stream.format != '\0') arguments.insert(arguments.end(), {"--format", stream.format});
        RunOptions piped;
        piped.pipeTo = "cat > piped.audio";
        ProgramRun const run = RunTool(arguments, piped);
        ASSERT_EQ(run.status, 0) << run.err;
        AudioRead const read = ReadAudio("piped.audio");
        ASSERT_EQ(read.samples.size(), expected.size()) << stream.format;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (stream.integerBits == 0) {
                ASSERT_EQ(read.samples[i], expected[i]) << stream.format << " sample " << i;
            } else if (std::strcmp(stream.format, "flac") == 0) {
                ASSERT_TRUE(WithinOneStep(read.integers[i], expected[i], stream.integerBits))
                    << "flac sample " << i;
            } else {
                ASSERT_EQ(read.integers[i], Quantised(expected[i], stream.integerBits))
                    << stream.format << " sample " << i;
            }
        }
        // The WAV on the pipe is a complete file: its header says how much follows.
        if (*stream.format == '\0') {
            EXPECT_EQ(read.info.frames, static_cast<sf_count_t>(expected.size()));
        }
    }
}

struct RefusalCase {
    char const* name;
    std::vector<std::string> arguments;
    int status;
    char const* message;
};

class EncodeRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(EncodeRefusalTest, SaysWhy) {
    RefusalCase const& c = GetParam();
    RunOptions toFile;
    toFile.output = "stdout.bin";
    ProgramRun const run = RunTool(c.arguments, toFile);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Options, EncodeRefusalTest,
    testing::Values(
        RefusalCase{"AiffOnAPipe", {"encode", "-o", "-", "--format", "aiff"}, 2, "cannot be streamed"},
        RefusalCase{"CafOnAPipe", {"encode", "-o", "-", "--format", "caf"}, 2, "cannot be streamed"},
        RefusalCase{"UnknownRate",
                    {"encode", "-o", "a.wav", "--fps", "60"},
                    2,
                    "24, 23.976, 25, 29.97, 29.97df, 30 or 30df"},
        RefusalCase{"FourthGroupFlag", {"encode", "-o", "a.wav", "--binary-group-flags", "8"}, 2, "0 to 7"},
        RefusalCase{"BelowTheReadersLowestRate", {"encode", "-o", "a.wav", "--rate", "7999"}, 2, "--rate"},
        RefusalCase{"DropLabelAtNonDrop",
                    {"encode", "-o", "a.wav", "--fps", "29.97", "--start", "00:00:10;00"},
                    2,
                    "drop-frame"},
        RefusalCase{"SkippedLabel",
                    {"encode", "-o", "a.wav", "--fps", "30df", "--start", "00:01:00;01"},
                    2,
                    "no such label"}),
    [](testing::TestParamInfo<RefusalCase> const& inInfo) { return inInfo.param.name; });

// Every rate name of the shared vocabulary is accepted.
TEST_F(EncodeTest, TakesTheSharedRateVocabulary) {
    for (LtcRate rate : kLtcRates) {
        char const* const fps = GetLtcRateName(rate);
        ProgramRun const run = RunTool({"encode", "-q", "-o", "r.wav", "--fps", fps, "--duration", "2f"});
        EXPECT_EQ(run.status, 0) << fps << ": " << run.err;
    }
}

TEST(StartLabelTest, TimeOfDayAtEveryRate) {
    // 10:20:30 and 0.5 s: half a second into the second at the non-drop rates.
    double const seconds = 10 * 3600 + 20 * 60 + 30 + 0.5;
    EXPECT_EQ(FormatLabel(LabelOfTimeOfDay(seconds, LtcRate::k25), false), "10:20:30:12");
    EXPECT_EQ(FormatLabel(LabelOfTimeOfDay(seconds, LtcRate::k23976), false), "10:20:30:12");
    EXPECT_EQ(FormatLabel(LabelOfTimeOfDay(seconds, LtcRate::k2997), false), "10:20:30:15");
    // Drop-frame labels keep to the clock: at 29.97 they are within a frame of it here.
    TimecodeLabel const drop = LabelOfTimeOfDay(seconds, LtcRate::k2997Drop);
    EXPECT_EQ(drop.hours, 10);
    EXPECT_EQ(drop.minutes, 20);
    EXPECT_EQ(drop.seconds, 30);
    EXPECT_NEAR(drop.frames, 15, 1);
    EXPECT_EQ(LabelOfTimeOfDay(86399.999, LtcRate::k30), (TimecodeLabel{23, 59, 59, 29}));
    EXPECT_GE(LabelToFrameIndex(LabelOfTimeOfDay(60.001, LtcRate::k30Drop), 30, true), 0);
}

}  // namespace
}  // namespace tessera::tool
