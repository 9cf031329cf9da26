#include "decode_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if __has_include("conditioning.h")
#include "conditioning.h"
#define TESSERA_TOOL_HAS_CONDITIONING 1
#endif

namespace tessera::tool {

namespace {

// Blocks handed to the decoder: large enough that the per-call overhead (and the
// attempt to open the trace file) does not count, small enough to stay in cache.
constexpr std::size_t kBlockSamples = 8192;

// The closing edge: as many samples as the level tracker needs to cross its lower
// or upper threshold (the first one does; the rest make sure).
constexpr std::size_t kClosingEdgeSamples = 4;

// Silence fed before the audio: the level tracker's peaks decay by 7 % per sample, so after
// 256 samples they are below 1e-8 of where they started and any signal above -140 dBFS
// crosses its thresholds on its first sample.
constexpr std::size_t kLeadInSamples = 256;

// The closing edge takes the peak level of the last samples: a few bits at any rate.
constexpr std::size_t kPeakWindow = 256;

}  // namespace

std::int64_t SamplePeriodTicks(int inSampleRate) {
    if (inSampleRate <= 0) return corbel::kFrameRate_Zero.GetTicks();
    return (corbel::kTicksPerSecond + inSampleRate / 2) / inSampleRate;
}

bool IsSamplePeriodExact(int inSampleRate) {
    return inSampleRate > 0 && corbel::kTicksPerSecond % inSampleRate == 0;
}

#ifdef TESSERA_TOOL_HAS_CONDITIONING
struct ChannelDecoder::Conditioner {
    Conditioner(double inSampleRate, double inBitRate) : conditioner(inSampleRate, inBitRate) {}
    tools::SignalConditioner conditioner;
};
#else
struct ChannelDecoder::Conditioner {};
#endif

std::int64_t DecoderSamplePeriod(int inSampleRate, corbel::TimeDisplay inDisplay, double inBitPeriod) {
    std::int64_t const period = SamplePeriodTicks(inSampleRate);
    corbel::FrameRate const frameRate = corbel::GetFrameRateForTimeDisplay(inDisplay, corbel::kFrameRate_Zero);
    if (!(inBitPeriod > 0.0) || frameRate == corbel::kFrameRate_Zero) return period;
    double const displayBitTicks = static_cast<double>(frameRate.GetTicks()) / 80.0;
    double const ratio = inBitPeriod * static_cast<double>(period) / displayBitTicks;
    if (std::fabs(ratio - 1.0) <= 0.05) return period;
    std::int64_t const scaled = std::llround(displayBitTicks / inBitPeriod);
    // The decoder accepts sample periods up to 50803200 ticks (5000 Hz).
    constexpr std::int64_t kMaxSamplePeriod = 50803200;
    return scaled >= 1 && scaled <= kMaxSamplePeriod ? scaled : period;
}

ChannelDecoder::ChannelDecoder(int inSampleRate, corbel::TimeDisplay inDecoderDisplay, double inConditionBitRate,
                               std::int64_t inPeriodTicks)
    : period(inPeriodTicks > 0 ? inPeriodTicks : SamplePeriodTicks(inSampleRate)),
      display(inDecoderDisplay),
      decoder(corbel::FrameRate(period), inDecoderDisplay) {
    block.reserve(kBlockSamples + kClosingEdgeSamples);
#ifdef TESSERA_TOOL_HAS_CONDITIONING
    if (inConditionBitRate > 0.0) {
        conditioner = std::make_unique<Conditioner>(static_cast<double>(inSampleRate), inConditionBitRate);
        delay = conditioner->conditioner.GetDelaySamples();
        delayWhole = static_cast<std::int64_t>(std::llround(delay));
    }
#else
    (void)inConditionBitRate;
#endif
    Prime();
}

ChannelDecoder::~ChannelDecoder() = default;
ChannelDecoder::ChannelDecoder(ChannelDecoder&&) noexcept = default;

void ChannelDecoder::Prime() {
    // Silence before the first sample: the level tracker settles on it, so an edge in the
    // very first sample of the audio (a file that starts with a frame) is seen as a flip.
    block.assign(kLeadInSamples, 0.0f);
#ifdef TESSERA_TOOL_HAS_CONDITIONING
    if (conditioner) conditioner->conditioner.Process(block.data(), block.data(), block.size());
#endif
    next = -static_cast<std::int64_t>(kLeadInSamples);
    FeedBlock(block.data(), block.size());
}

void ChannelDecoder::Feed(float const* inSamples, std::size_t inCount, std::size_t inStride) {
    while (inCount > 0) {
        std::size_t count = std::min(inCount, kBlockSamples);
        block.resize(count);
        float* out = block.data();
        if (inStride == 1) {
            std::copy(inSamples, inSamples + count, out);
        } else {
            for (std::size_t i = 0; i < count; ++i) out[i] = inSamples[i * inStride];
        }
        FeedInPlace(out, count);
        inSamples += count * inStride;
        inCount -= count;
    }
}

void ChannelDecoder::FeedInPlace(float* ioSamples, std::size_t inCount) {
    Prepare(ioSamples, inCount);
    Submit(ioSamples, inCount);
}

void ChannelDecoder::Submit(float* inSamples, std::size_t inCount) {
    if (inCount == 0) return;
    FeedBlock(inSamples, inCount);
    fed += static_cast<std::int64_t>(inCount);
}

void ChannelDecoder::Prepare(float* ioSamples, std::size_t inCount) {
    if (inCount == 0) return;
    // A float is NaN or infinite exactly when its exponent bits are all ones; adding one to
    // the exponent field then carries into bit 31. Integer operations only, so the check
    // costs next to nothing.
    std::uint32_t carry = 0;
    for (std::size_t i = 0; i < inCount; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, ioSamples + i, sizeof bits);
        carry |= (bits & 0x7F800000u) + 0x00800000u;
    }
    if ((carry & 0x80000000u) != 0) {
        for (std::size_t i = 0; i < inCount; ++i) {
            if (!std::isfinite(ioSamples[i])) {
                ioSamples[i] = 0.0f;
                ++nonFinite;
            }
        }
    }
#ifdef TESSERA_TOOL_HAS_CONDITIONING
    if (conditioner) conditioner->conditioner.Process(ioSamples, ioSamples, inCount);
#endif
    // The level of the last stretch, for the closing edge.
    std::size_t tail = std::min<std::size_t>(inCount, kPeakWindow);
    float peak = 0.0f;
    for (std::size_t i = inCount - tail; i < inCount; ++i) peak = std::max(peak, std::fabs(ioSamples[i]));
    lastPeak = tail == kPeakWindow ? peak : std::max(peak, lastPeak);
    lastSample = ioSamples[inCount - 1];
}

