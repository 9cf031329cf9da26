// The tessera program's output: formats, exit statuses, output files and
// links, traces, interruption, many files in parallel.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"
#include "support/temp_dir.h"

namespace tessera::tool {
namespace {

// ---------------------------------------------------------------- formats, trace, parallel files

TEST(CliTest, CsvHasItsHeaderAndOneRowPerFrame) {
    // The duration "40f" counts frames, which is where the 40 rows expected at the end come from.
    ProgramRun encode = RunTool({"encode", "-o", "a.wav", "--fps", "25", "--duration", "40f", "-q"});
    ASSERT_EQ(encode.status, 0) << encode.err;
    ProgramRun run = RunTool({"decode", "--format", "csv", "a.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream in(run.out);
    std::string header;
    std::getline(in, header);
    // rfind with position 0 can match at the very start only, so this is a prefix test; further
    // columns may follow these two.
    EXPECT_EQ(header.rfind("sample_index,timecode,", 0), 0u) << header;
    int rows = 0;
    std::string row;
    while (std::getline(in, row)) {
        ++rows;
        // Equal comma counts mean that a row has as many fields as the header, whatever the
        // columns are.
        EXPECT_EQ(std::count(row.begin(), row.end(), ','), std::count(header.begin(), header.end(), ','))
            << row;
    }
    EXPECT_EQ(rows, 40);
    // The summary goes to stderr.
    EXPECT_NE(run.err.find("frame rate: 25"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("jumps: none"), std::string::npos) << run.err;
}

TEST(CliTest, JsonSummaryIsTheLastLineAndHoldsTheJumps) {
    // Thirty frames at 25 fps from 10:00:59:00 end at 10:01:00:04. The second signal goes on at
    // 11:00:00:00 instead of 10:01:00:05, and that makes the one jump.
    test::LtcSignal first = LibltcSignal(48000, test::LtcFps::k25, 30);
    test::LtcSignalRequest request;
    request.fps = test::LtcFps::k25;
    request.frameCount = 30;
    request.start = test::LtcLabel{11, 0, 0, 0};
    test::LtcSignal second = test::GenerateLtcSignal(request);
    std::vector<float> samples = first.samples;
    samples.insert(samples.end(), second.samples.begin(), second.samples.end());
    WriteSoundFile("jump.wav", samples, 48000);
    ProgramRun run = RunTool({"decode", "--format", "json", "jump.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_GE(lines.size(), 2u);
    // The summary must come last: no earlier line may carry that key.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_FALSE(lines[i].contains("summary"));
    nlohmann::json summary = lines.back()["summary"];
    ASSERT_EQ(summary["jumps"].size(), 1u);
    EXPECT_EQ(summary["jumps"][0]["to"], "11:00:00:00");
    EXPECT_EQ(summary["jumps"][0]["kind"], "jump");
    // The second signal starts where the first one's samples end, leading silence included, so the
    // length of the first is the index of the jump in the joined file. Two samples of tolerance
    // allow for the decoder's estimate of the edge.
    EXPECT_NEAR(summary["jumps"][0]["sample_index"].get<double>(), static_cast<double>(first.samples.size()),
                2.0);
    EXPECT_NE(run.err.find("11:00:00:00"), std::string::npos);
}

TEST(CliTest, InputWithoutLtcExitsWithThree) {
    ASSERT_EQ(RunTool({"encode", "-o", "good.wav", "--duration", "10f", "-q"}).status, 0);
    WriteSoundFile("silence.wav", std::vector<float>(48000, 0.0f), 48000);
    ProgramRun silent = RunTool({"decode", "--format", "json", "silence.wav"});
    EXPECT_EQ(silent.status, 3) << silent.err;
    EXPECT_NE(silent.err.find("no LTC found"), std::string::npos) << silent.err;
    std::vector<nlohmann::json> lines = JsonLines(silent.out);
    // Without a frame to report, the summary is the only line, and it still has to be there.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0]["summary"]["no_ltc"].get<bool>());

    ProgramRun good = RunTool({"decode", "--format", "json", "-q", "good.wav"});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_FALSE(JsonLines(good.out).back()["summary"]["no_ltc"].get<bool>());
    // One input without LTC among good ones is enough; a failure weighs more.
    EXPECT_EQ(RunTool({"decode", "-q", "good.wav", "silence.wav"}).status, 3);
    EXPECT_EQ(RunTool({"decode", "-q", "silence.wav", "good.wav", "missing.wav"}).status, 1);
    // Frames that are all invalid at the rate given are no good LTC either.
    EXPECT_EQ(RunTool({"decode", "-q", "--fps", "29.97df", "good.wav"}).status, 3);
}

TEST(CliTest, OutputNamesTheFileWhateverTheNumberOfInputs) {
    ASSERT_EQ(RunTool({"encode", "-o", "one.wav", "--duration", "5f", "-q"}).status, 0);
    ASSERT_EQ(RunTool({"encode", "-o", "two.wav", "--duration", "5f", "-q"}).status, 0);
    // The same checks run with one input and with two, so a file name left out for a single input
    // would show.
    for (std::vector<std::string> const& files :
         {std::vector<std::string>{"one.wav"}, std::vector<std::string>{"one.wav", "two.wav"}}) {
        std::vector<std::string> args = {"decode", "-q", "--format", "csv"};
        args.insert(args.end(), files.begin(), files.end());
        ProgramRun csv = RunTool(args);
        ASSERT_EQ(csv.status, 0) << csv.err;
        std::istringstream rows(csv.out);
        std::string row;
        std::getline(rows, row);
        // The file column is the last one, so the text after the last comma is its heading here
        // and its value in the rows below.
        EXPECT_EQ(row.substr(row.rfind(',') + 1), "file");
        std::size_t count = 0;
        while (std::getline(rows, row)) {
            // Each file holds 5 frames, so rows 0 to 4 belong to files[0] and rows 5 to 9 to
            // files[1].
            EXPECT_EQ(row.substr(row.rfind(',') + 1), files[count / 5]) << row;
            ++count;
        }
        EXPECT_EQ(count, 5 * files.size());

        // Index 3 is the value after --format; the list is otherwise reused as it is for the other
        // two formats.
        args[3] = "json";
        ProgramRun json = RunTool(args);
        ASSERT_EQ(json.status, 0) << json.err;
        std::vector<nlohmann::json> lines = JsonLines(json.out);
        ASSERT_EQ(lines.size(), 6 * files.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // A summary line wraps its fields in an object, while a frame line has them at the top
            // level.
            nlohmann::json const& object = lines[i].contains("summary") ? lines[i]["summary"] : lines[i];
            EXPECT_EQ(object["file"], files[i / 6]) << lines[i].dump();
        }

        args[3] = "text";
        ProgramRun text = RunTool(args);
        ASSERT_EQ(text.status, 0) << text.err;
        for (std::string const& file : files) EXPECT_NE(text.out.find("# " + file + "\n"), std::string::npos);
    }
}

TEST(CliTest, OutputFileAppearsWhole) {
    // A duration without "f" is in seconds: one second at 30 fps gives the labels 00:00:00:00 to
    // 00:00:00:29, and finding the last one shows that the output was not cut short.
    ASSERT_EQ(RunTool({"encode", "-o", "a.flac", "--fps", "30", "--duration", "1", "-q"}).status, 0);
    ProgramRun run = RunTool({"decode", "-q", "-o", "frames.txt", "a.flac"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.empty());
    std::string text = ReadWholeFile("frames.txt");
    EXPECT_NE(text.find("00:00:00:29"), std::string::npos);
}

TEST(CliTest, OutputThatIsNotARegularFileIsWrittenInPlace) {
    ASSERT_EQ(RunTool({"encode", "-o", "a.wav", "--duration", "10f", "-q"}).status, 0);
    // A FIFO (like /dev/null or /dev/stdout) must never be replaced by a renamed file.
    ASSERT_EQ(::mkfifo("out.fifo", 0600), 0);
    // Opening a FIFO for writing blocks until somebody reads it, so cat starts first, in the
    // background. The final wait lets cat finish, so that fifo.txt is complete when it is read
    // below.
    std::string command =
        "cat out.fifo > fifo.txt & " + ShellQuote(ToolPath()) + " decode -q -o out.fifo a.wav; wait";
    ASSERT_EQ(std::system(command.c_str()), 0);
    struct stat status {};
    // lstat reports on the name itself. For the link further down, stat would follow it and
    // describe real.txt instead.
    ASSERT_EQ(::lstat("out.fifo", &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_NE(ReadWholeFile("fifo.txt").find("00:00:00:09"), std::string::npos);
    // A symbolic link stays a link; the file it names gets the output.
    std::ofstream("real.txt") << "old";
    ASSERT_EQ(::symlink("real.txt", "link.txt"), 0);
    ASSERT_EQ(RunTool({"decode", "-q", "-o", "link.txt", "a.wav"}).status, 0);
    ASSERT_EQ(::lstat("link.txt", &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_NE(ReadWholeFile("real.txt").find("00:00:00:09"), std::string::npos);
    // The trace is kept only at a regular file.
    ProgramRun trace = RunTool({"decode", "-q", "--trace", "out.fifo", "a.wav"});
    EXPECT_EQ(trace.status, 1);
    EXPECT_NE(trace.err.find("not a regular file"), std::string::npos) << trace.err;
}

TEST(CliTest, InterruptedRunLeavesNothingBehind) {
    // Half an hour at 8 kHz takes a while to render; interrupt it early. Either it was done
    // already (a complete file) or nothing at all is left, no temporary file either.
    ::mkdir("tmp", 0700);
    // A shell without job control starts background commands with SIGINT ignored, so the signal
    // takes effect only once the program has set its own handler. The exit status goes through a
    // file because std::system reports on the last command, the echo.
    std::string command =
        "TMPDIR=tmp " + ShellQuote(ToolPath()) +
        " encode -q -o long.wav --rate 8000 --duration 1800 & pid=$!; sleep 0.05; kill -INT $pid; "
        "wait $pid; echo $? > status.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    int status = std::atoi(ReadWholeFile("status.txt").c_str());
    std::string listing;
    // The -A option shows names that begin with a dot too. The directory tmp itself does not match
    // the search for ".tmp", as no dot stands before its name.
    FILE* pipe = ::popen("ls -A . tmp", "r");
    char buffer[256];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) listing += buffer;
    if (pipe != nullptr) ::pclose(pipe);
    EXPECT_EQ(listing.find(".tmp"), std::string::npos) << listing;
    if (status == 0) {
        EXPECT_TRUE(PathExists("long.wav"));
    } else {
        // The shell's convention for an end by signal: SIGINT is 2, so the status is 130.
        EXPECT_EQ(status, 128 + SIGINT);
        EXPECT_FALSE(PathExists("long.wav"));
    }
    std::remove("long.wav");
}

TEST(CliTest, TerminatedWithARelativeTmpdirLeavesNoPrivateDirectory) {
    // Decoding makes no private directory at all: nothing shows under $TMPDIR while it runs. With
    // --trace the library decoder runs in a private directory beside the trace, named by an absolute
    // path, so that the signal handler removes it whatever the working directory has become. Standard
    // output is a pipe that nobody reads, so the run is still writing when the signal comes.
    test::ScopedWorkingDir directory;
    ASSERT_EQ(RunTool({"encode", "-q", "-o", "a.wav", "--duration", "30"}).status, 0);
    ASSERT_EQ(::mkdir("tmp", 0700), 0);
    ASSERT_EQ(::mkdir("traces", 0700), 0);
    // Both rounds use the same two directories, so anything left by the first would also show in
    // the second.
    for (bool trace : {false, true}) {
        // The form >(...) needs bash. The sleep of 3 seconds never reads but keeps the pipe open
        // well past the pause of 0.5 seconds; were it gone earlier, SIGPIPE could end the run
        // before SIGTERM does.
        std::string const command =
            "TMPDIR=tmp " + ShellQuote(ToolPath()) + " decode -q --format json " +
            (trace ? "--trace traces/t.au " : "") +
            "a.wav > >(exec sleep 3 >/dev/null 2>&1) & pid=$!; sleep 0.5; "
            "ls -A tmp traces > during.txt; kill -TERM $pid; wait $pid; echo $? > status.txt";
        // std::system runs sh, so the whole script is quoted once more to reach bash as a single
        // argument.
        ASSERT_EQ(std::system(("bash -c " + ShellQuote(command)).c_str()), 0);
        EXPECT_EQ(std::atoi(ReadWholeFile("status.txt").c_str()), 128 + SIGTERM) << trace;
        EXPECT_EQ(ReadWholeFile("during.txt").find("tessera-decode-"), std::string::npos) << trace;
        if (trace) {
            // This proves that the private directory existed during the run. Without it, the empty
            // listing below could also mean that none was ever made.
            EXPECT_NE(ReadWholeFile("during.txt").find(".tessera-trace-"), std::string::npos);
        }
        EXPECT_EQ(ListDirectory("tmp"), "") << trace;
        // Empty also means that an interrupted run leaves no partial t.au.
        EXPECT_EQ(ListDirectory("traces"), "") << trace;
    }
}

TEST(CliTest, TraceIsKeptOnlyWhenAsked) {
    ASSERT_EQ(RunTool({"encode", "-o", "a.wav", "--duration", "10f", "-q"}).status, 0);
    ASSERT_EQ(RunTool({"decode", "-q", "a.wav"}).status, 0);
    EXPECT_FALSE(PathExists("biphase_dump.au"));
    ProgramRun run = RunTool({"decode", "-q", "--trace", "kept.au", "a.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string trace = ReadWholeFile("kept.au");
    // An AU header takes at least 24 bytes. Its magic number is ".snd", which reads "dns." when
    // the words are stored in little-endian order.
    ASSERT_GE(trace.size(), 24u);
    EXPECT_EQ(trace.substr(0, 4), "dns.");
    EXPECT_FALSE(PathExists("biphase_dump.au"));
}

TEST(CliTest, ManyFilesInParallelKeepArgumentOrder) {
    // Four files for three jobs: they cannot all be decoded at once, and the output must still
    // follow the arguments.
    std::vector<std::string> args = {"decode", "--format", "csv", "--jobs", "3", "-q"};
    std::vector<std::string> starts = {"01:00:00:00", "02:00:00:00", "03:00:00:00", "04:00:00:00"};
    for (std::size_t i = 0; i < starts.size(); ++i) {
        std::string name = "f" + std::to_string(i) + ".wav";
        ASSERT_EQ(RunTool({"encode", "-o", name, "--start", starts[i], "--duration", "12f", "-q"}).status, 0);
        args.push_back(name);
    }
    ProgramRun run = RunTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream in(run.out);
    std::string line;
    std::getline(in, line);
    EXPECT_NE(line.find(",file"), std::string::npos);
    std::vector<std::string> order;
    while (std::getline(in, line)) {
        std::string file = line.substr(line.rfind(',') + 1);
        // A name is added only when it differs from the one before. Rows of two files mixed
        // together would give f0, f1, f0 and fail the comparison, so this checks grouping as well
        // as order.
        if (order.empty() || order.back() != file) order.push_back(file);
        // Twelve frames counted from 0 end at 11, so no inner field may be exactly 12.
        if (line.find(",12,") != std::string::npos) ADD_FAILURE() << line;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"f0.wav", "f1.wav", "f2.wav", "f3.wav"}));
}

TEST(CliTest, OneBadFileAmongGoodOnesFailsTheRun) {
    ASSERT_EQ(RunTool({"encode", "-o", "good.wav", "--duration", "10f", "-q"}).status, 0);
    ProgramRun run = RunTool({"decode", "--format", "json", "-q", "good.wav", "missing.wav"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("missing.wav"), std::string::npos);
    std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_GE(lines.size(), 2u);
    // The failed input gets a summary of its own in its place among the arguments, here the last,
    // with an error entry, so a reader of the JSON alone learns of the failure.
    EXPECT_EQ(lines.back()["summary"]["file"], "missing.wav");
    EXPECT_TRUE(lines.back()["summary"].contains("error"));
}

}  // namespace
}  // namespace tessera::tool
