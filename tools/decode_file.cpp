#include "decode_file.h"

#include <algorithm>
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
        for (int c = first; c <= last; ++c) probes.emplace_back(rate, inOptions.condition);
        std::int64_t probeLimit = static_cast<std::int64_t>(kProbeSeconds) * rate;
        std::int64_t probed = 0;
        int found = -1;
        while (probed < probeLimit && found < 0) {
            std::size_t got = reader.ReadInterleaved(interleaved, kReadFrames);
            if (got == 0) break;
            probed += static_cast<std::int64_t>(got);
            for (std::size_t p = 0; p < probes.size(); ++p) {
                ChannelProbe& probe = probes[p];
                probe.Feed(interleaved.data() + static_cast<std::size_t>(first) + p, got, channels, rate);
            }
            for (std::size_t p = 0; p < probes.size() && found < 0; ++p)
                if (probes[p].frames >= kFramesToFindChannel || (inOptions.channel && probes[p].period))
                    found = static_cast<int>(p);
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
        } else if (inOptions.forcedRate) {
            display = AcceptedDisplay(inOptions.forcedRate->display);
            bitRate = inOptions.forcedRate->FramesPerSecond() * 80.0;
        }
        result.decoderDisplay = display;
        probes.clear();

        // Decode the chosen channel from the start.
        reader.Rewind();
        ChannelDecoder decoder(rate, display, inOptions.condition ? bitRate : 0.0);
        result.conditioned = decoder.IsConditioned();
        result.conditioningDelay = decoder.ConditioningDelay();
        std::size_t const offset = static_cast<std::size_t>(result.channel - 1);
        std::int64_t const total = std::max<std::int64_t>(1, reader.Frames());
        for (;;) {
            std::size_t got = reader.ReadInterleaved(interleaved, kReadFrames);
            if (got == 0) break;
            decoder.Feed(interleaved.data() + offset, got, channels);
            if (inProgress != nullptr)
                inProgress->store(static_cast<int>(std::min<std::int64_t>(1000, decoder.SamplesFed() * 1000 / total)),
                                  std::memory_order_relaxed);
        }
        if (decoder.SamplesFed() < reader.Frames())
            throw ToolError(inPath + ": the file is truncated: it holds " + std::to_string(decoder.SamplesFed()) +
                            " of the " + std::to_string(reader.Frames()) + " sample frames its header announces");
        decoder.Finish();
        result.samples = decoder.SamplesFed();
        result.nonFinite = decoder.NonFiniteSamples();
        std::vector<DecodedFrame> frames = decoder.TakeFrames();
        result.framesFromDecoder = frames.size();
        result.sequence = AnalyseFrames(frames, rate, inOptions.forcedRate);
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
