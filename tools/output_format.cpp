/*
 * Turns a finished FileResult into the types the streaming printer and summary work on, so that
 * both decoding paths share one set of formatting code. Frames become ReaderFrames and jumps
 * become ReaderEvents; ToSummary feeds both into a DecodeSummary. Each public function builds its
 * text in a local sink or from such a summary and returns it as a string, so no state is kept
 * between calls.
 */
#include "output_format.h"

#include "labels.h"

namespace tessera::tool {

namespace {

ReadStatus ToReadStatus(FrameStatus inStatus) {
    switch (inStatus) {
        case FrameStatus::kGood:
            return ReadStatus::kGood;
        case FrameStatus::kInvalid:
            return ReadStatus::kInvalid;
        case FrameStatus::kDropped:
            return ReadStatus::kDropped;
    }
    // Reached only by a value outside the three enumerators.
    return ReadStatus::kGood;
}

// Playback speed as a ratio to the nominal frame rate: 50 frames per second measured at a nominal
// 25 gives 2.0. When either figure is not positive the result is 0.0, which also keeps the
// division from having a zero divisor.
double SpeedOf(SequenceReport const& inSequence) {
    double const fps = FramesPerSecondOf(inSequence.rate);
    return inSequence.measuredFps > 0.0 && fps > 0.0 ? inSequence.measuredFps / fps : 0.0;
}

// A judged frame of the old path as the reader delivers frames (played forward at inSpeed).
ReaderFrame ToReaderFrame(ReportedFrame const& inFrame, LtcRate inRate, double inSpeed) {
    ReaderFrame frame;
    frame.sampleIndex = inFrame.sampleIndex;
    frame.position = static_cast<double>(inFrame.sampleIndex);
    frame.bits = inFrame.frame.GetRawBits();
    frame.rate = inRate;
    frame.label = inFrame.label;
    frame.dropFrame = inFrame.frame.IsDropFrame();
    frame.colorFrame = inFrame.frame.GetColorFrameFlag();
    frame.userBits = inFrame.frame.GetUserBits();
    frame.binaryGroupFlags = static_cast<std::uint8_t>(inFrame.frame.GetBinaryGroupMode());
    frame.parityOk = inFrame.parityOk;
    // One speed for the whole sequence, worked out once by the caller; it is not measured frame by
    // frame.
    frame.speed = inSpeed;
    frame.status = ToReadStatus(inFrame.status);
    return frame;
}

// The summary of a decoded file; for a file that failed, its error as the old path words it (the
// file's name first, as its messages on stderr have it).
DecodeSummary ToSummary(FileResult const& inResult) {
    DecodeSummary summary;
    summary.file = inResult.path;
    // A failed file carries only its name and error; everything else keeps the defaults of
    // DecodeSummary, and its sequence is not looked at.
    if (!inResult.ok) {
        summary.error = inResult.error;
        return summary;
    }
    SequenceReport const& seq = inResult.sequence;
    summary.format = inResult.formatName;
    summary.channel = inResult.channel;
    summary.channels = inResult.channels;
    summary.sampleRate = inResult.sampleRate;
    summary.samples = inResult.samples;
    summary.rate = seq.rate;
    summary.rateDetected = seq.rateDetected;
    summary.statistics.samples = inResult.samples;
    summary.statistics.nonFiniteSamples = inResult.nonFinite;
    summary.statistics.framesRead = static_cast<std::int64_t>(inResult.framesFromDecoder);
    summary.statistics.framesGood = static_cast<std::int64_t>(seq.good);
    summary.statistics.framesInvalid = static_cast<std::int64_t>(seq.invalid);
    summary.statistics.framesDropped = static_cast<std::int64_t>(seq.dropped);
    summary.statistics.parityErrors = static_cast<std::int64_t>(seq.parityErrors);
    summary.statistics.jumps = static_cast<std::int64_t>(seq.jumps.size());
    double const speed = SpeedOf(seq);
    // Every frame is noted, whatever its status, and independently of which frames
    // FormatFileOutput prints.
    for (ReportedFrame const& frame : seq.frames) summary.Note(ToReaderFrame(frame, seq.rate, speed));
    // Set after the frames are noted, so that the sequence's overall speed stands whatever noting
    // them did to this field.
    summary.speed = speed;
    // Jumps are noted after all the frames, not interleaved with them by sample index.
    for (Jump const& jump : seq.jumps) {
        ReaderEvent event;
        event.kind = ReaderEventKind::kJump;
        event.sampleIndex = jump.sampleIndex;
        event.jump = jump.kind;
        event.from = jump.from;
        event.to = jump.to;
        event.rate = seq.rate;
        summary.Note(event);
    }
    summary.decoderPath = DecoderPathFacts{inResult.bitPeriod, static_cast<int>(inResult.decoderDisplay),
                                           inResult.conditioned, inResult.conditioningDelay};
    return summary;
}

}  // namespace

std::string OutputHeader(OutputFormat inFormat) {
    StringSink sink;
    // The last argument chooses whether all frames are printed; it has no bearing here, since only
    // the header is written.
    FramePrinter printer(sink, inFormat, false);
    printer.PrintHeader();
    printer.Flush();
    return std::move(sink.Text());
}

std::string FormatFileOutput(OutputFormat inFormat, FileResult const& inResult, bool inAll) {
    StringSink sink;
    // The whole file's output is held until its turn: room for it at once, as the lines run.
    std::size_t const perFrame = inFormat == OutputFormat::kJson  ? 360
                                 : inFormat == OutputFormat::kCsv ? 140
                                                                  : 80;
    // An estimate, not a limit: the string still grows if lines run longer. The path is counted
    // per frame because frame lines can name the file. 1000 CSV frames with a 20-character path
    // reserve 1000 * (140 + 20) + 1024 = 161024 bytes. Frames left out when inAll is false are
    // counted too.
    sink.Text().reserve(inResult.sequence.frames.size() * (perFrame + inResult.path.size()) + 1024);
    FramePrinter printer(sink, inFormat, inAll);
    // For a failed file this block is skipped, so text and CSV yield an empty string, while JSON
    // gets its summary without a preceding BeginFile.
    if (inResult.ok) {
        printer.BeginFile(inResult.path, inResult.sampleRate);
        double const speed = SpeedOf(inResult.sequence);
        for (ReportedFrame const& frame : inResult.sequence.frames)
            printer.PrintFrame(ToReaderFrame(frame, inResult.sequence.rate, speed));
    }
    // Only JSON writes a line for a file that failed (its summary, with the error).
    if (inResult.ok || inFormat == OutputFormat::kJson) printer.EndFile(ToSummary(inResult));
    return std::move(sink.Text());
}

// Works for a failed file too: the summary then holds just the file name and the error.
std::string SummaryToText(FileResult const& inResult) {
    return FormatSummaryText(ToSummary(inResult));
}

}  // namespace tessera::tool
