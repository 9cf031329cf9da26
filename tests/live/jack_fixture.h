// A JACK server of the test's own (jackd with the dummy driver, under a name
// no running server has), a capturing client in the test process, and the
// tool run as a separate process. A machine without jackd skips the tests that
// need one, saying so.
#pragma once

#include <jack/jack.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessera::test {

/// The dummy driver's settings the tests run at.
inline constexpr int kServerRate = 48000;
inline constexpr int kServerPeriod = 256;

/// jackd's path, or "" when it is not installed.
std::string FindJackd();

/// inBase and this process's id: a JACK client name that no client of another test has. Each test's server
/// is its own, but JACK names the socket a client opens for its server's messages by the client's name
/// alone, machine-wide: two clients of one name opening at once, on any servers, take each other's socket,
/// and one of them is refused (or hears the other's server).
std::string ClientName(std::string const& inBase);

/// The name of the test servers' pool at inIndex (modulo the pool's size).
std::string PoolServerName(std::size_t inIndex);
/// How many names the pool has.
std::size_t PoolSize();

/// A machine-wide claim on a server name, held from before the server starts until it has ended (an
/// abstract Unix socket bound to the name, which the kernel releases when the process ends).
class ServerNameClaim {
public:
    /// Claims inName; Held() tells whether the claim succeeded (it fails while another process holds it).
    explicit ServerNameClaim(std::string const& inName);
    ~ServerNameClaim();
    ServerNameClaim(ServerNameClaim const&) = delete;
    ServerNameClaim& operator=(ServerNameClaim const&) = delete;

    bool Held() const { return descriptor >= 0; }
    /// Gives the name up.
    void Release();

private:
    int descriptor = -1;
};

/// A jackd process with the dummy driver, stopped (and waited for) on destruction.
class JackServer {
public:
    /// Starts `jackd --no-realtime -n NAME -d dummy -r 48000 -p 256`, NAME the first of a pool of names
    /// that no other test claims (ServerNameClaim) and no running server has, and waits until a client can
    /// connect; Running() tells whether it came up (Failure() says why not).
    JackServer();
    ~JackServer();
    JackServer(JackServer const&) = delete;
    JackServer& operator=(JackServer const&) = delete;

    bool Running() const { return running; }
    std::string const& Failure() const { return failure; }
    /// The server's name, for --server and for clients.
    std::string const& Name() const { return name; }
    /// Stops the server now (SIGTERM, then SIGKILL after 15 s).
    void Stop();

private:
    std::string name;
    std::unique_ptr<ServerNameClaim> claim;
    pid_t pid = -1;
    bool running = false;
    std::string failure;
};

/// A client of the test process with one input port that keeps everything it hears, from activation on,
/// with the JACK frame time of its first sample.
class CaptureClient {
public:
    /// Capacity in samples (preallocated; what comes beyond it is dropped and counted).
    CaptureClient(std::string const& inServer, std::string const& inName, std::size_t inCapacity);
    ~CaptureClient();
    CaptureClient(CaptureClient const&) = delete;
    CaptureClient& operator=(CaptureClient const&) = delete;

    bool Ok() const { return client != nullptr; }
    jack_client_t* Handle() const { return client; }
    /// "name:in".
    std::string PortName() const;
    /// The samples heard so far.
    std::vector<float> Samples() const;
    /// The JACK frame time of Samples()[0].
    std::uint32_t FirstFrameTime() const { return firstFrameTime.load(); }
    /// Cycles the server reported as overrun or underrun since activation; one may leave a buffer that no
    /// client finished writing.
    std::uint64_t Xruns() const { return xruns.load(); }

private:
    static int Process(jack_nframes_t inFrames, void* inSelf);
    static int OnXrun(void* inSelf);

    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    std::vector<float> buffer;
    std::atomic<std::size_t> filled{0};
    std::atomic<std::uint32_t> firstFrameTime{0};
    std::atomic<bool> started{false};
    std::atomic<std::uint64_t> xruns{0};
};

/// A run of the tool as its own process, its output in files of the working directory.
class ToolProcess {
public:
    /// Starts the tool with inArguments; standard output goes to inStdout, standard error to inStderr.
    ToolProcess(std::vector<std::string> const& inArguments, std::string const& inStdout,
                std::string const& inStderr);
    ~ToolProcess();
    ToolProcess(ToolProcess const&) = delete;
    ToolProcess& operator=(ToolProcess const&) = delete;

    /// Sends a signal.
    void Signal(int inSignal);
    /// Waits up to inTimeout for the process to end; returns its exit status (128 + signal when killed by
    /// one), or -1 if it is still running (it is then killed).
    int Wait(std::chrono::milliseconds inTimeout);
    /// Whether it is still running.
    bool Running();

private:
    pid_t pid = -1;
    int status = -1;
};

/// The text of a file.
std::string ReadFile(std::string const& inPath);

/// Waits up to inTimeout for inText to appear in the file inPath; whether it did.
bool WaitForText(std::string const& inPath, std::string const& inText, std::chrono::milliseconds inTimeout);

/// The xruns a live command reported on its last line ("...; N xruns"), or 0.
std::uint64_t ReportedXruns(std::string const& inReport);

/// Attempts a timing-sensitive case gets: an attempt during which the server reported xruns (a loaded
/// machine: a cycle ran late, and a buffer may have been left unfinished) is not judged, and the case
/// runs again on a fresh server.
inline constexpr int kAttempts = 3;

}  // namespace tessera::test
