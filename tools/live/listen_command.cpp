// `tessera listen`: a JACK client with one input port whose process callback
// only copies the samples, with their JACK frame time, into a lock-free ring;
// a reading thread feeds them to the stream library's Reader and prints every
// frame as it is released, flushed line by line, with the capture time of
// its first bit as JACK frame time and wall clock, the lock state, the speed
// and the direction.
//
// The reading thread keeps the reader's sample clock on JACK's: where blocks
// are missing (the ring was full, the server skipped cycles) it feeds silence
// of the same length, so that a frame's sample index plus the stream's first
// frame time is its frame time; the loss is reported as an overrun line and
// counted. A gap longer than a minute starts a new stream instead.
#include "live/listen_command.h"

#include <fmt/format.h>
#include <tessera/reader.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "command.h"
#include "frame_printer.h"
#include "live/capture_ring.h"
#include "live/jack_client.h"
#include "tool_common.h"

namespace tessera::tool {

namespace {

// Seconds of audio the ring holds: what the reading thread may fall behind before blocks are dropped.
constexpr double kRingSeconds = 4.0;
// Longest gap filled with silence, in seconds; a longer one starts a new stream.
constexpr double kMaxFilledGap = 60.0;
// Samples handed to the reader at a time.
constexpr std::size_t kFeedBlock = 8192;

char const* LockName(LockState inState) {
    switch (inState) {
        case LockState::kSearching:
            return "searching";
        case LockState::kLocked:
            return "locked";
        case LockState::kLost:
            return "lost";
    }
    return "searching";
}

// Jump kinds as decode names them, but a forward jump is "forward" here: beside the event name "jump".
char const* JumpName(JumpKind inKind) {
    return inKind == JumpKind::kForward ? "forward" : JumpKindName(inKind);
}

char const* EventName(ReaderEventKind inKind) {
    switch (inKind) {
        case ReaderEventKind::kLocked:
            return "locked";
        case ReaderEventKind::kLost:
            return "lost";
        case ReaderEventKind::kJump:
            return "jump";
        case ReaderEventKind::kDirectionChanged:
            return "direction";
        case ReaderEventKind::kRateDetected:
            return "rate";
    }
    return "event";
}

// "2026-12-30T10:00:00.123456+01:00", local time.
std::string FormatWallClock(double inSeconds) {
    double const whole = std::floor(inSeconds);
    auto const seconds = static_cast<std::time_t>(whole);
    auto micro = static_cast<long>(std::llround((inSeconds - whole) * 1e6));
    std::time_t shown = seconds;
    if (micro >= 1000000) {
        micro -= 1000000;
        ++shown;
    }
    std::tm local{};
    ::localtime_r(&shown, &local);
    long const offset = local.tm_gmtoff / 60;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}{}{:02}:{:02}", local.tm_year + 1900,
                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, micro,
                       offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
}

// A frame as printed: the reader's frame and where it lies in JACK's time.
struct FrameLine {
    ReaderFrame const* frame = nullptr;
    std::int64_t frameTime = 0;          // capture time of the first bit, in JACK frames
    std::int64_t endFrameTime = 0;       // capture time of the sample after the frame's last one
    std::int64_t reportedFrameTime = 0;  // JACK's frame time when the line was written
    double wallClock = 0.0;              // the first bit's capture time on the wall clock
    LockState lock = LockState::kSearching;
};

// Lines of one output, each flushed as it is written. A write that fails (a closed pipe, a full disk) is
// kept, with its errno, and nothing more is written.
class LinePrinter {
public:
    LinePrinter(std::FILE* inStream, OutputFormat inFormat) : stream(inStream), format(inFormat) {}

    bool Failed() const { return error != 0; }
    int Error() const { return error; }
    OutputFormat Format() const { return format; }

