#include "decode_session.h"

#include <corbel/corbel.h>
#include <sys/stat.h>
#include <tessera/decoder.h>
#include <tessera/smpte_ltc_frame.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <memory>
#include <variant>
#include <vector>

#include "media/read_ahead.h"
#include "tool_common.h"

namespace tessera::tool {

namespace {

// A candidate that locks first waits this long for one before it in the input's order: LTC that starts a
// little later in a lower channel still makes that channel the one read.
constexpr double kLowerChannelGrace = 0.5;
// Streams of a container are read interleaved, a second or so apart at most; one that lags the stream
// furthest read by this much has ended (a shorter stream) and does not hold up the choice.
constexpr double kStreamLag = 5.0;
// What a candidate keeps of its frames and events until the search settles (far more than the grace
// above holds; beyond it the oldest go).
constexpr std::size_t kMaxPending = 8192;
// A candidate's memory, measured with readers of this library: 600 KB and 5.2 bytes per hertz of its
// sample rate (0.81 MB at 48 kHz, 8.3 MB at 1536 kHz), and the most its kept frames and events can take.
constexpr double kReaderFixedBytes = 600.0 * 1024;
constexpr double kReaderBytesPerHertz = 5.2;
constexpr double kPendingBytes = kMaxPending * sizeof(std::variant<ReaderFrame, ReaderEvent>);

double CandidateBytes(int inSampleRate) {
    return kReaderFixedBytes + kPendingBytes + kReaderBytesPerHertz * static_cast<double>(inSampleRate);
}

using Released = std::variant<ReaderFrame, ReaderEvent>;

// A channel to search: its stream's position in MediaInfo::streams and the channel, from 0.
struct Slot {
    std::size_t stream = 0;
    std::size_t channel = 0;
};

// One channel the search looks at, with its reader.
struct Candidate {
    std::size_t stream = 0;   // position in MediaInfo::streams
    std::size_t channel = 0;  // from 0
    std::unique_ptr<Reader> reader;
    std::deque<Released> pending;    // released before the search settled
    std::optional<double> lockedAt;  // seconds into its stream where it locked
};

// The library's Decoder that writes the trace, fed with the same samples as the reader.
class TraceDecoder {
public:
    TraceDecoder(int inSampleRate, LtcRate inRate)
        : period(static_cast<std::int64_t>(std::llround(static_cast<double>(corbel::kTicksPerSecond) /
                                                        static_cast<double>(inSampleRate)))),
          decoder(period, inRate == LtcRate::kUnknown ? corbel::kTimeDisplay_Video30 : TraceDisplay(inRate)) {
    }

    void Feed(float const* inSamples, std::size_t inCount, std::size_t inStride) {
        block.resize(inCount);
        for (std::size_t i = 0; i < inCount; ++i) block[i] = inSamples[i * inStride];
        decoder.FeedDecoder(block.data(), inCount, corbel::TickTime(position * period.GetTicks()));
        position += static_cast<std::int64_t>(inCount);
        // The decoder decodes (and traces) what it buffered when it is asked for its frames; they are
        // taken and dropped (the reader's are the ones reported).
        SmpteLtcFrame frame;
        corbel::TickTime time;
        while (decoder.GetNextFrame(&frame, &time) == kDecoderState_FramesPending) {
        }
    }

private:
    // The display the decoder reads a rate under (it takes 24, 25, 29.97 drop-frame and 30 labels).
    static corbel::TimeDisplay TraceDisplay(LtcRate inRate) {
        switch (GetLabelsPerSecond(inRate)) {
            case 24:
                return corbel::kTimeDisplay_Film24;
            case 25:
                return corbel::kTimeDisplay_PAL25;
            default:
                return IsDropFrame(inRate) ? corbel::kTimeDisplay_NTSC30Drop : corbel::kTimeDisplay_Video30;
        }
    }

    corbel::FrameRate period;
    Decoder decoder;
    std::vector<float> block;
    std::int64_t position = 0;
};

class Session {
public:
    Session(std::string const& inName, SessionOptions const& inOptions, SessionListener& ioListener)
        : name(inName), options(inOptions), listener(ioListener) {}

