/*
 * Opens a JACK client with one port and turns failures of the calls it checks into ToolError. The
 * constructor installs the notification callbacks, the caller then sets its process callback and
 * activates, and connections come after that. The notification callbacks only record what happened
 * in the object's fields, which the command's own thread polls through Trouble and the counters.
 * StopSignals is separate: it blocks the ending signals for its lifetime and hands them out one at
 * a time from Wait.
 */
#include "live/jack_client.h"

#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "tool_common.h"

namespace tessera::tool {

namespace {

// JACK prints its own complaints (a server that cannot be reached, for one) on stderr; the tool says
// what went wrong itself, once.
void QuietJack(char const*) {}

}  // namespace

JackClient::JackClient(std::string const& inName, std::string const& inServer, std::string const& inPortName,
                       bool inIsInput)
    : isInput(inIsInput) {
    // These handlers belong to the process, not to a client, so they can be set before a client
    // exists and already apply to the open below.
    jack_set_error_function(QuietJack);
    jack_set_info_function(QuietJack);
    jack_status_t status{};
    int options = JackNoStartServer;
    // JackServerName tells libjack to read the extra variadic argument, so this flag and the
    // fourth argument of jack_client_open must go together: both for a named server, neither for
    // the default one.
    if (!inServer.empty()) options |= JackServerName;
    client = inServer.empty()
                 ? jack_client_open(inName.c_str(), static_cast<jack_options_t>(options), &status)
                 : jack_client_open(inName.c_str(), static_cast<jack_options_t>(options), &status,
                                    inServer.c_str());
    if (client == nullptr) {
        std::string const server =
            inServer.empty() ? std::string("the JACK server") : "JACK server \"" + inServer + "\"";
        // The status is a set of bits and several may be set at once, so the bit is tested instead
        // of comparing the whole value.
        if ((status & JackServerFailed) != 0)
            throw ToolError(
                "cannot connect to " + server +
                ": is it running? (start jackd, or run the command through pw-jack for PipeWire)");
        throw ToolError("cannot open a client on " + server + " (JACK status 0x" + [&] {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(status));
            return std::string(hex);
        }() + ")");
    }
    // Read before OnSampleRate is registered, because that callback compares against it and
    // ignores changes while it is still 0.
    startRate = jack_get_sample_rate(client);
    // These callbacks keep the address of this object and are registered before activation, as
    // JACK requires.
    jack_on_info_shutdown(client, OnShutdown, this);
    jack_set_xrun_callback(client, OnXrun, this);
    jack_set_freewheel_callback(client, OnFreewheel, this);
    jack_set_sample_rate_callback(client, OnSampleRate, this);
    port = jack_port_register(client, inPortName.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                              inIsInput ? JackPortIsInput : JackPortIsOutput, 0);
    if (port == nullptr) {
        // A constructor that throws never gets its destructor run, so the client has to be closed
        // here.
        jack_client_close(client);
        client = nullptr;
        throw ToolError("cannot register the JACK port " + inName + ":" + inPortName);
    }
}

JackClient::~JackClient() {
    if (client == nullptr) return;
    // After the server has gone, libjack's jack_client_close can wait forever on a lock of its own (seen
    // under load: the process hung after its last line, the main thread in jack_client_close). The tool
    // ends right after, which frees what the client holds; the handle is left as it is.
    if (ServerGone()) return;
    Deactivate();
    jack_client_close(client);
}

void JackClient::Deactivate() {
    // After a shutdown the server is gone and no cycle runs any more.
    if (active && !ServerGone()) jack_deactivate(client);
    // Cleared even when the server is gone, so a second call, such as the one from the destructor
    // after an explicit Deactivate, does nothing.
    active = false;
}

std::string JackClient::PortName() const {
    return jack_port_name(port);
}

std::string JackClient::Name() const {
    return jack_get_client_name(client);
}

int JackClient::SampleRate() const {
    return static_cast<int>(jack_get_sample_rate(client));
}

int JackClient::BufferSize() const {
    return static_cast<int>(jack_get_buffer_size(client));
}

void JackClient::SetProcess(JackProcessCallback inCallback, void* inArgument) {
    jack_set_process_callback(client, inCallback, inArgument);
}

void JackClient::Activate() {
    if (jack_activate(client) != 0) throw ToolError("the JACK server refused to start the client " + Name());
    active = true;
}

void JackClient::Connect(std::string const& inOther) {
    std::string const own = PortName();
    // jack_connect takes the source (an output port) first and the destination second, so the
    // order depends on which side this port is.
    int const result = isInput ? jack_connect(client, inOther.c_str(), own.c_str())
                               : jack_connect(client, own.c_str(), inOther.c_str());
    // EEXIST means the two ports are connected already, which is the wanted result, so naming the
    // same port twice is no error.
    if (result != 0 && result != EEXIST)
        throw ToolError("cannot connect " + own + (isInput ? " from " : " to ") + inOther +
                        ": no such port, or not an audio " + (isInput ? "output" : "input"));
}