    void Header() {
        if (format == OutputFormat::kCsv) {
            Emit(
                "frame_time,wall_clock,timecode,drop_frame,color_frame,user_bits_hex,binary_group_flags,"
                "parity_ok,"
                "status,rate,lock,speed,direction,end_frame_time,reported_frame_time\n");
        } else if (format == OutputFormat::kText) {
            Emit(
                "#   frame_time  wall_clock                        timecode     user_bits  lock       speed  "
                "direction  status\n");
        }
    }

    void Frame(FrameLine const& inLine) {
        ReaderFrame const& f = *inLine.frame;
        std::string const label = FormatLabel(f.label, f.dropFrame);
        std::string const wall = FormatWallClock(inLine.wallClock);
        buffer.clear();
        switch (format) {
            case OutputFormat::kText:
                fmt::format_to(std::back_inserter(buffer),
                               "{:14}  {}  {}  {:08X}   {:<9}  {:5.3f}  {:<9}  {}\n", inLine.frameTime, wall,
                               label, f.userBits, LockName(inLine.lock), f.speed, DirectionName(f.direction),
                               StatusName(f.status));
                break;
            case OutputFormat::kCsv:
                fmt::format_to(std::back_inserter(buffer),
                               "{},{},{},{},{},{:08X},{},{},{},{},{},{:.6f},{},{},{}\n", inLine.frameTime,
                               wall, label, f.dropFrame ? 1 : 0, f.colorFrame ? 1 : 0, f.userBits,
                               f.binaryGroupFlags, f.parityOk ? 1 : 0, StatusName(f.status),
                               GetLtcRateName(f.rate), LockName(inLine.lock), f.speed,
                               DirectionName(f.direction), inLine.endFrameTime, inLine.reportedFrameTime);
                break;
            case OutputFormat::kJson:
                fmt::format_to(
                    std::back_inserter(buffer),
                    "{{\"frame_time\":{},\"wall_clock\":\"{}\",\"timecode\":\"{}\",\"hh\":{},\"mm\":{},"
                    "\"ss\":{},\"ff\":{},\"drop_frame\":{},\"color_frame\":{},\"user_bits\":{},"
                    "\"user_bits_hex\":\"{:08X}\",\"binary_group_flags\":{},\"parity_ok\":{},"
                    "\"status\":\"{}\",\"rate\":\"{}\",\"lock\":\"{}\",\"speed\":{:.6f},"
                    "\"direction\":\"{}\",\"end_frame_time\":{},\"reported_frame_time\":{}}}\n",
                    inLine.frameTime, wall, label, f.label.hours, f.label.minutes, f.label.seconds,
                    f.label.frames, f.dropFrame, f.colorFrame, f.userBits, f.userBits, f.binaryGroupFlags,
                    f.parityOk, StatusName(f.status), GetLtcRateName(f.rate), LockName(inLine.lock), f.speed,
                    DirectionName(f.direction), inLine.endFrameTime, inLine.reportedFrameTime);
                break;
        }
        Emit(std::string_view(buffer.data(), buffer.size()));
    }

    // An event between frames; CSV keeps to frames, so its events go to stderr (unless quiet).
    void Event(std::string_view inName, std::int64_t inFrameTime, double inWallClock,
               std::string const& inJsonTail, std::string const& inTextTail, bool inQuiet) {
        std::string const wall = FormatWallClock(inWallClock);
        switch (format) {
            case OutputFormat::kJson:
                Emit(fmt::format("{{\"event\":\"{}\",\"frame_time\":{},\"wall_clock\":\"{}\"{}}}\n", inName,
                                 inFrameTime, wall, inJsonTail));
                break;
            case OutputFormat::kText:
                Emit(fmt::format("# {:12}  {}  {}{}\n", inFrameTime, wall, inName, inTextTail));
                break;
            case OutputFormat::kCsv:
                if (!inQuiet)
                    std::fprintf(stderr, "tessera listen: %s at frame %lld%s\n", std::string(inName).c_str(),
                                 static_cast<long long>(inFrameTime), inTextTail.c_str());
                break;
        }
    }

private:
    void Emit(std::string_view inText) {
        if (error != 0) return;
        if (std::fwrite(inText.data(), 1, inText.size(), stream) != inText.size() || std::fflush(stream) != 0)
            error = errno != 0 ? errno : EIO;
    }

