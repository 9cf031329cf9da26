// `tessera generate`: a JACK client with one output port that plays LTC from
// the stream library's generator, from a label or from the time of day.
//
// The process callback only renders (the generator allocates nothing and
// takes no lock) and publishes how far it got through atomics; the main
// thread waits for a signal, the end of --duration or the server going away.
//
// With --start now the LTC is put on the wall clock: the first frame carries
// the label of a whole second a little ahead, and the callback keeps the port
// silent until the sample that will be heard at that second (JACK's cycle
// times give when a sample is played; the port's playback latency is added).
#include "live/generate_command.h"

#include <tessera/generator.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include "command.h"
#include "encode_command.h"
#include "live/jack_client.h"
#include "start_label.h"
#include "tool_common.h"

namespace tessera::tool {

namespace {

// How far ahead of now the first frame of --start now is placed: enough for the client to start and the
// first cycles to run.
constexpr double kNowLead = 0.5;

struct Playback {
    Generator* generator = nullptr;
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    int sampleRate = 0;
    std::int64_t total = -1;        // samples to play; -1: until stopped
    bool waitForWallClock = false;  // --start now: silent until startWallClock
    double startWallClock = 0.0;    // seconds since the epoch
    double wallClockOffset = 0.0;   // JACK's clock to the wall clock
    std::atomic<std::uint32_t> latency{0};
    std::atomic<bool> go{false};  // set once the port is connected: nothing is played to nobody
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<std::int64_t> rendered{0};
    std::atomic<std::uint32_t> firstFrameTime{0};  // JACK frame time of the first LTC sample written
};

int Process(jack_nframes_t inFrames, void* inPlayback) {
    auto& p = *static_cast<Playback*>(inPlayback);
    auto* out = static_cast<float*>(jack_port_get_buffer(p.port, inFrames));
    std::size_t at = 0;
    if (!p.go.load(std::memory_order_acquire)) {
        std::fill(out, out + inFrames, 0.0f);
        return 0;
    }
    if (!p.started.load(std::memory_order_relaxed)) {
        jack_nframes_t frames = 0;
        if (p.waitForWallClock) {
            jack_time_t usecs = 0, next = 0;
            float period = 0.0f;
            if (jack_get_cycle_times(p.client, &frames, &usecs, &next, &period) != 0) {
                std::fill(out, out + inFrames, 0.0f);
                return 0;
            }
            // The first sample of this buffer is heard `latency` samples after the cycle's start.
            double const heard =
                static_cast<double>(usecs) * 1e-6 + p.wallClockOffset +
                static_cast<double>(p.latency.load(std::memory_order_relaxed)) / p.sampleRate;
            double const wait = (p.startWallClock - heard) * p.sampleRate;
            if (wait >= static_cast<double>(inFrames)) {
                std::fill(out, out + inFrames, 0.0f);
                return 0;
            }
            at = wait > 0.0 ? static_cast<std::size_t>(std::llround(wait)) : 0;
            at = std::min<std::size_t>(at, inFrames);
        } else {
            frames = jack_last_frame_time(p.client);
        }
        std::fill(out, out + at, 0.0f);
        p.firstFrameTime.store(frames + static_cast<jack_nframes_t>(at), std::memory_order_relaxed);
        p.started.store(true, std::memory_order_release);
    }
    std::int64_t const done = p.rendered.load(std::memory_order_relaxed);
    std::int64_t count = static_cast<std::int64_t>(inFrames - at);
    if (p.total >= 0) count = std::min(count, p.total - done);
    if (count > 0) p.generator->Render(out + at, static_cast<std::size_t>(count));
    std::fill(out + at + std::max<std::int64_t>(count, 0), out + inFrames, 0.0f);
    p.rendered.store(done + std::max<std::int64_t>(count, 0), std::memory_order_release);
    if (p.total >= 0 && done + count >= p.total) p.finished.store(true, std::memory_order_release);
    return 0;
}

// Frames begun within the first inSamples samples.
std::int64_t FramesBegun(Generator const& inGenerator, std::int64_t inSamples) {
    std::int64_t low = 0, high = 1;
    while (inGenerator.GetFrameStart(high) < inSamples) high *= 2;
    // The least frame whose start is at or after inSamples.
    while (low < high) {
        std::int64_t const middle = low + (high - low) / 2;
        if (inGenerator.GetFrameStart(middle) < inSamples)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

}  // namespace

int RunGenerate(GenerateOptions const& inOptions) {
    LtcRate const rate = ParseRateOption(inOptions.fps, false);
    GeneratorSettings settings = RenderSettings(inOptions.render);
    bool const now = ToLower(inOptions.start) == "now";
    TimecodeLabel start = now ? TimecodeLabel{} : ParseStartLabel(inOptions.start, rate, false);
    long long frames = -1;
    if (!inOptions.duration.empty()) {
        frames = ParseDuration(inOptions.duration, rate);
        if (frames <= 0) throw UsageError("--duration " + inOptions.duration + ": no frame to play");
    }

    // Before JACK starts its threads, so that they leave these signals to the wait below.
    StopSignals signals;
    JackClient client(inOptions.clientName, inOptions.server, "ltc", false);
    int const sampleRate = client.SampleRate();

    Playback playback;
    playback.client = client.Handle();
    playback.port = client.Port();
    playback.sampleRate = sampleRate;
    double const offset = JackClient::WallClockOffset();
    if (now) {
        // A whole second ahead: its label has frame 0 at the rates whose labels follow the clock.
        std::timespec wall{};
        std::timespec_get(&wall, TIME_UTC);
        double const at = std::ceil(static_cast<double>(wall.tv_sec) + wall.tv_nsec * 1e-9 + kNowLead);
        std::timespec const second{static_cast<std::time_t>(at), 0};
        start = LabelOfTimeOfDay(SecondsSinceLocalMidnight(second), rate);
        playback.waitForWallClock = true;
        playback.startWallClock = at;
        playback.wallClockOffset = offset;
    }

    settings.sampleRate = sampleRate;
    settings.rate = rate;
    settings.start = start;
    Generator generator(settings);
    if (!generator.IsValid())
        throw ToolError("cannot render " + std::string(GetLtcRateDisplayName(rate)) +
                        " fps LTC at the server's " + std::to_string(sampleRate) + " Hz");
    playback.generator = &generator;
    playback.total = frames >= 0 ? generator.GetFrameStart(frames) : -1;

    client.SetProcess(Process, &playback);
    client.Activate();
    for (std::string const& target : inOptions.connect) client.Connect(target);
    playback.latency.store(client.PortLatency(), std::memory_order_relaxed);
    playback.go.store(true, std::memory_order_release);

    std::string const label = FormatLabel(start, IsDropFrame(rate));
    if (!inOptions.quiet) {
        std::fprintf(stderr, "tessera generate: %s fps LTC from %s%s at %d Hz, %.1f dBFS, on %s%s\n",
                     GetLtcRateDisplayName(rate), label.c_str(), now ? " (time of day)" : "", sampleRate,
                     inOptions.render.level, client.PortName().c_str(),
                     inOptions.connect.empty() ? " (not connected)" : "");
    }

    int status = kExitSuccess;
    for (;;) {
        signals.Wait(std::chrono::milliseconds(20));
        if (signals.StopRequested()) break;
        if (std::string const trouble = client.Trouble(); !trouble.empty()) {
            std::fprintf(stderr, "tessera generate: %s\n", trouble.c_str());
            status = kExitFailure;
            break;
        }
        if (playback.finished.load(std::memory_order_acquire)) {
            // Let the last buffer be heard before the port goes away.
            double const tail = (client.PortLatency() + 2.0 * client.BufferSize()) / sampleRate;
            std::this_thread::sleep_for(std::chrono::duration<double>(tail));
            break;
        }
    }

    // The callback uses the generator and the playback state, which go before the client does.
    client.Deactivate();
    std::int64_t const played = playback.rendered.load(std::memory_order_acquire);
    std::int64_t const begun = FramesBegun(generator, played);
    if (!inOptions.quiet) {
        std::string const last =
            begun > 0 ? FormatLabel(generator.GetFrameLabel(begun - 1), IsDropFrame(rate)) : std::string("-");
        std::fprintf(stderr, "tessera generate: %lld frames played (%s to %s), %lld samples",
                     static_cast<long long>(begun), label.c_str(), last.c_str(),
                     static_cast<long long>(played));
        if (played > 0)
            std::fprintf(stderr, " from JACK frame %u",
                         playback.firstFrameTime.load(std::memory_order_relaxed));
        std::fprintf(stderr, "; %llu xruns\n", static_cast<unsigned long long>(client.Xruns()));
    }
    return status;
}

Command AddGenerateCommand(CLI::App& ioApp) {
    auto options = std::make_shared<GenerateOptions>();
    GenerateOptions& o = *options;
    CLI::App* command = ioApp.add_subcommand("generate", "Play LTC on a JACK output port (JACK or PipeWire)");
    command->add_option("-s,--start", o.start, "First label (01:00:00:00, 00:59:59;28) or now (time of day)")
        ->capture_default_str();
    command->add_option("--fps", o.fps, "Frame rate: " + RateChoices(false))->capture_default_str();
    AddRenderOptions(*command, o.render);
    command->add_option(
        "-d,--duration", o.duration,
        "Play this long, then stop: seconds (10), frames (1800f) or a label-length (00:10:00:00); "
        "default: until Ctrl-C");
    command->add_option("-c,--connect", o.connect, "Connect the output to this JACK input port (repeatable)");
    command->add_option("--name", o.clientName, "JACK client name")->capture_default_str();
    command->add_option("--server", o.server, kServerHelp);
    command->add_flag("-q,--quiet", o.quiet, "No report on stderr");
    return Command{command, [options]() { return RunGenerate(*options); }};
}

}  // namespace tessera::tool
