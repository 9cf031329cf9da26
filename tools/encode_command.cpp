#include "encode_command.h"

#include <tessera/sample_count.h>
#include <tessera/smpte_ltc_frame.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "audio_file.h"
#include "command.h"
#include "decode_pipeline.h"
#include "encoder/biphase_mark_encoder.h"
#include "labels.h"
#include "tool_common.h"

namespace tessera::tool {

namespace {

// One day of frames is the longest file the tool renders.
constexpr long long kMaxFrames = 24LL * 3600 * 30;

std::uint32_t ParseUserBits(std::string const& inText) {
    std::string text = inText;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
    if (text.empty() || text.size() > 8) throw UsageError("--user-bits " + inText + ": expected up to 8 hex digits");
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

}  // namespace

long long ParseDuration(std::string const& inText, int inNominal, bool inDropFrame, double inFramesPerSecond) {
    std::string text = inText;
    if (text.empty()) throw UsageError("--duration: empty");
    if (text.find(':') != std::string::npos || text.find(';') != std::string::npos) {
        std::optional<Label> length = ParseLabelText(text);
        if (!length || length->minutes > 59 || length->seconds > 59 || length->frames >= inNominal)
            throw UsageError("--duration " + inText + ": not a label-length at " + std::to_string(inNominal) +
                             " labels per second");
        // A length that is a drop-frame label counts drop-frame labels (00:10:00;00 is 17982 frames at
        // 29.97 drop-frame); any other counts every label.
        std::int64_t dropCount = inDropFrame ? LabelToIndex(*length, inNominal, true) : -1;
        if (dropCount >= 0) return dropCount;
        return ((static_cast<long long>(length->hours) * 60 + length->minutes) * 60 + length->seconds) * inNominal +
               length->frames;
    }
    if (text.back() == 'f' || text.back() == 'F') {
        text.pop_back();
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 12)
            throw UsageError("--duration " + inText + ": expected a whole number of frames before 'f'");
        return std::atoll(text.c_str());
    }
    char* end = nullptr;
    double seconds = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(seconds) || seconds < 0.0)
        throw UsageError("--duration " + inText + ": expected seconds, a frame count like 1800f, or a label-length");
    if (seconds > 2.0 * 86400.0) throw UsageError("--duration " + inText + ": longer than a day");
    return std::llround(seconds * inFramesPerSecond);
}

