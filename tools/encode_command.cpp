/*
 * Turns the options of an encode run into a stream of rendered samples. RunEncode first checks and
 * converts the options, derives the sample total from the frame count and settles the container;
 * only then does it open an output and move blocks from the Generator to a SampleSink. The
 * user-bit and level handling stands apart from RunEncode so that another command can share it.
 * Bad input leaves as a thrown usage error, so the parsers return plain values. AddEncodeCommand
 * only registers options; the work runs later, from the callback it returns.
 */
#include "encode_command.h"

#include <tessera/generator.h>
#include <tessera/reader.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "command.h"
#include "encode_output.h"
#include "labels.h"
#include "start_label.h"
#include "tool_common.h"

namespace tessera::tool {

namespace {

// One day of frames is the longest file the tool renders.
constexpr long long kMaxFrames = 24LL * 3600 * 30;
// Samples rendered per call of the generator: large enough to amortise the calls, small enough to stay
// in the cache on the way to the writer.
constexpr std::size_t kRenderBlock = std::size_t{1} << 16;

}  // namespace

// Collects the digits from the left, four bits each, so 1F gives 1 * 16 + 15 = 31, and eight
// digits fill the 32 bits exactly. The 0x prefix is dropped only when something follows it; a bare
// 0x stays and fails on the x.
std::uint32_t ParseUserBits(std::string const& inText) {
    std::string text = inText;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
    if (text.empty() || text.size() > 8)
        throw UsageError("--user-bits " + inText + ": expected up to 8 hex digits");
    std::uint32_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            throw UsageError("--user-bits " + inText + ": expected up to 8 hex digits");
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

// CLI11 keeps references to these fields and fills them while parsing, so ioOptions must stay
// alive and in place until then. Ranges are not checked here but in RenderSettings, once the
// values are in.
void AddRenderOptions(CLI::App& ioCommand, RenderOptions& ioOptions) {
    ioCommand.add_option("-l,--level", ioOptions.level, "Peak level in dBFS")->capture_default_str();
    ioCommand.add_option("-u,--user-bits", ioOptions.userBits, "User bits as hex, group 8 first")
        ->capture_default_str();
    ioCommand.add_flag("--color-frame", ioOptions.colorFrame, "Set the colour-frame flag in every frame");
    ioCommand
        .add_option("--binary-group-flags", ioOptions.binaryGroupFlags,
                    "Binary group flags 0-7 (BGF0 to BGF2 as bits 0 to 2)")
        ->capture_default_str();
}

GeneratorSettings RenderSettings(RenderOptions const& inOptions) {
    // NaN would pass both comparisons, since each is false for it, so the finite test has to stand
    // beside them.
    if (!std::isfinite(inOptions.level) || inOptions.level > 0.0 || inOptions.level < -120.0)
        throw UsageError("--level: expected a peak level from -120 to 0 dBFS");
    if (inOptions.binaryGroupFlags < 0 || inOptions.binaryGroupFlags > 7)
        throw UsageError("--binary-group-flags: expected 0 to 7 (BGF0 to BGF2 as bits 0 to 2)");
    GeneratorSettings settings;
    // Decibels to amplitude: 0 gives 1.0, -18 gives about 0.126 and -120 gives 0.000001.
    settings.peakLevel = static_cast<float>(std::pow(10.0, inOptions.level / 20.0));
    settings.userBits = ParseUserBits(inOptions.userBits);
    settings.colorFrame = inOptions.colorFrame;
    settings.binaryGroupFlags = static_cast<std::uint8_t>(inOptions.binaryGroupFlags);
    return settings;
}

long long ParseDuration(std::string const& inText, LtcRate inRate) {
    int const nominal = GetLabelsPerSecond(inRate);
    bool const dropFrame = IsDropFrame(inRate);
    std::string text = inText;
    if (text.empty()) throw UsageError("--duration: empty");
    // The text itself decides the form: a colon or semicolon means a label, a trailing f a frame
    // count, and the rest must be plain seconds.
    if (text.find(':') != std::string::npos || text.find(';') != std::string::npos) {
        std::optional<TimecodeLabel> length = ParseLabelText(text);
        if (!length || length->minutes > 59 || length->seconds > 59 || length->frames >= nominal)
            throw UsageError("--duration " + inText + ": not a label-length at " + std::to_string(nominal) +
                             " labels per second");
        // A length that is a drop-frame label counts drop-frame labels (00:10:00;00 is 17982 frames at
        // 29.97 drop-frame); any other counts every label.
        std::int64_t dropCount = dropFrame ? LabelToFrameIndex(*length, nominal, true) : -1;
        // A negative count means the length is no drop-frame label, or the rate has none, and the
        // plain sum below takes over: 00:10:00:00 at 25 labels per second is 600 * 25 = 15000.
        if (dropCount >= 0) return dropCount;
        return ((static_cast<long long>(length->hours) * 60 + length->minutes) * 60 + length->seconds) *
                   nominal +
               length->frames;
    }
    if (text.back() == 'f' || text.back() == 'F') {
        text.pop_back();
        // 12 digits fit a long long with room to spare, so atoll cannot overflow. The digit test
        // also turns away signs, spaces and text such as inf, which ends in f and lands here.
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 12)
            throw UsageError("--duration " + inText + ": expected a whole number of frames before 'f'");
        return std::atoll(text.c_str());
    }
    char* end = nullptr;
    double seconds = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so end at the start means no number, and
    // end before the terminator means trailing text. It also accepts nan, which the finite test
    // refuses.
    if (end == text.c_str() || *end != '\0' || !std::isfinite(seconds) || seconds < 0.0)
        throw UsageError("--duration " + inText +
                         ": expected seconds, a frame count like 1800f, or a label-length");
    if (seconds > 2.0 * 86400.0) throw UsageError("--duration " + inText + ": longer than a day");
    // Rounded to the nearest frame, halves upward: 0.1 s at 25 frames per second is 2.5 and gives
    // 3, while 0.01 s gives 0, which RunEncode refuses.
    return std::llround(seconds * FramesPerSecondOf(inRate));
}

int RunEncode(EncodeOptions const& inOptions) {
    if (inOptions.output.empty())
        throw UsageError("encode: give the output file with -o FILE (- for standard output)");
    LtcRate const rate = ParseRateOption(inOptions.fps, false);
    int const lowestRate = static_cast<int>(Reader::kLowestSampleRate);
    if (inOptions.rate < lowestRate || inOptions.rate > kHighestSampleRate)
        throw UsageError("--rate " + std::to_string(inOptions.rate) + ": expected " +
                         std::to_string(lowestRate) + " to " + std::to_string(kHighestSampleRate) + " Hz");
    GeneratorSettings settings = RenderSettings(inOptions.render);

    bool const dropFrame = IsDropFrame(rate);
    TimecodeLabel const start = ParseStartLabel(inOptions.start, rate, true);
    long long const count = ParseDuration(inOptions.duration, rate);
    if (count <= 0) throw UsageError("--duration " + inOptions.duration + ": no frame to render");
    if (count > kMaxFrames) throw UsageError("--duration " + inOptions.duration + ": longer than a day");

    bool const toStdout = inOptions.output == "-";
    std::string const name = toStdout ? std::string(kStandardOutputName) : inOptions.output;
    AudioFormat format = ChooseAudioFormat(
        toStdout ? std::string() : inOptions.output,
        toStdout && inOptions.format.empty() ? std::string("wav") : inOptions.format, inOptions.bits);

    settings.sampleRate = inOptions.rate;
    settings.rate = rate;
    settings.start = start;
    Generator generator(settings);
    if (!generator.IsValid()) throw ToolError("the generator refused these settings");
    // The frame after the last one rendered would start where the output ends, so its start is the
    // sample total: 250 frames at 25 per second and 48000 Hz make 480000.
    auto const total = static_cast<std::uint64_t>(generator.GetFrameStart(count));

    // Decided before anything is written: a container whose sizes cannot hold the audio is never
    // written with wrapped sizes.
    std::string reason;
    // May change format.major, so it has to run before CanStream and MakeSampleSink, which both go
    // by the final container.
    switch (DecideContainerSize(format, total, reason)) {
        case SizeDecision::kFits:
            break;
        case SizeDecision::kSwitchToRf64:
            format.major = SF_FORMAT_RF64;
            std::fprintf(stderr, "tessera: %s: %s\n", name.c_str(), reason.c_str());
            break;
        case SizeDecision::kTooLarge:
            throw UsageError(name + ": " + reason);
    }

    // Declared before the sink, so that when an exception unwinds, the sink is destroyed first,
    // while the file it writes to still exists.
    std::unique_ptr<AtomicOutputFile> file;
    int fd = STDOUT_FILENO;
    if (toStdout) {
        if (::isatty(STDOUT_FILENO))
            throw UsageError("encode -o -: standard output is a terminal; redirect it to a file or a pipe");
        if (!CanStream(format))
            throw UsageError(
                "encode -o -: " + DescribeFormat(format) +
                " cannot be streamed (its header is rewritten at the end); use wav, rf64, au, flac or ogg");
    } else {
        file = std::make_unique<AtomicOutputFile>(AbsolutePath(inOptions.output));
        fd = ::fileno(file->Stream());
    }
    // The last argument asks for syncing to disk only for a named file; redirected standard output
    // is left alone even when it leads to a regular file.
    std::unique_ptr<SampleSink> sink = MakeSampleSink(fd, name, format, inOptions.rate, total, !toStdout);

    std::vector<float> block(kRenderBlock);
    for (std::uint64_t done = 0; done < total;) {
        // The last block may be shorter: 480000 samples are seven full blocks of 65536 and one of
        // 21248.
        auto const n = static_cast<std::size_t>(std::min<std::uint64_t>(kRenderBlock, total - done));
        generator.Render(block.data(), n);
        sink->Write(block.data(), n);
        done += n;
    }
    // Late write errors surface in Finish, so it must come before Commit. The sink is then
    // destroyed while the file is still there, and nothing is left writing to it when Commit runs.
    sink->Finish();
    sink.reset();
    if (file) file->Commit();
    if (!inOptions.quiet)
        std::fprintf(stderr, "%s: %lld frames at %s from %s, %llu samples at %d Hz (%.3f s), %s\n",
                     name.c_str(), count, GetLtcRateDisplayName(rate), FormatLabel(start, dropFrame).c_str(),
                     static_cast<unsigned long long>(total), inOptions.rate,
                     static_cast<double>(total) / inOptions.rate, DescribeFormat(format).c_str());
    return kExitSuccess;
}

Command AddEncodeCommand(CLI::App& ioApp) {
    // CLI11 writes into these fields after this function has returned. The callback holds a copy
    // of the shared pointer, so the options live as long as the returned Command does.
    auto options = std::make_shared<EncodeOptions>();
    EncodeOptions& encode = *options;
    CLI::App* encodeCommand = ioApp.add_subcommand("encode", "Render LTC into an audio file or a stream");
    encodeCommand
        ->add_option("-o,--output", encode.output,
                     "Audio file to write (format from its name); - streams to standard output as WAV (its "
                     "header holds the exact length; RF64 beyond 4 GiB), or as --format au, flac or ogg")
        ->required();
    encodeCommand
        ->add_option("-s,--start", encode.start, "First label, e.g. 01:00:00:00 or 00:59:59;28, or now")
        ->capture_default_str();
    encodeCommand
        ->add_option("-d,--duration", encode.duration,
                     "Length: seconds (10), frames (1800f) or a label-length (00:10:00:00)")
        ->capture_default_str();
    encodeCommand->add_option("--fps", encode.fps, "Frame rate: " + RateChoices(false))
        ->capture_default_str();
    encodeCommand->add_option("-r,--rate", encode.rate, "Sample rate in Hz")->capture_default_str();
    AddRenderOptions(*encodeCommand, encode.render);
    encodeCommand->add_option(
        "--format", encode.format,
        "Container: wav, aiff, flac, caf, ogg, rf64, au, w64 (WAV switches to RF64 by itself "
        "when the audio passes 4 GiB; AIFF and AU refuse it)");
    encodeCommand->add_option("--bits", encode.bits, "Sample format: 16, 24, 32 or float (default 16)");
    encodeCommand->add_flag("-q,--quiet", encode.quiet, "No report on stderr");

    return Command{encodeCommand, [options]() { return RunEncode(*options); }};
}

}  // namespace tessera::tool