    DecodeSummary Run(std::string const& inPath) {
        path = inPath;
        struct stat status {};
        regular = inPath != "-" && ::stat(inPath.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        Open();
        media::MediaInfo const& info = source->Info();
        for (std::string const& skipped : info.skipped)
            std::fprintf(stderr, "tessera: %s: %s: not read\n", name.c_str(), skipped.c_str());
        listener.OnOpen(info);
        MakeSlots();
        if (options.traceDecoder && slots.size() != 1)
            throw UsageError(name + ": --trace follows one channel, and this input has " +
                             std::to_string(slots.size()) + " channels to search: choose one with " +
                             (info.streams.size() > 1 ? "--stream and --channel" : "--channel"));
        std::vector<std::size_t> const passes = PassStarts();
        if (passes.size() == 1) {
            Search(0, slots.size());
            return Finish();
        }
        // More channels than one pass searches: a pass each, over the whole input, until one finds LTC;
        // when none does, one more over the first channel alone, which is then reported (as a single pass
        // would have reported it).
        if (!regular)
            Fail(std::to_string(slots.size()) +
                 " channels to search, more than one reading of the input holds (" +
                 std::to_string(passes[1]) + " at " +
                 std::to_string(info.streams[slots[0].stream].sampleRate) +
                 " Hz), and a stream is read only once: choose one with " +
                 (info.streams.size() > 1 ? "--stream and --channel" : "--channel"));
        passCount = passes.size() + 1;
        for (std::size_t p = 0; p < passes.size(); ++p) {
            if (p > 0) Open();
            passIndex = p;
            std::size_t const end = p + 1 < passes.size() ? passes[p + 1] : slots.size();
            if (Search(passes[p], end, true)) return Finish();
        }
        Open();
        passIndex = passes.size();
        Search(0, 1);
        return Finish();
    }

private:
    using StreamInfo = media::StreamInfo;

    // Every channel to search, in the input's order (a lower stream, then a lower channel, first).
    void MakeSlots() {
        media::MediaInfo const& info = source->Info();
        std::vector<std::size_t> streams;
        for (std::size_t s = 0; s < info.streams.size(); ++s)
            if (!options.stream || info.streams[s].index == *options.stream) streams.push_back(s);
        if (streams.empty()) {
            std::string listed;
            for (StreamInfo const& stream : info.streams)
                listed += (listed.empty() ? "" : ", ") + std::to_string(stream.index);
            Fail("stream " + std::to_string(*options.stream) +
                 " is not an audio stream of the input (its audio " +
                 (info.streams.size() == 1 ? "stream is " : "streams are ") + listed + ")");
        }
        // Sample rates the tool does not read: an error for a stream that was asked for, else the stream
        // is left out (and an error when none is left).
        std::vector<std::size_t> readable;
        std::string rateProblem;
        for (std::size_t s : streams) {
            int const rate = info.streams[s].sampleRate;
            if (rate < kLowestSampleRate)
                rateProblem = "sample rate " + std::to_string(rate) + " Hz is below " +
                              std::to_string(kLowestSampleRate) + " Hz, the lowest the tool reads";
            else if (rate > kHighestSampleRate)
                rateProblem = "sample rate " + std::to_string(rate) + " Hz is above " +
                              std::to_string(kHighestSampleRate) + " Hz, the highest the tool reads";
            else
                readable.push_back(s);
        }
        if (readable.empty() || (options.stream && readable.size() != streams.size())) Fail(rateProblem);
        for (std::size_t s : readable) {
            int const channels = info.streams[s].channels;
            for (int c = 0; c < channels; ++c) {
                if (options.channel && c + 1 != *options.channel) continue;
                slots.push_back({s, static_cast<std::size_t>(c)});
            }
        }
        if (slots.empty()) {
            int most = 0;
            for (std::size_t s : readable) most = std::max(most, info.streams[s].channels);
            Fail("channel " + std::to_string(*options.channel) + " does not exist (the " +
                 (readable.size() > 1 ? "streams have at most " : "file has ") + std::to_string(most) +
                 (most == 1 ? " channel)" : " channels)"));
        }
    }

    // Where each pass of the search begins in the slots: as many candidates as options.searchBytes holds
    // (one at least). An input's header sets how many channels there are to search: a reader per channel
    // of 1024 at 1536 kHz took 8.7 GB.
    std::vector<std::size_t> PassStarts() const {
        media::MediaInfo const& info = source->Info();
        std::vector<std::size_t> starts = {0};
        double bytes = 0.0;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            double const more = CandidateBytes(info.streams[slots[i].stream].sampleRate);
            if (i > starts.back() && bytes + more > options.searchBytes) {
                starts.push_back(i);
                bytes = 0.0;
            }
            bytes += more;
        }
        return starts;
    }

    // Opens the input (again, for a later pass: only a regular file is).
    void Open() {
        source.reset();
        std::unique_ptr<media::MediaSource> opened = media::OpenMedia(path, options.media);
        source = options.readAhead && regular ? media::ReadAhead(std::move(opened)) : std::move(opened);
    }

