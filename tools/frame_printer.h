// The decoder's output, streamed: frames written as they are released, as
// text, CSV or JSON Lines, then one summary per input.
//
// The printer formats into a buffer of its own (fmt) and hands it to a sink
// whenever it holds more than a few tens of kilobytes, when the driver calls
// Flush, and at the end of every input; nothing grows with the length of the
// input. Every frame line names its input (CSV: the last column `file`; JSON:
// the field `file`; text: a `# FILE` line before the input's frames), so the
// output has the same shape for one input as for many.
//
// JSON strings are valid UTF-8 whatever the file name holds: bytes that are
// not UTF-8 are each written as U+FFFD, the replacement character.
#pragma once

#include <fmt/format.h>
#include <tessera/ltc_rate.h>
#include <tessera/reader.h>
#include <tessera/timecode_label.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool_common.h"

namespace tessera::tool {

/// Output format of `tessera decode`.
enum class OutputFormat { kText, kCsv, kJson };

/// Reads "text", "csv" or "json" ("jsonl" too); nothing for anything else.
std::optional<OutputFormat> ParseOutputFormat(std::string const& inName);

/// A good frame's place, for the summary's first and last.
struct FrameMark {
    TimecodeLabel label;
    bool dropFrame = false;        ///< the frame's drop-frame flag (';' before the frames)
    std::int64_t sampleIndex = 0;  ///< where its first bit begins
};

/// What the decode driver knows of one input when it is done, for its summary. The driver fills the
/// plain fields and passes every frame and event it takes from the reader to Note.
struct DecodeSummary {
    /// Jumps listed at most; statistics.jumps counts them all.
    static constexpr std::size_t kMaxListedJumps = 1000;

    std::string file;  ///< the input as named on the command line
    /// Why the input could not be read: the reason, without the file's name (that is `file`); when set,
    /// nothing else is reported.
    std::optional<std::string> error;
    std::string format;         ///< container and sample format ("WAV 16-bit", "MOV pcm_s24le")
    int stream = 0;             ///< the container's number of the audio stream read (as ffprobe lists it)
    int streams = 1;            ///< audio streams in the container
    int channel = 0;            ///< the channel read, from 1
    int channels = 0;           ///< channels of that stream
    double sampleRate = 0.0;    ///< samples per second
    std::int64_t samples = 0;   ///< sample frames read
    double startTime = 0.0;     ///< where the stream starts in its container (first PTS), in seconds
    std::int64_t startPts = 0;  ///< the same exactly: startPts x startTimeBase seconds
    std::string startTimeBase = "1/1";  ///< the container's time base of the stream, "num/den" seconds
    LtcRate rate = LtcRate::kUnknown;   ///< the rate frames were read under
    bool rateDetected = false;          ///< the rate came from the signal (not from --fps)
    double speed = 0.0;  ///< play speed against nominal (Note: the good frames' mean frames per second over
                         ///< the latest rate)
    ReaderStatistics statistics;     ///< the reader's counts
    std::optional<FrameMark> first;  ///< the first good frame (Note keeps it)
    std::optional<FrameMark> last;   ///< the last good frame (Note keeps it)
    std::vector<ReaderEvent> jumps;  ///< the first kMaxListedJumps jump events (Note keeps them)

    /// Whether the input was read and held no good frame (exit status 3).
    bool NoLtc() const { return !error && statistics.framesGood == 0; }
    /// Takes a frame into first, last and speed (good frames only).
    void Note(ReaderFrame const& inFrame);
    /// Takes a jump into the list (other events are not listed).
    void Note(ReaderEvent const& inEvent);

private:
    double speedSum = 0.0;
    std::int64_t speedFrames = 0;
};

/// Writes frames and summaries of one output, input after input.
class FramePrinter {
public:
    /// Output to inSink in inFormat; only good frames unless inAll.
    FramePrinter(TextSink& ioSink, OutputFormat inFormat, bool inAll);
    FramePrinter(FramePrinter const&) = delete;
    FramePrinter& operator=(FramePrinter const&) = delete;

    /// The line that opens the whole output, if the format has one (CSV's column names, text's column
    /// titles); once, before the first input.
    void PrintHeader();
    /// Starts an input: its frames name it, and their seconds count inSampleRate samples per second.
    void BeginFile(std::string_view inFile, double inSampleRate);
    /// Writes a frame (good ones, or every one with inAll).
    void PrintFrame(ReaderFrame const& inFrame);
    /// Ends the input: JSON writes its summary line; everything goes to the sink, which is flushed.
    void EndFile(DecodeSummary const& inSummary);
    /// Hands what is buffered to the sink and flushes it (for live input: after each block).
    void Flush();

private:
    void Pass();

    TextSink& sink;
    OutputFormat format;
    bool all;
    double sampleRate = 0.0;
    std::string jsonFile;  // the file name as a JSON string, quoted
    std::string csvFile;   // the file name as a CSV field
    fmt::memory_buffer buffer;
};

/// The summary as readable text for stderr (several lines, each ending in a newline).
std::string FormatSummaryText(DecodeSummary const& inSummary);

/// A frame's status in the output: "good", "invalid" or "dropped".
char const* StatusName(ReadStatus inStatus);
/// A jump's kind in decode's output: "jump" (forward), "backward", "repeat" or "gap".
char const* JumpKindName(JumpKind inKind);
/// A direction of play in the output: "forward" or "reverse".
char const* DirectionName(PlayDirection inDirection);

/// inText as a JSON string with its quotes; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view inText);
/// inText as a CSV field: quoted when it holds a comma, a quote or a line break.
std::string CsvField(std::string_view inText);

}  // namespace tessera::tool
