/*
 * Puts the start timecode read from a WAV file's LTC into that file's metadata and prints a line
 * saying what happened. The parsed flags live in a shared StampOptions, which the callback made by
 * AddStampCommand hands to RunStamp. For each path RunStamp calls StampOne, which reads the
 * timeline, derives the time reference, passes a request to bwf::StampFile and has StampReport
 * word the outcome. A ToolError ends the work on one file only; such failures and files without
 * LTC are remembered and merged into one exit status.
 */
#include "stamp_command.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "bwf/ixml.h"
#include "bwf/wave_file.h"
#include "command.h"
#include "frame_printer.h"
#include "tool_common.h"

namespace tessera::tool {

namespace {

struct StampOptions {
    std::vector<std::string> files;
    bool dryRun = false;
    bool force = false;
    bool noIxml = false;
    TimelineInput input;
};

// Stamps one file; returns its report line, nothing when it has no LTC.
std::optional<std::string> StampOne(std::string const& inPath, StampOptions const& inOptions) {
    if (inPath == "-")
        throw ToolError(FileError{inPath, "standard input cannot be stamped: stamp rewrites files"});
    // Refuse what cannot carry the metadata before reading the whole file.
    bwf::ReadWaveLayout(inPath);
    FileTimeline const file = ReadFileTimeline(inPath, inOptions.input);
    if (!file.HasLtc()) {
        std::fprintf(stderr, "tessera: %s: no LTC found; nothing written\n", inPath.c_str());
        return std::nullopt;
    }
    std::optional<std::uint64_t> const reference = StartSamplesSinceMidnight(file);
    // Unlike a file without LTC, which returns nothing above, this case throws, so RunStamp counts
    // the file as failed.
    if (!reference)
        throw ToolError(
            FileError{inPath, "its LTC plays in reverse at the start: no start timecode to write"});
    bwf::StampRequest request;
    request.timeReference = *reference;
    request.rate = file.timeline.GetStart().rate;
    request.ixml = !inOptions.noIxml;
    request.force = inOptions.force;
    request.dryRun = inOptions.dryRun;
    bwf::StampOutcome const outcome = bwf::StampFile(inPath, request);
    return StampReport(file, *reference, outcome);
}

int RunStamp(StampOptions const& inOptions) {
    // The parsed rate is dropped. The call is here so that a bad --fps throws outside the loop's
    // catch, before any file is read or rewritten.
    ParseRateOption(inOptions.input.fps, true);
    StreamSink out(stdout, kStandardOutputName);
    bool failed = false;
    bool noLtc = false;
    for (std::string const& path : inOptions.files) {
        std::optional<std::string> report;
        try {
            report = StampOne(path, inOptions);
            noLtc = noLtc || !report;
        } catch (ToolError const& error) {
            std::fprintf(stderr, "tessera: %s\n", error.what());
            failed = true;
            continue;
        }
        if (!report) continue;
        // Writing stays outside the try, so a failing standard output ends the run instead of
        // counting against this file. The flush puts out the line of a finished file before the
        // next one is begun.
        out.Write(*report);
        out.Flush();
    }
    return ExitStatusFor(failed, noLtc);
}

}  // namespace

std::string StampReport(FileTimeline const& inFile, std::uint64_t inTimeReference,
                        bwf::StampOutcome const& inOutcome) {
    TimecodePlace const start = inFile.timeline.GetStart();
    std::string line = inFile.path + ": ";
    switch (inOutcome.action) {
        case bwf::StampAction::kWritten:
            line += "wrote";
            break;
        case bwf::StampAction::kWouldWrite:
            line += "would write";
            break;
        case bwf::StampAction::kUnchanged:
            line += "already carries";
            break;
    }
    // For a file that starts at 01:00:00:00 with no offset, at 48000 Hz and 25 fps, the number is
    // 3600 * 48000 = 172800000.
    line += " TimeReference " + std::to_string(inTimeReference) + " (" +
            FormatLabel(start.label, IsDropFrame(start.rate)) + " + " +
            Fixed(start.offsetSamples, kSampleDecimals) + " samples at " +
            std::to_string(inOutcome.sampleRate) + " Hz, " + GetLtcRateDisplayName(start.rate) + " fps)";
    if (inOutcome.action != bwf::StampAction::kUnchanged) {
        std::vector<std::string> notes;
        // The old value is named only when it differs, so a rewrite that keeps the reference does
        // not claim a change.
        if (inOutcome.previousTimeReference && *inOutcome.previousTimeReference != inTimeReference)
            notes.push_back("was " + std::to_string(*inOutcome.previousTimeReference));
        if (inOutcome.addsBext) notes.push_back("bext added");
        if (inOutcome.addsIxml) notes.push_back("iXML added");
        std::string ixml = "iXML TIMECODE_RATE " + bwf::IxmlTimecodeRate(start.rate) + " " +
                           (IsDropFrame(start.rate) ? "DF" : "NDF");
        notes.push_back(ixml);
        line += ";";
        for (std::size_t i = 0; i < notes.size(); ++i) line += (i == 0 ? " " : ", ") + notes[i];
    }
    return line + "\n";
}

Command AddStampCommand(CLI::App& ioApp) {
    // CLI11 stores the parsed values in these fields after this function has returned, and the
    // callback reads them later still. The callback's copy of the shared pointer keeps them alive
    // for both.
    auto options = std::make_shared<StampOptions>();
    CLI::App* command = ioApp.add_subcommand(
        "stamp", "Write each WAV file's start timecode into its Broadcast Wave metadata (bext, iXML)");
    command->add_option("files", options->files, "WAV, RF64 or BW64 files")->required();
    command->add_flag("-n,--dry-run", options->dryRun, "Show what would be written; change nothing");
    command->add_flag("--force", options->force,
                      "Replace a different time reference the file already carries");
    command->add_flag("--no-ixml", options->noIxml, "Leave the iXML chunk alone (and add none)");
    AddTimelineInputOptions(*command, options->input);
    command->footer(
        "The bext TimeReference becomes the timecode of sample 0 as info reports it, in samples since "
        "midnight at the file's rate (rounded to the nearest sample); the iXML <SPEED> fields get the same "
        "timestamp with the timecode rate and flag (an iXML chunk is added where the file has none, unless "
        "--no-ixml). The file is rewritten through a temporary copy beside it, read back (the audio bytes "
        "must be the same, the new TimeReference must read back) and only then renamed over the original. "
        "A TimeReference of 0 counts as none. Exit status 3: a file without LTC (left as it was).");
    return Command{command, [options]() { return RunStamp(*options); }};
}

}  // namespace tessera::tool