    // Reads the input to its end with a reader for each of the slots [inBegin, inEnd). With inMayGiveUp,
    // a pass in which no candidate locked or read a good frame chooses none and returns false.
    bool Search(std::size_t inBegin, std::size_t inEnd, bool inMayGiveUp = false) {
        media::MediaInfo const& info = source->Info();
        mayGiveUp = inMayGiveUp;
        chosen.reset();
        candidates.clear();
        summary = DecodeSummary{};
        for (std::size_t i = inBegin; i < inEnd; ++i) {
            Candidate candidate;
            candidate.stream = slots[i].stream;
            candidate.channel = slots[i].channel;
            ReaderSettings settings;
            settings.sampleRate = info.streams[candidate.stream].sampleRate;
            settings.rate = options.rate;
            settings.conditioning = options.conditioning;
            candidate.reader = std::make_unique<Reader>(settings);
            candidates.push_back(std::move(candidate));
        }
        // Streams without a candidate are not decoded at all.
        for (std::size_t s = 0; s < info.streams.size(); ++s)
            if (std::none_of(candidates.begin(), candidates.end(),
                             [s](Candidate const& c) { return c.stream == s; }))
                source->Ignore(s);
        streamSeconds.assign(info.streams.size(), 0.0);
        if (candidates.size() == 1 && !mayGiveUp) Choose(0);
        if (options.traceDecoder) {
            StreamInfo const& stream = info.streams[candidates[0].stream];
            trace = std::make_unique<TraceDecoder>(stream.sampleRate, options.rate);
        }

        media::AudioBlock block;
        while (source->Next(block)) {
            Feed(block);
            if (!chosen) Settle(false);
            listener.OnBlock(Progress());
        }
        for (Candidate& c : candidates) {
            if (!c.reader) continue;
            c.reader->Finish();
            Drain(c);
        }
        if (!chosen) Settle(true);
        return chosen.has_value();
    }

    DecodeSummary Finish() {
        media::MediaInfo const& info = source->Info();
        Candidate& winner = candidates[*chosen];
        summary.samples = source->FramesRead(winner.stream);
        SetStart(info.streams[winner.stream].start);
        summary.rate = winner.reader->GetRate();
        summary.rateDetected = winner.reader->IsRateDetected();
        summary.statistics = winner.reader->GetStatistics();
        return summary;
    }

    void Feed(media::AudioBlock const& inBlock) {
        StreamInfo const& stream = source->Info().streams[inBlock.stream];
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            Candidate& c = candidates[i];
            if (c.stream != inBlock.stream || !c.reader) continue;
            float const* samples = inBlock.Channel(c.channel);
            c.reader->Feed(samples, inBlock.frames, inBlock.stride);
            if (trace && chosen && *chosen == i) trace->Feed(samples, inBlock.frames, inBlock.stride);
            Drain(c);
        }
        streamSeconds[inBlock.stream] =
            static_cast<double>(source->FramesRead(inBlock.stream)) / static_cast<double>(stream.sampleRate);
    }

    // Takes what a candidate's reader released: to the listener for the chosen one, else kept.
    void Drain(Candidate& ioCandidate) {
        bool const live = chosen && &candidates[*chosen] == &ioCandidate;
        ReaderEvent event;
        while (ioCandidate.reader->NextEvent(event)) {
            if (live) {
                Deliver(event);
                continue;
            }
            if (event.kind == ReaderEventKind::kLocked && !ioCandidate.lockedAt) {
                double const rate = source->Info().streams[ioCandidate.stream].sampleRate;
                ioCandidate.lockedAt = static_cast<double>(event.sampleIndex) / rate;
            }
            Keep(ioCandidate, event);
        }
        ReaderFrame frame;
        while (ioCandidate.reader->NextFrame(frame)) {
            if (live)
                Deliver(frame);
            else
                Keep(ioCandidate, frame);
        }
    }

    static void Keep(Candidate& ioCandidate, Released inReleased) {
        if (ioCandidate.pending.size() == kMaxPending) ioCandidate.pending.pop_front();
        ioCandidate.pending.push_back(std::move(inReleased));
    }

    void Deliver(ReaderFrame const& inFrame) {
        summary.Note(inFrame);
        listener.OnFrame(inFrame);
    }
    void Deliver(ReaderEvent const& inEvent) {
        summary.Note(inEvent);
        listener.OnEvent(inEvent);
    }

