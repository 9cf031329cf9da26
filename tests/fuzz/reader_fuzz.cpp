// The streaming reader (tessera::Reader) on arbitrary settings and signals.
//
// The first bytes choose the settings: any rate or kUnknown, any conditioning
// mode, a sample rate from a table of usual, odd and extreme ones or any double
// at all. The rest is a program of signal pieces, each fed in blocks of
// pseudo-random sizes (1 sample to thousands), sometimes as one channel of
// interleaved audio: raw float bit patterns (NaN, infinities, denormals, huge
// values), quantised levels, square waves of fuzzed run lengths, biphase
// codewords of fuzzed bits and bit lengths (forward, reversed, jittered), LTC
// from the Generator at fuzzed speeds with gain, offset and noise, silence,
// runs of extreme values; with Finish, Reset and pauses in draining between
// them.
//
// What must hold for any input, beyond no crash and no sanitizer report:
//   - every frame lies within the samples fed since the stream began, its
//     fields are consistent (status and reason, speed, rate, position);
//   - a good frame has a known rate (the one given, if one was) and a label
//     that exists at it;
//   - the statistics count exactly what was taken from the queues (while
//     nothing overflowed), and the samples and non-finite samples fed;
//   - after the first second of a stream, feeding and taking allocate nothing;
//   - with TESSERA_FUZZ_DIFFERENTIAL set in the settings byte, a second reader
//     fed the same samples in one contiguous block per piece releases exactly
//     the same frames and events (the reader's decisions do not depend on the
//     host's blocks or stride).
// Each check that fails aborts with a message, which libFuzzer reports as a
// crash with the input that caused it.
#include <tessera/generator.h>
#include <tessera/reader.h>
#include <tessera/timecode_label.h>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_signal.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define TESSERA_FUZZ_COUNTS_HEAP 1
#endif
#endif

using tessera::fuzz::FuzzInput;
using tessera::fuzz::Random;

namespace {

// Samples one input may feed in all: enough for tens of seconds at usual rates, small enough for
// thousands of runs a minute.
constexpr std::size_t kMaxSamples = std::size_t{1} << 18;
constexpr float kSilence = 0.0f;
// The shortest bits (in samples) the reader promises to follow.
constexpr double kFewestSamplesPerBit = 4.0;

// Heap requests counted while armed (this thread only: libFuzzer's own threads do not count).
thread_local bool gArmed = false;
// TESSERA_FUZZ_VERBOSE=1: a summary of each input; 2: every frame and event as well.
int gVerbose = 0;
thread_local std::uint64_t gRequests = 0;

void CountMalloc(volatile void const*, std::size_t) {
    if (gArmed) ++gRequests;
}
void IgnoreFree(volatile void const*) {}

// TESSERA_FUZZ_KEEP_GOING set: a failed check is printed and the input goes on (to see what follows).
bool const gKeepGoing = std::getenv("TESSERA_FUZZ_KEEP_GOING") != nullptr;

// TESSERA_FUZZ_DUMP=FILE: the samples of each stream of the input (from its start, or from a Reset, to its
// end), written as 32-bit floats to FILE.0, FILE.1 ... when the stream ends, and the one being read at a
// failed check: reproducers for any host.
std::vector<float>* gDump = nullptr;
int gDumpStream = 0;

void WriteDump() {
    if (gDump == nullptr || gDump->empty()) return;
    std::string const path =
        std::string(std::getenv("TESSERA_FUZZ_DUMP")) + "." + std::to_string(gDumpStream);
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(gDump->data(), sizeof(float), gDump->size(), file);
        std::fclose(file);
    }
}

// The stream being dumped has ended: written out, and the next begins.
void EndDumpedStream() {
    if (gDump == nullptr || gDump->empty()) return;
    WriteDump();
    gDump->clear();
    ++gDumpStream;
}

void Fail(char const* inWhat, double inA = 0.0, double inB = 0.0) {
    std::fprintf(stderr, "reader_fuzz: %s (%.17g, %.17g)\n", inWhat, inA, inB);
    WriteDump();
    if (!gKeepGoing) std::abort();
}

void Check(bool inHolds, char const* inWhat, double inA = 0.0, double inB = 0.0) {
    if (!inHolds) Fail(inWhat, inA, inB);
}

bool SameFrame(tessera::ReaderFrame const& inA, tessera::ReaderFrame const& inB) {
    return inA.sampleIndex == inB.sampleIndex && inA.position == inB.position &&
           inA.spanBegin == inB.spanBegin && inA.spanEnd == inB.spanEnd && inA.bits == inB.bits &&
           inA.rate == inB.rate && inA.label == inB.label && inA.dropFrame == inB.dropFrame &&
           inA.colorFrame == inB.colorFrame && inA.userBits == inB.userBits &&
           inA.binaryGroupFlags == inB.binaryGroupFlags && inA.parityOk == inB.parityOk &&
           inA.direction == inB.direction && inA.speed == inB.speed && inA.status == inB.status &&
           inA.reason == inB.reason;
}

bool SameEvent(tessera::ReaderEvent const& inA, tessera::ReaderEvent const& inB) {
    return inA.kind == inB.kind && inA.sampleIndex == inB.sampleIndex && inA.jump == inB.jump &&
           inA.from == inB.from && inA.to == inB.to && inA.rate == inB.rate && inA.direction == inB.direction;
}