int RunEncode(EncodeOptions const& inOptions) {
    if (inOptions.output.empty()) throw UsageError("encode: give the output file with -o FILE");
    LtcRate const rate = ParseRateOption(inOptions.fps, false);
    int const labels = GetLabelsPerSecond(rate);
    bool const dropFrame = IsDropFrame(rate);
    if (inOptions.rate < kLowestSampleRate || inOptions.rate > kHighestSampleRate)
        throw UsageError("--rate " + std::to_string(inOptions.rate) + ": expected " + std::to_string(kLowestSampleRate) +
                         " to " + std::to_string(kHighestSampleRate) + " Hz");
    if (!std::isfinite(inOptions.level) || inOptions.level > 0.0 || inOptions.level < -120.0)
        throw UsageError("--level: expected a peak level from -120 to 0 dBFS");

    bool markedDrop = false;
    std::optional<Label> start = ParseLabelText(inOptions.start, &markedDrop);
    if (!start) throw UsageError("--start " + inOptions.start + ": expected a label like 01:00:00:00 or 00:59:59;28");
    if (markedDrop && !dropFrame)
        throw UsageError("--start " + inOptions.start + ": a drop-frame label, but --fps " + inOptions.fps +
                         " does not count drop-frame");
    if (!IsLabelValid(*start, labels, dropFrame))
        throw UsageError("--start " + inOptions.start + ": no such label at " + GetLtcRateDisplayName(rate));
    long long count = ParseDuration(inOptions.duration, labels, dropFrame, FramesPerSecondOf(rate));
    if (count <= 0) throw UsageError("--duration " + inOptions.duration + ": no frame to render");
    if (count > kMaxFrames) throw UsageError("--duration " + inOptions.duration + ": longer than a day");
    std::uint32_t userBits = ParseUserBits(inOptions.userBits);
    AudioFormat format = ChooseAudioFormat(inOptions.output, inOptions.format, inOptions.bits);

    float const amplitude = static_cast<float>(std::pow(10.0, inOptions.level / 20.0));
    boost::rational<std::int64_t> samplesPerBit =
        ComputeSampleCountPerBit(static_cast<float>(inOptions.rate), GetFrameRate(rate));
    BiPhaseMarkEncoder encoder(static_cast<float>(inOptions.rate), amplitude, samplesPerBit);

    AudioWriter writer(AbsolutePath(inOptions.output), format, inOptions.rate);
    std::vector<float> samples(static_cast<std::size_t>(80 * tessera::ceil(samplesPerBit) + 1));
    Label label = *start;
    std::int64_t written = 0;
    for (long long i = 0; i < count; ++i) {
        SmpteLtcFrame frame(GetTimeDisplay(rate), true);
        frame.SetNumHours(static_cast<unsigned char>(label.hours));
        frame.SetNumMinutes(static_cast<unsigned char>(label.minutes));
        frame.SetNumSeconds(static_cast<unsigned char>(label.seconds));
        frame.SetNumFrames(static_cast<unsigned char>(label.frames));
        frame.SetDropFrame(dropFrame);
        frame.SetUserBits(userBits);
        if (!encoder.EncodeFrame(frame.GetRawBits())) throw ToolError("the encoder refused a frame");
        // Drain after every frame: the encoder's ring holds one frame.
        std::uint32_t length = encoder.GetDataLength();
        if (length > samples.size()) samples.resize(length);
        encoder.GetData(samples.data(), length);
        writer.Write(samples.data(), length);
        written += length;
        label = NextLabel(label, labels, dropFrame);
    }
    writer.Commit();
    if (!inOptions.quiet)
        std::fprintf(stderr, "%s: %lld frames at %s from %s, %lld samples at %d Hz (%.3f s)\n",
                     inOptions.output.c_str(), count, GetLtcRateDisplayName(rate),
                     FormatLabel(*start, dropFrame).c_str(), static_cast<long long>(written), inOptions.rate,
                     static_cast<double>(written) / inOptions.rate);
    return kExitSuccess;
}

Command AddEncodeCommand(CLI::App& ioApp) {
    auto options = std::make_shared<EncodeOptions>();
    EncodeOptions& encode = *options;
    CLI::App* encodeCommand = ioApp.add_subcommand("encode", "Render LTC into an audio file");
    encodeCommand->add_option("-o,--output", encode.output, "Audio file to write (format from its name)")->required();
    encodeCommand->add_option("-s,--start", encode.start, "First label, e.g. 01:00:00:00 or 00:59:59;28")
        ->capture_default_str();
    encodeCommand
        ->add_option("-d,--duration", encode.duration,
                     "Length: seconds (10), frames (1800f) or a label-length (00:10:00:00)")
        ->capture_default_str();
    encodeCommand->add_option("--fps", encode.fps, "Frame rate: " + RateChoices(false))
        ->capture_default_str();
    encodeCommand->add_option("-r,--rate", encode.rate, "Sample rate in Hz")->capture_default_str();
    encodeCommand->add_option("-l,--level", encode.level, "Peak level in dBFS")->capture_default_str();
    encodeCommand->add_option("-u,--user-bits", encode.userBits, "User bits as hex, group 8 first")
        ->capture_default_str();
    encodeCommand->add_option("--format", encode.format, "Container: wav, aiff, flac, caf, ogg, rf64, au, w64");
    encodeCommand->add_option("--bits", encode.bits, "Sample format: 16, 24, 32 or float (default 16)");
    encodeCommand->add_flag("-q,--quiet", encode.quiet, "No report on stderr");

    return Command{encodeCommand, [options]() { return RunEncode(*options); }};
}

}  // namespace tessera::tool