    std::FILE* stream;
    OutputFormat format;
    fmt::memory_buffer buffer;
    int error = 0;
};

// The reading thread: blocks out of the ring, into the reader, frames and events out to the printer.
class ListenSession {
public:
    ListenSession(ListenOptions const& inOptions, JackClient& ioClient, CaptureRing& ioRing,
                  LinePrinter& ioPrinter, ReaderSettings const& inSettings)
        : options(inOptions),
          client(ioClient),
          ring(ioRing),
          printer(ioPrinter),
          reader(inSettings),
          sampleRate(inSettings.sampleRate) {
        samples.resize(kFeedBlock);
        silence.assign(kFeedBlock, 0.0f);
        frames.reserve(1024);
        events.reserve(1024);
    }

    void Run() {
        while (!stop.load(std::memory_order_acquire)) {
            ring.WaitForData(std::chrono::milliseconds(50));
            TakeBlocks();
            if (printer.Failed()) break;
            StallOnceIfAsked();
        }
        // What is still in the ring, then everything the reader holds.
        TakeBlocks();
        reader.Finish();
        Release();
    }

    void Stop() {
        stop.store(true, std::memory_order_release);
        ring.Wake();
    }

    ReaderStatistics Statistics() const { return statistics; }
    std::uint64_t GapSamples() const { return gapSamples; }
    std::uint64_t Overruns() const { return overruns; }
    std::uint64_t ClockSteps() const { return clockSteps; }

private:
    void TakeBlocks() {
        CapturedBlock block;
        while (ring.NextBlock(block)) {
            TakeBlock(block);
            if (printer.Failed()) return;
        }
        Release();
    }

    void TakeBlock(CapturedBlock const& inBlock) {
        if (!started) {
            StartStream(inBlock.frameTime, inBlock.frameTime);
        } else {
            auto const gap = static_cast<std::int32_t>(inBlock.frameTime - nextFrameTime);
            if (gap > 0) Gap(gap, inBlock.frameTime);
            if (gap < 0) ClockStep(gap);
        }
        for (jack_nframes_t done = 0; done < inBlock.count;) {
            auto const n =
                static_cast<jack_nframes_t>(std::min<std::size_t>(kFeedBlock, inBlock.count - done));
            ring.ReadSamples(samples.data(), n);
            Feed(samples.data(), n);
            done += n;
        }
        nextFrameTime = inBlock.frameTime + inBlock.count;
        lastBlockFrameTime = inBlock.frameTime;
        lastBlockIndex = fed - inBlock.count;
    }

    // A stream whose sample 0 has the unwrapped frame time inStart (inFrameTime as JACK counts it).
    void StartStream(std::int64_t inStart, jack_nframes_t inFrameTime) {
        streamStart = inStart;
        started = true;
        fed = 0;
        nextFrameTime = inFrameTime;
        lastBlockFrameTime = inFrameTime;
        lastBlockIndex = 0;
    }

    // JACK's frame counter stepped back (it may after an xrun or a freewheel) while no block is missing: the
    // audio is continuous, only its frame times move with the counter. Said in a line of its own.
    void ClockStep(std::int32_t inStep) {
        Release();
        std::int64_t const at = FrameTimeOf(fed);
        streamStart += inStep;
        ++clockSteps;
        printer.Event("clock_step", at, WallClockOf(at), fmt::format(",\"step\":{}", inStep),
                      fmt::format(": JACK's frame time stepped by {}", inStep), options.quiet);
    }