// The codeword the generator sends for a label, by the frame model.
std::bitset<80> SentBits(tessera::GeneratorSettings const& inSettings,
                         tessera::TimecodeLabel const& inLabel) {
    tessera::SmpteLtcFrame frame(tessera::GetTimeDisplay(inSettings.rate), true);
    frame.SetDropFrame(tessera::IsDropFrame(inSettings.rate));
    frame.SetColorFrameFlag(inSettings.colorFrame);
    frame.SetBinaryGroupMode(static_cast<tessera::BingaryGroupFlagAssignment>(inSettings.binaryGroupFlags));
    frame.SetUserBits(inSettings.userBits);
    frame.SetNumHours(static_cast<unsigned char>(inLabel.hours));
    frame.SetNumMinutes(static_cast<unsigned char>(inLabel.minutes));
    frame.SetNumSeconds(static_cast<unsigned char>(inLabel.seconds));
    frame.SetNumFrames(static_cast<unsigned char>(inLabel.frames));
    return frame.GetRawBits();
}

// What a piece of Generator LTC sent: where it lies in the stream, and the generator that knows each frame.

struct Truth {
    std::int64_t start = -1;  // the stream sample of the piece's first sample (-1: not fed yet)
    std::int64_t length = 0;
    bool reversed = false;
    std::int64_t dropFrom = 0;  // samples set to 0 in the piece, [dropFrom, dropTo)
    std::int64_t dropTo = 0;
    std::int64_t frames = 0;
    double speed = 1.0;
    int noise = 0;  // noise amplitude in eighths of the level

    tessera::GeneratorSettings settings;
    std::unique_ptr<tessera::Generator> generator;
};

// A reader with what the fuzzer knows it was given and took from it since its stream began.
struct Watched {
    explicit Watched(tessera::ReaderSettings const& inSettings) : reader(inSettings), settings(inSettings) {}

    tessera::Reader reader;
    tessera::ReaderSettings settings;
    // Rates above the highest give a reader that reads nothing (as at a rate that is not positive).
    bool usable = settings.sampleRate > 0.0 && settings.sampleRate <= tessera::Reader::kHighestSampleRate;
    std::int64_t fed = 0;        // samples fed since the stream began
    std::int64_t nonFinite = 0;  // of those, NaN and infinities
    bool finished = false;
    bool draining = true;
    // Counts of what was taken since the stream began.
    std::int64_t frames = 0, good = 0, invalid = 0, dropped = 0, parityErrors = 0, jumps = 0;
    std::int64_t lastSpanEnd = std::numeric_limits<std::int64_t>::min();
    // Everything taken, for the comparison of two readers.
    std::vector<tessera::ReaderFrame> takenFrames;
    std::vector<tessera::ReaderEvent> takenEvents;
    bool keep = false;

    std::int64_t takenInAll = 0, goodInAll = 0;      // over every stream, for the verbose summary
    std::chrono::steady_clock::duration feedTime{};  // spent in Feed, over every stream
    // The pieces of Generator LTC of this stream, the last one waiting for its first sample when start is -1.
    std::vector<Truth> truths;

    // Where the first good frame of the stream began.
    std::int64_t earliestGood = std::numeric_limits<std::int64_t>::max();

    // The samples of this stream, for TESSERA_FUZZ_DUMP.

    std::vector<float>* dump = nullptr;

    bool rateEvent = false;  // a kRateDetected event was taken in this stream

    void NewStream() {
        lastEvent = std::numeric_limits<std::int64_t>::min();
        rateEvent = false;

        truths.clear();
        earliestGood = std::numeric_limits<std::int64_t>::max();

        fed = nonFinite = 0;
        frames = good = invalid = dropped = parityErrors = jumps = 0;
        lastSpanEnd = std::numeric_limits<std::int64_t>::min();
        finished = false;
    }

    // The longest bit the reader reads: a tenth of the slowest rate's nominal speed.
    double LongestBit() const { return settings.sampleRate / (24.0 * 80.0 * 0.1); }

    bool SteadyState() const { return usable && static_cast<double>(fed) >= settings.sampleRate; }

    void Feed(float const* inSamples, std::size_t inCount, std::size_t inStride) {
        if (inSamples == nullptr || inCount == 0) {  // no input at all: nothing changes, after Finish too
            reader.Feed(inSamples, inCount, inStride);
            CheckState();
            return;
        }
        if (finished) {  // feeding samples after Finish starts a new stream
            Truth pending;
            bool const waiting = !truths.empty() && truths.back().start < 0;
            if (waiting) pending = std::move(truths.back());
            NewStream();
            if (waiting) truths.push_back(std::move(pending));
        }
        if (!truths.empty() && truths.back().start < 0) truths.back().start = fed;
        for (std::size_t i = 0; i < inCount; ++i)
            if (!std::isfinite(inSamples[i * inStride])) ++nonFinite;
        bool const steady = SteadyState() && draining;
        gRequests = 0;
        gArmed = steady;
        auto const began = std::chrono::steady_clock::now();
        reader.Feed(inSamples, inCount, inStride);
        feedTime += std::chrono::steady_clock::now() - began;
        gArmed = false;
        Check(gRequests == 0, "a heap request while feeding in steady state", static_cast<double>(gRequests),
              static_cast<double>(fed));
        fed += static_cast<std::int64_t>(inCount);
        if (draining) Drain(steady);
        CheckState();
    }

    void Finish() {
        reader.Finish();
        finished = true;
        Drain(false);
        CheckState();
        Check(reader.GetLockState() != tessera::LockState::kLocked || !usable || fed == 0,
              "still locked after Finish");
        // No rate is claimed for a stream in which no LTC was read.
        if (good == 0 && reader.GetStatistics().framesOverflowed == 0)
            Check(!reader.IsRateDetected() && !rateEvent, "a rate detected in a stream without a good frame",
                  static_cast<double>(reader.GetRate()));
    }

