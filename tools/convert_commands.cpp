/*
 * Converts a sample position to a timecode label and a label to its first sample, for two
 * subcommands. Each one checks its options with ReadSettings, parses its argument, converts it and
 * prints one line; refusals leave as exceptions. Both directions go through a frame index counted
 * from the start of the day. The arithmetic is on whole numbers with the frame rate as a fraction,
 * so no rounding error builds up over a day.
 */
#include "convert_commands.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "command.h"
#include "timing/wide_int.h"

namespace tessera::tool {

namespace {

// The highest sample rate the conversions take: far above any audio rate, and low enough that
// a day of samples times frames per second stays well inside 64 bits.
constexpr int kHighestConvertRate = 100000000;

// Frames per second as numerator and denominator (30000 and 1001 for 29.97).
struct Fraction {
    std::int64_t numerator;
    std::int64_t denominator;
};
Fraction FramesPerSecondFraction(LtcRate inRate) {
    boost::rational<std::int64_t> const fps = GetFramesPerSecond(inRate);
    return {fps.numerator(), fps.denominator()};
}

// Samples before frame inIndex: the first sample at or after the frame's start.
std::int64_t FirstSampleOfFrame(std::int64_t inIndex, int inSampleRate, LtcRate inRate) {
    Fraction const fps = FramesPerSecondFraction(inRate);
    // Widened before the first multiplication, so that the whole product is formed in 128 bits.
    Int128 const scaled = static_cast<Int128>(inIndex) * inSampleRate * fps.denominator;
    // Adding the numerator less one makes the truncating division round up, which holds for
    // indexes from 0. Frame 1 at 48000 Hz and 30000/1001 starts at 48048000 / 30000 = 1601.6, so
    // its first sample is 1602.
    return static_cast<std::int64_t>((scaled + fps.numerator - 1) / fps.numerator);
}

// Indexes count from 0, so the day's last label has the index LabelsPerDay - 1.
std::string LastLabelText(LtcRate inRate) {
    int const labels = GetLabelsPerSecond(inRate);
    bool const drop = IsDropFrame(inRate);
    return FormatLabel(FrameIndexToLabel(LabelsPerDay(labels, drop) - 1, labels, drop), drop);
}

struct Settings {
    LtcRate rate;
    int sampleRate;
};

// Runs ahead of the conversions because PositionToLabel divides by the sample rate, which must be
// above 0.
Settings ReadSettings(ConvertOptions const& inOptions) {
    LtcRate const rate = ParseRateOption(inOptions.fps, false);
    if (inOptions.rate <= 0 || inOptions.rate > kHighestConvertRate)
        throw UsageError("--rate " + std::to_string(inOptions.rate) + ": expected a sample rate from 1 to " +
                         std::to_string(kHighestConvertRate) + " Hz");
    return {rate, inOptions.rate};
}

}  // namespace

std::int64_t SamplesPerLabelDay(int inSampleRate, LtcRate inRate) {
    return FirstSampleOfFrame(LabelsPerDay(GetLabelsPerSecond(inRate), IsDropFrame(inRate)), inSampleRate,
                              inRate);
}

std::optional<LabelAtPosition> PositionToLabel(std::int64_t inPosition, int inSampleRate, LtcRate inRate) {
    // This also keeps the frame index computed below under LabelsPerDay.
    if (inPosition < 0 || inPosition >= SamplesPerLabelDay(inSampleRate, inRate)) return std::nullopt;
    // The products need 128 bits at high rates: at 100000000 Hz, a day's last position times 30000
    // times 100 is about 2.6e19, above the 64-bit limit.
    Fraction const fps = FramesPerSecondFraction(inRate);
    // Hundredths of frames elapsed: the frame is that over 100, the hundredths the rest.
    Int128 const hundredths = static_cast<Int128>(inPosition) * fps.numerator * 100 /
                              (static_cast<Int128>(inSampleRate) * fps.denominator);
    LabelAtPosition result;
    // At 48000 Hz and 29.97, position 1601 gives 99 hundredths, so frame 0 and .99; position 1602
    // gives 100, so frame 1 and .00.
    result.label = FrameIndexToLabel(static_cast<std::int64_t>(hundredths / 100), GetLabelsPerSecond(inRate),
                                     IsDropFrame(inRate));
    result.hundredths = static_cast<int>(hundredths % 100);
    return result;
}

// PositionToLabel turns the result back into the same label as long as a frame lasts at least one
// sample.
std::optional<std::int64_t> LabelToPosition(TimecodeLabel const& inLabel, int inSampleRate, LtcRate inRate) {
    std::int64_t const index = LabelToFrameIndex(inLabel, GetLabelsPerSecond(inRate), IsDropFrame(inRate));
    // A negative index stands for a label the rate does not count, such as 00:01:00;00 at 29.97df.
    if (index < 0) return std::nullopt;
    return FirstSampleOfFrame(index, inSampleRate, inRate);
}

int RunTimecode(std::string const& inPosition, ConvertOptions const& inOptions) {
    Settings const settings = ReadSettings(inOptions);
    // strtoll sets errno on overflow but does not clear it on success, so a value left from
    // earlier would look like a number out of range.
    errno = 0;
    char* end = nullptr;
    long long position = std::strtoll(inPosition.c_str(), &end, 10);
    // Text without digits leaves end at the start, and 12x leaves it on the x.
    if (inPosition.empty() || end == inPosition.c_str() || *end != '\0' || errno == ERANGE)
        throw UsageError("timecode: \"" + inPosition + "\" is not a sample position (a whole number)");
    if (position < 0) throw UsageError("timecode: sample positions count from 0");
    std::optional<LabelAtPosition> label = PositionToLabel(position, settings.sampleRate, settings.rate);
    if (!label)
        throw ToolError("timecode: position " + inPosition + " is past one day of labels: at " +
                        std::to_string(settings.sampleRate) + " Hz and " +
                        GetLtcRateDisplayName(settings.rate) + " positions 0 to " +
                        std::to_string(SamplesPerLabelDay(settings.sampleRate, settings.rate) - 1) +
                        " have labels (00:00:00:00 to " + LastLabelText(settings.rate) + ")");
    std::string const text = FormatLabel(label->label, IsDropFrame(settings.rate));
    if (inOptions.hundredths)
        std::printf("%s.%02d\n", text.c_str(), label->hundredths);
    else
        std::printf("%s\n", text.c_str());
    return kExitSuccess;
}

int RunPosition(std::string const& inLabel, ConvertOptions const& inOptions) {
    Settings const settings = ReadSettings(inOptions);
    bool markedDrop = false;
    std::optional<TimecodeLabel> label = ParseLabelText(inLabel, &markedDrop);
    if (!label)
        throw UsageError("position: \"" + inLabel + "\" is not a label like 01:00:00:00 or 00:59:59;28");
    bool const drop = IsDropFrame(settings.rate);
    // The opposite mismatch is accepted: a label written with ':' at a drop-frame rate is
    // converted as a drop-frame label.
    if (markedDrop && !drop)
        throw UsageError("position: " + inLabel + " is a drop-frame label, but --fps " + inOptions.fps +
                         " does not count drop-frame");
    // Checked before LabelToPosition, so that an hour of 24 or more gets the message with the
    // day's range.
    if (label->hours >= 24)
        throw ToolError("position: " + inLabel + " is past one day of labels (00:00:00:00 to " +
                        LastLabelText(settings.rate) + ")");
    std::optional<std::int64_t> position = LabelToPosition(*label, settings.sampleRate, settings.rate);
    if (!position)
        throw UsageError("position: no label " + inLabel + " at " + GetLtcRateDisplayName(settings.rate));
    std::printf("%" PRId64 "\n", *position);
    return kExitSuccess;
}

Command AddTimecodeCommand(CLI::App& ioApp) {
    // CLI11 keeps references to these values and fills them when it parses, after this function
    // has returned. The lambda's copies of the shared pointers keep them alive until the command
    // runs.
    auto options = std::make_shared<ConvertOptions>();
    auto position = std::make_shared<std::string>();
    CLI::App* timecodeCommand = ioApp.add_subcommand(
        "timecode", "Print the timecode label at a sample position (positions within one day of labels)");
    timecodeCommand->add_option("position", *position, "Sample position (from 0)")->required();
    timecodeCommand->add_option("-r,--rate", options->rate, "Sample rate in Hz")->capture_default_str();
    timecodeCommand->add_option("--fps", options->fps, "Frame rate: " + RateChoices(false))
        ->capture_default_str();
    timecodeCommand->add_flag("--hundredths", options->hundredths, "Append the hundredths of a frame (.hh)");
    return Command{timecodeCommand, [options, position]() { return RunTimecode(*position, *options); }};
}

Command AddPositionCommand(CLI::App& ioApp) {
    auto options = std::make_shared<ConvertOptions>();
    auto label = std::make_shared<std::string>();
    CLI::App* positionCommand =
        ioApp.add_subcommand("position", "Print the first sample of a timecode label");
    positionCommand
        ->add_option(
            "label", *label,
            "Label from 00:00:00:00 to 23:59:59:FF (';' before the frames marks drop-frame: only with a "
            "drop-frame --fps)")
        ->required();
    positionCommand->add_option("-r,--rate", options->rate, "Sample rate in Hz")->capture_default_str();
    positionCommand->add_option("--fps", options->fps, "Frame rate: " + RateChoices(false))
        ->capture_default_str();
    return Command{positionCommand, [options, label]() { return RunPosition(*label, *options); }};
}

}  // namespace tessera::tool
