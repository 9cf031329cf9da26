#include "decode_file.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_file.h"
#include "bit_period.h"
#include "tool_common.h"

namespace tessera::tool {

namespace {

constexpr std::size_t kReadFrames = 8192;
// How far into a file the tool looks for the channel that carries LTC.
constexpr int kProbeSeconds = 60;
// Frames that make a channel count as carrying LTC.
constexpr std::size_t kFramesToFindChannel = 2;

// The bit rate of 30 frames per second: conditioning for it passes 24 to 30 fps.
constexpr double kNominalBitRate = 30.0 * 80.0;

struct ChannelProbe {
    ChannelProbe(int inSampleRate, bool inCondition)
        : meter(inSampleRate),
          nominal(inSampleRate, corbel::kTimeDisplay_Video30, inCondition ? kNominalBitRate : 0.0),
          condition(inCondition) {}
    BitPeriodMeter meter;
    std::optional<double> period;
    // A decoder at the nominal 30-frame display reads 24 to 30 fps at nominal speed; a
    // second one follows the measured bit period once it is known.
    ChannelDecoder nominal;
    std::optional<ChannelDecoder> measured;
    std::size_t frames = 0;
    bool condition;

    void Feed(float const* inSamples, std::size_t inCount, std::size_t inStride, int inSampleRate) {
        if (!period) {
            meter.Feed(inSamples, inCount, inStride);
            if (meter.HasEnough()) {
                period = meter.BitPeriod();
                if (period)
                    measured.emplace(inSampleRate, NearestDecoderDisplay(*period, inSampleRate),
                                     condition ? inSampleRate / *period : 0.0);
                else
                    meter.Restart();
            }
        } else {
            measured->Feed(inSamples, inCount, inStride);
            Count(measured->TakeFrames());
        }
        nominal.Feed(inSamples, inCount, inStride);
        Count(nominal.TakeFrames());
    }
    void Count(std::vector<DecodedFrame> const& inFrames) {
        for (DecodedFrame const& frame : inFrames)
            if (IsPlausibleFrame(frame.bits)) ++frames;
    }
};

// Reads one channel of a file on its own thread, a few blocks ahead of the decoder, and
// prepares each block there (conditioning included), so that reading, converting and
// conditioning overlap with decoding. Memory stays bounded: a fixed
// set of blocks circulates between the two threads.
class ChannelReader {
public:
    static constexpr std::size_t kBlockFrames = 16384;
    static constexpr std::size_t kDepth = 4;

    ChannelReader(AudioReader& inReader, std::size_t inChannel, ChannelDecoder& inDecoder)
        : reader(inReader), channel(inChannel), decoder(inDecoder) {
        blocks.resize(kDepth);
        for (auto& block : blocks) {
            block.reserve(kBlockFrames);
            empty.push_back(&block);
        }
        worker = std::thread([this] { Produce(); });
    }
    ~ChannelReader() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
        worker.join();
    }
    ChannelReader(ChannelReader const&) = delete;
    ChannelReader& operator=(ChannelReader const&) = delete;

    /// The next block of samples, or nullptr at the end; rethrows the reading thread's error.
    std::vector<float>* Next() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return !full.empty(); });
        std::vector<float>* block = full.front();
        full.pop_front();
        if (block == nullptr && error) std::rethrow_exception(error);
        return block;
    }
    /// Hands a block back for reuse.
    void Release(std::vector<float>* inBlock) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            empty.push_back(inBlock);
        }
        changed.notify_all();
    }