    void Reset() {
        if (keep) Drain(false);  // what a reader that is compared held is taken before it goes
        reader.Reset();
        NewStream();
        tessera::ReaderStatistics const& stats = reader.GetStatistics();
        Check(stats.samples == 0 && stats.framesRead == 0 && stats.jumps == 0 && stats.framesOverflowed == 0,
              "statistics survive Reset");
        Check(reader.GetLockState() == tessera::LockState::kSearching, "not searching after Reset");
        tessera::ReaderFrame frame;
        tessera::ReaderEvent event;
        Check(!reader.NextFrame(frame) && !reader.NextEvent(event), "output survives Reset");
    }

    void Drain(bool inSteady) {
        gRequests = 0;
        gArmed = inSteady;
        tessera::ReaderEvent event;
        while (reader.NextEvent(event)) {
            gArmed = false;
            CheckEvent(event);
            if (keep) takenEvents.push_back(event);
            gArmed = inSteady;
        }
        tessera::ReaderFrame frame;
        while (reader.NextFrame(frame)) {
            gArmed = false;
            CheckFrame(frame);
            if (keep) takenFrames.push_back(frame);
            gArmed = inSteady;
        }
        gArmed = false;
        Check(gRequests == 0, "a heap request while taking frames in steady state",
              static_cast<double>(gRequests));
    }

    void CheckFrame(tessera::ReaderFrame const& inFrame) {
        if (gVerbose > 1)
            std::fprintf(
                stderr,
                "frame %02d:%02d:%02d:%02d at %.17g (span %lld-%lld, fed %lld) rate %d status %d reason %d "
                "speed %g %s\n",
                inFrame.label.hours, inFrame.label.minutes, inFrame.label.seconds, inFrame.label.frames,
                inFrame.position, static_cast<long long>(inFrame.spanBegin),
                static_cast<long long>(inFrame.spanEnd), static_cast<long long>(fed),
                static_cast<int>(inFrame.rate), static_cast<int>(inFrame.status),
                static_cast<int>(inFrame.reason), inFrame.speed,
                inFrame.direction == tessera::PlayDirection::kForward ? "forward" : "reverse");
        ++frames;
        ++takenInAll;
        if (inFrame.status == tessera::ReadStatus::kGood) ++goodInAll;
        Check(std::isfinite(inFrame.position), "a frame's position is not finite", inFrame.position);
        Check(inFrame.spanBegin <= inFrame.spanEnd, "a frame's span is not in order",
              static_cast<double>(inFrame.spanBegin), static_cast<double>(inFrame.spanEnd));
        // A stream that begins on a level has no edge at its first sample: where the frame's first edge lay
        // is a guess there, which may fall a little before sample 0 (within half a bit).
        double const bit = static_cast<double>(inFrame.spanEnd - inFrame.spanBegin + 1) / 80.0;
        Check(inFrame.position >= -0.5 * bit - 1.0, "a frame begins before the stream", inFrame.position,
              bit);
        Check(inFrame.spanEnd < fed, "a frame ends past the samples fed",
              static_cast<double>(inFrame.spanEnd), static_cast<double>(fed));
        Check(inFrame.position >= static_cast<double>(inFrame.spanBegin) - 1.0 &&
                  inFrame.position <= static_cast<double>(inFrame.spanEnd) + 1.0,
              "a frame's bit 0 lies outside its span", inFrame.position,
              static_cast<double>(inFrame.spanBegin));
        Check(inFrame.sampleIndex == static_cast<std::int64_t>(std::ceil(inFrame.position)),
              "sampleIndex is not the first sample at or after position",
              static_cast<double>(inFrame.sampleIndex), inFrame.position);
        Check(inFrame.spanEnd >= lastSpanEnd, "frames released out of stream order",
              static_cast<double>(inFrame.spanEnd), static_cast<double>(lastSpanEnd));
        lastSpanEnd = inFrame.spanEnd;
        Check(std::isfinite(inFrame.speed) && inFrame.speed >= 0.0, "a frame's speed is not a speed",
              inFrame.speed);
        Check((inFrame.status == tessera::ReadStatus::kDropped) ==
                  (inFrame.reason != tessera::DropReason::kNone),
              "a drop reason without a drop, or a drop without one", static_cast<double>(inFrame.status),
              static_cast<double>(inFrame.reason));
        if (settings.rate != tessera::LtcRate::kUnknown)
            Check(inFrame.rate == settings.rate, "a frame read under another rate than the one given",
                  static_cast<double>(inFrame.rate));
        Check(inFrame.parityOk == (inFrame.bits.count() % 2 == 0), "parityOk does not match the bits");
        switch (inFrame.status) {
            case tessera::ReadStatus::kGood: {
                ++good;
                if (!inFrame.parityOk) ++parityErrors;
                Check(inFrame.rate != tessera::LtcRate::kUnknown, "a good frame without a rate");
                int const labels = tessera::GetLabelsPerSecond(inFrame.rate);
                bool const drop = tessera::IsDropFrame(inFrame.rate);
                Check(tessera::LabelToFrameIndex(inFrame.label, labels, drop) >= 0,
                      "a good frame whose label does not exist at its rate",
                      static_cast<double>(inFrame.rate),
                      inFrame.label.hours * 1e6 + inFrame.label.minutes * 1e4 + inFrame.label.seconds * 1e2 +
                          inFrame.label.frames);
                Check(inFrame.ToSmpteLtcFrame().IsValid(), "a good frame that the frame model finds invalid");
                Check(inFrame.speed > 0.0, "a good frame without a speed");
                earliestGood = std::min(earliestGood, inFrame.spanBegin);
                CheckTruth(inFrame);
                break;
            }
            case tessera::ReadStatus::kInvalid:
                ++invalid;
                break;
            case tessera::ReadStatus::kDropped:
                ++dropped;
                break;
            default:
                Fail("a frame status out of range", static_cast<double>(inFrame.status));
                break;
        }
    }

