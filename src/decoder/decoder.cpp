// The decoder object: construction, copying, feeding, delivering frames, Reset.
#include <tessera/decoder.h>

#include <limits>
#include <utility>

#include "decoder/biphase_dump.h"
#include "decoder/tick_math.h"

namespace tessera {

namespace {

/// Bits in one LTC frame.
constexpr int kBitsPerFrame = 80;

/// Three quarters of a bit period: the longest interval between transitions that is half a bit.
/// Clean half-bit intervals lie near 0.5 and whole-bit ones near 1.0, so this sits midway.
constexpr double kShortIntervalFraction = 0.75;

/// The display formats frames are decoded for: 24, 25, 30 drop-frame and 30 labels per
/// second. The other formats corbel knows (103 and 110) are refused.
bool IsAcceptedDisplay(corbel::TimeDisplay inDisplay) {
    return inDisplay == corbel::kTimeDisplay_Film24 || inDisplay == corbel::kTimeDisplay_PAL25 ||
           inDisplay == corbel::kTimeDisplay_NTSC30Drop || inDisplay == corbel::kTimeDisplay_Video30;
}

}  // namespace

Decoder::Decoder(corbel::FrameRate const& inSampleRate, corbel::TimeDisplay inTimeDisplay)
    : timeDisplay(corbel::kTimeDisplay_None),
      sampleRate(corbel::kFrameRate_Zero),
      bitRate(corbel::kFrameRate_Zero),
      frameRate(corbel::kFrameRate_Zero),
      samplesStartTime(0),
      peakLevel(0.0f),
      upperThreshold(0.0f),
      midLevel(0.0f),
      lowerThreshold(0.0f),
      troughLevel(0.0f),
      shortIntervalLimit(0),
      pendingTransition(corbel::kTime_Invalid),
      boundarySample(0.0f),
      boundarySampleKept(false),
      boundaryTransition(false),
      shortIntervalCount(0),
      shortIntervalStart(0) {
    if (inSampleRate.GetTicks() <= kMaxSamplePeriod.GetTicks()) sampleRate = inSampleRate;
    if (IsAcceptedDisplay(inTimeDisplay)) {
        timeDisplay = inTimeDisplay;
        frameRate = corbel::GetFrameRateForTimeDisplay(inTimeDisplay, corbel::kFrameRate_Zero);
        bitRate = frameRate * kBitsPerFrame;
        shortIntervalLimit = corbel::TickTime(bitRate.GetTicks()) * kShortIntervalFraction;
    }
    decoder_detail::CreateBiphaseDump(sampleRate.GetTicks());
    Reset();
}

Decoder::Decoder(Decoder const& inOther) = default;

Decoder::Decoder(Decoder&& inOther) noexcept
    : timeDisplay(inOther.timeDisplay),
      sampleRate(inOther.sampleRate),
      bitRate(inOther.bitRate),
      frameRate(inOther.frameRate),
      samples(std::move(inOther.samples)),
      samplesStartTime(inOther.samplesStartTime),
      peakLevel(inOther.peakLevel),
      upperThreshold(inOther.upperThreshold),
      midLevel(inOther.midLevel),
      lowerThreshold(inOther.lowerThreshold),
      troughLevel(inOther.troughLevel),
      shortIntervalLimit(inOther.shortIntervalLimit),
      transitions(std::move(inOther.transitions)),
      pendingTransition(inOther.pendingTransition),
      bits(std::move(inOther.bits)),
      frames(std::move(inOther.frames)),
      boundarySample(inOther.boundarySample),
      boundarySampleKept(inOther.boundarySampleKept),
      boundaryTransition(inOther.boundaryTransition),
      shortIntervalCount(inOther.shortIntervalCount),
      shortIntervalStart(inOther.shortIntervalStart) {
    // The moved-from decoder keeps its scalars and holds empty containers.
    inOther.samples.clear();
    inOther.transitions.clear();
    inOther.bits.clear();
    inOther.frames.clear();
}

Decoder& Decoder::operator=(Decoder const& inOther) {
    if (this != &inOther) {
        Decoder copy(inOther);
        *this = std::move(copy);
    }
    return *this;
}

Decoder& Decoder::operator=(Decoder&& inOther) noexcept {
    if (this == &inOther) return *this;
    timeDisplay = inOther.timeDisplay;
    sampleRate = inOther.sampleRate;
    bitRate = inOther.bitRate;
    frameRate = inOther.frameRate;
    samples = std::move(inOther.samples);
    samplesStartTime = inOther.samplesStartTime;
    peakLevel = inOther.peakLevel;
    upperThreshold = inOther.upperThreshold;
    midLevel = inOther.midLevel;
    lowerThreshold = inOther.lowerThreshold;
    troughLevel = inOther.troughLevel;
    shortIntervalLimit = inOther.shortIntervalLimit;
    transitions = std::move(inOther.transitions);
    pendingTransition = inOther.pendingTransition;
    bits = std::move(inOther.bits);
    frames = std::move(inOther.frames);
    boundarySample = inOther.boundarySample;
    boundarySampleKept = inOther.boundarySampleKept;
    boundaryTransition = inOther.boundaryTransition;
    shortIntervalCount = inOther.shortIntervalCount;
    shortIntervalStart = inOther.shortIntervalStart;
    inOther.samples.clear();
    inOther.transitions.clear();
    inOther.bits.clear();
    inOther.frames.clear();
    return *this;
}

Decoder::~Decoder() = default;

DecoderState Decoder::FeedDecoder(float* inSamples, std::size_t inCount, corbel::TickTime const& inTime) {
    if (inSamples == nullptr) return kDecoderState_InvalidArgument;

    std::int64_t const period = sampleRate.GetTicks();
    bool const refusedRate = sampleRate == corbel::kFrameRate_Zero;
    // Whatever is buffered was checked on the way in: its end time fits in 64 bits.
    // A decoder whose rate was refused buffers nothing, so it expects samplesStartTime.
    std::int64_t expected = samplesStartTime.GetTicks();
    if (!refusedRate)
        decoder_detail::OffsetTime(samplesStartTime.GetTicks(), period, samples.size(), expected);

    bool discontinuity = false;
    if (inTime.GetTicks() != expected) {
        samples.clear();
        samplesStartTime = inTime;
        discontinuity = true;
    }

    if (!refusedRate) {
        // The stream continues from the time just after the block, which must exist.
        std::int64_t end = 0;
        bool const countFits = inCount <= std::numeric_limits<std::size_t>::max() - samples.size();
        if (countFits &&
            decoder_detail::OffsetTime(samplesStartTime.GetTicks(), period, samples.size() + inCount, end)) {
            samples.insert(samples.end(), inSamples, inSamples + inCount);
        } else {
            // Sample times beyond the 64-bit range cannot be decoded: the block is
            // dropped and the stream starts again at its time.
            samples.clear();
            samplesStartTime = inTime;
            discontinuity = true;
        }
    }

    if (discontinuity) {
        // The next pass must not join its first sample or interval to audio before the gap.
        boundarySampleKept = false;
        boundaryTransition = false;
        shortIntervalCount = 0;
        shortIntervalStart = corbel::TickTime(0);
        return kDecoderState_Discontinuity;
    }
    return frames.empty() ? kDecoderState_NeedMoreData : kDecoderState_FramesPending;
}

DecoderState Decoder::GetNextFrame(SmpteLtcFrame* outFrame, corbel::TickTime* outTime) {
    if (outFrame == nullptr) {
        if (outTime != nullptr) *outTime = corbel::kTime_Invalid;
        return kDecoderState_InvalidArgument;
    }
    if (outTime == nullptr) return kDecoderState_InvalidArgument;

    if (frames.empty()) {
        if (samples.empty()) return kDecoderState_NeedMoreData;
        AudioToBiphase();
        BiphaseToBits();
        BitsToLtc();
        if (frames.empty()) return kDecoderState_NeedMoreData;
    }
    FrameRecord const& oldest = frames.front();
    *outFrame = oldest.frame;
    *outTime = oldest.time;
    frames.pop_front();
    return frames.empty() ? kDecoderState_Success : kDecoderState_FramesPending;
}

DecoderState Decoder::Reset() {
    samples.clear();
    samplesStartTime = corbel::TickTime(0);
    transitions.clear();
    peakLevel = 1.0f;
    upperThreshold = 0.5f;
    midLevel = 0.0f;
    lowerThreshold = -0.5f;
    troughLevel = -1.0f;
    bits.clear();
    if (bits.capacity() < static_cast<std::size_t>(kBitsPerFrame)) {
        Array<BitRecord> room;
        room.reserve(kBitsPerFrame);
        bits.swap(room);
    }
    frames.clear();
    boundarySampleKept = false;
    boundaryTransition = false;
    shortIntervalCount = 0;
    shortIntervalStart = corbel::TickTime(0);
    return kDecoderState_Success;
}

}  // namespace tessera