    // Blocks are missing between the last one and this one: an overrun line, then silence for the missing
    // samples, or a new stream when they are too many.
    void Gap(std::int32_t inGap, jack_nframes_t inFrameTime) {
        CaptureLosses const losses = ring.Losses();
        std::uint64_t const dropped = losses.samples - reportedLosses.samples;
        std::uint64_t const freewheel = losses.whileFreewheeling - reportedLosses.whileFreewheeling;
        reportedLosses = losses;
        char const* const cause = freewheel > 0 ? "freewheel" : dropped > 0 ? "ring full" : "xrun";
        std::int64_t const at = FrameTimeOf(fed);
        ++overruns;
        gapSamples += static_cast<std::uint64_t>(inGap);
        if (inGap <= kMaxFilledGap * sampleRate) {
            for (std::int64_t left = inGap; left > 0;) {
                auto const n = static_cast<std::size_t>(std::min<std::int64_t>(left, kFeedBlock));
                Feed(silence.data(), n);
                left -= static_cast<std::int64_t>(n);
            }
            Release();
        } else {
            // Too long to fill: the stream ends here and a new one starts.
            reader.Finish();
            Release();
            reader.Reset();
            StartStream(streamStart + fed + inGap, inFrameTime);
        }
        // After what the reader made of the stream up to the gap, so that the lines stay in time order.
        printer.Event("overrun", at, WallClockOf(at),
                      fmt::format(",\"samples_lost\":{},\"cause\":\"{}\"", inGap, cause),
                      fmt::format(": {} samples lost ({})", inGap, cause), options.quiet);
        if (printer.Format() != OutputFormat::kCsv && !options.quiet)
            std::fprintf(stderr, "tessera listen: overrun: %d samples lost (%s)\n", inGap, cause);
    }

    void Feed(float const* inSamples, std::size_t inCount) {
        reader.Feed(inSamples, inCount);
        fed += static_cast<std::int64_t>(inCount);
    }

    void StallOnceIfAsked() {
        if (options.stallReader <= 0.0 || stalled || fed < static_cast<std::int64_t>(sampleRate)) return;
        stalled = true;
        std::this_thread::sleep_for(std::chrono::duration<double>(options.stallReader));
    }

    std::int64_t FrameTimeOf(std::int64_t inSampleIndex) const {
        return streamStart + inSampleIndex - static_cast<std::int64_t>(client.PortLatency());
    }

    double WallClockOf(std::int64_t inFrameTime) const {
        jack_time_t const usecs =
            jack_frames_to_time(client.Handle(), static_cast<jack_nframes_t>(inFrameTime));
        return static_cast<double>(usecs) * 1e-6 + wallOffset;
    }

    // JACK's frame time now, unwrapped against the last block.
    std::int64_t NowFrameTime() const {
        auto const since = static_cast<std::int32_t>(jack_frame_time(client.Handle()) - lastBlockFrameTime);
        return streamStart + lastBlockIndex + since;
    }

    // Everything the reader released, frames and events in stream order.
    void Release() {
        frames.clear();
        events.clear();
        ReaderFrame frame;
        while (reader.NextFrame(frame)) frames.push_back(frame);
        ReaderEvent event;
        while (reader.NextEvent(event)) events.push_back(event);
        if (frames.empty() && events.empty()) return;
        wallOffset = JackClient::WallClockOffset();
        std::size_t e = 0;
        for (ReaderFrame const& f : frames) {
            while (e < events.size() && events[e].sampleIndex <= f.sampleIndex) PrintEvent(events[e++]);
            PrintFrame(f);
        }
        while (e < events.size()) PrintEvent(events[e++]);
        statistics = reader.GetStatistics();
    }

    void PrintFrame(ReaderFrame const& inFrame) {
        if (inFrame.status != ReadStatus::kGood && !options.all) return;
        FrameLine line;
        line.frame = &inFrame;
        line.frameTime = FrameTimeOf(inFrame.sampleIndex);
        line.endFrameTime = FrameTimeOf(inFrame.spanEnd + 1);
        line.wallClock = WallClockOf(line.frameTime);
        line.lock = lock;
        line.reportedFrameTime = NowFrameTime();
        printer.Frame(line);
    }