    // A good frame inside a piece of Generator LTC is a frame the generator sent, read where it was sent,

    // with what it carried; and none spans a dropout.
    void CheckTruth(tessera::ReaderFrame const& inFrame) {
        for (Truth const& truth : truths) {
            if (truth.start < 0 || inFrame.spanBegin < truth.start ||
                inFrame.spanEnd >= truth.start + truth.length)
                continue;
            tessera::Generator const& generator = *truth.generator;
            double const period =
                static_cast<double>(generator.GetFrameStart(1 << 20)) / static_cast<double>(1 << 20);
            double const at = inFrame.position - static_cast<double>(truth.start);
            // Forward, frame k's bit 0 lies at its first sample; reversed, at the end of its last.
            double const sent = truth.reversed ? static_cast<double>(truth.length) - at : at;
            auto const k = std::clamp<std::int64_t>(std::llround(sent / period), 0, truth.frames - 1);
            double const truthAt = static_cast<double>(generator.GetFrameStart(k));
            Check(std::fabs(sent - truthAt) <= 0.1 * period, "a good frame where no frame was sent", sent,
                  truthAt);
            double const bit = period / 80.0;
            double const dropBegin = static_cast<double>(truth.start + truth.dropFrom);
            double const dropEnd = static_cast<double>(truth.start + truth.dropTo);
            double const overlap = std::min(dropEnd, static_cast<double>(inFrame.spanEnd)) -
                                   std::max(dropBegin, static_cast<double>(inFrame.spanBegin));
            Check(static_cast<double>(truth.dropTo - truth.dropFrom) < 2.0 * bit || overlap <= bit,
                  "a good frame across a dropout", static_cast<double>(inFrame.spanBegin), dropBegin);
            tessera::TimecodeLabel const label = generator.GetFrameLabel(k);
            Check(inFrame.label == label, "a good frame with a label other than the one sent",
                  inFrame.label.hours * 1e6 + inFrame.label.minutes * 1e4 + inFrame.label.seconds * 1e2 +
                      inFrame.label.frames,
                  label.hours * 1e6 + label.minutes * 1e4 + label.seconds * 1e2 + label.frames);
            // Every bit as sent: the label, the flags, the user bits and the parity bit. Under noise of more
            // than 6/8 of the level (a signal-to-noise ratio below 7 dB), two bit errors that keep the parity
            // make a frame no reader can tell from a good one: there only the label must be right.
            std::bitset<80> const differ = inFrame.bits ^ SentBits(truth.settings, label);
            if (gVerbose > 1 && differ.any())
                std::fprintf(stderr,
                             "piece at %lld: %s x%.4g, noise %d/8, level %g, %s%s; parity %s; differ (bit 79 "
                             "first) %s\n",
                             static_cast<long long>(truth.start),
                             tessera::GetLtcRateName(truth.settings.rate), truth.speed, truth.noise,
                             truth.settings.peakLevel, truth.reversed ? "reversed" : "forward",
                             truth.dropTo > truth.dropFrom ? ", a dropout" : "",
                             inFrame.parityOk ? "holds" : "fails", differ.to_string().c_str());

            // A frame whose parity fails has a bit error any reader can see, at any bit length: it is never
            // released good, wherever it lies in a run (first, last, after a jump).
            if (differ.any() && truth.noise <= 6 && !inFrame.parityOk) {
                Fail("a good frame with bits other than those sent, its parity failing",
                     static_cast<double>(79 - differ.to_string().rfind('1')),
                     static_cast<double>(differ.count()));
            } else if (differ.any() && truth.noise <= 6 && bit >= kFewestSamplesPerBit) {
                // (Bits shorter than the reader reads well may come with two errors that keep the parity.)
                Fail("a good frame with bits other than those sent",
                     static_cast<double>(79 - differ.to_string().rfind('1')),
                     static_cast<double>(differ.count()));
            }
            // At nominal speed the frame period tells 24, 25 and 30 labels apart; played faster or slower, a
            // run of labels that exist at several countings may be read under any of them. (A rate the host
            // gives is the rate frames are read under, whatever was sent.)
            // Not checked yet where frames were read good before the piece began (reported: after a gap,
            // LTC of another counting is read under the rate before, until a label rules it out).
            if (truth.speed == 1.0 && settings.rate == tessera::LtcRate::kUnknown &&
                earliestGood >= truth.start)

                Check(tessera::GetLabelsPerSecond(inFrame.rate) ==
                              tessera::GetLabelsPerSecond(truth.settings.rate) &&
                          tessera::IsDropFrame(inFrame.rate) == tessera::IsDropFrame(truth.settings.rate),
                      "a good frame read under a rate that counts other labels",
                      static_cast<double>(inFrame.rate), static_cast<double>(truth.settings.rate));
            Check((inFrame.direction == tessera::PlayDirection::kReverse) == truth.reversed,
                  "a good frame read in the wrong direction");
        }
    }

    std::int64_t lastEvent = std::numeric_limits<std::int64_t>::min();