void ChannelDecoder::FeedBlock(float* inSamples, std::size_t inCount) {
    // The time of sample k is exactly k sample periods: blocks always continue each other.
    decoder.FeedDecoder(inSamples, inCount, corbel::TickTime(next * period));
    next += static_cast<std::int64_t>(inCount);
    Drain();
}

void ChannelDecoder::Drain() {
    SmpteLtcFrame frame;
    corbel::TickTime time;
    for (;;) {
        DecoderState state = decoder.GetNextFrame(&frame, &time);
        if (state != kDecoderState_Success && state != kDecoderState_FramesPending) break;
        frames.push_back(DecodedFrame{time.GetTicks() / period - delayWhole, frame.GetRawBits()});
        if (state == kDecoderState_Success) break;
    }
}

void ChannelDecoder::Finish() {
    std::int64_t const end = fed;
#ifdef TESSERA_TOOL_HAS_CONDITIONING
    if (conditioner) {
        // Push the conditioner's last samples out with silence.
        std::size_t tail = static_cast<std::size_t>(std::ceil(delay)) + 1;
        while (tail > 0) {
            std::size_t count = std::min(tail, kBlockSamples);
            block.assign(count, 0.0f);
            conditioner->conditioner.Process(block.data(), block.data(), count);
            lastSample = block[count - 1];
            FeedBlock(block.data(), count);
            tail -= count;
        }
    }
#endif
    // A signal that stops while it still holds a level has an edge due at the end:
    // the last bit of the last frame ends there. Supply it, so that frame is complete.
    // The level is the peak of the last samples fed.
    float recentPeak = lastPeak;
    if (recentPeak > 0.0f && std::fabs(lastSample) > 0.25f * recentPeak) {
        float level = lastSample > 0.0f ? -recentPeak : recentPeak;
        block.assign(kClosingEdgeSamples, level);
        FeedBlock(block.data(), block.size());
    }
    // Nothing can begin after the real end of the audio.
    while (!frames.empty() && frames.back().sampleIndex >= end) frames.pop_back();
}

std::vector<DecodedFrame> ChannelDecoder::TakeFrames() {
    std::vector<DecodedFrame> taken;
    taken.swap(frames);
    return taken;
}