private:
    void Produce() {
        std::vector<float> interleaved;
        std::size_t const channels = static_cast<std::size_t>(reader.Channels());
        try {
            for (;;) {
                std::vector<float>* block = nullptr;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    changed.wait(lock, [this] { return stop || !empty.empty(); });
                    if (stop) return;
                    block = empty.front();
                    empty.pop_front();
                }
                std::size_t got = reader.ReadInterleaved(interleaved, kBlockFrames);
                if (got == 0) {
                    Push(nullptr);
                    return;
                }
                block->resize(got);
                float const* in = interleaved.data() + channel;
                float* out = block->data();
                if (channels == 1)
                    std::copy(in, in + got, out);
                else
                    for (std::size_t i = 0; i < got; ++i) out[i] = in[i * channels];
                decoder.Prepare(out, got);
                Push(block);
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            error = std::current_exception();
            full.push_back(nullptr);
            changed.notify_all();
        }
    }
    void Push(std::vector<float>* inBlock) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            full.push_back(inBlock);
        }
        changed.notify_all();
    }

    AudioReader& reader;
    std::size_t channel;
    ChannelDecoder& decoder;
    std::vector<std::vector<float>> blocks;
    std::deque<std::vector<float>*> empty;
    std::deque<std::vector<float>*> full;
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    std::exception_ptr error;
    std::thread worker;
};

// One decoding pass over a channel and what it found.
struct Pass {
    bool conditioned = false;
    double delay = 0.0;
    std::int64_t samples = 0;
    std::int64_t nonFinite = 0;
    std::size_t framesFromDecoder = 0;
    SequenceReport sequence;
};

Pass DecodePass(AudioReader& inReader, std::size_t inChannel, int inRate, corbel::TimeDisplay inDisplay,
                double inConditionBitRate, double inBitPeriod, LtcRate inForcedRate, bool inReadAhead,
                std::atomic<int>* inProgress, int inProgressFrom, int inProgressTo) {
    inReader.Rewind();
    ChannelDecoder decoder(inRate, inDisplay, inConditionBitRate, DecoderSamplePeriod(inRate, inDisplay, inBitPeriod));
    Pass pass;
    pass.conditioned = decoder.IsConditioned();
    pass.delay = decoder.ConditioningDelay();
    std::int64_t const total = std::max<std::int64_t>(1, inReader.Frames());
    auto report = [&]() {
        if (inProgress == nullptr) return;
        std::int64_t done = std::min<std::int64_t>(total, decoder.SamplesFed());
        inProgress->store(static_cast<int>(inProgressFrom + (inProgressTo - inProgressFrom) * done / total),
                          std::memory_order_relaxed);
    };
    if (inReadAhead) {
        ChannelReader blocks(inReader, inChannel, decoder);
        while (std::vector<float>* block = blocks.Next()) {
            decoder.Submit(block->data(), block->size());
            blocks.Release(block);
            report();
        }
    } else {
        // Other files keep the other cores busy: read, prepare and decode on this thread.
        std::vector<float> interleaved, block;
        std::size_t const channels = static_cast<std::size_t>(inReader.Channels());
        for (;;) {
            std::size_t got = inReader.ReadInterleaved(interleaved, ChannelReader::kBlockFrames);
            if (got == 0) break;
            if (channels == 1) {
                decoder.FeedInPlace(interleaved.data(), got);
            } else {
                block.resize(got);
                for (std::size_t i = 0; i < got; ++i) block[i] = interleaved[i * channels + inChannel];
                decoder.FeedInPlace(block.data(), got);
            }
            report();
        }
    }
    if (decoder.SamplesFed() < inReader.Frames())
        throw ToolError(inReader.Path() + ": the file is truncated: it holds " + std::to_string(decoder.SamplesFed()) +
                        " of the " + std::to_string(inReader.Frames()) + " sample frames its header announces");
    decoder.Finish();
    pass.samples = decoder.SamplesFed();
    pass.nonFinite = decoder.NonFiniteSamples();
    std::vector<DecodedFrame> frames = decoder.TakeFrames();
    if (pass.conditioned && inBitPeriod > 0.0) CorrectRunStarts(frames, 80.0 * inBitPeriod);
    pass.framesFromDecoder = frames.size();
    pass.sequence = AnalyseFrames(frames, inRate, inForcedRate);
    return pass;
}