    void PrintEvent(ReaderEvent const& inEvent) {
        if (inEvent.kind == ReaderEventKind::kLocked) lock = LockState::kLocked;
        if (inEvent.kind == ReaderEventKind::kLost) lock = LockState::kLost;
        std::int64_t const at = FrameTimeOf(inEvent.sampleIndex);
        std::string json, text;
        switch (inEvent.kind) {
            case ReaderEventKind::kJump:
                json = fmt::format(",\"jump\":\"{}\",\"from\":\"{}\",\"to\":\"{}\"", JumpName(inEvent.jump),
                                   FormatLabel(inEvent.from, false), FormatLabel(inEvent.to, false));
                text = fmt::format(" {} from {} to {}", JumpName(inEvent.jump),
                                   FormatLabel(inEvent.from, false), FormatLabel(inEvent.to, false));
                break;
            case ReaderEventKind::kDirectionChanged:
                json = fmt::format(",\"direction\":\"{}\"", DirectionName(inEvent.direction));
                text = fmt::format(" {}", DirectionName(inEvent.direction));
                break;
            default:
                json = fmt::format(",\"rate\":\"{}\"", GetLtcRateName(inEvent.rate));
                text = fmt::format(" ({} fps)", GetLtcRateDisplayName(inEvent.rate));
                break;
        }
        printer.Event(EventName(inEvent.kind), at, WallClockOf(at), json, text, options.quiet);
    }

    ListenOptions const& options;
    JackClient& client;
    CaptureRing& ring;
    LinePrinter& printer;
    Reader reader;
    double sampleRate;
    std::atomic<bool> stop{false};

    std::vector<float> samples;
    std::vector<float> silence;
    std::vector<ReaderFrame> frames;
    std::vector<ReaderEvent> events;

    bool started = false;
    std::int64_t streamStart = 0;           // unwrapped JACK frame time of the reader's sample 0
    std::int64_t fed = 0;                   // samples fed in this stream
    jack_nframes_t nextFrameTime = 0;       // frame time the next block should have
    jack_nframes_t lastBlockFrameTime = 0;  // the last block's frame time, and its first sample's index
    std::int64_t lastBlockIndex = 0;
    double wallOffset = 0.0;
    LockState lock = LockState::kSearching;
    CaptureLosses reportedLosses;
    std::uint64_t gapSamples = 0;
    std::uint64_t overruns = 0;
    std::uint64_t clockSteps = 0;
    bool stalled = false;
    ReaderStatistics statistics;
};

struct CaptureState {
    CaptureRing* ring = nullptr;
    JackClient* client = nullptr;
};

int Capture(jack_nframes_t inFrames, void* inState) {
    auto& s = *static_cast<CaptureState*>(inState);
    auto const* in = static_cast<float const*>(jack_port_get_buffer(s.client->Port(), inFrames));
    s.ring->Write(in, inFrames, jack_last_frame_time(s.client->Handle()), s.client->Freewheeling());
    return 0;
}

}  // namespace

