#include "decode_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "command.h"
#include "decode_file.h"
#include "output_format.h"
#include "tool_common.h"

namespace tessera::tool {

namespace {

// The name of the decoder's trace file in its working directory.
constexpr char kTraceName[] = "biphase_dump.au";

// Draws a progress bar on a terminal's stderr.
class ProgressBar {
public:
    explicit ProgressBar(bool inEnabled) : enabled(inEnabled) {}
    void Draw(double inFraction) {
        if (!enabled) return;
        constexpr int kWidth = 40;
        int filled = static_cast<int>(inFraction * kWidth);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(kWidth, '-');
        std::fprintf(stderr, "\rdecoding [%s] %3d%%", bar.c_str(), static_cast<int>(inFraction * 100));
        std::fflush(stderr);
        drawn = true;
    }
    void Clear() {
        if (enabled && drawn) std::fputs("\r\033[K", stderr);
        drawn = false;
    }

private:
    bool enabled;
    bool drawn = false;
};

// Where the decoders run: a private working directory in which the trace file either cannot
// be created (a directory holds its name) or is kept to be renamed into place.
class TraceDirectory {
public:
    explicit TraceDirectory(std::string const& inTraceTarget) : target(inTraceTarget) {
        if (target.empty()) {
            directory = std::make_unique<PrivateDirectory>(TemporaryRoot(), "tessera-decode");
            std::string blocker = directory->Path() + "/" + kTraceName;
            if (::mkdir(blocker.c_str(), 0700) != 0)
                throw ToolError(directory->Path() + ": cannot prepare the working directory: " + ErrnoText(errno));
        } else {
            std::string parent = std::filesystem::path(target).parent_path().string();
            struct stat status{};
            if (::stat(parent.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
                throw ToolError(target + ": cannot write the trace: no such directory");
            if (::lstat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
                throw ToolError(target + ": cannot write the trace: not a regular file");
            directory = std::make_unique<PrivateDirectory>(parent, ".tessera-trace");
        }
        chdir = std::make_unique<ScopedChdir>(directory->Path());
    }
    // Moves the trace into place (same file system: a rename, no copy).
    void Keep() {
        if (target.empty()) return;
        std::string written = directory->Path() + "/" + kTraceName;
        if (::rename(written.c_str(), target.c_str()) != 0)
            throw ToolError(target + ": cannot write the trace: " + ErrnoText(errno));
    }
    ~TraceDirectory() {
        chdir.reset();
        directory.reset();
    }

private:
    std::string target;
    std::unique_ptr<PrivateDirectory> directory;
    std::unique_ptr<ScopedChdir> chdir;
};

}  // namespace

int RunDecode(DecodeOptions const& inOptions) {
    if (inOptions.files.empty()) throw UsageError("decode: no input file given");
    std::optional<OutputFormat> format = ParseOutputFormat(inOptions.format);
    if (!format) throw UsageError("--format " + inOptions.format + ": expected text, csv or json");
    DecodeFileOptions fileOptions;
    fileOptions.forcedRate = ParseRateOption(inOptions.fps, true);
    if (inOptions.channel && *inOptions.channel < 1)
        throw UsageError("--channel " + std::to_string(*inOptions.channel) + ": channels count from 1");
    fileOptions.channel = inOptions.channel;
    if (inOptions.condition == "auto")
        fileOptions.condition = ConditionMode::kAuto;
    else if (inOptions.condition == "always")
        fileOptions.condition = ConditionMode::kAlways;
    else if (inOptions.condition == "never")
        fileOptions.condition = ConditionMode::kNever;
    else
        throw UsageError("--condition " + inOptions.condition + ": expected auto, always or never");
    if (inOptions.raw) {
        if (inOptions.condition == "always") throw UsageError("--raw contradicts --condition always");
        fileOptions.condition = ConditionMode::kNever;
    }
    if (!inOptions.trace.empty() && inOptions.files.size() > 1)
        throw UsageError("--trace keeps the trace of one decoder: give it with one input file only");

    // Every path is resolved before the working directory changes.
    std::vector<std::string> paths;
    for (std::string const& file : inOptions.files) paths.push_back(AbsolutePath(file));
    bool const toFile = !inOptions.output.empty() && inOptions.output != "-";
    {
        // No output may replace an input or another output.
        std::vector<NamedPath> inputs, outputs;
        for (std::string const& file : inOptions.files) inputs.push_back({"input", file});
        if (toFile) outputs.push_back({"-o", inOptions.output});
        if (!inOptions.trace.empty()) outputs.push_back({"--trace", inOptions.trace});
        RefuseSameFiles(inputs, outputs);
    }
    std::unique_ptr<AtomicOutputFile> output;
    if (toFile) output = std::make_unique<AtomicOutputFile>(AbsolutePath(inOptions.output));
    std::string trace = inOptions.trace.empty() ? std::string() : AbsolutePath(inOptions.trace);
    StreamSink sink(output ? output->Stream() : stdout,
                    toFile ? inOptions.output : std::string("standard output"));

    unsigned jobs = inOptions.jobs;
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    jobs = std::min<unsigned>(jobs, static_cast<unsigned>(paths.size()));

    // One file gets a second thread that reads ahead; with several files at once the other
    // files keep the cores busy instead.
    fileOptions.readAhead = jobs <= 1;

    // The working directory is the process's: change it once, before any decoder thread starts.
    TraceDirectory traceDirectory(trace);

    std::size_t const count = paths.size();
    // What a worker hands back for one file, ready to print.
    struct Formatted {
        bool ok = false;
        bool noLtc = false;  // read, but without a good frame
        std::string error;
        std::string output;
        std::string summary;
    };
    std::vector<std::unique_ptr<Formatted>> results(count);
    std::vector<std::atomic<int>> progress(count);
    for (auto& p : progress) p.store(0);
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < jobs; ++w) {
        workers.emplace_back([&]() {
            for (;;) {
                std::size_t i = next.fetch_add(1);
                if (i >= count) return;
                auto done = std::make_unique<Formatted>();
                // Nothing leaves a worker thread: whatever goes wrong is this file's failure.
                try {
                    auto decoded =
                        std::make_unique<FileResult>(DecodeFile(paths[i], fileOptions, &progress[i]));
                    decoded->path = inOptions.files[i];
                    if (!decoded->ok && decoded->error.rfind(paths[i], 0) == 0)
                        decoded->error = inOptions.files[i] + decoded->error.substr(paths[i].size());
                    // The output is formatted here, in parallel; the frames are let go.
                    done->ok = decoded->ok;
                    done->noLtc = decoded->ok && decoded->sequence.good == 0;
                    done->error = decoded->error;
                    if (decoded->ok || *format == OutputFormat::kJson)
                        done->output = FormatFileOutput(*format, *decoded, inOptions.all);
                    if (decoded->ok) done->summary = SummaryToText(*decoded);
                } catch (std::exception const& error) {
                    *done = Formatted{};
                    done->error = inOptions.files[i] + ": " + error.what();
                } catch (...) {
                    *done = Formatted{};
                    done->error = inOptions.files[i] + ": failed for an unknown reason";
                }
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    results[i] = std::move(done);
                }
                ready.notify_all();
            }
        });
    }