    // Chooses once a candidate locked and every candidate before it had its grace; at the end of the
    // input (or when a candidate's kept frames fill their queue), the one with the most good frames (the
    // first of them when they tie, the first of all when none read any).
    void Settle(bool inAtEnd) {
        std::optional<double> firstLock;
        for (Candidate const& c : candidates)
            if (c.lockedAt) firstLock = std::min(firstLock.value_or(*c.lockedAt), *c.lockedAt);
        if (firstLock) {
            double const deadline = *firstLock + kLowerChannelGrace;
            double const furthest = *std::max_element(streamSeconds.begin(), streamSeconds.end());
            bool passed = inAtEnd || furthest >= deadline + kStreamLag;
            if (!passed) {
                passed = true;
                for (Candidate const& c : candidates)
                    if (streamSeconds[c.stream] < deadline) passed = false;
            }
            if (!passed) return;
            for (std::size_t i = 0; i < candidates.size(); ++i)
                if (candidates[i].lockedAt && *candidates[i].lockedAt <= deadline) return Choose(i);
        }
        // A candidate whose kept frames fill their queue would lose the oldest: the search settles now.
        bool const full = std::any_of(candidates.begin(), candidates.end(),
                                      [](Candidate const& c) { return c.pending.size() >= kMaxPending; });
        if (!inAtEnd && !full) return;
        std::size_t best = 0;
        for (std::size_t i = 1; i < candidates.size(); ++i)
            if (candidates[i].reader->GetStatistics().framesGood >
                candidates[best].reader->GetStatistics().framesGood)
                best = i;
        // A pass that may give up chooses only a candidate with LTC: the next pass has other channels.
        if (mayGiveUp && candidates[best].reader->GetStatistics().framesGood == 0) return;
        Choose(best);
    }

    void Choose(std::size_t inIndex) {
        chosen = inIndex;
        Candidate& winner = candidates[inIndex];
        media::MediaInfo const& info = source->Info();
        StreamInfo const& stream = info.streams[winner.stream];
        summary.file = name;
        summary.format = info.container + ", " + stream.codec;
        summary.stream = stream.index;
        summary.streams = static_cast<int>(info.streams.size());
        summary.channel = static_cast<int>(winner.channel) + 1;
        summary.channels = stream.channels;
        summary.sampleRate = stream.sampleRate;
        SetStart(stream.start);
        listener.OnChannel(summary);
        for (Released const& released : winner.pending)
            std::visit([this](auto const& inItem) { Deliver(inItem); }, released);
        winner.pending.clear();
        // The others are done with: their readers go, and streams without the winner are not decoded.
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (i == inIndex) continue;
            candidates[i].reader.reset();
            candidates[i].pending.clear();
        }
        for (std::size_t s = 0; s < info.streams.size(); ++s)
            if (s != winner.stream) source->Ignore(s);
    }

    // The stream's start on its container's clock (known for certain once its first block came).
    void SetStart(media::ExactTime const& inStart) {
        summary.startTime = inStart.Seconds();
        summary.startPts = inStart.count;
        summary.startTimeBase = std::to_string(inStart.num) + "/" + std::to_string(inStart.den);
    }

    // How much of the stream read (the chosen one, or the first candidate's) has been read, over the
    // passes planned.
    double Progress() const {
        std::size_t const stream = candidates[chosen.value_or(0)].stream;
        std::optional<std::int64_t> const declared = source->Info().streams[stream].declaredFrames;
        if (!declared || *declared <= 0) return -1.0;
        double const read = static_cast<double>(source->FramesRead(stream)) / static_cast<double>(*declared);
        return (static_cast<double>(passIndex) + std::min(read, 1.0)) / static_cast<double>(passCount);
    }

    [[noreturn]] void Fail(std::string const& inReason) const { throw ToolError(FileError{name, inReason}); }

    std::string name;
    SessionOptions const& options;
    SessionListener& listener;
    std::string path;
    bool regular = false;  // a regular file, which a later pass of the search may read again
    std::unique_ptr<media::MediaSource> source;
    std::vector<Slot> slots;  // every channel to search
    std::size_t passIndex = 0;
    std::size_t passCount = 1;
    bool mayGiveUp = false;  // this pass of the search chooses only a candidate with LTC
    std::vector<Candidate> candidates;
    std::vector<double> streamSeconds;  // how far each stream has been read, in seconds
    std::optional<std::size_t> chosen;
    std::unique_ptr<TraceDecoder> trace;
    DecodeSummary summary;
};

}  // namespace

DecodeSummary ReadLtc(std::string const& inPath, std::string const& inName, SessionOptions const& inOptions,
                      SessionListener& ioListener) {
    Session session(inName, inOptions, ioListener);
    try {
        return session.Run(inPath);
    } catch (ToolError const& error) {
        // The media layer names the input by the path it was given; messages name it as the user did.
        if (error.ExitStatus() != kExitUsage && error.File().path == inPath && inPath != inName)
            throw ToolError(FileError{inName, error.File().reason}, error.ExitStatus());
        throw;
    }
}

}  // namespace tessera::tool