    void CheckEvent(tessera::ReaderEvent const& inEvent) {
        // In stream order, within a few samples: the lock lost at a frame's last sample (kLost) may follow
        // the lock gained at the sample after it, where bit 0 of a frame played in reverse begins (kLocked);
        // an event may take its place from the other reading of the frame it came with (a sample or two
        // off the one released).
        Check(lastEvent == std::numeric_limits<std::int64_t>::min() || inEvent.sampleIndex >= lastEvent - 4,

              "events released out of stream order",

              static_cast<double>(inEvent.sampleIndex), static_cast<double>(lastEvent));
        lastEvent = std::max(lastEvent, inEvent.sampleIndex);

        if (gVerbose > 1)
            std::fprintf(stderr, "event %d at %lld (fed %lld) jump %d rate %d\n",
                         static_cast<int>(inEvent.kind), static_cast<long long>(inEvent.sampleIndex),
                         static_cast<long long>(fed), static_cast<int>(inEvent.jump),
                         static_cast<int>(inEvent.rate));
        // An event lies at a frame's place (see the frames' check for how far before sample 0 that may be).
        Check(inEvent.sampleIndex >= -std::ceil(0.5 * LongestBit()) - 1 && inEvent.sampleIndex <= fed,
              "an event outside the samples fed", static_cast<double>(inEvent.sampleIndex),
              static_cast<double>(fed));
        switch (inEvent.kind) {
            case tessera::ReaderEventKind::kJump:
                ++jumps;
                break;
            case tessera::ReaderEventKind::kRateDetected:
                Check(inEvent.rate != tessera::LtcRate::kUnknown, "a rate detected as unknown");
                Check(settings.rate == tessera::LtcRate::kUnknown, "a rate detected where the host gave one");
                rateEvent = true;
                break;
            case tessera::ReaderEventKind::kLocked:
            case tessera::ReaderEventKind::kLost:
            case tessera::ReaderEventKind::kDirectionChanged:
                break;
            default:
                Fail("an event kind out of range", static_cast<double>(inEvent.kind));
                break;
        }
    }

    void CheckState() const {
        tessera::ReaderStatistics const& stats = reader.GetStatistics();
        if (usable) {
            Check(stats.samples == fed, "samples counted differ from samples fed",
                  static_cast<double>(stats.samples), static_cast<double>(fed));
            Check(stats.nonFiniteSamples == nonFinite, "non-finite samples miscounted",
                  static_cast<double>(stats.nonFiniteSamples), static_cast<double>(nonFinite));
        }
        Check(stats.framesRead == stats.framesGood + stats.framesInvalid + stats.framesDropped,
              "frames read are not good + invalid + dropped");
        Check(stats.parityErrors <= stats.framesGood, "more parity errors than good frames");
        if (draining) {
            // Nothing is waiting: what was counted was taken, or lost to an overflow and counted as such.
            std::int64_t const lost = stats.framesOverflowed;
            Check(frames <= stats.framesRead && stats.framesRead <= frames + lost,
                  "frames taken differ from frames read", static_cast<double>(frames),
                  static_cast<double>(stats.framesRead));
            if (lost == 0) {
                Check(good == stats.framesGood && invalid == stats.framesInvalid &&
                          dropped == stats.framesDropped,
                      "frames taken differ from the counts by status");
                Check(parityErrors == stats.parityErrors, "parity errors taken differ from those counted");
                Check(jumps == stats.jumps, "jumps taken differ from jumps counted",
                      static_cast<double>(jumps), static_cast<double>(stats.jumps));
            }
        }
        Check(std::isfinite(reader.GetSpeed()) && reader.GetSpeed() >= 0.0,
              "the reader's speed is not a speed", reader.GetSpeed());
        if (settings.rate != tessera::LtcRate::kUnknown) {
            Check(reader.GetRate() == settings.rate, "the reader's rate is not the one given");
            Check(!reader.IsRateDetected(), "a rate detected where the host gave one");
        }
    }
};

double PickSampleRate(FuzzInput& ioIn) {
    static constexpr double kRates[] = {48000.0,   44100.0, 96000.0,  8000.0,  16000.0,   22050.0,
                                        32000.0,   88200.0, 192000.0, 11025.0, 384000.0,  768000.0,
                                        1536000.0, 24000.0, 5000.0,   6000.0,  7000.0,    4000.0,
                                        1000.0,    44100.5, 47952.0,  48048.0, 12345.678, 3.0e6};
    auto const choice = ioIn.Take<std::uint8_t>();
    if (choice < 224) return kRates[choice % std::size(kRates)];
    if (choice < 240) {
        static constexpr double kOdd[] = {0.0,
                                          -48000.0,
                                          1.0,
                                          0.5,
                                          1e-300,
                                          4.9e-324,
                                          1e7,
                                          1e9,
                                          1e12,
                                          1e300,
                                          std::numeric_limits<double>::infinity(),
                                          std::numeric_limits<double>::quiet_NaN(),
                                          100.0,
                                          2500.0,
                                          3999.0,
                                          7999.0};
        return kOdd[choice % std::size(kOdd)];
    }
    return ioIn.Take<double>();
}

// Block sizes a host might use: single samples, small odd blocks, audio-interface sizes, large reads.
std::size_t PickBlock(Random& ioRandom) {
    static constexpr std::size_t kSizes[] = {1,   2,   7,   31,   64,   65,   128,
                                             256, 480, 512, 1024, 4096, 8192, 44100};
    std::uint64_t const r = ioRandom.Below(16);
    if (r < std::size(kSizes)) return kSizes[r];
    return 1 + static_cast<std::size_t>(ioRandom.Below(3000));
}