    ProgressBar bar(!inOptions.quiet && ::isatty(STDERR_FILENO) == 1);
    bool anyOk = false, anyFailed = false, anyWithoutLtc = false, first = true;
    // A write error stops the output (and the files not yet started); it is reported once the
    // workers are done.
    std::optional<ToolError> writeError;
    for (std::size_t i = 0; i < count; ++i) {
        std::unique_ptr<Formatted> result;
        {
            std::unique_lock<std::mutex> lock(mutex);
            while (!results[i]) {
                ready.wait_for(lock, std::chrono::milliseconds(100));
                if (!results[i]) {
                    double done = 0.0;
                    for (auto const& p : progress) done += p.load(std::memory_order_relaxed) / 1000.0;
                    lock.unlock();
                    bar.Draw(done / static_cast<double>(count));
                    lock.lock();
                }
            }
            result = std::move(results[i]);
        }
        bar.Clear();
        if (result->ok) {
            anyOk = true;
            anyWithoutLtc = anyWithoutLtc || result->noLtc;
        } else {
            anyFailed = true;
            std::fprintf(stderr, "tessera: %s\n", result->error.c_str());
        }
        if (!writeError && (result->ok || *format == OutputFormat::kJson)) {
            try {
                if (first) sink.Write(OutputHeader(*format));
                sink.Write(result->output);
            } catch (ToolError const& error) {
                writeError = error;
                next.store(count);
            }
            first = false;
        }
        if (result->ok && !inOptions.quiet) std::fputs(result->summary.c_str(), stderr);
    }
    for (std::thread& worker : workers) worker.join();
    bar.Clear();

    if (writeError) throw *writeError;
    traceDirectory.Keep();
    if (output) {
        if (anyOk) output->Commit();
    } else {
        sink.Flush();
    }
    if (anyFailed) return kExitFailure;
    return anyWithoutLtc ? kExitNoLtc : kExitSuccess;
}

Command AddDecodeCommand(CLI::App& ioApp) {
    auto options = std::make_shared<DecodeOptions>();
    auto channel = std::make_shared<int>(0);
    DecodeOptions& decode = *options;
    CLI::App* decodeCommand = ioApp.add_subcommand("decode", "Decode LTC from audio files (WAV, AIFF, FLAC, Ogg, CAF, RF64 ...)");
    decodeCommand->footer(
        "Exit status: 0 every input read, each with LTC; 1 an input failed or the output could not "
        "be written; 2 usage error; 3 every input read, but one held no good LTC frame.");
    decodeCommand->add_option("files", decode.files, "Audio files to decode (several are decoded in parallel)")
        ->required();
    CLI::Option* channelOption =
        decodeCommand->add_option("-c,--channel", *channel, "Channel to decode, from 1 (default: the first with LTC)");
    decodeCommand->add_option("--fps", decode.fps, "Frame rate: " + RateChoices(true) + " (auto: detected)")
        ->capture_default_str();
    decodeCommand->add_option("-f,--format", decode.format, "Output format: text, csv or json (JSON Lines)")
        ->capture_default_str();
    decodeCommand->add_option("-o,--output", decode.output, "Write the frames to FILE instead of standard output");
    decodeCommand->add_flag("-a,--all", decode.all, "Also print frames that are invalid or dropped");
    decodeCommand->add_option("--trace", decode.trace,
                              "Keep the decoder's trace (biphase_dump.au) at FILE (one input file only)");
    decodeCommand->add_option("-j,--jobs", decode.jobs, "Files decoded at once (default: the number of cores)");
    decodeCommand->add_flag("-q,--quiet", decode.quiet, "No summary and no progress bar on stderr");
    decodeCommand
        ->add_option("--condition", decode.condition,
                     "Signal conditioning (DC, hum and noise removed, level normalised): auto (when the plain "
                     "signal does not read cleanly), always or never")
        ->capture_default_str();
    decodeCommand->add_flag("--raw", decode.raw, "The same as --condition never");

    return Command{decodeCommand, [options, channel, channelOption]() {
                       if (channelOption->count() > 0) options->channel = *channel;
                       return RunDecode(*options);
                   }};
}

}  // namespace tessera::tool