// Whether a plain pass read the signal so cleanly that conditioning cannot add anything: frames
// from the start of the audio to its end, every one valid and following the one before, and the
// parity either right in every frame or in none (hardware that never sets it). Anything else
// (noise, dropouts, a jump, a late start) is decoded again with conditioning.
bool ReadsCleanly(Pass const& inPass, int inRate) {
    SequenceReport const& seq = inPass.sequence;
    if (seq.good == 0 || seq.invalid != 0 || seq.dropped != 0 || !seq.jumps.empty() || inPass.nonFinite != 0)
        return false;
    if (seq.parityErrors != 0 && seq.parityErrors != seq.good) return false;
    double const fps = seq.measuredFps > 0.0 ? seq.measuredFps : FramesPerSecondOf(seq.rate);
    double const frameLength = inRate / fps;
    std::int64_t first = seq.frames.front().sampleIndex;
    std::int64_t last = seq.frames.back().sampleIndex;
    return static_cast<double>(first) < 1.5 * frameLength &&
           static_cast<double>(inPass.samples - last) < 2.5 * frameLength;
}

corbel::TimeDisplay AcceptedDisplay(corbel::TimeDisplay inDisplay) {
    // The decoder takes 100, 101, 102 and 104; 103 reads the same bits as 104.
    return inDisplay == corbel::kTimeDisplay_NTSC30 ? corbel::kTimeDisplay_Video30 : inDisplay;
}

}  // namespace