// Renders what one piece of the program asks for into outSamples.
void RenderPiece(std::uint8_t inOp, FuzzInput& ioIn, double inSampleRate, Random& ioRandom,
                 std::size_t inRoom, std::vector<float>& outSamples, Truth& outTruth) {
    outSamples.clear();
    outTruth = Truth{};
    switch (inOp % 9) {
        case 0: {  // raw float bit patterns
            std::size_t const n = ioIn.Take<std::uint16_t>() % 2048;
            for (std::size_t i = 0; i < n && ioIn.Remaining() > 0; ++i)
                outSamples.push_back(ioIn.Take<float>());
            break;
        }
        case 1: {  // quantised levels, one byte each
            std::size_t const n = ioIn.Take<std::uint16_t>() % 4096;
            float const gain = std::ldexp(1.0f, ioIn.Take<std::int8_t>() % 24 - 8);
            for (std::size_t i = 0; i < n && ioIn.Remaining() > 0; ++i)
                outSamples.push_back(static_cast<float>(ioIn.Take<std::int8_t>()) / 128.0f * gain);
            break;
        }
        case 2: {  // a square wave of fuzzed run lengths
            std::size_t const runs = ioIn.Take<std::uint8_t>();
            float const amplitude = static_cast<float>(ioIn.Take<std::uint8_t>() + 1) / 256.0f;
            std::size_t const scale = 1 + ioIn.Take<std::uint8_t>() % 16;
            bool high = false;
            for (std::size_t r = 0; r < runs && ioIn.Remaining() > 0; ++r) {
                std::size_t const length = (1 + ioIn.Take<std::uint8_t>()) * scale;
                outSamples.insert(outSamples.end(), std::min(length, inRoom), high ? amplitude : -amplitude);
                high = !high;
            }
            break;
        }
        case 3: {  // biphase codewords of fuzzed bits, the sync word appended (or not), repeated
            std::bitset<80> bits;
            for (std::size_t i = 0; i < 8; ++i) {
                auto const byte = ioIn.Take<std::uint8_t>();
                for (std::size_t b = 0; b < 8; ++b) bits[8 * i + b] = (byte >> b) & 1u;
            }
            auto const flags = ioIn.Take<std::uint8_t>();
            if (flags & 1u) {
                auto const tail = ioIn.Take<std::uint16_t>();
                for (std::size_t b = 0; b < 16; ++b) bits[64 + b] = (tail >> b) & 1u;
            } else {
                tessera::fuzz::SetSyncWord(bits);
            }
            double const samplesPerBit = 0.5 + static_cast<double>(ioIn.Take<std::uint16_t>()) / 64.0;
            double const jitter =
                (flags & 2u) ? samplesPerBit * static_cast<double>(ioIn.Take<std::uint8_t>()) / 512.0 : 0.0;
            float const amplitude = static_cast<float>(ioIn.Take<std::uint8_t>() + 1) / 256.0f;
            std::size_t const repeats = 1 + ioIn.Take<std::uint8_t>() % 64;
            bool level = false;
            double time = 0.0;
            for (std::size_t r = 0; r < repeats && outSamples.size() < inRoom; ++r) {
                tessera::fuzz::RenderBiphase(bits, (flags & 4u) != 0, samplesPerBit, amplitude, 0.0f, jitter,
                                             ioRandom, level, time, outSamples);
                if (flags & 8u) {  // count the frame units up, as consecutive frames do
                    unsigned units = 0;
                    for (std::size_t b = 0; b < 4; ++b) units |= (bits[b] ? 1u : 0u) << b;
                    units = (units + 1) % 10;
                    for (std::size_t b = 0; b < 4; ++b) bits[b] = (units >> b) & 1u;
                }
            }
            break;
        }
        case 4: {  // LTC from the generator at a fuzzed speed, gain, offset and noise, forward or reversed
            tessera::GeneratorSettings settings;
            auto const rateChoice = ioIn.Take<std::uint8_t>();
            settings.rate = tessera::kLtcRates[rateChoice % std::size(tessera::kLtcRates)];
            settings.start.hours = ioIn.Take<std::uint8_t>() % 24;
            settings.start.minutes = ioIn.Take<std::uint8_t>() % 60;
            settings.start.seconds = ioIn.Take<std::uint8_t>() % 60;
            settings.start.frames = ioIn.Take<std::uint8_t>() % 30;
            if (tessera::LabelToFrameIndex(settings.start, tessera::GetLabelsPerSecond(settings.rate),
                                           tessera::IsDropFrame(settings.rate)) < 0)
                settings.start.frames = 2 + settings.start.frames % 20;
            settings.userBits = ioIn.Take<std::uint32_t>();
            settings.colorFrame = (rateChoice & 0x80u) != 0;
            settings.binaryGroupFlags = static_cast<std::uint8_t>((rateChoice >> 4) & 7u);
            // Speed from 1/16 to 16 times nominal, with nominal the most likely.
            auto const speedByte = ioIn.Take<std::uint8_t>();
            double const speed =
                speedByte < 64 ? 1.0 : std::exp2((static_cast<double>(speedByte) - 160.0) / 24.0);
            double const rendered = std::round(std::isfinite(inSampleRate) ? inSampleRate / speed : 48000.0);
            if (!(rendered >= 1.0 && rendered <= 2.0e6)) break;
            settings.sampleRate = rendered;
            settings.peakLevel = std::ldexp(1.0f, ioIn.Take<std::int8_t>() % 16 - 8);
            std::size_t const frames = 1 + ioIn.Take<std::uint8_t>();
            auto const effects = ioIn.Take<std::uint8_t>();
            float const offset = (effects & 1u) ? settings.peakLevel * ioRandom.Symmetric() * 4.0f : 0.0f;
            float const noise =
                (effects & 2u) ? settings.peakLevel * static_cast<float>(effects >> 4) / 8.0f : 0.0f;
            auto generator = std::make_unique<tessera::Generator>(settings);
            if (!generator->IsValid()) break;
            // Whole frames, as many as fit.
            auto count = static_cast<std::int64_t>(frames);
            while (count > 0 && static_cast<std::uint64_t>(generator->GetFrameStart(count)) > inRoom) --count;
            std::int64_t const length = generator->GetFrameStart(count);
            if (count == 0 || length <= 0) break;
            outSamples.resize(static_cast<std::size_t>(length));
            for (std::size_t at = 0; at < outSamples.size();) {
                std::size_t const n = std::min(outSamples.size() - at, PickBlock(ioRandom));
                generator->Render(outSamples.data() + at, n);
                at += n;
            }
            for (float& sample : outSamples) sample += offset + noise * ioRandom.Symmetric();
            if (effects & 4u) std::reverse(outSamples.begin(), outSamples.end());
            std::size_t from = 0;
            std::size_t to = 0;
            if (effects & 8u) {  // a dropout in the middle
                from = static_cast<std::size_t>(ioRandom.Below(outSamples.size()));
                to = std::min(outSamples.size(),
                              from + static_cast<std::size_t>(ioRandom.Below(outSamples.size() / 4 + 1)));
                std::fill(outSamples.begin() + static_cast<std::ptrdiff_t>(from),
                          outSamples.begin() + static_cast<std::ptrdiff_t>(to), 0.0f);
            }
            outTruth.length = length;
            outTruth.reversed = (effects & 4u) != 0;
            outTruth.dropFrom = static_cast<std::int64_t>(from);
            outTruth.dropTo = static_cast<std::int64_t>(to);
            outTruth.frames = count;
            outTruth.speed = speed;
            outTruth.noise = (effects & 2u) ? effects >> 4 : 0;

            outTruth.settings = settings;
            outTruth.generator = std::move(generator);
            break;
        }
        case 5: {  // silence, a DC level or faint noise
            std::size_t const n =
                static_cast<std::size_t>(ioIn.Take<std::uint16_t>()) * (1 + ioIn.Take<std::uint8_t>() % 8);
            auto const kind = ioIn.Take<std::uint8_t>();
            float const level = (kind & 1u) ? static_cast<float>(ioIn.Take<std::int8_t>()) / 64.0f : 0.0f;
            outSamples.resize(std::min(n, inRoom), level);
            if (kind & 2u)
                for (float& sample : outSamples) sample += 1e-4f * ioRandom.Symmetric();
            break;
        }
        case 6: {  // runs of extreme values among ordinary ones
            static constexpr float kExtremes[] = {std::numeric_limits<float>::quiet_NaN(),
                                                  std::numeric_limits<float>::infinity(),
                                                  -std::numeric_limits<float>::infinity(),
                                                  std::numeric_limits<float>::max(),
                                                  -std::numeric_limits<float>::max(),
                                                  std::numeric_limits<float>::denorm_min(),
                                                  -std::numeric_limits<float>::denorm_min(),
                                                  1.0e38f,
                                                  -1.0e38f,
                                                  1.0e6f,
                                                  -0.0f,
                                                  0.5f,
                                                  -0.5f};
            std::size_t const n = ioIn.Take<std::uint16_t>() % 8192;
            auto const mix = ioIn.Take<std::uint8_t>();
            for (std::size_t i = 0; i < n; ++i) {
                std::uint64_t const r = ioRandom.Next();
                outSamples.push_back(r % 256 < mix ? kExtremes[(r >> 8) % std::size(kExtremes)]
                                                   : ((r >> 20) & 1u ? 0.25f : -0.25f));
            }
            break;
        }
        case 7: {  // white noise
            std::size_t const n = ioIn.Take<std::uint16_t>();
            float const amplitude = std::ldexp(1.0f, ioIn.Take<std::int8_t>() % 24 - 12);
            outSamples.resize(std::min(n, inRoom));
            for (float& sample : outSamples) sample = amplitude * ioRandom.Symmetric();
            break;
        }
        default: {  // a sine near an LTC fundamental (hum-like, or a tone that is no LTC)
            std::size_t const n = ioIn.Take<std::uint16_t>();
            double const frequency = 10.0 + static_cast<double>(ioIn.Take<std::uint16_t>());
            double const step = 2.0 * 3.141592653589793 * frequency /
                                (std::isfinite(inSampleRate) && inSampleRate > 0 ? inSampleRate : 48000.0);
            outSamples.resize(std::min(n, inRoom));
            for (std::size_t i = 0; i < outSamples.size(); ++i)
                outSamples[i] = 0.3f * static_cast<float>(std::sin(step * static_cast<double>(i)));
            break;
        }
    }
    if (outSamples.size() > inRoom) outSamples.resize(inRoom);
}

