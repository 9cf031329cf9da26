#include "convert_commands.h"

#include <memory>

#include "command.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include <tessera/utility.h>

#include "labels.h"
#include "tool_common.h"

namespace tessera::tool {

namespace {

struct Counting {
    int framesPerSecond;
    bool dropFrame;
};

// Whole labels per second and drop-frame counting: 24, 25, 30, 60; 29.97df and 59.94df
// are the drop-frame counts at 30 and 60.
Counting ParseCounting(ConvertOptions const& inOptions) {
    std::string fps = ToLower(inOptions.fps);
    Counting counting{0, inOptions.dropFrame};
    if (fps == "29.97df") {
        counting = {30, true};
    } else if (fps == "59.94df") {
        counting = {60, true};
    } else if (fps == "29.97" || fps == "59.94" || fps == "23.976") {
        // Without drop-frame the conversions run at exactly the whole rate; a pulled-down rate
        // counted without drop-frame is not one of them.
        throw UsageError("--fps " + inOptions.fps +
                         ": the conversions count 24, 25, 30 or 60 labels per second, drop-frame (--df, or 29.97df) "
                         "at 30000/1001 and 60000/1001");
    } else if (fps == "24" || fps == "25" || fps == "30" || fps == "60") {
        counting.framesPerSecond = std::atoi(fps.c_str());
    } else {
        throw UsageError("--fps " + inOptions.fps + ": expected 24, 25, 30, 60, 29.97df or 59.94df");
    }
    if (counting.dropFrame && counting.framesPerSecond % 30 != 0)
        throw UsageError("--df: drop-frame counting exists at 30 and 60 labels per second only");
    if (inOptions.rate <= 0 || inOptions.rate > 100000000) throw UsageError("--rate: expected a positive sample rate");
    return counting;
}

}  // namespace

int RunTimecode(std::string const& inPosition, ConvertOptions const& inOptions) {
    Counting counting = ParseCounting(inOptions);
    errno = 0;
    char* end = nullptr;
    long long position = std::strtoll(inPosition.c_str(), &end, 10);
    if (inPosition.empty() || end == inPosition.c_str() || *end != '\0' || errno == ERANGE)
        throw UsageError("timecode: \"" + inPosition + "\" is not a sample position (a whole number)");
    if (position < 0) throw UsageError("timecode: sample positions count from 0");
    std::uint8_t h = 0, m = 0, s = 0, f = 0, hundredths = 0;
    if (!utility::ConvertSamplePositionToTimecode(position, inOptions.rate, counting.framesPerSecond, counting.dropFrame,
                                                  h, m, s, f, hundredths))
        throw ToolError("timecode: position " + inPosition + " is out of range at these settings");
    std::string label = FormatLabel(Label{h, m, s, f}, counting.dropFrame);
    if (inOptions.hundredths)
        std::printf("%s.%02u\n", label.c_str(), static_cast<unsigned>(hundredths));
    else
        std::printf("%s\n", label.c_str());
    return kExitSuccess;
}

int RunPosition(std::string const& inLabel, ConvertOptions const& inOptions) {
    bool markedDrop = false;
    std::optional<Label> label = ParseLabelText(inLabel, &markedDrop);
    if (!label) throw UsageError("position: \"" + inLabel + "\" is not a label like 01:00:00:00 or 00:59:59;28");
    ConvertOptions options = inOptions;
    if (markedDrop) options.dropFrame = true;
    Counting counting = ParseCounting(options);
    if (!IsLabelValid(*label, counting.framesPerSecond, counting.dropFrame))
        throw UsageError("position: no label " + inLabel + " at " + std::to_string(counting.framesPerSecond) +
                         (counting.dropFrame ? " drop-frame" : "") + " labels per second");
    std::int64_t position = 0;
    if (!utility::ConvertTimecodeToSamplePosition(label->hours, label->minutes, label->seconds, label->frames, 0,
                                                  counting.framesPerSecond, counting.dropFrame, inOptions.rate,
                                                  position))
        throw ToolError("position: " + inLabel + " is out of range at these settings");
    std::printf("%" PRId64 "\n", position);
    return kExitSuccess;
}

Command AddTimecodeCommand(CLI::App& ioApp) {
    auto options = std::make_shared<ConvertOptions>();
    auto position = std::make_shared<std::string>();
    CLI::App* timecodeCommand = ioApp.add_subcommand("timecode", "Print the timecode label at a sample position");
    timecodeCommand->add_option("position", *position, "Sample position (from 0)")->required();
    timecodeCommand->add_option("-r,--rate", options->rate, "Sample rate in Hz")->capture_default_str();
    timecodeCommand->add_option("--fps", options->fps, "Labels per second: 24, 25, 30, 60, 29.97df or 59.94df")
        ->capture_default_str();
    timecodeCommand->add_flag("--df", options->dropFrame, "Drop-frame counting");
    timecodeCommand->add_flag("--hundredths", options->hundredths, "Append the hundredths of a frame (.hh)");
    return Command{timecodeCommand, [options, position]() { return RunTimecode(*position, *options); }};
}

Command AddPositionCommand(CLI::App& ioApp) {
    auto options = std::make_shared<ConvertOptions>();
    auto label = std::make_shared<std::string>();
    CLI::App* positionCommand = ioApp.add_subcommand("position", "Print the first sample of a timecode label");
    positionCommand->add_option("label", *label, "Label, e.g. 01:00:00:00 (';' before the frames: drop-frame)")
        ->required();
    positionCommand->add_option("-r,--rate", options->rate, "Sample rate in Hz")->capture_default_str();
    positionCommand->add_option("--fps", options->fps, "Labels per second: 24, 25, 30, 60, 29.97df or 59.94df")
        ->capture_default_str();
    positionCommand->add_flag("--df", options->dropFrame, "Drop-frame counting");
    return Command{positionCommand, [options, label]() { return RunPosition(*label, *options); }};
}

}  // namespace tessera::tool