FileResult DecodeFile(std::string const& inPath, DecodeFileOptions const& inOptions, std::atomic<int>* inProgress) {
    FileResult result;
    result.path = inPath;
    try {
        AudioReader reader(inPath);
        result.formatName = reader.FormatName();
        result.channels = reader.Channels();
        result.sampleRate = reader.SampleRate();
        int const rate = reader.SampleRate();
        if (rate < kLowestSampleRate)
            throw ToolError(inPath + ": sample rate " + std::to_string(rate) + " Hz is below " +
                            std::to_string(kLowestSampleRate) + " Hz, the lowest the decoder accepts");
        if (rate > kHighestSampleRate)
            throw ToolError(inPath + ": sample rate " + std::to_string(rate) + " Hz is above " +
                            std::to_string(kHighestSampleRate) + " Hz, the highest the tool takes");
        result.exactPeriod = IsSamplePeriodExact(rate);
        if (inOptions.channel && (*inOptions.channel < 1 || *inOptions.channel > reader.Channels()))
            throw ToolError(inPath + ": channel " + std::to_string(*inOptions.channel) + " does not exist (the file has " +
                            std::to_string(reader.Channels()) + " channel" + (reader.Channels() == 1 ? "" : "s") + ")");

        std::size_t const channels = static_cast<std::size_t>(reader.Channels());
        std::vector<float> interleaved;

        // Look for the channel and its bit period in the first seconds.
        int first = inOptions.channel ? *inOptions.channel - 1 : 0;
        int last = inOptions.channel ? *inOptions.channel - 1 : reader.Channels() - 1;
        std::vector<ChannelProbe> probes;
        probes.reserve(static_cast<std::size_t>(last - first + 1));
        for (int c = first; c <= last; ++c) probes.emplace_back(rate, inOptions.condition != ConditionMode::kNever);
        std::int64_t probeLimit = static_cast<std::int64_t>(kProbeSeconds) * rate;
        std::int64_t probed = 0;
        int found = -1;
        // Once a channel shows LTC, the others get a moment more: LTC that starts a little later
        // in a lower channel still makes that channel the first with LTC.
        std::int64_t const grace = rate / 2;
        std::int64_t stopAt = probeLimit;
        while (probed < stopAt) {
            std::size_t got = reader.ReadInterleaved(interleaved, kReadFrames);
            if (got == 0) break;
            probed += static_cast<std::int64_t>(got);
            for (std::size_t p = 0; p < probes.size(); ++p) {
                ChannelProbe& probe = probes[p];
                probe.Feed(interleaved.data() + static_cast<std::size_t>(first) + p, got, channels, rate);
            }
            if (inOptions.channel) {
                if (probes[0].period) {
                    found = 0;
                    break;
                }
                continue;
            }
            for (std::size_t p = 0; p < probes.size(); ++p) {
                if (probes[p].frames < kFramesToFindChannel) continue;
                if (found < 0) stopAt = std::min(probeLimit, probed + grace);
                if (found < 0 || static_cast<int>(p) < found) found = static_cast<int>(p);
                break;
            }
            if (found == 0) break;  // nothing comes before the first channel
        }
        if (found < 0) {
            // A short or weak signal: take the first channel with a bit period, else the first
            // channel in which any frame showed.
            for (std::size_t p = 0; p < probes.size() && found < 0; ++p) {
                if (!probes[p].period) probes[p].period = probes[p].meter.BitPeriod();
                if (probes[p].frames > 0 || probes[p].period) found = static_cast<int>(p);
            }
        } else {
            result.channelFound = probes[static_cast<std::size_t>(found)].frames > 0;
        }
        if (found < 0) found = 0;
        ChannelProbe& chosen = probes[static_cast<std::size_t>(found)];
        if (!chosen.period) chosen.period = chosen.meter.BitPeriod();
        result.channel = first + found + 1;
        corbel::TimeDisplay display = corbel::kTimeDisplay_Video30;
        double bitRate = kNominalBitRate;
        if (chosen.period) {
            result.bitPeriod = *chosen.period;
            display = NearestDecoderDisplay(*chosen.period, rate);
            bitRate = rate / *chosen.period;
        } else if (inOptions.forcedRate != LtcRate::kUnknown) {
            display = AcceptedDisplay(GetTimeDisplay(inOptions.forcedRate));
            bitRate = FramesPerSecondOf(inOptions.forcedRate) * 80.0;
        }
        result.decoderDisplay = display;
        probes.clear();

        // Decode the chosen channel from the start: as it is when that reads cleanly, else conditioned.
        std::size_t const offset = static_cast<std::size_t>(result.channel - 1);
        bool const tryRaw = inOptions.condition != ConditionMode::kAlways;
        bool const tryConditioned = inOptions.condition != ConditionMode::kNever;
        Pass pass;
        if (tryRaw) {
            pass = DecodePass(reader, offset, rate, display, 0.0, result.bitPeriod, inOptions.forcedRate,
                              inOptions.readAhead, inProgress, 0, tryConditioned ? 500 : 1000);
        }
        if (tryConditioned && (!tryRaw || !ReadsCleanly(pass, rate))) {
            Pass conditioned = DecodePass(reader, offset, rate, display, bitRate, result.bitPeriod,
                                          inOptions.forcedRate, inOptions.readAhead, inProgress, tryRaw ? 500 : 0, 1000);
            // The conditioned reading, unless it found fewer good frames than the plain one.
            if (!tryRaw || conditioned.sequence.good >= pass.sequence.good) pass = std::move(conditioned);
        }
        result.conditioned = pass.conditioned;
        result.conditioningDelay = pass.delay;
        result.samples = pass.samples;
        result.nonFinite = pass.nonFinite;
        result.framesFromDecoder = pass.framesFromDecoder;
        result.sequence = std::move(pass.sequence);
        result.ok = true;
    } catch (ToolError const& error) {
        result.ok = false;
        result.error = error.what();
    } catch (std::exception const& error) {
        result.ok = false;
        result.error = inPath + ": " + error.what();
    }
    if (inProgress != nullptr) inProgress->store(1000, std::memory_order_relaxed);
    return result;
}

}  // namespace tessera::tool