void Compare(Watched const& inA, Watched const& inB) {
    if (gVerbose > 1) {
        for (Watched const* w : {&inA, &inB}) {
            std::fprintf(stderr, "%s:", w == &inA ? "random blocks" : "one block a piece");
            for (tessera::ReaderEvent const& e : w->takenEvents)
                std::fprintf(stderr, " %d@%lld", static_cast<int>(e.kind),
                             static_cast<long long>(e.sampleIndex));
            std::fprintf(stderr, "\n");
        }
    }

    tessera::ReaderStatistics const& a = inA.reader.GetStatistics();
    tessera::ReaderStatistics const& b = inB.reader.GetStatistics();
    if (a.framesOverflowed != 0 || b.framesOverflowed != 0) return;
    Check(inA.takenFrames.size() == inB.takenFrames.size(), "the block size changed the number of frames",
          static_cast<double>(inA.takenFrames.size()), static_cast<double>(inB.takenFrames.size()));
    for (std::size_t i = 0; i < inA.takenFrames.size(); ++i)
        Check(SameFrame(inA.takenFrames[i], inB.takenFrames[i]), "the block size changed a frame",
              static_cast<double>(i), inA.takenFrames[i].position - inB.takenFrames[i].position);
    std::vector<tessera::ReaderEvent> const& eventsA = inA.takenEvents;
    std::vector<tessera::ReaderEvent> const& eventsB = inB.takenEvents;
    Check(eventsA.size() == eventsB.size(), "the block size changed the number of events",
          static_cast<double>(eventsA.size()), static_cast<double>(eventsB.size()));
    for (std::size_t i = 0; i < eventsA.size(); ++i)
        Check(SameEvent(eventsA[i], eventsB[i]), "the block size changed an event",

              static_cast<double>(i));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (char const* verbose = std::getenv("TESSERA_FUZZ_VERBOSE")) gVerbose = std::atoi(verbose);
#ifdef TESSERA_FUZZ_COUNTS_HEAP
    __sanitizer_install_malloc_and_free_hooks(CountMalloc, IgnoreFree);
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* inData, std::size_t inSize) {
    FuzzInput in(inData, inSize);
    tessera::ReaderSettings settings;
    auto const rateByte = in.Take<std::uint8_t>();
    settings.rate = rateByte % 8 == 0 ? tessera::LtcRate::kUnknown : tessera::kLtcRates[rateByte % 8 - 1];
    auto const modeByte = in.Take<std::uint8_t>();
    settings.conditioning = static_cast<tessera::ConditioningMode>(modeByte % 3);
    bool const differential = (modeByte & 0x80u) != 0;
    settings.sampleRate = PickSampleRate(in);
    Random random(in.Take<std::uint32_t>());

    Watched a(settings);
    std::vector<float> dumped;
    if (std::getenv("TESSERA_FUZZ_DUMP") != nullptr) a.dump = gDump = &dumped;
    gDumpStream = 0;

    std::unique_ptr<Watched> b;
    if (differential) {
        a.keep = true;
        b = std::make_unique<Watched>(settings);
        b->keep = true;
    }
    std::vector<float> piece;
    std::vector<float> interleaved;
    std::size_t total = 0;
    while (in.Remaining() > 0 && total < kMaxSamples) {
        auto const op = in.Take<std::uint8_t>();
        switch (op >> 5) {
            case 0:  // control: Finish, Reset, draining on or off
                switch (op % 4) {
                    case 0:
                        a.Finish();
                        if (b) b->Finish();
                        break;
                    case 1:
                        EndDumpedStream();
                        a.Reset();
                        if (b) b->Reset();
                        break;
                    case 2:
                        a.draining = !a.draining;
                        if (a.draining) a.Drain(false);
                        break;
                    default:  // a null pointer and an empty block are no input, after Finish too
                        a.Feed(nullptr, 100, 1);
                        a.Feed(&kSilence, 0, 1);

                        if (b) b->Feed(&kSilence, 0, 1);
                        break;
                }
                continue;
            default:
                break;
        }
        Truth truth;
        RenderPiece(op, in, settings.sampleRate, random, kMaxSamples - total, piece, truth);
        total += piece.size();
        if (truth.generator && !piece.empty()) a.truths.push_back(std::move(truth));
        // As one channel of interleaved audio, the other channels garbage, or contiguous.
        std::size_t const stride = (op & 0x10u) ? 1 + static_cast<std::size_t>(random.Below(8)) : 1;
        float const* samples = piece.data();
        if (stride > 1) {
            interleaved.assign(piece.size() * stride, std::numeric_limits<float>::quiet_NaN());
            for (std::size_t i = 0; i < piece.size(); ++i) interleaved[i * stride] = piece[i];
            samples = interleaved.data();
        }
        if (a.dump) {
            if (a.finished && !piece.empty()) EndDumpedStream();  // its first block begins a new stream
            a.dump->insert(a.dump->end(), piece.begin(), piece.end());
        }
        for (std::size_t at = 0; at < piece.size();) {
            std::size_t const n = std::min(piece.size() - at, PickBlock(random));
            a.Feed(samples + at * stride, n, stride);
            at += n;
        }

        if (b) b->Feed(piece.data(), piece.size(), 1);
    }
    a.Finish();
    WriteDump();
    // Time per sample: TESSERA_FUZZ_MAX_NS_PER_SAMPLE (unset: no limit) bounds the mean time Feed takes per
    // sample of an input of a second or more, which a loop that grows with the stream would exceed. (A shared
    // machine's load makes single runs slower by a few times: the bound is meant to be generous.)
    if (static double const limit = std::getenv("TESSERA_FUZZ_MAX_NS_PER_SAMPLE") != nullptr
                                        ? std::atof(std::getenv("TESSERA_FUZZ_MAX_NS_PER_SAMPLE"))
                                        : 0.0;
        limit > 0.0 && a.usable && static_cast<double>(total) >= std::max(settings.sampleRate, 8000.0)) {
        double const ns =
            static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(a.feedTime).count()) /
            static_cast<double>(total);
        Check(ns <= limit, "feeding took too long per sample (ns)", ns, limit);
    }
    if (gVerbose > 0) {
        std::fprintf(stderr,
                     "reader_fuzz: sample rate %.17g, %zu samples fed, %lld frames taken, %lld good\n",
                     settings.sampleRate, total, static_cast<long long>(a.takenInAll),
                     static_cast<long long>(a.goodInAll));
    }
    if (b) {
        b->Finish();
        Compare(a, *b);
    }
    // Moving a reader keeps it whole; a moved-from reader is inert.
    tessera::Reader moved(std::move(a.reader));
    moved.Feed(piece.data(), piece.size());
    a.reader.Feed(piece.data(), piece.size());
    a.reader.Finish();
    return 0;
}