int RunListen(ListenOptions const& inOptions) {
    LtcRate const rate = ParseRateOption(inOptions.fps, true);
    std::optional<OutputFormat> const format = ParseOutputFormat(inOptions.format);
    if (!format) throw UsageError("--format " + inOptions.format + ": expected text, csv or json");

    int status = kExitSuccess;
    bool pipeClosed = false;
    {
        // Before JACK and the reading thread start, so that they leave these signals to the wait below.
        StopSignals signals;
        JackClient client(inOptions.clientName, inOptions.server, "in", true);
        ReaderSettings settings;
        settings.sampleRate = client.SampleRate();
        settings.rate = rate;
        CaptureRing ring(client.SampleRate(), kRingSeconds, static_cast<std::uint32_t>(client.BufferSize()));
        LinePrinter printer(stdout, *format);
        printer.Header();
        ListenSession session(inOptions, client, ring, printer, settings);
        CaptureState capture{&ring, &client};
        client.SetProcess(Capture, &capture);
        client.Activate();
        for (std::string const& source : inOptions.connect) client.Connect(source);
        if (!inOptions.quiet)
            std::fprintf(stderr, "tessera listen: reading %s LTC on %s at %d Hz%s\n",
                         rate == LtcRate::kUnknown ? "any" : GetLtcRateDisplayName(rate),
                         client.PortName().c_str(), client.SampleRate(),
                         inOptions.connect.empty() ? " (not connected)" : "");
        std::thread reading([&session] { session.Run(); });

        for (;;) {
            int const signal = signals.Wait(std::chrono::milliseconds(20));
            if (signal == SIGPIPE) pipeClosed = true;
            if (signals.StopRequested() || pipeClosed) break;
            if (printer.Failed()) {
                pipeClosed = printer.Error() == EPIPE;
                if (!pipeClosed) {
                    std::fprintf(stderr, "tessera listen: standard output: cannot write: %s\n",
                                 ErrnoText(printer.Error()).c_str());
                    status = kExitFailure;
                }
                break;
            }
            if (std::string const trouble = client.Trouble(); !trouble.empty()) {
                std::fprintf(stderr, "tessera listen: %s\n", trouble.c_str());
                status = kExitFailure;
                break;
            }
        }
        client.Deactivate();
        session.Stop();
        reading.join();

        if (!inOptions.quiet && !pipeClosed) {
            ReaderStatistics const s = session.Statistics();
            CaptureLosses const losses = ring.Losses();
            std::fprintf(
                stderr,
                "tessera listen: %lld frames read (%lld good, %lld invalid, %lld dropped); overruns: %llu "
                "(%llu samples lost: %llu blocks dropped with the ring full, %llu of their samples while "
                "freewheeling); %llu xruns, %llu freewheel starts, %llu steps of JACK's frame time\n",
                static_cast<long long>(s.framesRead), static_cast<long long>(s.framesGood),
                static_cast<long long>(s.framesInvalid), static_cast<long long>(s.framesDropped),
                static_cast<unsigned long long>(session.Overruns()),
                static_cast<unsigned long long>(
                    std::max<std::uint64_t>(session.GapSamples(), losses.samples)),
                static_cast<unsigned long long>(losses.blocks),
                static_cast<unsigned long long>(losses.whileFreewheeling),
                static_cast<unsigned long long>(client.Xruns()),
                static_cast<unsigned long long>(client.FreewheelStarts()),
                static_cast<unsigned long long>(session.ClockSteps()));
        }
    }
    if (pipeClosed) {
        // As any filter whose reader went away: ended by SIGPIPE, now that the client is closed.
        std::signal(SIGPIPE, SIG_DFL);
        std::raise(SIGPIPE);
    }
    return status;
}

Command AddListenCommand(CLI::App& ioApp) {
    auto options = std::make_shared<ListenOptions>();
    ListenOptions& o = *options;
    CLI::App* command = ioApp.add_subcommand("listen", "Read LTC from a JACK input port (JACK or PipeWire)");
    command->add_option("-c,--connect", o.connect, "Connect the input to this JACK output port (repeatable)");
    command->add_option("--fps", o.fps, "Frame rate: " + RateChoices(true))->capture_default_str();
    command->add_option("-f,--format", o.format, "Output: text, csv or json (JSON Lines)")
        ->capture_default_str();
    command->add_flag("-a,--all", o.all, "Print invalid and dropped frames too");
    command->add_option("--name", o.clientName, "JACK client name")->capture_default_str();
    command->add_option("--server", o.server, kServerHelp);
    command->add_flag("-q,--quiet", o.quiet, "No notes or summary on stderr");
    // For the tests: make the reading thread fall behind once, so that the ring overflows.
    command->add_option("--stall-reader", o.stallReader, "")->group("");
    return Command{command, [options]() { return RunListen(*options); }};
}

}  // namespace tessera::tool
