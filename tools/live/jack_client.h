// The live commands' seam to a JACK server (jackd, or PipeWire through
// pw-jack): a client with one port, what the server tells it on other threads
// (shutdown, xruns, freewheel, a new sample rate) kept in atomics, and the
// signals that end a live command.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>

namespace tessera::tool {

/// One JACK client with one audio port, closed on destruction.
class JackClient {
public:
    /// Opens a client named inName on the server inServer ("": $JACK_DEFAULT_SERVER or the default one),
    /// never starting a server, and registers its port inPortName (an input or an output). Throws ToolError
    /// when no server answers or the port cannot be made.
    JackClient(std::string const& inName, std::string const& inServer, std::string const& inPortName,
               bool inIsInput);
    ~JackClient();
    JackClient(JackClient const&) = delete;
    JackClient& operator=(JackClient const&) = delete;

    /// The raw handle.
    jack_client_t* Handle() const { return client; }
    /// The client's port.
    jack_port_t* Port() const { return port; }
    /// The port's full name ("client:port").
    std::string PortName() const;
    /// The client's name as the server gave it (it may add a suffix).
    std::string Name() const;
    /// Samples per second of the server.
    int SampleRate() const;
    /// Samples per process cycle now.
    int BufferSize() const;

    /// Sets the process callback; call before Activate.
    void SetProcess(JackProcessCallback inCallback, void* inArgument);
    /// Starts the process callback; throws ToolError when the server refuses.
    void Activate();
    /// Stops the process callback (waiting for a cycle under way to end); what it uses may go after this.
    /// Also done by the destructor.
    void Deactivate();
    /// Connects the port to inOther (an input to an output port, or the other way round); throws ToolError.
    void Connect(std::string const& inOther);

    /// Whether the server shut the client down (it went away, or threw the client out).
    bool ServerGone() const { return serverGone.load(std::memory_order_acquire); }
    /// What the server said when it shut the client down.
    std::string ShutdownReason() const;
    /// Cycles the server reported as overrun or underrun (xruns) since activation.
    std::uint64_t Xruns() const { return xruns.load(std::memory_order_relaxed); }
    /// Times the server entered freewheel (running cycles as fast as it can, not in real time).
    std::uint64_t FreewheelStarts() const { return freewheelStarts.load(std::memory_order_relaxed); }
    /// Whether the server is freewheeling now.
    bool Freewheeling() const { return freewheeling.load(std::memory_order_relaxed); }
    /// Whether the server's sample rate changed from the one the client started with.
    bool SampleRateChanged() const { return rateChanged.load(std::memory_order_relaxed); }
    /// Why a live command must stop, for its message: the server went away (with what it said) or
    /// changed its sample rate; "" while neither happened.
    std::string Trouble() const;

    /// The latency of the port in samples for capture (an input) or playback (an output): the most the
    /// server reports over the connected ports.
    std::uint32_t PortLatency() const;

    /// The offset from JACK's clock (jack_get_time, microseconds) to the wall clock (seconds since the
    /// epoch), measured now.
    static double WallClockOffset();

private:
    static void OnShutdown(jack_status_t inCode, char const* inReason, void* inSelf);
    static int OnXrun(void* inSelf);
    static void OnFreewheel(int inStarting, void* inSelf);
    static int OnSampleRate(jack_nframes_t inRate, void* inSelf);

    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    bool isInput = false;
    bool active = false;
    jack_nframes_t startRate = 0;
    std::atomic<bool> serverGone{false};
    std::atomic<std::uint64_t> xruns{0};
    std::atomic<std::uint64_t> freewheelStarts{0};
    std::atomic<bool> freewheeling{false};
    std::atomic<bool> rateChanged{false};
    char shutdownReason[256] = {};
};

/// The signals that end a live command (SIGINT, SIGTERM, SIGHUP), and SIGPIPE, blocked in the calling thread
/// and every thread it starts afterwards (JACK's among them), so that they are taken here, in order, by
/// Wait. Made before the JACK client; the previous mask is restored on destruction.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(StopSignals const&) = delete;
    StopSignals& operator=(StopSignals const&) = delete;

    /// Waits up to inTimeout for one of the signals; returns it, or 0 when none came.
    int Wait(std::chrono::milliseconds inTimeout);
    /// Whether SIGINT, SIGTERM or SIGHUP has been taken.
    bool StopRequested() const { return stop; }

private:
    bool stop = false;
    sigset_t previous{};
};

/// The help text of --server, the same for every live command.
inline constexpr char const* kServerHelp =
    "JACK server to connect to (default: $JACK_DEFAULT_SERVER, else the default server)";

}  // namespace tessera::tool
