// `tessera generate` against a real JACK server of the test's own: what the
// port plays is the generator's stream sample for sample, --start now puts
// the first frame on the wall clock, and the server going away ends the
// command with a message and exit status 1.
#include <gtest/gtest.h>
#include <signal.h>
#include <tessera/generator.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "jack_fixture.h"

namespace tessera::test {
namespace {

class GenerateLiveTest : public testing::Test {
protected:
    void SetUp() override {
        if (!server.Running()) GTEST_SKIP() << "no JACK server for the live tests: " << server.Failure();
    }
    JackServer server;
};

// Index of the first sample that is not silence, or the size.
std::size_t FirstSound(std::vector<float> const& inSamples) {
    return static_cast<std::size_t>(
        std::find_if(inSamples.begin(), inSamples.end(), [](float x) { return x != 0.0f; }) -
        inSamples.begin());
}

TEST_F(GenerateLiveTest, PlaysTheGeneratorsStreamSampleForSample) {
    CaptureClient capture(server.Name(), "cap", kServerRate * 6);
    ASSERT_TRUE(capture.Ok());
    ToolProcess generate(
        {"generate", "--server", server.Name(), "--connect", capture.PortName(), "--fps", "29.97df",
         "--start", "00:59:59;20", "--duration", "60f", "--user-bits", "C0FFEE42", "--level", "-6", "-q"},
        "generate.out", "generate.err");
    ASSERT_EQ(generate.Wait(std::chrono::seconds(20)), 0) << ReadFile("generate.err");

    GeneratorSettings settings;
    settings.sampleRate = kServerRate;
    settings.rate = LtcRate::k2997Drop;
    settings.start = TimecodeLabel{0, 59, 59, 20};
    settings.userBits = 0xC0FFEE42u;
    settings.peakLevel = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
    Generator generator(settings);
    std::vector<float> expected(static_cast<std::size_t>(generator.GetFrameStart(60)));
    generator.Render(expected.data(), expected.size());

    std::vector<float> const heard = capture.Samples();
    std::size_t const first = FirstSound(heard);
    ASSERT_LE(first + expected.size(), heard.size()) << "the stream did not come through whole";
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(heard[first + i], expected[i]) << "sample " << i;
    // Then silence: exactly the 60 frames were played.
    EXPECT_EQ(FirstSound(std::vector<float>(
                  heard.begin() + static_cast<std::ptrdiff_t>(first + expected.size()), heard.end())),
              heard.size() - first - expected.size());
}

// The first frame is heard at the second of the day its label names (the port has no latency here).
TEST_F(GenerateLiveTest, StartNowPutsTheFirstFrameOnTheWallClock) {
    CaptureClient capture(server.Name(), "cap", kServerRate * 6);
    ASSERT_TRUE(capture.Ok());
    ToolProcess generate({"generate", "--server", server.Name(), "--connect", capture.PortName(), "--fps",
                          "25", "--start", "now", "--duration", "10f"},
                         "generate.out", "generate.err");
    ASSERT_EQ(generate.Wait(std::chrono::seconds(20)), 0) << ReadFile("generate.err");
    std::string const report = ReadFile("generate.err");
    std::size_t const from = report.find(" from ");
    ASSERT_NE(from, std::string::npos) << report;
    int h = 0, m = 0, s = 0, f = 0;
    ASSERT_EQ(std::sscanf(report.c_str() + from, " from %d:%d:%d:%d", &h, &m, &s, &f), 4) << report;

    std::vector<float> const heard = capture.Samples();
    std::size_t const first = FirstSound(heard);
    ASSERT_LT(first, heard.size());
    // When that sample was heard, on the wall clock: JACK's clock for its frame time, and the offset from
    // JACK's clock to the wall clock.
    std::timespec wall{};
    std::timespec_get(&wall, TIME_UTC);
    double const offset = static_cast<double>(wall.tv_sec) + wall.tv_nsec * 1e-9 - jack_get_time() * 1e-6;
    jack_time_t const usecs =
        jack_frames_to_time(capture.Handle(), capture.FirstFrameTime() + static_cast<jack_nframes_t>(first));
    double const heardAt = static_cast<double>(usecs) * 1e-6 + offset;
    std::time_t const heardSecond = static_cast<std::time_t>(heardAt);
    std::tm local{};
    ::localtime_r(&heardSecond, &local);
    double const secondOfDay =
        local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + (heardAt - heardSecond);
    double const labelSecond = h * 3600 + m * 60 + s + f / 25.0;
    double difference = secondOfDay - labelSecond;
    if (difference > 43200) difference -= 86400;  // across midnight
    if (difference < -43200) difference += 86400;
    EXPECT_NEAR(difference, 0.0, 2.0 * kServerPeriod / kServerRate) << report;
}

TEST_F(GenerateLiveTest, ServerGoingAwayEndsItWithAMessage) {
    ToolProcess generate({"generate", "--server", server.Name()}, "generate.out", "generate.err");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(generate.Running()) << ReadFile("generate.err");
    server.Stop();
    EXPECT_EQ(generate.Wait(std::chrono::seconds(10)), 1);
    EXPECT_NE(ReadFile("generate.err").find("JACK server went away"), std::string::npos)
        << ReadFile("generate.err");
}

TEST_F(GenerateLiveTest, CtrlCEndsItCleanly) {
    ToolProcess generate({"generate", "--server", server.Name(), "--fps", "24"}, "generate.out",
                         "generate.err");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    generate.Signal(SIGINT);
    EXPECT_EQ(generate.Wait(std::chrono::seconds(10)), 0) << ReadFile("generate.err");
    EXPECT_NE(ReadFile("generate.err").find("frames played"), std::string::npos) << ReadFile("generate.err");
}

TEST(GenerateWithoutServerTest, SaysThatNoServerAnswers) {
    ToolProcess generate({"generate", "--server", "tessera-no-such-server-" + std::to_string(::getpid())},
                         "generate.out", "generate.err");
    EXPECT_EQ(generate.Wait(std::chrono::seconds(10)), 1);
    EXPECT_NE(ReadFile("generate.err").find("cannot connect to JACK server"), std::string::npos)
        << ReadFile("generate.err");
}

}  // namespace
}  // namespace tessera::test
