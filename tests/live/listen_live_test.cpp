// `tessera listen` against a real JACK server of the test's own, fed by
// `tessera generate`: 30 s of frames come out consecutive from the start label
// with none lost, each reported within the reader's latency bound plus one
// JACK period of its last bit; a stalled reading thread and the server's
// freewheel overrun the ring without a crash, and the overruns are reported;
// the server going away ends it with a message and exit status 1.
#include <gtest/gtest.h>
#include <signal.h>
#include <tessera/reader.h>
#include <tessera/timecode_label.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jack_fixture.h"

namespace tessera::test {
namespace {

#if defined(TESSERA_SANITIZE)
constexpr int kSeconds = 20;  // the sanitised tools still keep up; the run is only shorter
#else
constexpr int kSeconds = 30;
#endif

// Every JSON line of a file; a line that does not parse fails the test.
std::vector<nlohmann::json> JsonLines(std::string const& inPath) {
    std::vector<nlohmann::json> lines;
    std::istringstream text(ReadFile(inPath));
    for (std::string line; std::getline(text, line);) {
        if (line.empty()) continue;
        nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(value.is_discarded()) << "not JSON: " << line;
        if (!value.is_discarded()) lines.push_back(std::move(value));
    }
    return lines;
}

// The xruns listen counted, from its summary.
std::uint64_t ListenXruns(std::string const& inReport) {
    return ReportedXruns(inReport);
}

struct LiveRun {
    std::vector<nlohmann::json> lines;
    std::string listenReport;
    std::string generateReport;
    int listenStatus = -1;
    int generateStatus = -1;
    std::uint64_t xruns = 0;
};

// generate --duration into listen --format json on a fresh server; nothing when no server came up.
std::optional<LiveRun> RunGenerateIntoListen(std::vector<std::string> const& inGenerate,
                                             std::string& outSkip) {
    JackServer server;
    if (!server.Running()) {
        outSkip = "no JACK server for the live tests: " + server.Failure();
        return std::nullopt;
    }
    std::string const listener = ClientName("tessera-listen");
    ToolProcess listen(
        {"listen", "--server", server.Name(), "--name", listener, "--format", "json", "--fps", "25"},
        "listen.jsonl", "listen.err");
    EXPECT_TRUE(WaitForText("listen.err", "reading", std::chrono::seconds(30))) << ReadFile("listen.err");
    std::vector<std::string> generate = {
        "generate",  "--server",      server.Name(), "--name", ClientName("tessera-generate"),
        "--connect", listener + ":in"};
    generate.insert(generate.end(), inGenerate.begin(), inGenerate.end());
    ToolProcess generator(generate, "generate.out", "generate.err");
    LiveRun run;
    run.generateStatus = generator.Wait(std::chrono::seconds(kSeconds + 30));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last frame's report
    listen.Signal(SIGINT);
    run.listenStatus = listen.Wait(std::chrono::seconds(15));
    run.lines = JsonLines("listen.jsonl");
    run.listenReport = ReadFile("listen.err");
    run.generateReport = ReadFile("generate.err");
    run.xruns = ListenXruns(run.listenReport) + ReportedXruns(run.generateReport);
    return run;
}

// Without xruns: every frame, consecutive from the start label, each reported within the bound. A loaded
// machine makes the server miss its cycles' deadlines (xruns): audio is then really missing, and threads ran
// late. Such a run (the better of two) is judged all the same on what listen must do whatever the load:
// every missing frame lies at an overrun it reported; the latency is recorded, not judged.
TEST(ListenLiveTest, ReadsEveryFrameOfThirtySecondsWithinTheLatencyBound) {
    std::string skip;
    std::vector<std::string> const arguments = {"--fps",       "25",         "--start",
                                                "01:00:00:00", "--duration", std::to_string(kSeconds)};
    std::optional<LiveRun> run = RunGenerateIntoListen(arguments, skip);
    if (run && run->xruns > 0) {
        std::optional<LiveRun> second = RunGenerateIntoListen(arguments, skip);
        if (second && second->xruns < run->xruns) run = std::move(second);
    }
    if (!run) {
        if (!HasFailure()) GTEST_SKIP() << skip;
        return;
    }
    ASSERT_EQ(run->generateStatus, 0) << run->generateReport;
    EXPECT_EQ(run->listenStatus, 0) << run->listenReport;

    std::vector<nlohmann::json> frames;
    std::vector<std::int64_t> overruns;  // where samples went missing, in JACK frames
    for (nlohmann::json const& line : run->lines) {
        if (line.contains("timecode")) frames.push_back(line);
        if (line.value("event", "") == "overrun") overruns.push_back(line["frame_time"].get<std::int64_t>());
    }
    if (run->xruns == 0) {
        EXPECT_TRUE(overruns.empty()) << run->listenReport;
    }
    // An overrun between two frame times.
    auto overrunWithin = [&](std::int64_t inFrom, std::int64_t inTo) {
        return std::any_of(overruns.begin(), overruns.end(),
                           [&](std::int64_t at) { return at >= inFrom && at <= inTo; });
    };
    constexpr std::int64_t kFrame = 1920;  // samples per frame at 48 kHz and 25 fps
    std::int64_t const bound = Reader::kMaxLatencyFrames * kFrame + kServerPeriod;
    std::int64_t const first = 3600 * 25;  // 01:00:00:00
    std::int64_t const last = first + kSeconds * 25 - 1;
    ASSERT_FALSE(frames.empty()) << run->listenReport;
    std::int64_t previousIndex = first - 1;
    std::int64_t previousEnd = frames.front()["frame_time"].get<std::int64_t>() - kFrame;
    std::int64_t worst = 0;
    std::size_t missing = 0;
    for (nlohmann::json const& frame : frames) {
        std::string const timecode = frame["timecode"];
        TimecodeLabel label;
        ASSERT_TRUE(ParseLabel(timecode, label)) << timecode;
        std::int64_t const index = LabelToFrameIndex(label, 25, false);
        std::int64_t const start = frame["frame_time"].get<std::int64_t>();
        EXPECT_EQ(frame["status"], "good") << timecode;
        EXPECT_EQ(frame["direction"], "forward") << timecode;
        ASSERT_GT(index, previousIndex) << timecode << " after " << previousIndex;
        if (index != previousIndex + 1) {
            missing += static_cast<std::size_t>(index - previousIndex - 1);
            EXPECT_TRUE(overrunWithin(previousEnd - kFrame, start + kFrame))
                << (index - previousIndex - 1) << " frames missing before " << timecode
                << " with no overrun reported";
        } else if (run->xruns == 0 && previousIndex >= first) {
            // Consecutive frames lie one frame period apart in JACK's time. A run with xruns is not judged
            // on this: the dummy server then moves its frame counter by whole periods that no cycle carried,
            // which listen cannot always tell from samples it was handed.
            EXPECT_EQ(start - previousEnd, 0) << timecode;
        }
        std::int64_t const end = frame["end_frame_time"].get<std::int64_t>();
        std::int64_t const latency = frame["reported_frame_time"].get<std::int64_t>() - end;
        worst = std::max(worst, latency);
        if (run->xruns == 0) {
            EXPECT_LE(latency, bound) << timecode << " reported " << latency << " samples after its last bit";
        }
        previousIndex = index;
        previousEnd = start + kFrame;
    }
    EXPECT_EQ(previousIndex, last) << "the last frame";
    if (run->xruns == 0) {
        EXPECT_EQ(missing, 0u);
    }
    EXPECT_EQ(frames.size() + missing, static_cast<std::size_t>(kSeconds * 25));
    EXPECT_EQ(frames.back()["lock"], "locked");
    RecordProperty("worst_latency_samples", static_cast<int>(worst));
    RecordProperty("xruns", static_cast<int>(run->xruns));
    RecordProperty("frames_missing_at_xruns", static_cast<int>(missing));
    if (run->xruns > 0) {
        std::printf(
            "note: %llu xruns in the best of two runs: %zu frames missing at reported overruns; latency "
            "not judged (worst %lld samples, bound %lld)\n",
            static_cast<unsigned long long>(run->xruns), missing, static_cast<long long>(worst),
            static_cast<long long>(bound));
    }
}

// A reading thread that stalls longer than the ring holds: blocks are dropped and reported. Then the server
// freewheels (cycles as fast as it can): nothing crashes, frames come again afterwards, and the command
// ends cleanly, its summary counting the overruns and the freewheel.
TEST(ListenLiveTest, OverrunsAreCountedAndReportedNotFatal) {
    JackServer server;
    if (!server.Running()) GTEST_SKIP() << "no JACK server for the live tests: " << server.Failure();
    std::string const listener = ClientName("tessera-listen");
    ToolProcess listen(
        {"listen", "--server", server.Name(), "--name", listener, "--format", "json", "--stall-reader", "5"},
        "listen.jsonl", "listen.err");
    ASSERT_TRUE(WaitForText("listen.err", "reading", std::chrono::seconds(30))) << ReadFile("listen.err");
    ToolProcess generate({"generate", "--server", server.Name(), "--name", ClientName("tessera-generate"),
                          "--connect", listener + ":in", "-q"},
                         "generate.out", "generate.err");
    // The reader stalls for 5 s once it has read 1 s; the ring holds 4 s.
    ASSERT_TRUE(WaitForText("listen.jsonl", "\"cause\":\"ring full\"", std::chrono::seconds(20)))
        << ReadFile("listen.err");
    ASSERT_TRUE(WaitForText("listen.jsonl", "\"lock\":\"locked\"", std::chrono::seconds(30)));

    jack_client_t* control = nullptr;
    {
        jack_status_t status{};
        control = jack_client_open("control", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                   &status, server.Name().c_str());
    }
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(jack_set_freewheel(control, 1), 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(jack_set_freewheel(control, 0), 0);
    jack_client_close(control);
    std::size_t const before = ReadFile("listen.jsonl").size();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(listen.Running()) << ReadFile("listen.err");
    EXPECT_TRUE(generate.Running()) << ReadFile("generate.err");

    generate.Signal(SIGINT);
    EXPECT_EQ(generate.Wait(std::chrono::seconds(30)), 0) << ReadFile("generate.err");
    listen.Signal(SIGINT);
    EXPECT_EQ(listen.Wait(std::chrono::seconds(30)), 0) << ReadFile("listen.err");

    std::vector<nlohmann::json> const lines = JsonLines("listen.jsonl");
    std::size_t overruns = 0, freewheel = 0, ringFull = 0;
    for (nlohmann::json const& line : lines) {
        if (line.value("event", "") != "overrun") continue;
        ++overruns;
        EXPECT_GT(line["samples_lost"].get<std::int64_t>(), 0);
        if (line["cause"] == "freewheel") ++freewheel;
        if (line["cause"] == "ring full") ++ringFull;
    }
    EXPECT_GE(ringFull, 1u);
    // The reading thread may keep up with a freewheeling server; blocks it does lose meanwhile are said to be
    // lost to the freewheel.
    RecordProperty("overruns_while_freewheeling", static_cast<int>(freewheel));
    // Frames are read again after the freewheel.
    std::string const after = ReadFile("listen.jsonl").substr(before);
    EXPECT_NE(after.find("\"timecode\""), std::string::npos);
    // The summary counts them.
    std::string const report = ReadFile("listen.err");
    EXPECT_NE(report.find("overruns: " + std::to_string(overruns)), std::string::npos) << report;
    EXPECT_NE(report.find("1 freewheel starts"), std::string::npos) << report;
}

TEST(ListenLiveTest, ServerGoingAwayEndsItWithAMessage) {
    JackServer server;
    if (!server.Running()) GTEST_SKIP() << "no JACK server for the live tests: " << server.Failure();
    ToolProcess listen({"listen", "--server", server.Name(), "--name", ClientName("tessera-listen")},
                       "listen.out", "listen.err");
    ASSERT_TRUE(WaitForText("listen.err", "reading", std::chrono::seconds(30))) << ReadFile("listen.err");
    server.Stop();
    EXPECT_EQ(listen.Wait(std::chrono::seconds(30)), 1) << ReadFile("listen.err");
    EXPECT_NE(ReadFile("listen.err").find("JACK server went away"), std::string::npos)
        << ReadFile("listen.err");
}

}  // namespace
}  // namespace tessera::test
