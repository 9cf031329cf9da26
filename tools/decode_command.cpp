/*
 * Runs the decode command: checks the options, reads each input through ReadLtc and prints its
 * frames. DecodeOne joins the reader to a FramePrinter through PrintingListener and turns an
 * input's error into an Outcome, so that one bad file need not end the run. With one job, inputs
 * are printed straight to the output; with several, workers print to one Spool per input and the
 * main thread copies these out in argument order. The working directory belongs to the whole
 * process, so paths are made absolute before TraceDirectory changes it.
 */
#include "decode_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "command.h"
#include "decode_session.h"
#include "decoder/biphase_dump.h"
#include "frame_printer.h"
#include "tool_common.h"

namespace tessera::tool {

namespace {

// The name the library's Decoder gives its trace file in the working directory.
using decoder_detail::kBiphaseDumpFileName;

// Draws a progress bar on a terminal's stderr.
class ProgressBar {
public:
    explicit ProgressBar(bool inEnabled) : enabled(inEnabled) {}
    // Redraws the line in place: the carriage return goes back to its start and no newline is
    // written. A fraction of 0.5 gives 20 of the 40 marks and 50%.
    void Draw(double inFraction) {
        if (!enabled) return;
        constexpr int kWidth = 40;
        inFraction = std::clamp(inFraction, 0.0, 1.0);
        int filled = static_cast<int>(inFraction * kWidth);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(kWidth, '-');
        std::fprintf(stderr, "\rdecoding [%s] %3d%%", bar.c_str(), static_cast<int>(inFraction * 100));
        std::fflush(stderr);
        drawn = true;
    }
    // Erases the bar's line, so that a message printed next starts on an empty one. It does
    // nothing if no bar was drawn since the last call.
    void Clear() {
        if (enabled && drawn) std::fputs("\r\033[K", stderr);
        drawn = false;
    }

private:
    bool enabled;
    bool drawn = false;
};

// With --trace: the working directory for the one Decoder that writes the trace, a private directory
// beside the trace's target (absolute), from which the trace is renamed into place at the end.
class TraceDirectory {
public:
    // The target is checked before any decoding, so that a long run does not end in a trace that
    // has nowhere to go. It must be absolute, since the last step here changes the working
    // directory and Keep uses the path afterwards.
    explicit TraceDirectory(std::string const& inTarget) : target(inTarget) {
        std::string parent = std::filesystem::path(target).parent_path().string();
        struct stat status {};
        if (::stat(parent.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            throw ToolError(FileError{target, "cannot write the trace: no such directory"});
        // lstat does not follow links, so a symbolic link at the target is refused too. A target
        // that does not exist yet is accepted.
        if (::lstat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
            throw ToolError(FileError{target, "cannot write the trace: not a regular file"});
        directory = std::make_unique<PrivateDirectory>(parent, ".tessera-trace", kBiphaseDumpFileName);
        chdir = std::make_unique<ScopedChdir>(directory->Path());
    }
    // The old working directory is restored first, so that the private directory is no longer the
    // current one when it is removed.
    ~TraceDirectory() {
        chdir.reset();
        directory.reset();
    }
    // Moves the trace into place (same file system: a rename, no copy).
    void Keep() {
        std::string written = directory->Path() + "/" + kBiphaseDumpFileName;
        if (::rename(written.c_str(), target.c_str()) != 0)
            throw ToolError(FileError{target, "cannot write the trace: " + ErrnoText(errno)});
    }

private:
    std::string target;
    std::unique_ptr<PrivateDirectory> directory;
    std::unique_ptr<ScopedChdir> chdir;
};

// Whether an input is read as a stream (standard input, a pipe, a device): its output is flushed
// after every block, so that it shows as the frames come.
bool IsLive(std::string const& inPath) {
    if (inPath == "-") return true;
    struct stat status {};
    // A path that cannot be examined counts as not live; its error is left to ReadLtc.
    return ::stat(inPath.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

// Prints what a session reads: frames as they come, the input's summary at its end.
class PrintingListener final : public SessionListener {
public:
    // ioHeaderDue may be null, as it is for parallel workers: the main thread prints the opening
    // line for them. inBar may be null too. The printer and both pointers must outlive the
    // listener.
    PrintingListener(FramePrinter& ioPrinter, bool* ioHeaderDue, bool inLive, ProgressBar* inBar)
        : printer(ioPrinter), headerDue(ioHeaderDue), live(inLive), bar(inBar) {}
    void OnChannel(DecodeSummary const& inSummary) override {
        // The output's opening line comes with the first input that has something to show.
        if (headerDue != nullptr && *headerDue) {
            printer.PrintHeader();
            *headerDue = false;
        }
        printer.BeginFile(inSummary.file, inSummary.sampleRate);
        // Tells DecodeOne, if an error follows, that the printer has already begun this input.
        begun = true;
    }
    void OnFrame(ReaderFrame const& inFrame) override { printer.PrintFrame(inFrame); }
    void OnBlock(double inFraction) override {
        if (live) printer.Flush();
        // Draws at every 64th block. The count stands last in the condition, so blocks with a
        // negative fraction are not counted and draw nothing.
        if (bar != nullptr && inFraction >= 0.0 && ++blocks % 64 == 0) bar->Draw(inFraction);
    }
    bool Begun() const { return begun; }

private:
    FramePrinter& printer;
    bool* headerDue;
    bool live;
    ProgressBar* bar;
    bool begun = false;
    unsigned blocks = 0;
};

// What one input came to.
struct Outcome {
    // noLtc has a meaning only when ok is true; a failed input leaves it false.
    bool ok = false;
    bool noLtc = false;
    std::string message;  // the error ("file: reason") or the summary text, for stderr
};

// Reads one input and prints it through ioPrinter; an error of the input is reported in the output
// (JSON: its summary line) and in the outcome. An error writing the output is not the input's: it
// propagates, as usage errors do.
Outcome DecodeOne(std::string const& inPath, std::string const& inName, SessionOptions const& inOptions,
                  FramePrinter& ioPrinter, OutputFormat inFormat, bool* ioHeaderDue,
                  ProgressBar* inBar = nullptr) {
    Outcome outcome;
    PrintingListener listener(ioPrinter, ioHeaderDue, IsLive(inPath), inBar);
    try {
        // Frames are printed through the listener while this call runs; the summary comes back
        // once the input has ended.
        DecodeSummary summary = ReadLtc(inPath, inName, inOptions, listener);
        ioPrinter.EndFile(summary);
        outcome.ok = true;
        outcome.noLtc = summary.NoLtc();
        outcome.message = FormatSummaryText(summary);
    } catch (OutputError const&) {
        throw;
    } catch (ToolError const& error) {
        // A usage error concerns the command line and not this input, so it goes on to end the
        // run.
        if (error.ExitStatus() == kExitUsage) throw;
        outcome.message = error.what();
        if (inFormat == OutputFormat::kJson) {
            DecodeSummary failed;
            failed.file = inName;
            failed.error = error.File().reason;
            // An error that comes before the first channel leaves the printer without a begun
            // input, so one is begun here for EndFile to close.
            if (!listener.Begun()) ioPrinter.BeginFile(inName, 0.0);
            ioPrinter.EndFile(failed);
        } else {
            // Passes on the frames printed before the error, ahead of the message that report
            // writes to stderr.
            ioPrinter.Flush();
        }
    }
    return outcome;
}

// A file holding one input's output until its turn comes: unlinked from the start, so that nothing is
// left behind whatever happens to the process; written by the input's worker, copied out by the main
// thread as it grows.
class Spool final : public TextSink {
public:
    explicit Spool(std::string const& inDirectory) {
        // O_TMPFILE makes a file that never has a name. Where that fails, as on a file system
        // without support for it, a named file is made and unlinked at once; the open descriptor
        // keeps its contents.
        descriptor = ::open(inDirectory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            std::string pattern = inDirectory + "/.tessera-spool-XXXXXX";
            // mkostemp writes the chosen name over the X characters, so it needs a writable buffer
            // ending in a null character.
            std::vector<char> name(pattern.begin(), pattern.end());
            name.push_back('\0');
            descriptor = ::mkostemp(name.data(), O_CLOEXEC);
            if (descriptor >= 0) ::unlink(name.data());
        }
        if (descriptor < 0)
            throw ToolError(
                FileError{inDirectory, "cannot hold the output of parallel inputs: " + ErrnoText(errno)});
    }
    ~Spool() override { ::close(descriptor); }
    // A copy would close the same descriptor a second time.
    Spool(Spool const&) = delete;
    Spool& operator=(Spool const&) = delete;

    // Has a single writer, the input's worker. pwrite takes an explicit offset, so it shares no
    // file position with the reads in CopyTo.
    void Write(std::string_view inText) override {
        std::size_t done = 0;
        while (done < inText.size()) {
            // A write may take only part of the text. The loop goes on from the bytes done and
            // repeats a call that a signal interrupted.
            ssize_t wrote = ::pwrite(descriptor, inText.data() + done, inText.size() - done,
                                     static_cast<off_t>(size.load() + static_cast<std::int64_t>(done)));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0)
                throw ToolError(FileError{"a temporary file", "cannot write: " + ErrnoText(errno)});
            done += static_cast<std::size_t>(wrote);
        }
        // Raised only after the whole text is in the file, so a reader that goes by Size() does
        // not reach bytes still being written.
        size.fetch_add(static_cast<std::int64_t>(done));
    }

    /// Bytes written so far.
    std::int64_t Size() const { return size.load(); }
    /// Copies bytes [ioCopied, Size()) to ioSink.
    void CopyTo(TextSink& ioSink, std::int64_t& ioCopied) const {
        char buffer[1 << 16];
        // The end is taken once, so the call finishes even while the worker keeps adding; the next
        // call copies the rest. With 100000 bytes waiting, the loop reads at most 65536 and then
        // the remaining 34464.
        std::int64_t const end = size.load();
        while (ioCopied < end) {
            std::size_t want =
                static_cast<std::size_t>(std::min<std::int64_t>(sizeof buffer, end - ioCopied));
            ssize_t got = ::pread(descriptor, buffer, want, static_cast<off_t>(ioCopied));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0)
                throw ToolError(FileError{"a temporary file", "cannot read back: " + ErrnoText(errno)});
            ioSink.Write(std::string_view(buffer, static_cast<std::size_t>(got)));
            // Moves on by what was read, which may be less than asked for. The caller keeps this
            // count between calls.
            ioCopied += got;
        }
    }

private:
    int descriptor = -1;
    std::atomic<std::int64_t> size{0};
};

// One input of a parallel run.
struct Job {
    // When the job is done, either outcome or fatal is set, and the main thread waits for one of
    // them. Both are written and awaited under the mutex in RunDecode; the spool needs no lock, as
    // its size is atomic.
    std::unique_ptr<Spool> spool;
    std::unique_ptr<Outcome> outcome;  // set when done
    std::exception_ptr fatal;          // an error that ends the whole run
};

}  // namespace

// Checks the options first, so that a usage error found here leaves no output file, trace
// directory or thread behind. Errors of single inputs are gathered into the exit status; usage
// errors and errors writing the output leave as exceptions.
int RunDecode(DecodeOptions const& inOptions) {
    if (inOptions.files.empty()) throw UsageError("decode: no input file given");
    std::optional<OutputFormat> format = ParseOutputFormat(inOptions.format);
    if (!format) throw UsageError("--format " + inOptions.format + ": expected text, csv or json");
    SessionOptions session;
    session.rate = ParseRateOption(inOptions.fps, true);
    if (inOptions.channel && *inOptions.channel < 1)
        throw UsageError("--channel " + std::to_string(*inOptions.channel) + ": channels count from 1");
    if (inOptions.stream && *inOptions.stream < 0)
        throw UsageError("--stream " + std::to_string(*inOptions.stream) + ": streams count from 0");
    session.channel = inOptions.channel;
    session.stream = inOptions.stream;
    if (inOptions.condition == "auto")
        session.conditioning = ConditioningMode::kAuto;
    else if (inOptions.condition == "always")
        session.conditioning = ConditioningMode::kAlways;
    else if (inOptions.condition == "never")
        session.conditioning = ConditioningMode::kNever;
    else
        throw UsageError("--condition " + inOptions.condition + ": expected auto, always or never");
    if (inOptions.raw) {
        // --condition auto beside --raw is not refused: it may be just the default, and --raw then
        // replaces it.
        if (inOptions.condition == "always") throw UsageError("--raw contradicts --condition always");
        session.conditioning = ConditioningMode::kNever;
    }
    if (!inOptions.rawFormat.empty()) {
        std::optional<media::RawSampleFormat> sampleFormat = media::ParseRawSampleFormat(inOptions.rawFormat);
        if (!sampleFormat)
            throw UsageError("--raw-format " + inOptions.rawFormat + ": expected s16le, s24le or f32le");
        if (!inOptions.rawRate || !inOptions.rawChannels)
            throw UsageError(
                "--raw-format needs --rate and --channels (the input has no header to tell them)");
        if (*inOptions.rawRate < kLowestSampleRate || *inOptions.rawRate > kHighestSampleRate)
            throw UsageError("--rate " + std::to_string(*inOptions.rawRate) + ": expected " +
                             std::to_string(kLowestSampleRate) + " to " + std::to_string(kHighestSampleRate) +
                             " Hz");
        if (*inOptions.rawChannels < 1 || *inOptions.rawChannels > 64)
            throw UsageError("--channels " + std::to_string(*inOptions.rawChannels) + ": expected 1 to 64");
        session.media.raw = media::RawFormat{*sampleFormat, *inOptions.rawRate, *inOptions.rawChannels};
    } else if (inOptions.rawRate || inOptions.rawChannels) {
        throw UsageError("--rate and --channels describe raw input: give them with --raw-format");
    }
    // The single input also keeps jobs at 1 below, so no parallel worker runs while the working
    // directory is changed.
    if (!inOptions.trace.empty() && inOptions.files.size() > 1)
        throw UsageError("--trace keeps the trace of one decoder: give it with one input file only");
    // The first reader would use up standard input and leave nothing for a second.
    if (std::count(inOptions.files.begin(), inOptions.files.end(), std::string("-")) > 1)
        throw UsageError("decode: standard input (-) can be read once only");

    std::size_t const count = inOptions.files.size();
    // Paths are resolved before the working directory may change (--trace).
    std::vector<std::string> paths;
    // Errors and output still show the names as they were typed, from inOptions.files.
    for (std::string const& file : inOptions.files) paths.push_back(file == "-" ? file : AbsolutePath(file));
    bool const toFile = !inOptions.output.empty() && inOptions.output != "-";
    {
        // No output may replace an input or another output.
        std::vector<NamedPath> inputs, outputs;
        for (std::string const& file : inOptions.files)
            if (file != "-") inputs.push_back({"input", file});
        if (toFile) outputs.push_back({"-o", inOptions.output});
        if (!inOptions.trace.empty()) outputs.push_back({"--trace", inOptions.trace});
        // Must come before the output file is created and before --trace changes the directory, as
        // these paths may be relative.
        RefuseSameFiles(inputs, outputs);
    }
    std::unique_ptr<AtomicOutputFile> output;
    if (toFile) output = std::make_unique<AtomicOutputFile>(AbsolutePath(inOptions.output));
    StreamSink sink(output ? output->Stream() : stdout,
                    output ? inOptions.output : std::string(kStandardOutputName));
    FramePrinter printer(sink, *format, inOptions.all);

    unsigned jobs = inOptions.jobs;
    // hardware_concurrency may return 0 when the number is unknown, hence the lower bound of 1.
    // The count of inputs then caps it: 8 cores and 3 files give 3 jobs.
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    jobs = std::min<unsigned>(jobs, static_cast<unsigned>(count));
    std::unique_ptr<TraceDirectory> traceDirectory;
    if (!inOptions.trace.empty()) {
        session.traceDecoder = true;
        traceDirectory = std::make_unique<TraceDirectory>(AbsolutePath(inOptions.trace));
    }

    bool anyOk = false, anyFailed = false, anyWithoutLtc = false;
    // The summary is printed as it stands, while an error gets a prefix and a newline. --quiet
    // silences summaries but not errors.
    auto report = [&](Outcome const& inOutcome) {
        if (inOutcome.ok) {
            anyOk = true;
            anyWithoutLtc = anyWithoutLtc || inOutcome.noLtc;
            if (!inOptions.quiet) std::fputs(inOutcome.message.c_str(), stderr);
        } else {
            anyFailed = true;
            std::fprintf(stderr, "tessera: %s\n", inOutcome.message.c_str());
        }
    };

    bool headerDue = true;
    if (jobs <= 1) {
        // One input at a time, read ahead on a second thread, printed straight to the output.
        session.readAhead = true;
        ProgressBar bar(!inOptions.quiet && ::isatty(STDERR_FILENO) == 1);
        for (std::size_t i = 0; i < count; ++i) {
            Outcome outcome =
                DecodeOne(paths[i], inOptions.files[i], session, printer, *format, &headerDue, &bar);
            // The bar goes before the report, as both write to stderr.
            bar.Clear();
            report(outcome);
        }
    } else {
        // Several inputs at once, each printed to a spool of its own; the spools are copied out in the
        // order of the arguments, the first one still being read as it grows.
        std::string const spoolDirectory = AbsolutePath(TemporaryRoot());
        std::vector<Job> queue(count);
        // All spools are opened before the first thread starts, so a failure here can leave as an
        // exception with no thread to join. The queue is not resized afterwards, which keeps the
        // workers' references to its jobs valid.
        for (Job& job : queue) job.spool = std::make_unique<Spool>(spoolDirectory);
        std::mutex mutex;
        std::condition_variable changed;
        std::atomic<std::size_t> next{0};
        std::atomic<bool> stop{false};
        std::vector<std::thread> workers;
        for (unsigned w = 0; w < jobs; ++w) {
            workers.emplace_back([&]() {
                for (;;) {
                    // Each worker takes the next free index, so no input is read twice and a
                    // worker that finishes early goes on to another. A stop keeps new inputs from
                    // being started but does not interrupt one already being read.
                    std::size_t const i = next.fetch_add(1);
                    if (i >= count || stop.load()) return;
                    Job& job = queue[i];
                    std::unique_ptr<Outcome> outcome;
                    std::exception_ptr fatal;
                    try {
                        FramePrinter own(*job.spool, *format, inOptions.all);
                        // The null header pointer leaves the opening line to the main thread;
                        // otherwise it could appear in several spools.
                        outcome = std::make_unique<Outcome>(
                            DecodeOne(paths[i], inOptions.files[i], session, own, *format, nullptr));
                    } catch (ToolError const& error) {
                        if (error.ExitStatus() == kExitUsage)
                            fatal = std::current_exception();
                        else
                            outcome = std::make_unique<Outcome>(Outcome{false, false, error.what()});
                    } catch (...) {
                        // An exception must not leave a thread's function, which would end the
                        // process, so it is stored here and rethrown by the main thread.
                        fatal = std::current_exception();
                    }
                    {
                        // Setting the result under the mutex also makes the worker's spool writes
                        // visible to the main thread once it sees the result.
                        std::lock_guard<std::mutex> lock(mutex);
                        job.outcome = std::move(outcome);
                        job.fatal = fatal;
                    }
                    changed.notify_all();
                }
            });
        }
        // Every thread has to be joined before the vector is destroyed, because destroying a
        // joinable std::thread ends the process. The wait lasts until the inputs being read are
        // finished.
        auto finish = [&]() {
            stop.store(true);
            for (std::thread& worker : workers) worker.join();
        };
        try {
            ProgressBar bar(!inOptions.quiet && ::isatty(STDERR_FILENO) == 1);
            for (std::size_t i = 0; i < count; ++i) {
                Job& job = queue[i];
                std::int64_t copied = 0;
                auto copy = [&]() {
                    // The opening line waits for the first spool with any content. It is flushed
                    // because the spool's bytes go to the sink directly, past the printer, and
                    // would otherwise come out ahead of it.
                    if (headerDue && job.spool->Size() > copied) {
                        printer.PrintHeader();
                        printer.Flush();
                        headerDue = false;
                    }
                    job.spool->CopyTo(sink, copied);
                };
                for (;;) {
                    // Copies without holding the mutex, so that slow output does not keep workers
                    // from storing their results.
                    copy();
                    std::unique_lock<std::mutex> lock(mutex);
                    if (job.outcome || job.fatal) break;
                    // Workers notify when an input is done, not when a spool grows, so the timeout
                    // is what brings the next copy of a growing spool. An early wake-up does no
                    // harm: the loop just copies and checks again.
                    changed.wait_for(lock, std::chrono::milliseconds(50));
                    lock.unlock();
                    // Shows inputs finished and not progress within one: while the third of four
                    // is copied out, i is 2 and the bar stands at 50%.
                    bar.Draw(static_cast<double>(i) / static_cast<double>(count));
                }
                // Picks up what the worker wrote between the last copy and the end of its job.
                copy();
                bar.Clear();
                // Thrown after the copy, so the output holds what this input printed before the
                // error.
                if (job.fatal) std::rethrow_exception(job.fatal);
                report(*job.outcome);
                // Closes the descriptor, which frees the disk space of the unlinked file while
                // later inputs are still running.
                job.spool.reset();
            }
        } catch (...) {
            finish();
            throw;
        }
        finish();
    }
    // Comes before the commit, so that a failed last write throws while the output file is still
    // uncommitted.
    sink.Flush();
    if (traceDirectory) traceDirectory->Keep();
    // If every input failed, the output file is not committed.
    if (output && anyOk) output->Commit();
    return ExitStatusFor(anyFailed, anyWithoutLtc);
}

Command AddDecodeCommand(CLI::App& ioApp) {
    auto options = std::make_shared<DecodeOptions>();
    // These four hold plain numbers for CLI11 to fill. The lambda copies one into its optional
    // field only if the option was given, because a value cannot tell that: --stream 0 asks for
    // stream 0, while no --stream searches them all.
    auto channel = std::make_shared<int>(0);
    auto stream = std::make_shared<int>(0);
    auto rate = std::make_shared<int>(0);
    auto channels = std::make_shared<int>(0);
    DecodeOptions& decode = *options;
    CLI::App* command = ioApp.add_subcommand(
        "decode",
        "Decode LTC from audio and video files (WAV, AIFF, FLAC, MOV, MP4, MXF, MTS, MKV ...) or a pipe");
    command->footer(
        "Exit status: 0 every input read, each with LTC; 1 an input failed or the output could not "
        "be written; 2 usage error; 3 every input read, but one held no good LTC frame.");
    command
        ->add_option("files", decode.files,
                     "Files to decode, - for standard input (several files are decoded in parallel)")
        ->required();
    CLI::Option* channelOption = command->add_option(
        "-c,--channel", *channel, "Channel to decode, from 1 (default: every channel is searched for LTC)");
    CLI::Option* streamOption = command->add_option("--stream", *stream,
                                                    "Audio stream to decode, as the container numbers it "
                                                    "(ffprobe's numbering; default: every audio stream is "
                                                    "searched)");
    command->add_option("--fps", decode.fps, "Frame rate: " + RateChoices(true) + " (auto: detected)")
        ->capture_default_str();
    command->add_option("-f,--format", decode.format, "Output format: text, csv or json (JSON Lines)")
        ->capture_default_str();
    command->add_option("-o,--output", decode.output, "Write the frames to FILE instead of standard output");
    command->add_flag("-a,--all", decode.all, "Also print frames that are invalid or dropped");
    command->add_option("--trace", decode.trace,
                        std::string("Keep the library decoder's trace (") + kBiphaseDumpFileName +
                            ") of the channel at FILE (one input, one channel)");
    command->add_option("-j,--jobs", decode.jobs, "Files decoded at once (default: the number of cores)");
    command->add_flag("-q,--quiet", decode.quiet, "No summary and no progress bar on stderr");
    command
        ->add_option(
            "--condition", decode.condition,
            "Signal conditioning (DC, hum and noise removed, level normalised): auto (read side by side "
            "with the plain signal where it helps), always or never")
        ->capture_default_str();
    command->add_flag("--raw", decode.raw, "The same as --condition never");
    command->add_option(
        "--raw-format", decode.rawFormat,
        "Read the input as headerless PCM: s16le, s24le or f32le (with --rate and --channels)");
    CLI::Option* rateOption = command->add_option("--rate", *rate, "Samples per second of raw input");
    CLI::Option* channelsOption = command->add_option("--channels", *channels, "Channels of raw input");

    // Captures the shared pointers by value, which keeps the values that CLI11 refers to alive
    // until the command runs. The option pointers stay owned by the CLI::App, which must still
    // exist then.
    return Command{command, [=]() {
                       if (channelOption->count() > 0) options->channel = *channel;
                       if (streamOption->count() > 0) options->stream = *stream;
                       if (rateOption->count() > 0) options->rawRate = *rate;
                       if (channelsOption->count() > 0) options->rawChannels = *channels;
                       return RunDecode(*options);
                   }};
}

}  // namespace tessera::tool