namespace {

// A field of the codeword, least significant bit first.
unsigned Field(std::bitset<80> const& inBits, std::size_t inFirst, std::size_t inLast) {
    unsigned value = 0;
    for (std::size_t i = inLast + 1; i-- > inFirst;) value = value * 2 + (inBits[i] ? 1u : 0u);
    return value;
}

struct Reading {
    Label label;
    bool dropFlag = false;
    bool digitsOk = true;
};

// The time fields as every display format lays them out (the frame's own getters, without
// building a frame for each read).
Reading Read(std::bitset<80> const& inBits) {
    Reading reading;
    unsigned frameUnits = Field(inBits, 0, 3), secondUnits = Field(inBits, 16, 19);
    unsigned minuteUnits = Field(inBits, 32, 35), hourUnits = Field(inBits, 48, 51);
    reading.label = Label{static_cast<int>(10 * Field(inBits, 56, 57) + hourUnits),
                          static_cast<int>(10 * Field(inBits, 40, 42) + minuteUnits),
                          static_cast<int>(10 * Field(inBits, 24, 26) + secondUnits),
                          static_cast<int>(10 * Field(inBits, 8, 9) + frameUnits)};
    reading.dropFlag = inBits[10];
    // Every units digit is BCD: 10 to 15 cannot be sent by a real generator.
    reading.digitsOk = frameUnits <= 9 && secondUnits <= 9 && minuteUnits <= 9 && hourUnits <= 9;
    return reading;
}

bool HasSyncWord(std::bitset<80> const& inBits) {
    // Positions 64 to 79 in transmission order: 0, 0, twelve 1s, 0, 1.
    for (std::size_t i = 64; i < 80; ++i)
        if (inBits[i] != (i >= 66 && i <= 77) && i != 79) return false;
    return inBits[79];
}

}  // namespace

void CorrectRunStarts(std::vector<DecodedFrame>& ioFrames, double inFrameLength) {
    if (inFrameLength <= 0.0) return;
    auto follows = [inFrameLength](std::int64_t inDistance) {
        return std::fabs(static_cast<double>(inDistance) - inFrameLength) < 0.02 * inFrameLength;
    };
    for (std::size_t i = 0; i + 2 < ioFrames.size(); ++i) {
        bool first = i == 0 || !follows(ioFrames[i].sampleIndex - ioFrames[i - 1].sampleIndex);
        if (!first) continue;
        std::int64_t next = ioFrames[i + 1].sampleIndex;
        std::int64_t step = ioFrames[i + 2].sampleIndex - next;  // a frame length as the run has it
        if (!follows(step)) continue;
        std::int64_t estimate = next - step;
        std::int64_t error = ioFrames[i].sampleIndex - estimate;
        // Only a small correction: a few samples, never a different frame.
        if (error != 0 && std::llabs(error) <= static_cast<std::int64_t>(0.01 * inFrameLength) + 1)
            ioFrames[i].sampleIndex = estimate;
    }
    // Nothing begins before the audio does.
    for (DecodedFrame& frame : ioFrames)
        if (frame.sampleIndex < 0) frame.sampleIndex = 0;
}

bool IsPlausibleFrame(std::bitset<80> const& inBits) {
    Reading reading = Read(inBits);
    return HasSyncWord(inBits) && reading.label.hours < 24 && reading.label.minutes < 60 &&
           reading.label.seconds < 60 && reading.label.frames < 30;
}

