// `tessera generate` against a real JACK server of the test's own: what the
// port plays is the generator's stream sample for sample, --start now puts
// the first frame on the wall clock, Ctrl-C ends it cleanly, and the server
// going away ends it with a message and exit status 1.
#include <gtest/gtest.h>
#include <signal.h>
#include <tessera/generator.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "jack_fixture.h"

namespace tessera::test {
namespace {

// Index of the first sample that is not silence, or the size.
std::size_t FirstSound(std::vector<float> const& inSamples, std::size_t inFrom = 0) {
    return static_cast<std::size_t>(std::find_if(inSamples.begin() + static_cast<std::ptrdiff_t>(inFrom),
                                                 inSamples.end(), [](float x) { return x != 0.0f; }) -
                                    inSamples.begin());
}

// One run of generate into a capturing client of the test, on a fresh server.
struct Capture {
    int status = -1;
    std::string report;
    std::vector<float> heard;
    std::uint32_t firstFrameTime = 0;
    std::uint64_t xruns = 0;
    double wallClockOffset = 0.0;  // seconds: wall clock minus JACK's clock, read after the run
    double firstHeardAt = 0.0;     // wall clock of the first sample that is not silence
};

// Runs generate with inArguments (--server and --connect are added) until it ends; nothing when no server
// came up (*outSkip says why).
std::optional<Capture> CaptureGenerate(std::vector<std::string> const& inArguments, std::string& outSkip) {
    JackServer server;
    if (!server.Running()) {
        outSkip = "no JACK server for the live tests: " + server.Failure();
        return std::nullopt;
    }
    CaptureClient capture(server.Name(), ClientName("cap"), kServerRate * 6);
    EXPECT_TRUE(capture.Ok());
    if (!capture.Ok()) return std::nullopt;
    std::vector<std::string> arguments = {
        "generate",  "--server",        server.Name(), "--name", ClientName("tessera-generate"),
        "--connect", capture.PortName()};
    arguments.insert(arguments.end(), inArguments.begin(), inArguments.end());
    ToolProcess generate(arguments, "generate.out", "generate.err");
    Capture result;
    result.status = generate.Wait(std::chrono::seconds(30));
    result.report = ReadFile("generate.err");
    result.heard = capture.Samples();
    result.firstFrameTime = capture.FirstFrameTime();
    result.xruns = capture.Xruns() + ReportedXruns(result.report);
    std::timespec wall{};
    std::timespec_get(&wall, TIME_UTC);
    result.wallClockOffset = static_cast<double>(wall.tv_sec) + wall.tv_nsec * 1e-9 - jack_get_time() * 1e-6;
    std::size_t const first = FirstSound(result.heard);
    if (first < result.heard.size()) {
        jack_time_t const usecs =
            jack_frames_to_time(capture.Handle(), result.firstFrameTime + static_cast<jack_nframes_t>(first));
        result.firstHeardAt = static_cast<double>(usecs) * 1e-6 + result.wallClockOffset;
    }
    return result;
}

// The first of kAttempts runs without xruns; nothing when every run had some, or no server came up
// (outSkip says why).
std::optional<Capture> CaptureWithoutXruns(std::vector<std::string> const& inArguments,
                                           std::string& outSkip) {
    std::uint64_t xruns = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::optional<Capture> run = CaptureGenerate(inArguments, outSkip);
        if (!run || run->xruns == 0) return run;
        xruns += run->xruns;
    }
    outSkip = std::to_string(xruns) + " xruns in " + std::to_string(kAttempts) +
              " attempts: the machine is too loaded to judge the timing";
    return std::nullopt;
}

TEST(GenerateLiveTest, PlaysTheGeneratorsStreamSampleForSample) {
    std::string skip;
    std::optional<Capture> const run =
        CaptureWithoutXruns({"--fps", "29.97df", "--start", "00:59:59;20", "--duration", "60f", "--user-bits",
                             "C0FFEE42", "--level", "-6", "-q"},
                            skip);
    if (!run) {
        if (!HasFailure()) GTEST_SKIP() << skip;
        return;
    }
    ASSERT_EQ(run->status, 0) << run->report;

    GeneratorSettings settings;
    settings.sampleRate = kServerRate;
    settings.rate = LtcRate::k2997Drop;
    settings.start = TimecodeLabel{0, 59, 59, 20};
    settings.userBits = 0xC0FFEE42u;
    settings.peakLevel = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
    Generator generator(settings);
    std::vector<float> expected(static_cast<std::size_t>(generator.GetFrameStart(60)));
    generator.Render(expected.data(), expected.size());

    std::vector<float> const& heard = run->heard;
    std::size_t const first = FirstSound(heard);
    ASSERT_LE(first + expected.size(), heard.size()) << "the stream did not come through whole";
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(heard[first + i], expected[i]) << "sample " << i;
    // Then silence: exactly the 60 frames were played.
    EXPECT_EQ(FirstSound(heard, first + expected.size()), heard.size());
}

// The first frame is heard at the second of the day its label names (the port has no latency here).
TEST(GenerateLiveTest, StartNowPutsTheFirstFrameOnTheWallClock) {
    std::string skip;
    std::optional<Capture> const run =
        CaptureWithoutXruns({"--fps", "25", "--start", "now", "--duration", "10f"}, skip);
    if (!run) {
        if (!HasFailure()) GTEST_SKIP() << skip;
        return;
    }
    ASSERT_EQ(run->status, 0) << run->report;
    std::size_t const from = run->report.find(" from ");
    ASSERT_NE(from, std::string::npos) << run->report;
    int h = 0, m = 0, s = 0, f = 0;
    ASSERT_EQ(std::sscanf(run->report.c_str() + from, " from %d:%d:%d:%d", &h, &m, &s, &f), 4) << run->report;
    ASSERT_GT(run->firstHeardAt, 0.0) << "nothing was heard";

    auto const heardSecond = static_cast<std::time_t>(run->firstHeardAt);
    std::tm local{};
    ::localtime_r(&heardSecond, &local);
    double const secondOfDay = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec +
                               (run->firstHeardAt - static_cast<double>(heardSecond));
    double difference = secondOfDay - (h * 3600 + m * 60 + s + f / 25.0);
    if (difference > 43200) difference -= 86400;  // across midnight
    if (difference < -43200) difference += 86400;
    EXPECT_NEAR(difference, 0.0, 2.0 * kServerPeriod / kServerRate) << run->report;
}

class GenerateServerTest : public testing::Test {
protected:
    void SetUp() override {
        if (!server.Running()) GTEST_SKIP() << "no JACK server for the live tests: " << server.Failure();
    }
    JackServer server;
};

TEST_F(GenerateServerTest, ServerGoingAwayEndsItWithAMessage) {
    ToolProcess generate({"generate", "--server", server.Name(), "--name", ClientName("tessera-generate")},
                         "generate.out", "generate.err");
    ASSERT_TRUE(WaitForText("generate.err", "fps LTC from", std::chrono::seconds(30)))
        << ReadFile("generate.err");
    server.Stop();
    EXPECT_EQ(generate.Wait(std::chrono::seconds(30)), 1) << ReadFile("generate.err");
    EXPECT_NE(ReadFile("generate.err").find("JACK server went away"), std::string::npos)
        << ReadFile("generate.err");
}

TEST_F(GenerateServerTest, CtrlCEndsItCleanly) {
    ToolProcess generate(
        {"generate", "--server", server.Name(), "--name", ClientName("tessera-generate"), "--fps", "24"},
        "generate.out", "generate.err");
    ASSERT_TRUE(WaitForText("generate.err", "fps LTC from", std::chrono::seconds(30)))
        << ReadFile("generate.err");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    generate.Signal(SIGINT);
    EXPECT_EQ(generate.Wait(std::chrono::seconds(30)), 0) << ReadFile("generate.err");
    EXPECT_NE(ReadFile("generate.err").find("frames played"), std::string::npos) << ReadFile("generate.err");
}

TEST(GenerateWithoutServerTest, SaysThatNoServerAnswers) {
    ToolProcess generate({"generate", "--server", "tessera-no-such-server-" + std::to_string(::getpid())},
                         "generate.out", "generate.err");
    EXPECT_EQ(generate.Wait(std::chrono::seconds(30)), 1);
    EXPECT_NE(ReadFile("generate.err").find("cannot connect to JACK server"), std::string::npos)
        << ReadFile("generate.err");
}

}  // namespace
}  // namespace tessera::test