std::string JackClient::ShutdownReason() const {
    // The acquire load pairs with the release store in OnShutdown: once the flag reads true, the
    // text written before it is visible. While it is false the buffer is not touched.
    return serverGone.load(std::memory_order_acquire) ? std::string(shutdownReason) : std::string();
}

std::string JackClient::Trouble() const {
    // A lost server is reported ahead of a changed rate when both have happened.
    if (ServerGone()) {
        std::string const reason = ShutdownReason();
        return "the JACK server went away" + (reason.empty() ? std::string() : ": " + reason);
    }
    if (SampleRateChanged()) return "the JACK server changed its sample rate; stopping";
    return std::string();
}

std::uint32_t JackClient::PortLatency() const {
    jack_latency_range_t range{};
    jack_port_get_latency_range(port, isInput ? JackCaptureLatency : JackPlaybackLatency, &range);
    return range.max;
}

double JackClient::WallClockOffset() {
    // Read the two clocks close together; the smallest bracket of three keeps a preemption out.
    double best = 0.0;
    // Starts far above a real spread so that the first round is normally taken.
    double bestSpread = 1e9;
    for (int i = 0; i < 3; ++i) {
        std::timespec before{}, after{};
        std::timespec_get(&before, TIME_UTC);
        jack_time_t const jack = jack_get_time();
        std::timespec_get(&after, TIME_UTC);
        double const a = static_cast<double>(before.tv_sec) + before.tv_nsec * 1e-9;
        double const b = static_cast<double>(after.tv_sec) + after.tv_nsec * 1e-9;
        if (b - a < bestSpread) {
            bestSpread = b - a;
            // The JACK reading is assumed to fall midway between the two wall clock readings. With
            // 100.000010 s before, 100.000014 s after and JACK at 5000000 microseconds, the offset
            // is 100.000012 - 5 = 95.000012 s.
            best = (a + b) / 2.0 - static_cast<double>(jack) * 1e-6;
        }
    }
    return best;
}

void JackClient::OnShutdown(jack_status_t, char const* inReason, void* inSelf) {
    auto* self = static_cast<JackClient*>(inSelf);
    // Copies at most 255 bytes; the last byte keeps the zero it was initialised with, so a longer
    // reason is cut but still terminated.
    std::strncpy(self->shutdownReason, inReason != nullptr ? inReason : "", sizeof self->shutdownReason - 1);
    // Must come after the copy, since readers take the flag as the sign that the text is complete.
    self->serverGone.store(true, std::memory_order_release);
}

int JackClient::OnXrun(void* inSelf) {
    static_cast<JackClient*>(inSelf)->xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void JackClient::OnFreewheel(int inStarting, void* inSelf) {
    auto* self = static_cast<JackClient*>(inSelf);
    if (inStarting != 0) self->freewheelStarts.fetch_add(1, std::memory_order_relaxed);
    self->freewheeling.store(inStarting != 0, std::memory_order_relaxed);
}

int JackClient::OnSampleRate(jack_nframes_t inRate, void* inSelf) {
    auto* self = static_cast<JackClient*>(inSelf);
    // The flag is never cleared: a rate that changes and then returns to the first one still
    // counts as changed.
    if (self->startRate != 0 && inRate != self->startRate)
        self->rateChanged.store(true, std::memory_order_relaxed);
    return 0;
}

StopSignals::StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&set, signal);
    // The old mask is kept in previous for the destructor. Threads inherit the mask of the thread
    // that creates them, which is why this has to run before others start.
    pthread_sigmask(SIG_BLOCK, &set, &previous);
}

StopSignals::~StopSignals() {
    // Signals still pending would fire at once when unblocked: take them first.
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&set, signal);
    std::timespec const zero{0, 0};
    // A zero timeout makes each call a poll; it returns -1 once nothing is pending, which ends the
    // loop.
    while (sigtimedwait(&set, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

int StopSignals::Wait(std::chrono::milliseconds inTimeout) {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&set, signal);
    auto const count = inTimeout.count();
    // Split so that the nanoseconds stay below one second: 1500 ms becomes 1 s and 500000000 ns,
    // 20 ms becomes 0 s and 20000000 ns.
    std::timespec const timeout{static_cast<std::time_t>(count / 1000),
                                static_cast<long>(count % 1000) * 1000000L};
    int const signal = sigtimedwait(&set, nullptr, &timeout);
    // SIGPIPE is returned without setting stop, so the caller can tell a closed pipe from a
    // request to end. The flag stays set once raised.
    if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP) stop = true;
    // sigtimedwait gives -1 on a timeout and also when a handler for some other signal interrupts
    // it, so 0 can come back before the timeout has passed.
    return signal > 0 ? signal : 0;
}

}  // namespace tessera::tool
