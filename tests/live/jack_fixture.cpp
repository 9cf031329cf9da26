#include "jack_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace tessera::test {

namespace {

void Quiet(char const*) {}

jack_client_t* OpenClient(std::string const& inServer, std::string const& inName) {
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    jack_status_t status{};
    return jack_client_open(inName.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                            &status, inServer.c_str());
}

pid_t Spawn(std::vector<std::string> const& inArguments, std::string const& inStdout,
            std::string const& inStderr) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, inStdout.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, inStderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // The child starts with no signal blocked and the default actions, whatever the test runner set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (std::string const& argument : inArguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// Waits for a child up to inTimeout; its exit status, 128 + signal, or -1 while it runs.
int WaitFor(pid_t inPid, std::chrono::milliseconds inTimeout) {
    auto const deadline = std::chrono::steady_clock::now() + inTimeout;
    for (;;) {
        int status = 0;
        pid_t const done = ::waitpid(inPid, &status, WNOHANG);
        if (done == inPid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0) return -2;
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

std::string FindJackd() {
    char const* path = std::getenv("PATH");
    std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string directory; std::getline(directories, directory, ':');) {
        std::string const candidate = directory + "/jackd";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

std::string ReadFile(std::string const& inPath) {
    std::ifstream stream(inPath, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

bool WaitForText(std::string const& inPath, std::string const& inText, std::chrono::milliseconds inTimeout) {
    auto const deadline = std::chrono::steady_clock::now() + inTimeout;
    for (;;) {
        if (ReadFile(inPath).find(inText) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::uint64_t ReportedXruns(std::string const& inReport) {
    std::size_t const at = inReport.rfind(" xruns");
    if (at == std::string::npos) return 0;
    std::size_t begin = at;
    while (begin > 0 && inReport[begin - 1] >= '0' && inReport[begin - 1] <= '9') --begin;
    return begin < at ? std::stoull(inReport.substr(begin, at - begin)) : 0;
}

// JACK keeps at most 8 servers in its registry, and frees the entry of a server that died without
// unregistering (killed, crashed) only when a server of the same name registers. Test servers therefore
// take their names from a pool of 8, so that any such entry is freed by a later test.
//
// The pool is shared by every test run on the machine (other build trees run these tests too), and a name
// is not free merely because no server answers to it: a server that is shutting down leaves the registry
// first and removes its socket as it ends, so a server started under its name in the meantime comes up
// without a socket, and a client either cannot connect to it or reaches the old one as it goes. Each name is
// therefore claimed machine-wide for the whole life of a test's server, stop included (see
// ServerNameClaim); a name taken by a live server all the same (one started by hand, or left behind by a
// killed test) makes jackd exit at once, and the next name is tried.
constexpr std::size_t kNamePool = 8;

std::string ClientName(std::string const& inBase) {
    return inBase + "-" + std::to_string(::getpid());
}

std::string PoolServerName(std::size_t inIndex) {
    return "tessera-test-" + std::to_string(inIndex % kNamePool);
}

std::size_t PoolSize() {
    return kNamePool;
}

ServerNameClaim::ServerNameClaim(std::string const& inName) {
    // An abstract Unix socket: no file anywhere, and the kernel drops it when the process ends, however it
    // ends. Not inherited by the programs the tests start.
    descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return;
    std::string const key = "tessera-live-tests/jackd/" + inName;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::size_t const length = std::min(key.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, key.data(), length);  // sun_path[0] = 0: the abstract namespace
    auto const size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(descriptor, reinterpret_cast<sockaddr const*>(&address), size) != 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

ServerNameClaim::~ServerNameClaim() {
    Release();
}

void ServerNameClaim::Release() {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

JackServer::JackServer() {
    std::string const jackd = FindJackd();
    if (jackd.empty()) {
        failure = "jackd is not installed (Debian: jackd2)";
        return;
    }
    auto const first = static_cast<std::size_t>(::getpid());
    bool claimedAny = false;
    for (std::size_t k = 0; k < kNamePool && !running; ++k) {
        name = PoolServerName(first + k);
        claim = std::make_unique<ServerNameClaim>(name);
        if (!claim->Held()) {  // a server of another test has it, or is stopping under it
            claim.reset();
            continue;
        }
        claimedAny = true;
        std::string const log = "jackd-" + name + ".err";
        pid = Spawn({jackd, "--no-realtime", "-n", name, "-d", "dummy", "-r", std::to_string(kServerRate),
                     "-p", std::to_string(kServerPeriod)},
                    "jackd-" + name + ".out", log);
        if (pid < 0) {
            failure = "cannot start " + jackd;
            return;
        }
        // A name in use ends jackd within moments; only a server that stays up is probed.
        if (WaitFor(pid, std::chrono::milliseconds(300)) != -1) {
            pid = -1;
            failure = "jackd exited at start: " + ReadFile(log);
            claim.reset();
            continue;
        }
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            if (WaitFor(pid, std::chrono::milliseconds(0)) != -1) {
                pid = -1;
                failure = "jackd exited at start: " + ReadFile(log);
                break;
            }
            if (jack_client_t* probe = OpenClient(name, ClientName("probe"))) {
                jack_client_close(probe);
                running = WaitFor(pid, std::chrono::milliseconds(0)) == -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!running && pid >= 0) {
            failure = "jackd did not answer within 15 s";
            Stop();
        }
        if (!running) claim.reset();
    }
    if (!running && !claimedAny)
        failure = "every name of the test servers' pool is in use by other tests (" +
                  std::to_string(kNamePool) + " servers at most)";
}

JackServer::~JackServer() {
    Stop();
}

void JackServer::Stop() {
    if (pid < 0) return;
    // SIGTERM lets it unregister; a killed server leaves its registry entry behind (see above).
    ::kill(pid, SIGTERM);
    if (WaitFor(pid, std::chrono::seconds(15)) == -1) {
        ::kill(pid, SIGKILL);
        WaitFor(pid, std::chrono::seconds(5));
    }
    pid = -1;
    running = false;
    // Only now, with the server gone and its socket removed, may another test take the name.
    claim.reset();
}

CaptureClient::CaptureClient(std::string const& inServer, std::string const& inName, std::size_t inCapacity)
    : buffer(inCapacity, 0.0f) {
    client = OpenClient(inServer, inName);
    if (client == nullptr) return;
    port = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client, Process, this);
    jack_set_xrun_callback(client, OnXrun, this);
    if (port == nullptr || jack_activate(client) != 0) {
        jack_client_close(client);
        client = nullptr;
    }
}

CaptureClient::~CaptureClient() {
    if (client != nullptr) {
        jack_deactivate(client);
        jack_client_close(client);
    }
}

std::string CaptureClient::PortName() const {
    return jack_port_name(port);
}

std::vector<float> CaptureClient::Samples() const {
    std::size_t const n = filled.load(std::memory_order_acquire);
    return std::vector<float>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
}

int CaptureClient::Process(jack_nframes_t inFrames, void* inSelf) {
    auto& self = *static_cast<CaptureClient*>(inSelf);
    auto const* in = static_cast<float const*>(jack_port_get_buffer(self.port, inFrames));
    if (!self.started.load(std::memory_order_relaxed)) {
        self.firstFrameTime.store(jack_last_frame_time(self.client));
        self.started.store(true, std::memory_order_relaxed);
    }
    std::size_t const at = self.filled.load(std::memory_order_relaxed);
    std::size_t const n = std::min<std::size_t>(inFrames, self.buffer.size() - at);
    std::copy(in, in + n, self.buffer.begin() + static_cast<std::ptrdiff_t>(at));
    self.filled.store(at + n, std::memory_order_release);
    return 0;
}

int CaptureClient::OnXrun(void* inSelf) {
    static_cast<CaptureClient*>(inSelf)->xruns.fetch_add(1);
    return 0;
}

ToolProcess::ToolProcess(std::vector<std::string> const& inArguments, std::string const& inStdout,
                         std::string const& inStderr) {
    std::vector<std::string> arguments = {TESSERA_CLI_PATH};
    arguments.insert(arguments.end(), inArguments.begin(), inArguments.end());
    pid = Spawn(arguments, inStdout, inStderr);
}

ToolProcess::~ToolProcess() {
    if (Running()) {
        ::kill(pid, SIGKILL);
        WaitFor(pid, std::chrono::seconds(5));
    }
}

void ToolProcess::Signal(int inSignal) {
    if (pid > 0 && status == -1) ::kill(pid, inSignal);
}

int ToolProcess::Wait(std::chrono::milliseconds inTimeout) {
    if (pid < 0) return -2;
    if (status != -1) return status;
    int const result = WaitFor(pid, inTimeout);
    if (result == -1) {
        ::kill(pid, SIGKILL);
        WaitFor(pid, std::chrono::seconds(5));
        status = -1;
        pid = -1;
        return -1;
    }
    status = result;
    return status;
}

bool ToolProcess::Running() {
    if (pid < 0 || status != -1) return false;
    int const result = WaitFor(pid, std::chrono::milliseconds(0));
    if (result == -1) return true;
    status = result;
    return false;
}

}  // namespace tessera::test