namespace {

std::int64_t DayDistance(std::int64_t inFrom, std::int64_t inTo, std::int64_t inDay) {
    std::int64_t d = (inTo - inFrom) % inDay;
    return d < 0 ? d + inDay : d;
}

// Frames per second measured over the longest run of frames whose labels follow each other.
double MeasureFps(std::vector<DecodedFrame> const& inFrames, std::vector<Reading> const& inReadings,
                  std::vector<bool> const& inUsable, int inNominal, bool inDrop, int inSampleRate) {
    std::int64_t day = LabelsPerDay(inNominal, inDrop);
    std::size_t bestFirst = 0, bestLast = 0, runFirst = 0;
    std::size_t previous = inFrames.size();
    for (std::size_t i = 0; i < inFrames.size(); ++i) {
        if (!inUsable[i] || !IsLabelValid(inReadings[i].label, inNominal, inDrop)) continue;
        bool continues = false;
        if (previous < inFrames.size()) {
            std::int64_t a = LabelToIndex(inReadings[previous].label, inNominal, inDrop);
            std::int64_t b = LabelToIndex(inReadings[i].label, inNominal, inDrop);
            continues = DayDistance(a, b, day) == 1 && inFrames[i].sampleIndex > inFrames[previous].sampleIndex;
        }
        if (!continues) runFirst = i;
        if (inFrames[i].sampleIndex - inFrames[runFirst].sampleIndex >
            inFrames[bestLast].sampleIndex - inFrames[bestFirst].sampleIndex) {
            bestFirst = runFirst;
            bestLast = i;
        }
        previous = i;
    }
    if (bestLast <= bestFirst) return 0.0;
    std::int64_t labels = DayDistance(LabelToIndex(inReadings[bestFirst].label, inNominal, inDrop),
                                      LabelToIndex(inReadings[bestLast].label, inNominal, inDrop), day);
    double samples = static_cast<double>(inFrames[bestLast].sampleIndex - inFrames[bestFirst].sampleIndex);
    return samples > 0 ? inSampleRate * static_cast<double>(labels) / samples : 0.0;
}

LtcRate DetectRate(std::vector<DecodedFrame> const& inFrames, int inSampleRate, double& outMeasuredFps) {
    std::vector<Reading> readings;
    std::vector<bool> usable;
    readings.reserve(inFrames.size());
    usable.reserve(inFrames.size());
    std::size_t plausible = 0, top30 = 0, top25 = 0, top24 = 0, dropFlags = 0;
    for (DecodedFrame const& decoded : inFrames) {
        Reading reading = Read(decoded.bits);
        bool ok = IsPlausibleFrame(decoded.bits) && reading.digitsOk;
        readings.push_back(reading);
        usable.push_back(ok);
        if (!ok) continue;
        ++plausible;
        int f = reading.label.frames;
        if (f >= 25) ++top30;
        if (f == 24) ++top25;
        if (f == 23) ++top24;
        if (reading.dropFlag) ++dropFlags;
    }
    bool drop = dropFlags * 2 > plausible;
    // The largest frame number tells the label count once it has been seen more
    // than a stray frame would explain.
    std::size_t threshold = 1 + plausible / 200;
    int nominal = 0;
    if (top30 >= threshold)
        nominal = 30;
    else if (top25 >= threshold)
        nominal = 25;
    else if (top24 >= threshold)
        nominal = 24;

    if (nominal == 0) {
        // Less than a second of frames: go by the frame period alone.
        double fps = MeasureFps(inFrames, readings, usable, 30, drop, inSampleRate);
        outMeasuredFps = fps;
        if (drop || fps <= 0.0 || fps > 27.5)
            nominal = 30;
        else
            nominal = fps > 24.5 ? 25 : 24;
    }
    outMeasuredFps = MeasureFps(inFrames, readings, usable, nominal, drop && nominal == 30, inSampleRate);
    double fps = outMeasuredFps;
    // The frame period tells the pulled-down rate from the whole one when the signal runs at
    // nominal speed. Played faster or slower (more than half a percent off both), it cannot:
    // then drop-frame labels go with 29.97 and the others with the whole rate.
    double const kNominalTolerance = 0.005;
    auto offBoth = [fps, kNominalTolerance](double a, double b) {
        return fps <= 0.0 || (std::fabs(fps / a - 1.0) > kNominalTolerance && std::fabs(fps / b - 1.0) > kNominalTolerance);
    };
    auto nearer = [fps](double a, double b) { return std::fabs(fps - a) < std::fabs(fps - b); };
    double const pulled24 = 24000.0 / 1001.0, pulled30 = 30000.0 / 1001.0;
    if (nominal == 25) return LtcRate::k25;
    if (nominal == 24)
        return !offBoth(pulled24, 24.0) && nearer(pulled24, 24.0) ? LtcRate::k23976 : LtcRate::k24;
    if (drop)
        return !offBoth(pulled30, 30.0) && !nearer(pulled30, 30.0) ? LtcRate::k30Drop : LtcRate::k2997Drop;
    return !offBoth(pulled30, 30.0) && nearer(pulled30, 30.0) ? LtcRate::k2997 : LtcRate::k30;
}

}  // namespace

