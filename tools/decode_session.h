// Reading the LTC of one input with the stream library's Reader, for every
// command that reads LTC (decode, info, sync).
//
// The input is read once, front to back, through the media layer. Until the
// channel that carries LTC is known, every candidate channel (every channel of
// every audio stream, or the ones --stream and --channel leave) has a Reader of
// its own, all fed in the same pass; the first to lock wins, wherever in the
// input its LTC starts (a candidate that comes before it in the input's order
// and locks less than half a second later still wins). From then on only that
// channel is read, and its frames and events are handed to a listener as the
// reader releases them; the summary comes at the end. Nothing grows with the
// length of the input.
//
// Nor with what its header claims: the readers of one pass take at most
// SessionOptions::searchBytes (a reader at 1536 kHz holds 8 MB). An input with
// more channels to search than that is searched in passes, lower channels
// first, each over the whole input (a regular file is read again; a stream
// that cannot be is refused, naming --channel), until a pass finds LTC; when
// none does, the first channel is read and reported.
#pragma once

#include <tessera/ltc_rate.h>
#include <tessera/reader.h>

#include <optional>
#include <string>
#include <vector>

#include "frame_printer.h"
#include "media/media_source.h"

namespace tessera::tool {

/// What to read and how.
struct SessionOptions {
    /// The container's number of the audio stream to read (as ffprobe lists it, and as the summary
    /// names it); nothing: every audio stream.
    std::optional<int> stream;
    /// The channel to read, from 1; nothing: every channel.
    std::optional<int> channel;
    /// The rate to read frames under; kUnknown: detected.
    LtcRate rate = LtcRate::kUnknown;
    /// Which readings of the signal the readers make.
    ConditioningMode conditioning = ConditioningMode::kAuto;
    /// How the input is opened (raw PCM, the library for regular files).
    media::OpenOptions media;
    /// Read the input on a second thread (regular files only; pipes are read where they are taken).
    bool readAhead = false;
    /// What the readers of one pass of the channel search may take, by the session's estimate of a
    /// reader's memory at its sample rate (at least one reader a pass).
    double searchBytes = 256.0 * 1024 * 1024;
    /// Also feed the channel's samples, at the input's own sample rate, to a library Decoder, which
    /// writes its trace file into the working directory. Needs a single candidate channel (a usage
    /// error otherwise).
    bool traceDecoder = false;
};

/// Receives what a session reads. Frames and events come in the order the reader releases them (a
/// block's events before its frames).
class SessionListener {
public:
    virtual ~SessionListener() = default;
    /// The input is open: its streams are known.
    virtual void OnOpen(media::MediaInfo const& inInfo) { (void)inInfo; }
    /// The channel whose LTC is read was chosen (inSummary names it); before its first frame.
    virtual void OnChannel(DecodeSummary const& inSummary) { (void)inSummary; }
    /// A frame of the chosen channel.
    virtual void OnFrame(ReaderFrame const& inFrame) = 0;
    /// An event of the chosen channel.
    virtual void OnEvent(ReaderEvent const& inEvent) { (void)inEvent; }
    /// A block was read and what it released was handed on (live output flushes here); inFraction is
    /// how much of the input has been read (0 to 1), or negative when its length is not known.
    virtual void OnBlock(double inFraction) { (void)inFraction; }
};

/// A listener that keeps every frame and event it is given (for tests and reports: what it holds grows
/// with the input).
class FrameCollector final : public SessionListener {
public:
    void OnFrame(ReaderFrame const& inFrame) override { frames.push_back(inFrame); }
    void OnEvent(ReaderEvent const& inEvent) override { events.push_back(inEvent); }

    std::vector<ReaderFrame> frames;  ///< in the order they came
    std::vector<ReaderEvent> events;  ///< in the order they came
};

/// Reads the input at inPath ("-": standard input) to its end; inName is how messages and the summary
/// name it (the path as the user gave it). Every frame and event goes to ioListener, and into the
/// summary through DecodeSummary::Note. Throws ToolError naming inName: for an input that cannot be
/// read (missing, not audio, truncated, no such stream or channel, a sample rate out of range), and
/// a usage error for options that do not fit the input.
DecodeSummary ReadLtc(std::string const& inPath, std::string const& inName, SessionOptions const& inOptions,
                      SessionListener& ioListener);

}  // namespace tessera::tool
