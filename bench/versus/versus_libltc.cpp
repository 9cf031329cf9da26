// versus_libltc: tessera's decoder and encoder against libltc's, in one
// process, on the same generated audio, interleaved over several rounds.
//
// Each round runs every case once; the table gives the median of the rounds
// as samples per second, the ratio to libltc, and the fraction of a floor
// measured in the same round over the same buffer: the bare level-tracker
// recurrence and a summing pass for decoding, a memcpy of the output floats
// for encoding. Both decoders must deliver every frame (all but the first and
// the last) once and in order, and the audio tessera's encoder renders must
// decode with libltc to every frame and have exactly the expected length:
// a fast wrong result cannot win. The exit status is 1 when any check fails,
// never because of a speed.
//
// The stream library's Reader runs beside them as a host gets it (blocks in,
// frames and events drained after every block), on the clean audio and on the
// same audio under white noise at an SNR of 10 dB, where libltc reads little:
// there its cost is what the reader is compared with, and the reader must
// still deliver every frame.
//
// With --tool, it also times the whole `tessera decode` command on a 16-bit
// WAV file (clean, and the noisy audio) against reading that file with
// libsndfile and decoding it with libltc in this process, against reading it
// alone (the floor), and the command on a batch of copies against one.
#include <corbel/corbel.h>
#include <fcntl.h>
#include <ltc.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <tessera/decoder.h>
#include <tessera/reader.h>
#include <tessera/sample_count.h>
#include <tessera/smpte_ltc_frame.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "encoder/biphase_mark_encoder.h"
#include "support/floors.h"
#include "support/ltc_audio.h"
#include "support/noise.h"
#include "support/work_dir.h"

// POSIX leaves this declaration to the program. RunCommand passes it on, so the timed command
// inherits this process's environment.
extern char** environ;

