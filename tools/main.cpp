// tessera: decode, render and convert SMPTE linear timecode in audio files.
#include <cstdio>
#include <exception>
#include <string>

#include <CLI/CLI.hpp>

#include <tessera/version.h>

#include "convert_commands.h"
#include "decode_command.h"
#include "encode_command.h"
#include "selftest_command.h"
#include "tool_common.h"

using namespace tessera::tool;

int main(int argc, char** argv) {
    CLI::App app{"tessera: SMPTE 12M linear timecode (LTC) in audio files"};
    app.set_version_flag("--version", std::string("tessera ") + TESSERA_VERSION_STRING);
    app.require_subcommand(1);

    DecodeOptions decode;
    int channel = 0;
    CLI::App* decodeCommand = app.add_subcommand("decode", "Decode LTC from audio files (WAV, AIFF, FLAC, Ogg, CAF, RF64 ...)");
    decodeCommand->add_option("files", decode.files, "Audio files to decode (several are decoded in parallel)")
        ->required();
    CLI::Option* channelOption =
        decodeCommand->add_option("-c,--channel", channel, "Channel to decode, from 1 (default: the first with LTC)");
    decodeCommand->add_option("--fps", decode.fps, "Frame rate: auto, 24, 25, 29.97, 29.97df, 30 or 30df")
        ->capture_default_str();
    decodeCommand->add_option("-f,--format", decode.format, "Output format: text, csv or json (JSON Lines)")
        ->capture_default_str();
    decodeCommand->add_option("-o,--output", decode.output, "Write the frames to FILE instead of standard output");
    decodeCommand->add_flag("-a,--all", decode.all, "Also print frames that are invalid or dropped");
    decodeCommand->add_option("--trace", decode.trace,
                              "Keep the decoder's trace (biphase_dump.au) at FILE (one input file only)");
    decodeCommand->add_option("-j,--jobs", decode.jobs, "Files decoded at once (default: the number of cores)");
    decodeCommand->add_flag("-q,--quiet", decode.quiet, "No summary and no progress bar on stderr");
    decodeCommand
        ->add_option("--condition", decode.condition,
                     "Signal conditioning (DC, hum and noise removed, level normalised): auto (when the plain "
                     "signal does not read cleanly), always or never")
        ->capture_default_str();
    decodeCommand->add_flag("--raw", decode.raw, "The same as --condition never");

    EncodeOptions encode;
    CLI::App* encodeCommand = app.add_subcommand("encode", "Render LTC into an audio file");
    encodeCommand->add_option("-o,--output", encode.output, "Audio file to write (format from its name)")->required();
    encodeCommand->add_option("-s,--start", encode.start, "First label, e.g. 01:00:00:00 or 00:59:59;28")
        ->capture_default_str();
    encodeCommand
        ->add_option("-d,--duration", encode.duration,
                     "Length: seconds (10), frames (1800f) or a label-length (00:10:00:00)")
        ->capture_default_str();
    encodeCommand->add_option("--fps", encode.fps, "Frame rate: 24, 23.976, 25, 29.97, 29.97df, 30 or 30df")
        ->capture_default_str();
    encodeCommand->add_option("-r,--rate", encode.rate, "Sample rate in Hz")->capture_default_str();
    encodeCommand->add_option("-l,--level", encode.level, "Peak level in dBFS")->capture_default_str();
    encodeCommand->add_option("-u,--user-bits", encode.userBits, "User bits as hex, group 8 first")
        ->capture_default_str();
    encodeCommand->add_option("--format", encode.format, "Container: wav, aiff, flac, caf, ogg, rf64, au, w64");
    encodeCommand->add_option("--bits", encode.bits, "Sample format: 16, 24, 32 or float (default 16)");
    encodeCommand->add_flag("-q,--quiet", encode.quiet, "No report on stderr");

    ConvertOptions convert;
    std::string position;
    CLI::App* timecodeCommand = app.add_subcommand("timecode", "Print the timecode label at a sample position");
    timecodeCommand->add_option("position", position, "Sample position (from 0)")->required();
    timecodeCommand->add_option("-r,--rate", convert.rate, "Sample rate in Hz")->capture_default_str();
    timecodeCommand->add_option("--fps", convert.fps, "Labels per second: 24, 25, 30, 60, 29.97df or 59.94df")
        ->capture_default_str();
    timecodeCommand->add_flag("--df", convert.dropFrame, "Drop-frame counting");
    timecodeCommand->add_flag("--hundredths", convert.hundredths, "Append the hundredths of a frame (.hh)");

    std::string label;
    CLI::App* positionCommand = app.add_subcommand("position", "Print the first sample of a timecode label");
    positionCommand->add_option("label", label, "Label, e.g. 01:00:00:00 (';' before the frames: drop-frame)")
        ->required();
    positionCommand->add_option("-r,--rate", convert.rate, "Sample rate in Hz")->capture_default_str();
    positionCommand->add_option("--fps", convert.fps, "Labels per second: 24, 25, 30, 60, 29.97df or 59.94df")
        ->capture_default_str();
    positionCommand->add_flag("--df", convert.dropFrame, "Drop-frame counting");

    bool selftestQuiet = false;
    CLI::App* selftestCommand = app.add_subcommand("selftest", "Run the library's self-check suite");
    selftestCommand->add_flag("-q,--quiet", selftestQuiet, "Print only failing cases and the count");

    try {
        app.parse(argc, argv);
    } catch (CLI::ParseError const& error) {
        int status = app.exit(error);
        return status == 0 ? kExitSuccess : kExitUsage;
    }

    InterruptCleanup::Install();
    try {
        if (decodeCommand->parsed()) {
            if (channelOption->count() > 0) decode.channel = channel;
            return RunDecode(decode);
        }
        if (encodeCommand->parsed()) return RunEncode(encode);
        if (timecodeCommand->parsed()) return RunTimecode(position, convert);
        if (positionCommand->parsed()) return RunPosition(label, convert);
        if (selftestCommand->parsed()) return RunSelftest(selftestQuiet);
    } catch (ToolError const& error) {
        std::fprintf(stderr, "tessera: %s\n", error.what());
        if (error.ExitStatus() == kExitUsage) std::fprintf(stderr, "Run with --help for more information.\n");
        return error.ExitStatus();
    } catch (std::exception const& error) {
        std::fprintf(stderr, "tessera: error: %s\n", error.what());
        return kExitFailure;
    }
    return kExitUsage;
}