SequenceReport AnalyseFrames(std::vector<DecodedFrame> const& inFrames, int inSampleRate,
                             LtcRate inForcedRate) {
    SequenceReport report;
    double measured = 0.0;
    bool const forced = inForcedRate != LtcRate::kUnknown;
    if (forced) {
        report.rate = inForcedRate;
    } else {
        report.rate = DetectRate(inFrames, inSampleRate, measured);
        report.rateDetected = true;
    }
    LtcRate const rate = report.rate;
    corbel::TimeDisplay const display = GetTimeDisplay(rate);
    int const nominal = GetLabelsPerSecond(rate);
    bool const drop = IsDropFrame(rate);
    std::int64_t const day = LabelsPerDay(nominal, drop);

    std::vector<Reading> readings;
    readings.reserve(inFrames.size());
    std::vector<bool> usable;
    usable.reserve(inFrames.size());
    std::vector<bool> valid;
    valid.reserve(inFrames.size());
    for (DecodedFrame const& decoded : inFrames) {
        readings.push_back(Read(decoded.bits));
        valid.push_back(SmpteLtcFrame(display, decoded.bits, false).IsValid());
        usable.push_back(valid.back() && readings.back().digitsOk);
    }
    if (forced) measured = MeasureFps(inFrames, readings, usable, nominal, drop, inSampleRate);
    report.measuredFps = measured;
    // The frame length as the signal has it (played faster or slower than nominal included).
    double const frameLength = inSampleRate / (measured > 0.0 ? measured : FramesPerSecondOf(rate));

    report.frames.reserve(inFrames.size());
    for (std::size_t f = 0; f < inFrames.size(); ++f) {
        DecodedFrame const& decoded = inFrames[f];
        Reading const& reading = readings[f];
        ReportedFrame reported;
        reported.sampleIndex = decoded.sampleIndex;
        reported.frame = SmpteLtcFrame(display, decoded.bits, false);
        reported.label = reading.label;
        reported.parityOk = decoded.bits.count() % 2 == 0;
        if (!valid[f])
            reported.status = FrameStatus::kInvalid;
        else if (!reading.digitsOk || !IsLabelValid(reading.label, nominal, drop))
            reported.status = FrameStatus::kDropped;
        report.frames.push_back(reported);
    }

    // Frames cannot overlap: a frame that begins less than half a frame after the one
    // before is a misreading.
    std::vector<std::size_t> good;
    for (std::size_t i = 0; i < report.frames.size(); ++i) {
        ReportedFrame& frame = report.frames[i];
        if (frame.status != FrameStatus::kGood) continue;
        if (!good.empty() &&
            static_cast<double>(frame.sampleIndex - report.frames[good.back()].sampleIndex) < 0.5 * frameLength) {
            frame.status = FrameStatus::kDropped;
            continue;
        }
        good.push_back(i);
    }
    // Between two frames that agree with each other (their labels advance by exactly the
    // frames their distance holds, a few frames apart at most), every frame must sit on their
    // grid of frame starts and carry the label the grid gives it: no real signal jumps away and
    // comes back in step, or starts a frame part of a bit off the pace. A frame whose user bits
    // and flags differ from those of both such neighbours, which agree, and whose parity fails
    // where theirs holds, carries a bit error. Each such frame is a misreading and is dropped.
    auto index = [&](std::size_t i) { return LabelToIndex(report.frames[i].label, nominal, drop); };
    std::size_t const parityPosition = display == corbel::kTimeDisplay_PAL25 ? 59 : 27;
    std::bitset<80> payloadMask;
    for (std::size_t b : {4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 20, 21, 22, 23, 27, 28, 29, 30, 31, 36, 37, 38, 39, 43,
                          44, 45, 46, 47, 52, 53, 54, 55, 58, 59, 60, 61, 62, 63})
        payloadMask.set(b);
    payloadMask.reset(parityPosition);
    auto payload = [&](std::size_t i) { return inFrames[i].bits & payloadMask; };
    double const bitLength = frameLength / 80.0;
    double const gridTolerance = std::max(2.5, 0.25 * bitLength);
    constexpr std::int64_t kMaxNeighbourFrames = 8;
    std::vector<std::size_t> kept;
    for (std::size_t k = 0; k < good.size(); ++k) {
        if (!kept.empty() && k + 1 < good.size()) {
            std::size_t const p = kept.back(), i = good[k], n = good[k + 1];
            double const xp = static_cast<double>(report.frames[p].sampleIndex);
            double const xi = static_cast<double>(report.frames[i].sampleIndex);
            double const xn = static_cast<double>(report.frames[n].sampleIndex);
            std::int64_t const span = std::llround((xn - xp) / frameLength);
            bool const neighboursAgree = span >= 2 && span <= kMaxNeighbourFrames &&
                                         std::fabs(xn - xp - static_cast<double>(span) * frameLength) < gridTolerance &&
                                         DayDistance(index(p), index(n), day) == span;
            if (neighboursAgree) {
                std::int64_t const step = std::llround((xi - xp) / frameLength);
                bool const offGrid = step < 1 || step >= span ||
                                     std::fabs(xi - xp - static_cast<double>(step) * frameLength) > gridTolerance;
                bool const wrongLabel = DayDistance(index(p), index(i), day) != step;
                bool const bitError = payload(p) == payload(n) && payload(i) != payload(p) &&
                                      !report.frames[i].parityOk && report.frames[p].parityOk &&
                                      report.frames[n].parityOk;
                if (offGrid || wrongLabel || bitError) {
                    report.frames[i].status = FrameStatus::kDropped;
                    continue;
                }
            }
        }
        kept.push_back(good[k]);
    }

    // A frame that follows neither the frame before it nor the frame after it (label and grid),
    // next to a run of two or more frames that follow each other, is a misreading too: real
    // timecode does not put a single frame of its own beside a run. (Frames far from any run,
    // more than a few frames away, are kept: nothing tells.)
    auto follows = [&](std::size_t a, std::size_t b) {
        double const xa = static_cast<double>(report.frames[a].sampleIndex);
        double const xb = static_cast<double>(report.frames[b].sampleIndex);
        std::int64_t const step = std::llround((xb - xa) / frameLength);
        return step >= 1 && step <= kMaxNeighbourFrames &&
               std::fabs(xb - xa - static_cast<double>(step) * frameLength) < gridTolerance &&
               DayDistance(index(a), index(b), day) == step;
    };
    std::vector<bool> isolated(kept.size(), false);
    for (std::size_t k = 0; k < kept.size(); ++k) {
        bool const left = k > 0 && follows(kept[k - 1], kept[k]);
        bool const right = k + 1 < kept.size() && follows(kept[k], kept[k + 1]);
        if (left || right) continue;
        bool const runLeft = k >= 2 && follows(kept[k - 2], kept[k - 1]) &&
                             report.frames[kept[k]].sampleIndex - report.frames[kept[k - 1]].sampleIndex <
                                 static_cast<std::int64_t>(kMaxNeighbourFrames * frameLength);
        bool const runRight = k + 2 < kept.size() && follows(kept[k + 1], kept[k + 2]) &&
                              report.frames[kept[k + 1]].sampleIndex - report.frames[kept[k]].sampleIndex <
                                  static_cast<std::int64_t>(kMaxNeighbourFrames * frameLength);
        isolated[k] = runLeft || runRight;
    }
    {
        std::vector<std::size_t> remaining;
        for (std::size_t k = 0; k < kept.size(); ++k) {
            if (isolated[k])
                report.frames[kept[k]].status = FrameStatus::kDropped;
            else
                remaining.push_back(kept[k]);
        }
        kept.swap(remaining);
    }

    for (std::size_t k = 0; k < kept.size(); ++k) {
        ReportedFrame const& frame = report.frames[kept[k]];
        if (!frame.parityOk) ++report.parityErrors;
        if (k == 0) continue;
        ReportedFrame const& before = report.frames[kept[k - 1]];
        double distance = static_cast<double>(frame.sampleIndex - before.sampleIndex);
        std::int64_t step = DayDistance(index(kept[k - 1]), index(kept[k]), day);
        Jump jump{frame.sampleIndex, before.label, frame.label, JumpKind::kForward};
        // Frames that were decoded between these two but judged invalid or dropped leave a hole
        // in the output, not in the timecode: when the labels advance by the frames elapsed, the
        // timecode simply continued.
        bool judgedBetween = kept[k] - kept[k - 1] > 1;
        if (judgedBetween && step == static_cast<std::int64_t>(std::llround(distance / frameLength))) continue;
        if (distance > 1.5 * frameLength)
            jump.kind = JumpKind::kGap;
        else if (step == 0)
            jump.kind = JumpKind::kRepeat;
        else if (step == 1)
            continue;
        else if (step > day / 2)
            jump.kind = JumpKind::kBackward;
        else
            jump.kind = JumpKind::kForward;
        report.jumps.push_back(jump);
    }
    for (ReportedFrame const& frame : report.frames) {
        if (frame.status == FrameStatus::kGood) ++report.good;
        if (frame.status == FrameStatus::kInvalid) ++report.invalid;
        if (frame.status == FrameStatus::kDropped) ++report.dropped;
    }
    return report;
}

}  // namespace tessera::tool