namespace {

using tessera::bench::FrameSequenceCheck;
using tessera::bench::LtcAudio;
using tessera::bench::LtcRate;
using tessera::bench::Trace;

// At this rate a 25 fps frame is exactly 1920 samples long, while a 29.97 fps frame is about
// 1601.6, so whole-sample frame lengths have to vary there.
constexpr int kSampleRate = 48000;
// Counted in sample frames, not bytes or floats: the readers multiply it by the channel count to
// size their buffers.
constexpr std::size_t kWavBlock = 4096;

// Parse overwrites these defaults and then checks them. The rest of the program relies on at least
// one round, one rate and one block size, and on no block size being zero.
struct Options {
    double seconds = 600.0;
    int rounds = 7;
    std::vector<std::size_t> blocks{4096};
    std::vector<LtcRate> rates{LtcRate::k25, LtcRate::k2997Drop};
    std::string tool;          // command prefix, e.g. "build/tools/tessera decode"
    double wavSeconds = 600.0;
    int batch = 0;             // files in the batch run; 0: the number of cores
};

void Usage() {
    std::printf(
        "usage: versus_libltc [--seconds S] [--rounds N] [--blocks B[,B...]] [--rates 25,29.97]\n"
        "                     [--tool 'PATH decode [ARGS]'] [--wav-seconds S] [--batch N]\n"
        "  --seconds S      audio per run, 48 kHz (default 600)\n"
        "  --rounds N       interleaved rounds, median reported (default 7)\n"
        "  --blocks LIST    decoder block sizes in samples (default 4096)\n"
        "  --rates LIST     25 and/or 29.97 (drop-frame) (default both)\n"
        "  --tool CMD       time this command on a 16-bit WAV (the file name is appended)\n"
        "  --wav-seconds S  length of that WAV (default 600)\n"
        "  --batch N        files in the command's batch run (default: cores)\n");
}

// Empty parts are dropped, so "1024,,4096" gives two entries and "," gives none. The tool's
// command line is also split with this, at spaces and without regard to quotes, so a single
// argument cannot contain a space.
std::vector<std::string> Split(std::string const& inText, char inSeparator) {
    std::vector<std::string> parts;
    std::stringstream stream(inText);
    std::string part;
    while (std::getline(stream, part, inSeparator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// Reports an unknown argument or a value out of range by returning false, after printing a
// message. A missing value, or a number the standard conversions refuse, leaves as an exception;
// main turns both into exit status 2.
bool Parse(int argc, char** argv, Options& outOptions) {
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        // Takes the word after the option and moves i past it, so the loop does not read the value
        // as another option. It must therefore be called once per option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--seconds") outOptions.seconds = std::stod(value());
        else if (arg == "--rounds") outOptions.rounds = std::stoi(value());
        else if (arg == "--wav-seconds") outOptions.wavSeconds = std::stod(value());
        else if (arg == "--batch") outOptions.batch = std::stoi(value());
        else if (arg == "--tool") outOptions.tool = value();
        else if (arg == "--blocks") {
            // A list on the command line replaces the default instead of adding to it. If it has
            // no parts, the vector stays empty and the check after the loop refuses it.
            outOptions.blocks.clear();
            for (auto const& part : Split(value(), ',')) outOptions.blocks.push_back(std::stoul(part));
        } else if (arg == "--rates") {
            outOptions.rates.clear();
            for (auto const& part : Split(value(), ','))
                outOptions.rates.push_back(part == "25" ? LtcRate::k25 : LtcRate::k2997Drop);
        } else if (arg == "--help" || arg == "-h") {
            Usage();
            std::exit(0);
        } else {
            std::fprintf(stderr, "versus_libltc: unknown argument %s\n", arg.c_str());
            Usage();
            return false;
        }
    }
    // Later code depends on each of these conditions: a block of 0 would keep the decoding loops
    // at the same position forever, no rounds would leave Median without values, and PrintTable
    // and main take the first block size and the first rate without asking whether there is one.
    if (outOptions.seconds <= 0 || outOptions.rounds < 1 || outOptions.blocks.empty() || outOptions.rates.empty() ||
        std::find(outOptions.blocks.begin(), outOptions.blocks.end(), 0u) != outOptions.blocks.end()) {
        std::fprintf(stderr, "versus_libltc: bad argument value\n");
        return false;
    }
    return true;
}

// Runs the work once and returns its wall time. The steady clock never goes back when the system
// time is adjusted. The indirect call is paid once per run, not per sample, so it hardly weighs on
// a run of many samples.
double Seconds(std::function<void()> const& inWork) {
    auto const start = std::chrono::steady_clock::now();
    inWork();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes the values by copy, because sorting must not disturb the record's order of rounds. For 3,
// 1, 2, 10 the result is 0.5 * (2 + 3) = 2.5. The vector must not be empty.
double Median(std::vector<double> inValues) {
    std::sort(inValues.begin(), inValues.end());
    std::size_t const n = inValues.size();
    return n % 2 == 1 ? inValues[n / 2] : 0.5 * (inValues[n / 2 - 1] + inValues[n / 2]);
}

// Timings of every case, in seconds per run, and the faults the checks found.
struct Record {
    // The key is the case's full name, and the table finds a case by building the same string
    // again. A name changed in one place alone drops its row from the table, or makes Time or Rate
    // throw.
    std::map<std::string, std::vector<double>> seconds;
    std::map<std::string, double> samples;  // samples each run of a case handles
    std::map<std::string, double> frames;   // frames a case delivered, where the table shows them
    std::vector<std::string> faults;
    double coresUsed = 0.0;  // processor time over wall time of the command's batch run

    // Called once per round and case. The times pile up for the median, while the sample count is
    // simply overwritten, since it is the same in each round.
    void Add(std::string const& inCase, double inSamples, double inSeconds) {
        seconds[inCase].push_back(inSeconds);
        samples[inCase] = inSamples;
    }
    // An empty verdict means a pass, so callers hand over FrameSequenceCheck::Verdict directly.
    // Faults are kept from all rounds, so one that persists is listed once per round.
    void Check(std::string const& inWhat, std::string const& inVerdict) {
        if (!inVerdict.empty()) faults.push_back(inWhat + ": " + inVerdict);
    }
    double Time(std::string const& inCase) const { return Median(seconds.at(inCase)); }
    // The rate comes from the median time, not from a median of rates. Like Time, it throws for a
    // case that was never added, so cases that may not have run need Has first.
    double Rate(std::string const& inCase) const { return samples.at(inCase) / Time(inCase); }
    bool Has(std::string const& inCase) const { return seconds.count(inCase) != 0; }
};

corbel::TimeDisplay DisplayOf(LtcRate inRate) {
    return inRate == LtcRate::k25 ? corbel::kTimeDisplay_PAL25 : corbel::kTimeDisplay_NTSC30Drop;
}

corbel::FrameRate FrameRateOf(LtcRate inRate) {
    return inRate == LtcRate::k25 ? corbel::kFrameRate_VideoPAL : corbel::kFrameRate_VideoNTSC;
}

// The cast cuts the fraction off: 48000 / 29.97 becomes 1601, and 25 fps gives 1920. That is
// enough, since libltc takes the value as a starting point and then follows the signal's speed.
int SamplesPerFrameForLibltc(LtcRate inRate) {
    return static_cast<int>(kSampleRate / tessera::bench::FramesPerSecond(inRate));
}

void AddLibltcFrame(FrameSequenceCheck& ioCheck, LTCFrameExt& inFrame) {
    SMPTETimecode time;
    // With no flags set, libltc converts the time fields and leaves the date in the user bits
    // alone.
    ltc_frame_to_time(&time, &inFrame.ltc, 0);
    ioCheck.Add(time.hours, time.mins, time.secs, time.frame);
}

// libltc: blocks into the decoder, frames read out after every block.
void DecodeLibltc(std::vector<float>& ioSamples, LtcRate inRate, std::size_t inBlock, FrameSequenceCheck& ioCheck) {
    // The queue holds 256 frames between two rounds of reading. One block must not complete more
    // than that, or frames are lost; 4096 samples hold little more than two frames at 25 fps.
    // Creating and freeing the decoder is part of the measured time.
    LTCDecoder* decoder = ltc_decoder_create(SamplesPerFrameForLibltc(inRate), 256);
    LTCFrameExt frame;
    for (std::size_t pos = 0; pos < ioSamples.size(); pos += inBlock) {
        std::size_t const count = std::min(inBlock, ioSamples.size() - pos);
        ltc_decoder_write_float(decoder, ioSamples.data() + pos, count, static_cast<ltc_off_t>(pos));
        while (ltc_decoder_read(decoder, &frame) != 0) AddLibltcFrame(ioCheck, frame);
    }
    ltc_decoder_free(decoder);
}

// tessera: blocks stamped with the host time of their first sample, frames
// pulled after every block until none waits.
void DecodeTessera(std::vector<float>& ioSamples, LtcRate inRate, std::size_t inBlock, FrameSequenceCheck& ioCheck) {
    // This is an integer division, so the block times match the sample positions exactly only if
    // the tick rate is a multiple of 48000.
    std::int64_t const period = corbel::kTicksPerSecond / kSampleRate;
    // A new decoder for each run starts without any level or timing left from the run before. Its
    // construction and destruction fall inside the measured time, as they do for libltc.
    tessera::Decoder decoder(corbel::FrameRate(period), DisplayOf(inRate));
    corbel::TickTime time(0);
    tessera::SmpteLtcFrame frame;
    corbel::TickTime frameTime;
    for (std::size_t pos = 0; pos < ioSamples.size(); pos += inBlock) {
        std::size_t const count = std::min(inBlock, ioSamples.size() - pos);
        decoder.FeedDecoder(ioSamples.data() + pos, count, time);
        // The time advances by the samples really fed, so each stamp fits its block's first sample
        // whatever the block size.
        time += corbel::TickTime(period * static_cast<std::int64_t>(count));
        for (;;) {
            // Two states come with a frame: FramesPending says that more are waiting, Success that
            // this was the last one. Any other state brings no frame, so the loop has to leave
            // before it reads the label.
            tessera::DecoderState const state = decoder.GetNextFrame(&frame, &frameTime);
            if (state != tessera::kDecoderState_Success && state != tessera::kDecoderState_FramesPending) break;
            ioCheck.Add(frame.GetNumHours(), frame.GetNumMinutes(), frame.GetNumSeconds(), frame.GetNumFrames());
            if (state == tessera::kDecoderState_Success) break;
        }
    }
}

// The stream library's reader as a host feeds it: blocks in, released frames and events taken after every
// block; the good frames go to the check.
void DecodeReader(std::vector<float> const& inSamples, std::size_t inBlock, FrameSequenceCheck& ioCheck) {
    tessera::ReaderSettings settings;
    settings.sampleRate = kSampleRate;
    tessera::Reader reader(settings);
    tessera::ReaderFrame frame;
    tessera::ReaderEvent event;
    // Shared by the loop and the end of the stream. A frame that is not good stays out of the
    // check, where it shows up as a gap in the sequence. Events are taken and thrown away, so that
    // the cost of fetching them is still counted.
    auto const drain = [&] {
        while (reader.NextFrame(frame)) {
            if (frame.status == tessera::ReadStatus::kGood)
                ioCheck.Add(frame.label.hours, frame.label.minutes, frame.label.seconds, frame.label.frames);
        }
        while (reader.NextEvent(event)) {
        }
    };
    for (std::size_t pos = 0; pos < inSamples.size(); pos += inBlock) {
        reader.Feed(inSamples.data() + pos, std::min(inBlock, inSamples.size() - pos));
        drain();
    }
    // Finish lets the reader release what it still holds back at the end of the stream, so a
    // second drain is needed to collect those frames.
    reader.Finish();
    drain();
}

// libltc on audio it may not read: its cost only.
void DecodeLibltcCost(std::vector<float>& ioSamples, LtcRate inRate, std::size_t inBlock,
                      std::int64_t& outFrames) {
    LTCDecoder* decoder = ltc_decoder_create(SamplesPerFrameForLibltc(inRate), 256);
    LTCFrameExt frame;
    // The count starts again at zero for each run. Labels are not examined, so misread frames
    // count as well.
    outFrames = 0;
    for (std::size_t pos = 0; pos < ioSamples.size(); pos += inBlock) {
        std::size_t const count = std::min(inBlock, ioSamples.size() - pos);
        ltc_decoder_write_float(decoder, ioSamples.data() + pos, count, static_cast<ltc_off_t>(pos));
        while (ltc_decoder_read(decoder, &frame) != 0) ++outFrames;
    }
    ltc_decoder_free(decoder);
}

// Feeds the recorded codewords back in rather than counting up a timecode, so both encoders render
// the same bits. The caller must provide room for the whole output, because
// ltc_encoder_copy_buffer does not know the size of the destination. Returns the number of samples
// written.
std::size_t EncodeLibltc(LtcAudio const& inAudio, std::vector<unsigned char>& outSamples) {
    LTC_TV_STANDARD const standard = inAudio.rate == LtcRate::k25 ? LTC_TV_625_50 : LTC_TV_525_60;
    LTCEncoder* encoder =
        ltc_encoder_create(kSampleRate, tessera::bench::FramesPerSecond(inAudio.rate), standard, LTC_BGF_DONT_TOUCH);
    std::size_t pos = 0;
    for (auto const& codeword : inAudio.codewords) {
        LTCFrame frame{};
        // The inverse of the copy made in GenerateLtcAudio, with the same reliance on
        // little-endian order.
        std::memcpy(&frame, codeword.data(), codeword.size());
        ltc_encoder_set_frame(encoder, &frame);
        ltc_encoder_encode_frame(encoder);
        // Copying also empties the encoder's buffer, so the returned count covers this frame alone
        // and pos can simply grow by it.
        pos += static_cast<std::size_t>(ltc_encoder_copy_buffer(encoder, outSamples.data() + pos));
    }
    ltc_encoder_free(encoder);
    return pos;
}

std::size_t EncodeTessera(tessera::BiPhaseMarkEncoder& ioEncoder, std::vector<std::bitset<80>> const& inFrames,
                          std::vector<float>& outSamples) {
    std::size_t pos = 0;
    for (auto const& bits : inFrames) {
        ioEncoder.EncodeFrame(bits);
        // The length is asked for after each frame, because it cannot be constant at 29.97 fps:
        // about 1601.6 samples per frame have to come out as whole numbers. outSamples is not
        // resized here and must already hold the full output.
        std::uint32_t const count = ioEncoder.GetDataLength();
        ioEncoder.GetData(outSamples.data() + pos, count);
        pos += count;
    }
    return pos;
}

std::bitset<80> BitsOf(std::array<unsigned char, 10> const& inCodeword) {
    std::bitset<80> bits;
    // Bit k = 10, for example, is bit 2 of byte 1. This is the bit order in which the codewords
    // were recorded.
    for (std::size_t k = 0; k < 80; ++k) bits[k] = ((inCodeword[k / 8] >> (k % 8)) & 1) != 0;
    return bits;
}

void WriteLargeChunks(char const* inPath, std::size_t inBytes, std::vector<char> const& inChunk) {
    std::FILE* file = std::fopen(inPath, "wb");
    if (file == nullptr) return;
    // The last piece is cut to what remains: 2.5 MiB in 1 MiB chunks makes writes of 1, 1 and 0.5
    // MiB. An empty chunk would never advance the loop.
    for (std::size_t done = 0; done < inBytes; done += inChunk.size())
        std::fwrite(inChunk.data(), 1, std::min(inChunk.size(), inBytes - done), file);
    std::fclose(file);
}

// Everything one rate needs, made once.
struct RateData {
    // The reference for all checks: its codewords drive both encoders, and its frame count is what
    // the decoded labels are judged against.
    LtcAudio audio;
    std::vector<std::bitset<80>> frames;
    std::int64_t expectedOutput = 0;  // samples tessera's encoder must render: ceil(frames x samples per frame)
    std::vector<float> decodeCopy;     // the buffer the decoders read (libltc takes a non-const pointer)
    std::vector<float> noisyCopy;      // the same audio with white noise at an SNR of 10 dB
    std::vector<float> floorCopy;      // the memcpy floor's destination
    // The output buffers are allocated and filled in main, before any timing, so the encoders and
    // the copy are not charged for allocating memory.
    std::vector<float> encoded;
    std::vector<float> encodedCopy;
    std::vector<unsigned char> libltcEncoded;
};

// Runs each case once for each rate and block size, so that slow drifts of the machine reach all
// cases in a round alike. Checks, directory changes and buffer preparation stay outside the timed
// calls. With inFirst set it also checks the trace file's size and decodes the encoder's output,
// which need not be repeated in later rounds. The process is left in the traced directory.
void RunRound(Options const& inOptions, std::map<LtcRate, RateData>& ioData, tessera::bench::ScopedWorkDir& ioQuiet,
              tessera::bench::ScopedWorkDir& ioTraced, Record& ioRecord, bool inFirst) {
    std::vector<char> const chunk(std::size_t{1} << 20, 1);
    for (LtcRate const rate : inOptions.rates) {
        RateData& data = ioData.at(rate);
        std::string const name = tessera::bench::RateName(rate);
        auto& samples = data.decodeCopy;
        double const n = static_cast<double>(samples.size());

        for (std::size_t const block : inOptions.blocks) {
            std::string const tag = name + " fps, blocks of " + std::to_string(block);
            FrameSequenceCheck libltcCheck(rate, data.audio.frameCount);
            ioRecord.Add("decode libltc " + tag, n, Seconds([&] { DecodeLibltc(samples, rate, block, libltcCheck); }));
            ioRecord.Check("libltc decoding " + tag, libltcCheck.Verdict());

            FrameSequenceCheck quietCheck(rate, data.audio.frameCount);
            // The decoder names its trace file relative to the working directory, so this change
            // is what selects the mode, and it has to come before the decoder is created.
            if (chdir(ioQuiet.Path().c_str()) != 0) ioRecord.Check("working directory", "cannot enter");
            ioRecord.Add("decode tessera trace off " + tag, n,
                         Seconds([&] { DecodeTessera(samples, rate, block, quietCheck); }));
            ioRecord.Check("tessera decoding (trace suppressed) " + tag, quietCheck.Verdict());

            FrameSequenceCheck tracedCheck(rate, data.audio.frameCount);
            if (chdir(ioTraced.Path().c_str()) != 0) ioRecord.Check("working directory", "cannot enter");
            ioRecord.Add("decode tessera trace file " + tag, n,
                         Seconds([&] { DecodeTessera(samples, rate, block, tracedCheck); }));
            ioRecord.Check("tessera decoding (trace written) " + tag, tracedCheck.Verdict());
            long long const traceBytes = tessera::bench::FileSize(ioTraced.Path() + "/biphase_dump.au");
            // The trace has 24 bytes plus 32 for each sample: 600 s at 48 kHz are 28,800,000
            // samples, hence 921,600,024 bytes. A file that is missing yields -1 from FileSize and
            // so fails the comparison too.
            long long const expectedBytes = 24 + 32 * static_cast<long long>(samples.size());
            if (inFirst && traceBytes != expectedBytes)
                ioRecord.Check("trace file " + tag, "holds " + std::to_string(traceBytes) + " bytes, expected " +
                                                        std::to_string(expectedBytes));

            FrameSequenceCheck readerCheck(rate, data.audio.frameCount);
            ioRecord.Add("decode reader " + tag, n,
                         Seconds([&] { DecodeReader(samples, block, readerCheck); }));
            ioRecord.Check("reader decoding " + tag, readerCheck.Verdict());

            // libltc may lose frames in this noise, so its count is shown in the table but not
            // judged. The reader gets a full sequence check on the same buffer.
            std::int64_t noisyFrames = 0;
            ioRecord.Add("decode libltc SNR 10 dB " + tag, n,
                         Seconds([&] { DecodeLibltcCost(data.noisyCopy, rate, block, noisyFrames); }));
            ioRecord.frames["decode libltc SNR 10 dB " + tag] = static_cast<double>(noisyFrames);
            FrameSequenceCheck noisyCheck(rate, data.audio.frameCount);
            ioRecord.Add("decode reader SNR 10 dB " + tag, n,
                         Seconds([&] { DecodeReader(data.noisyCopy, block, noisyCheck); }));
            ioRecord.Check("reader decoding at an SNR of 10 dB " + tag, noisyCheck.Verdict());
            // Overwritten in each round, so the table shows the count from the last one.
            ioRecord.frames["decode reader SNR 10 dB " + tag] = static_cast<double>(noisyCheck.Count());
        }

        // The same amount of data as the trace's samples, written in large pieces into the same
        // directory. This is the cost that PrintTable allows, with a margin, for the written
        // trace.
        std::string const trace = "write trace bytes in 1 MiB writes " + name;
        ioRecord.Add(trace, n, Seconds([&] {
                         WriteLargeChunks((ioTraced.Path() + "/large_writes.raw").c_str(), samples.size() * 32, chunk);
                     }));
        tessera::bench::LevelTracker levels;
        ioRecord.Add("floor level tracker " + name, n,
                     Seconds([&] { tessera::bench::LevelTrackerFloor(levels, samples.data(), samples.size()); }));
        // The levels end inside the signal's swing; a loop optimised away would leave them where they started.
        if (!(levels.peak > 0.1f && levels.peak < 1.0f)) ioRecord.Check("level tracker floor", "levels not tracked");
        // The volatile store makes the result observable, so the compiler cannot drop the summing
        // pass whose time is wanted.
        volatile float sum = 0.0f;
        ioRecord.Add("floor sum " + name, n, Seconds([&] { sum = tessera::bench::SumFloor(samples.data(), samples.size()); }));
        (void)sum;

        // Encoding: render and drain every frame of the audio.
        std::size_t libltcCount = 0;
        ioRecord.Add("encode libltc " + name, static_cast<double>(data.audio.samples.size()),
                     Seconds([&] { libltcCount = EncodeLibltc(data.audio, data.libltcEncoded); }));
        double const perFrame = kSampleRate / tessera::bench::FramesPerSecond(rate);
        // 48000 / 29.97 is not a whole number, and libltc rounds as it renders, so two samples of
        // difference over the whole run are accepted. At 25 fps, 15000 frames should give 15000 *
        // 1920 = 28,800,000 samples.
        if (std::abs(static_cast<double>(libltcCount) - perFrame * static_cast<double>(data.frames.size())) > 2.0)
            ioRecord.Check("libltc encoding " + name, "rendered " + std::to_string(libltcCount) + " samples");

        // Made anew for each round and outside the timed call, so each run starts from the same
        // encoder state and only the rendering is measured.
        tessera::BiPhaseMarkEncoder encoder(static_cast<float>(kSampleRate), 0.5f,
                                            tessera::ComputeSampleCountPerBit(kSampleRate, FrameRateOf(rate)));
        std::size_t tesseraCount = 0;
        ioRecord.Add("encode tessera " + name, static_cast<double>(data.expectedOutput),
                     Seconds([&] { tesseraCount = EncodeTessera(encoder, data.frames, data.encoded); }));
        // Unlike the libltc count, this one has no tolerance: main computes the exact total from
        // the sample count per block.
        if (static_cast<std::int64_t>(tesseraCount) != data.expectedOutput)
            ioRecord.Check("tessera encoding " + name, "rendered " + std::to_string(tesseraCount) + " samples, expected " +
                                                         std::to_string(data.expectedOutput));
        if (inFirst) {
            // What tessera rendered must decode, with the peer, to every frame.
            FrameSequenceCheck check(rate, data.audio.frameCount);
            // The buffer is longer than the audio, so only the rendered part is passed on. The
            // copy is made in the first round alone and is not timed.
            std::vector<float> rendered(data.encoded.begin(),
                                        data.encoded.begin() + static_cast<std::ptrdiff_t>(tesseraCount));
            DecodeLibltc(rendered, rate, 4096, check);
            ioRecord.Check("tessera encoding " + name + " decoded by libltc", check.Verdict());
        }
        // Has to follow the encoding, because it copies the samples just rendered. It moves
        // exactly as many floats as the encoder should produce, which makes the two rates
        // comparable.
        ioRecord.Add("floor memcpy of the output " + name, static_cast<double>(data.expectedOutput), Seconds([&] {
                         tessera::bench::CopyFloor(data.encodedCopy.data(), data.encoded.data(),
                                                   static_cast<std::size_t>(data.expectedOutput));
                     }));
        if (std::memcmp(data.encodedCopy.data(), data.encoded.data(), 4) != 0) ioRecord.Check("memcpy floor", "copy differs");
    }
}

// --- the whole command ----------------------------------------------------

bool WriteWav(std::string const& inPath, std::vector<float> const& inSamples) {
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(inPath.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    // libsndfile scales floats of full scale 1.0 to the 16-bit range. With one channel, a sample
    // frame is a single float, so the vector's size is the frame count.
    sf_count_t const written = sf_writef_float(file, inSamples.data(), static_cast<sf_count_t>(inSamples.size()));
    sf_close(file);
    return written == static_cast<sf_count_t>(inSamples.size());
}

// libsndfile reads the file in blocks, libltc decodes each block.
void ReadAndDecodeWithLibltc(std::string const& inPath, LtcRate inRate, FrameSequenceCheck& ioCheck) {
    SF_INFO info{};
    SNDFILE* file = sf_open(inPath.c_str(), SFM_READ, &info);
    // A file that cannot be opened leaves the check untouched, and its verdict is then "no frame
    // decoded", so the failure is still reported for the clean file.
    if (file == nullptr) return;
    LTCDecoder* decoder = ltc_decoder_create(SamplesPerFrameForLibltc(inRate), 256);
    std::vector<float> block(kWavBlock * static_cast<std::size_t>(info.channels));
    LTCFrameExt frame;
    ltc_off_t pos = 0;
    for (;;) {
        // Returns sample frames, not floats, and 0 at the end of the file. The last block is
        // usually shorter, so got, not the block size, sets what is decoded and how far pos moves.
        sf_count_t const got = sf_readf_float(file, block.data(), static_cast<sf_count_t>(kWavBlock));
        if (got <= 0) break;
        // Passes got as a number of samples, which holds because WriteWav writes a single channel.
        ltc_decoder_write_float(decoder, block.data(), static_cast<std::size_t>(got), pos);
        pos += got;
        while (ltc_decoder_read(decoder, &frame) != 0) AddLibltcFrame(ioCheck, frame);
    }
    ltc_decoder_free(decoder);
    sf_close(file);
}

// libsndfile reads the file in blocks, nothing more: the floor of any command that reads it.
void ReadAlone(std::string const& inPath, double& outSum) {
    SF_INFO info{};
    SNDFILE* file = sf_open(inPath.c_str(), SFM_READ, &info);
    if (file == nullptr) return;
    std::vector<float> block(kWavBlock * static_cast<std::size_t>(info.channels));
    double sum = 0.0;
    for (;;) {
        sf_count_t const got = sf_readf_float(file, block.data(), static_cast<sf_count_t>(kWavBlock));
        if (got <= 0) break;
        // One value per block is enough to make use of the data read while adding almost nothing
        // to the time.
        sum += static_cast<double>(block[0]);
    }
    sf_close(file);
    outSum = sum;
}

// Runs the command with the files appended, its output into inOutput; the exit status, or -1. outCpuSeconds
// receives the processor time (user and system) the command used.
int RunCommand(std::vector<std::string> const& inCommand, std::vector<std::string> const& inFiles,
               std::string const& inOutput, double& outCpuSeconds) {
    // Cleared first, so that each early return leaves 0 rather than the time of an earlier
    // command.
    outCpuSeconds = 0.0;
    std::vector<std::string> words = inCommand;
    words.insert(words.end(), inFiles.begin(), inFiles.end());
    // The pointers refer to the strings inside words. They may be collected only after the last
    // insertion, since a growing vector moves its strings, and words must outlive the spawn call.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncating means that the file holds the output of the latest command alone, which
    // CountLabelLines depends on. The child opens the file itself, so this process's own standard
    // output is not redirected.
    posix_spawn_file_actions_addopen(&actions, 1, inOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Its report on standard error goes beside the output, shown only when the command fails.
    std::string const errors = inOutput + ".stderr";
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // posix_spawnp returns the error number instead of setting errno, and searches PATH when the
    // name has no slash. Some systems report a program that cannot be run as exit status 127
    // instead, which callers see as a failure as well.
    int const error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return -1;
    int status = 0;
    struct rusage usage {};
    // wait4 reports the resources of this one child, whereas getrusage would add up all children
    // waited for so far.
    if (wait4(pid, &status, 0, &usage) != pid) return -1;
    auto seconds = [](timeval const& inTime) { return static_cast<double>(inTime.tv_sec) + 1e-6 * inTime.tv_usec; };
    outCpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // A command ended by a signal has no exit status and is reported as -1, like one that could
    // not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Lines of the command's output that carry a timecode label.
std::int64_t CountLabelLines(std::string const& inPath) {
    std::ifstream in(inPath);
    std::regex const label("[0-9]{2}:[0-9]{2}:[0-9]{2}[:;.,][0-9]{2}");
    std::int64_t lines = 0;
    // Counts lines, not labels, so a line with two timecodes counts once. The last separator may
    // be any of four characters, which covers the usual ways of writing drop-frame and non-drop
    // labels.
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, label)) ++lines;
    return lines;
}

// Prepares a clean file, a noisy one and a batch at 25 fps, whatever rates were chosen, and then
// times the command and the library pipelines on them in each round. If a file cannot be made, it
// records a fault and returns before any case is added, so the table leaves these rows out.
void CompareWholeCommand(Options const& inOptions, tessera::bench::ScopedWorkDir& ioDir, Record& ioRecord) {
    LtcAudio const audio = tessera::bench::GenerateLtcAudio(kSampleRate, LtcRate::k25, inOptions.wavSeconds);
    std::string const wav = ioDir.Path() + "/ltc_25fps_48k_16bit.wav";
    if (!WriteWav(wav, audio.samples)) {
        ioRecord.Check("whole command", "cannot write " + wav);
        return;
    }
    // hardware_concurrency may return 0 when the number is unknown; the batch then has one file.
    int const cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    int const batch = inOptions.batch > 0 ? inOptions.batch : cores;
    std::vector<std::string> batchFiles;
    for (int i = 0; i < batch; ++i) {
        std::string const copy = ioDir.Path() + "/batch_" + std::to_string(i) + ".wav";
        // Hard links give the command separate names for the same data, so the batch needs no
        // further disk space and reads what the system may already have cached.
        if (link(wav.c_str(), copy.c_str()) != 0) {
            ioRecord.Check("whole command", "cannot link " + copy);
            return;
        }
        batchFiles.push_back(copy);
    }
    // The same audio under white noise at an SNR of 10 dB, where the reader conditions the signal; at a quarter
    // of full scale, so that the noise's peaks fit the 16-bit samples.
    std::vector<float> noisy = audio.samples;
    tessera::bench::AddWhiteNoise(noisy, 10.0, 20240607);
    // Signal and noise are scaled together, so the ratio of 10 dB does not change.
    for (float& sample : noisy) sample *= 0.25f;
    std::string const noisyWav = ioDir.Path() + "/ltc_25fps_48k_16bit_snr10.wav";
    if (!WriteWav(noisyWav, noisy)) {
        ioRecord.Check("whole command", "cannot write " + noisyWav);
        return;
    }
    std::vector<std::string> const command = Split(inOptions.tool, ' ');
    std::string const output = ioDir.Path() + "/tool_output.txt";
    double const n = static_cast<double>(audio.samples.size());
    // Commands started from here inherit this directory, so a trace they write lands where it is
    // removed with the rest.
    if (chdir(ioDir.Path().c_str()) != 0) ioRecord.Check("working directory", "cannot enter");
    std::vector<double> batchCpu;
    for (int round = 0; round < inOptions.rounds; ++round) {
        FrameSequenceCheck check(LtcRate::k25, audio.frameCount);
        ioRecord.Add("whole: libsndfile read + libltc decode", n,
                     Seconds([&] { ReadAndDecodeWithLibltc(wav, LtcRate::k25, check); }));
        ioRecord.Check("libsndfile + libltc on the WAV", check.Verdict());

        int status = 0;
        double cpu = 0.0;
        ioRecord.Add("whole: tessera decode, one file", n,
                     Seconds([&] { status = RunCommand(command, {wav}, output, cpu); }));
        if (status != 0) {
            ioRecord.Check("tessera decode", "exit status " + std::to_string(status));
            std::ifstream errors(output + ".stderr");
            std::printf("%s", std::string(std::istreambuf_iterator<char>(errors), {}).c_str());
        }
        // Counting is done once and outside the timing. Two labels may be missing, as in Verdict:
        // for 15000 frames at least 14998 lines are needed.
        if (round == 0) {
            std::int64_t const lines = CountLabelLines(output);
            if (lines < audio.frameCount - 2)
                ioRecord.Check("tessera decode output", std::to_string(lines) + " lines with a label, expected about " +
                                                            std::to_string(audio.frameCount));
        }
        double sum = 0.0;
        ioRecord.Add("whole: libsndfile read alone", n, Seconds([&] { ReadAlone(wav, sum); }));
        // Its count goes into the table, but its verdict is never asked for, since libltc is not
        // expected to read all of the noisy audio.
        FrameSequenceCheck noisyPeer(LtcRate::k25, audio.frameCount);
        ioRecord.Add("whole: libsndfile read + libltc decode, SNR 10 dB", n,
                     Seconds([&] { ReadAndDecodeWithLibltc(noisyWav, LtcRate::k25, noisyPeer); }));
        ioRecord.frames["whole: libsndfile read + libltc decode, SNR 10 dB"] =
            static_cast<double>(noisyPeer.Count());
        ioRecord.Add("whole: tessera decode, SNR 10 dB", n,
                     Seconds([&] { status = RunCommand(command, {noisyWav}, output, cpu); }));
        if (status != 0)
            ioRecord.Check("tessera decode at an SNR of 10 dB", "exit status " + std::to_string(status));
        if (round == 0) {
            std::int64_t const lines = CountLabelLines(output);
            ioRecord.frames["whole: tessera decode, SNR 10 dB"] = static_cast<double>(lines);
            if (lines < audio.frameCount - 2)
                ioRecord.Check("tessera decode output at an SNR of 10 dB",
                               std::to_string(lines) + " lines with a label, expected about " +
                                   std::to_string(audio.frameCount));
        }
        // The batch handles n samples per file, so its rate is a throughput over all files: eight
        // files done in the time of one show eight times the rate.
        ioRecord.Add("whole: tessera decode, batch of " + std::to_string(batch), n * batch,
                     Seconds([&] { status = RunCommand(command, batchFiles, output, cpu); }));
        // Must follow the batch run directly, because each RunCommand call overwrites cpu.
        batchCpu.push_back(cpu);
        if (status != 0) ioRecord.Check("tessera decode batch", "exit status " + std::to_string(status));
    }
    // Processor time over wall time of the batch: how many cores the command kept busy, which tells a command
    // that does not spread its work from a machine whose cores are taken by others.
    std::string const batchCase = "whole: tessera decode, batch of " + std::to_string(batch);
    // For example, 12 s of processor time within 3 s of wall time means 4 cores busy on average.
    // It needs at least one completed round.
    ioRecord.coresUsed = Median(batchCpu) / ioRecord.Time(batchCase);
}

// --- the table -------------------------------------------------------------

void PrintRow(Record const& inRecord, std::string const& inCase, std::string const& inPeer,
              std::string const& inFloor, char const* inFloorName) {
    // Skipping a case without timings lets PrintTable name the whole-command cases even when no
    // tool was given.
    if (!inRecord.Has(inCase)) return;
    double const rate = inRecord.Rate(inCase);
    std::printf("%-52s %11.4g", inCase.c_str(), rate);
    // Both numbers are rates, so 2.000x means twice the peer's speed. A peer that was not run
    // leaves the column blank to keep the rows aligned.
    if (!inPeer.empty() && inRecord.Has(inPeer)) std::printf("  %7.3fx", rate / inRecord.Rate(inPeer));
    else std::printf("  %8s", "");
    if (!inFloor.empty() && inRecord.Has(inFloor))
        std::printf("  %6.3f of %s", rate / inRecord.Rate(inFloor), inFloorName);
    if (inRecord.frames.count(inCase) != 0) std::printf("  (%.0f frames)", inRecord.frames.at(inCase));
    std::printf("\n");
}

// Prints a target's outcome and nothing else: a missed target adds no fault and leaves the exit
// status alone.
void Verdict(char const* inTarget, bool inMet, std::string const& inDetail) {
    std::printf("  %-6s %s (%s)\n", inMet ? "met" : "MISSED", inTarget, inDetail.c_str());
}

// A format with one placeholder ignores the second value, which is why it may be left out. Text
// beyond 127 characters would be cut.
std::string Format(char const* inFormat, double inA, double inB = 0.0) {
    char text[128];
    std::snprintf(text, sizeof text, inFormat, inA, inB);
    return text;
}

// Prints the rows first and then the speed targets. It rebuilds the case names used by RunRound
// and CompareWholeCommand letter for letter, so a change to a name there has to be made here too.
void PrintTable(Options const& inOptions, Record const& inRecord) {
    std::printf("%-52s %11s  %8s  %s\n", "case", "samples/s", "vs libltc", "fraction of floor");
    for (LtcRate const rate : inOptions.rates) {
        std::string const name = tessera::bench::RateName(rate);
        for (std::size_t const block : inOptions.blocks) {
            std::string const tag = name + " fps, blocks of " + std::to_string(block);
            std::string const peer = "decode libltc " + tag;
            PrintRow(inRecord, peer, "", "floor sum " + name, "sum");
            PrintRow(inRecord, "decode tessera trace off " + tag, peer, "floor level tracker " + name, "level tracker");
            PrintRow(inRecord, "decode tessera trace file " + tag, peer, "floor level tracker " + name, "level tracker");
            PrintRow(inRecord, "decode reader " + tag, peer, "", "");
            std::string const noisyPeer = "decode libltc SNR 10 dB " + tag;
            PrintRow(inRecord, noisyPeer, "", "", "");
            PrintRow(inRecord, "decode reader SNR 10 dB " + tag, noisyPeer, "", "");
        }
        // The level tracker has no block size, so it is set against libltc at the first block size
        // of the list.
        PrintRow(inRecord, "floor level tracker " + name, "decode libltc " + name + " fps, blocks of " +
                                                              std::to_string(inOptions.blocks.front()),
                 "floor sum " + name, "sum");
        PrintRow(inRecord, "floor sum " + name, "", "", "");
        PrintRow(inRecord, "write trace bytes in 1 MiB writes " + name, "", "", "");
        PrintRow(inRecord, "encode libltc " + name, "", "floor memcpy of the output " + name, "memcpy");
        PrintRow(inRecord, "encode tessera " + name, "encode libltc " + name, "floor memcpy of the output " + name,
                 "memcpy");
        PrintRow(inRecord, "floor memcpy of the output " + name, "", "", "");
    }
    std::string const whole = "whole: libsndfile read + libltc decode";
    std::string const readFloor = "whole: libsndfile read alone";
    std::string const noisyWhole = "whole: libsndfile read + libltc decode, SNR 10 dB";
    PrintRow(inRecord, readFloor, "", "", "");
    PrintRow(inRecord, whole, "", readFloor, "read");
    PrintRow(inRecord, "whole: tessera decode, one file", whole, readFloor, "read");
    PrintRow(inRecord, noisyWhole, "", readFloor, "read");
    PrintRow(inRecord, "whole: tessera decode, SNR 10 dB", noisyWhole, readFloor, "read");
    // The batch size is part of the case's name, so the row is found by its prefix; rfind with
    // position 0 matches at the start only.
    for (auto const& entry : inRecord.seconds)
        if (entry.first.rfind("whole: tessera decode, batch", 0) == 0) PrintRow(inRecord, entry.first, whole, "", "");

    std::printf("\ntargets (medians of this run):\n");
    for (LtcRate const rate : inOptions.rates) {
        std::string const name = tessera::bench::RateName(rate);
        for (std::size_t const block : inOptions.blocks) {
            // The decoder's own targets apply to blocks of 4096 samples or more; smaller ones
            // still appear in the table.
            if (block < 4096) continue;
            std::string const tag = name + " fps, blocks of " + std::to_string(block);
            double const quiet = inRecord.Rate("decode tessera trace off " + tag);
            double const peer = inRecord.Rate("decode libltc " + tag);
            double const floor = inRecord.Rate("floor level tracker " + name);
            Verdict(("decode >= 4x libltc, " + tag).c_str(), quiet >= 4.0 * peer, Format("%.3fx", quiet / peer));
            Verdict(("decode >= 0.75 of the level tracker, " + tag).c_str(), quiet >= 0.75 * floor,
                    Format("%.3f", quiet / floor));
            double const written = inRecord.Time("decode tessera trace file " + tag);
            // This target compares times, not rates, so lower is better. With 2.0 s without the
            // trace and 0.4 s for the large writes, the budget is 2.0 + 1.5 * 0.4 = 2.6 s.
            double const budget = inRecord.Time("decode tessera trace off " + tag) +
                                  1.5 * inRecord.Time("write trace bytes in 1 MiB writes " + name);
            Verdict(("trace written <= trace off + 1.5x large writes, " + tag).c_str(), written <= budget,
                    Format("%.3f s against %.3f s", written, budget));
        }
        for (std::size_t const block : inOptions.blocks) {
            std::string const tag = name + " fps, blocks of " + std::to_string(block);
            double const reader = inRecord.Rate("decode reader " + tag);
            double const peer = inRecord.Rate("decode libltc " + tag);
            // The clean-audio target covers blocks of up to 1024 samples, while the noisy one
            // below applies to each block size.
            if (block <= 1024) {
                Verdict(("reader >= 2x libltc on clean LTC, " + tag).c_str(), reader >= 2.0 * peer,
                        Format("%.3fx", reader / peer));
            }
            double const noisyReader = inRecord.Rate("decode reader SNR 10 dB " + tag);
            double const noisyPeer = inRecord.Rate("decode libltc SNR 10 dB " + tag);
            Verdict(("reader at an SNR of 10 dB costs no more than libltc, " + tag).c_str(),
                    noisyReader >= noisyPeer, Format("%.3fx", noisyReader / noisyPeer));
        }
        double const encode = inRecord.Rate("encode tessera " + name);
        Verdict(("encode >= 2x libltc, " + name + " fps").c_str(),
                encode >= 2.0 * inRecord.Rate("encode libltc " + name),
                Format("%.3fx", encode / inRecord.Rate("encode libltc " + name)));
        double const copy = inRecord.Rate("floor memcpy of the output " + name);
        Verdict(("encode >= 0.3 of memcpy, " + name + " fps").c_str(), encode >= 0.3 * copy,
                Format("%.3f", encode / copy));
    }
    // Without a tool these cases have no timings, and Rate would throw.
    if (inRecord.Has(whole)) {
        double const one = inRecord.Rate("whole: tessera decode, one file");
        Verdict("tessera decode of one WAV at least as fast as libsndfile + libltc", one >= inRecord.Rate(whole),
                Format("%.3fx", one / inRecord.Rate(whole)));
        Verdict("tessera decode of one WAV >= 0.5 of reading it alone", one >= 0.5 * inRecord.Rate(readFloor),
                Format("%.3f", one / inRecord.Rate(readFloor)));
        double const noisy = inRecord.Rate("whole: tessera decode, SNR 10 dB");
        Verdict("tessera decode of the noisy WAV at least as fast as libsndfile + libltc on it",
                noisy >= inRecord.Rate(noisyWhole), Format("%.3fx", noisy / inRecord.Rate(noisyWhole)));
        for (auto const& entry : inRecord.seconds) {
            if (entry.first.rfind("whole: tessera decode, batch of ", 0) != 0) continue;
            // Reads the number of files back from the case's name, so the text before it must
            // match the one built in CompareWholeCommand.
            double const files = std::stod(entry.first.substr(std::strlen("whole: tessera decode, batch of ")));
            // The batch rate counts the samples of all files. With 8 files the ideal value is 8,
            // and the target asks for 0.7 * 8 = 5.6.
            double const speedup = inRecord.Rate(entry.first) / one;
            Verdict("batch throughput >= 0.7 x files x one file's rate", speedup >= 0.7 * files,
                    Format("%.2fx for %.0f files", speedup, files) + Format(", %.1f cores busy on average", inRecord.coresUsed));
        }
    }
}

}  // namespace

// Prepares all signals first, then runs the rounds, then the whole command if one was given, and
// prints the table at the end. Returns 2 for bad arguments, 1 when a check found a fault, and 0
// otherwise.
int main(int argc, char** argv) {
    Options options;
    try {
        if (!Parse(argc, argv, options)) return 2;
    } catch (std::exception const& error) {
        std::fprintf(stderr, "versus_libltc: %s\n", error.what());
        return 2;
    }

    // Two private working directories: in one the trace cannot be opened
    // ("biphase_dump.au" is a directory), in the other it is a regular file.
    tessera::bench::ScopedWorkDir traced(Trace::kWritten);
    // The order matters at the end. This object was made while the process was in the traced
    // directory and returns there when destroyed; traced, destroyed after it, then returns to the
    // directory the program started in.
    tessera::bench::ScopedWorkDir quiet(Trace::kSuppressed);

    std::map<LtcRate, RateData> data;
    for (LtcRate const rate : options.rates) {
        RateData& entry = data[rate];
        entry.audio = tessera::bench::GenerateLtcAudio(kSampleRate, rate, options.seconds);
        for (auto const& codeword : entry.audio.codewords) entry.frames.push_back(BitsOf(codeword));
        // The total is rounded up once, not each frame: four frames of 1601.6 samples make 6406.4
        // and so 6407, where rounding each frame would give 6408.
        entry.expectedOutput = tessera::ceil(tessera::ComputeSampleCountPerBlock(kSampleRate, FrameRateOf(rate)) *
                                             static_cast<std::int64_t>(entry.frames.size()));
        entry.decodeCopy = entry.audio.samples;
        entry.noisyCopy = entry.audio.samples;
        // The fixed seed gives each run of the program the same noise, so frame counts can be
        // compared between runs.
        tessera::bench::AddWhiteNoise(entry.noisyCopy, 10.0, 20240607);
        // The extra room lets a small overrun by the encoder show up as a wrong sample count
        // instead of a write past the end.
        entry.encoded.assign(static_cast<std::size_t>(entry.expectedOutput) + 4096, 0.0f);
        entry.encodedCopy.assign(entry.encoded.size(), 0.0f);
        // Sized by what libltc rendered for the same codewords, with room to spare, since
        // EncodeLibltc writes without a bounds check.
        entry.libltcEncoded.assign(entry.audio.samples.size() + 65536, 0);
    }

    unsigned const cores = std::thread::hardware_concurrency();
    std::printf("command:");
    for (int i = 0; i < argc; ++i) std::printf(" %s", argv[i]);
    std::printf("\n");
    std::printf("tessera vs libltc %s: %d Hz, %.0f s of LTC per run (%zu samples), %d rounds, median; %u cores\n\n",
                LIBLTC_VERSION, kSampleRate, options.seconds, data.begin()->second.audio.samples.size(),
                options.rounds, cores);
    Record record;
    // The rounds form the outer loop, which is what interleaves the cases. The last argument turns
    // on the checks made once.
    for (int round = 0; round < options.rounds; ++round) RunRound(options, data, quiet, traced, record, round == 0);
    if (!options.tool.empty()) {
        // Lives only for this block, so its WAV files are deleted, and the previous working
        // directory is restored, before the table is printed.
        tessera::bench::ScopedWorkDir toolDir(Trace::kWritten);
        CompareWholeCommand(options, toolDir, record);
    }
    PrintTable(options, record);

    // Only faults from the checks decide between status 1 and 0. The table has already been
    // printed, so the timings can be read even when a check failed.
    if (!record.faults.empty()) {
        std::printf("\nchecks FAILED:\n");
        for (auto const& fault : record.faults) std::printf("  %s\n", fault.c_str());
        return 1;
    }
    std::printf("\nchecks passed: both decoders delivered every frame; tessera's encoding has the exact length and "
                "decodes with libltc\n");
    return 0;
}
