// First decoding stage: samples to the host times at which the level flips.
//
// The level tracker is a serial chain per sample (the middle level needs the
// previous middle level and a division), which bounds the speed of this stage.
// The loop therefore keeps the levels in registers and does everything else off
// that chain: a crossing only notes its sample index, without a branch, and the
// indices are turned into transition times after each chunk of samples.
#include <tessera/decoder.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "decoder/biphase_dump.h"
#include "decoder/level_tracker.h"
#include "decoder/tick_math.h"

namespace tessera {

namespace {

/// Samples per chunk of the decoding loop; their crossing indices fit in 16 bits.
constexpr std::size_t kChunkSamples = 1024;

using TransitionArray = std::vector<corbel::TickTime, plinth::StdAllocator<corbel::TickTime>>;

/// Records the crossings of one pass in the transition list, dropping a crossing
/// that lies no more than one sample period after the transition before it.
class TransitionRecorder {
public:
    TransitionRecorder(TransitionArray& ioTransitions, std::int64_t inStart, std::int64_t inPeriod,
                       bool inTransitionAtPreviousSample)
        : transitions(ioTransitions), start(inStart), period(inPeriod), dropAtFirst(inTransitionAtPreviousSample) {}

    /// Records a crossing at sample inIndex of the pass; true when it was kept.
    bool Record(std::size_t inIndex) {
        // A transition recorded at the last sample of the previous pass is adjacent to
        // the first sample of this one, as it would be within one long pass; the list
        // that would show it has been consumed by the next stage since.
        if (inIndex == 0 && dropAtFirst) return false;
        std::int64_t const time = decoder_detail::SampleTime(start, period, inIndex);
        if (!transitions.empty() && !decoder_detail::IntervalExceeds(time, transitions.back().GetTicks(), period)) return false;
        transitions.push_back(corbel::TickTime(time));
        lastIndex = inIndex;
        any = true;
        return true;
    }

    /// Whether a crossing was kept at sample inIndex (used for the last sample of the pass).
    bool RecordedAt(std::size_t inIndex) const { return any && lastIndex == inIndex; }

private:
    TransitionArray& transitions;
    std::int64_t start;
    std::int64_t period;
    bool dropAtFirst;
    std::size_t lastIndex = 0;
    bool any = false;
};

/// Runs the level tracker over one chunk and notes the index of every sample that
/// crosses a threshold. Kept out of line: the recorder's appends may call the
/// allocator, and across such a call no float stays in a register, so sharing a
/// function with them would move the levels to memory inside this loop.
__attribute__((noinline)) std::size_t ScanChunk(float const* inSamples, std::size_t inCount,
                                                decoder_detail::Levels& ioLevels, float& ioPrevious,
                                                std::uint16_t* outCrossings) noexcept {
    float peak = ioLevels.peak;
    float upper = ioLevels.upper;
    float mid = ioLevels.mid;
    float lower = ioLevels.lower;
    float trough = ioLevels.trough;
    float previous = ioPrevious;
    std::size_t found = 0;
    for (std::size_t i = 0; i < inCount; ++i) {
        float const sample = inSamples[i];
        decoder_detail::StepLevels(peak, upper, mid, lower, trough, sample);
        // Written every time, kept only when the count moves on: no branch.
        outCrossings[found] = static_cast<std::uint16_t>(i);
        found += decoder_detail::IsCrossing(sample, previous, upper, lower) ? 1 : 0;
        previous = sample;
    }
    ioLevels = decoder_detail::Levels{peak, upper, mid, lower, trough};
    ioPrevious = previous;
    return found;
}

}  // namespace

void Decoder::AdjustThresholds(float inSample) {
    decoder_detail::StepLevels(peakLevel, upperThreshold, midLevel, lowerThreshold, troughLevel, inSample);
}

DecoderState Decoder::AudioToBiphase() {
    if (samples.empty()) return kDecoderState_NeedMoreData;

    std::int64_t const period = sampleRate.GetTicks();
    std::int64_t const start = samplesStartTime.GetTicks();
    std::size_t const count = samples.size();
    std::int64_t end = 0;
    if (sampleRate == corbel::kFrameRate_Zero || !decoder_detail::OffsetTime(start, period, count, end)) {
        // Only reachable when samples were placed without FeedDecoder: their times
        // do not exist, so they are dropped undecoded.
        samples.clear();
        boundarySampleKept = false;
        boundaryTransition = false;
        return kDecoderState_NeedMoreData;
    }

    TransitionRecorder recorder(transitions, start, period, boundarySampleKept && boundaryTransition);
    // Without a kept sample the first sample is compared with NaN, which makes no crossing.
    float previous = boundarySampleKept ? boundarySample : std::numeric_limits<float>::quiet_NaN();
    float const* const data = samples.data();

    decoder_detail::BiphaseDumpWriter dump;
    if (dump.IsOpen()) {
        // Traced: one sample at a time through the members, one record per sample.
        for (std::size_t k = 0; k < count; ++k) {
            float const sample = data[k];
            AdjustThresholds(sample);
            bool const recorded = decoder_detail::IsCrossing(sample, previous, upperThreshold, lowerThreshold) &&
                                  recorder.Record(k);
            DumpToFile(&dump, sample, recorded);
            previous = sample;
        }
    } else {
        decoder_detail::Levels levels{peakLevel, upperThreshold, midLevel, lowerThreshold, troughLevel};
        std::uint16_t crossings[kChunkSamples];
        for (std::size_t base = 0; base < count; base += kChunkSamples) {
            std::size_t const length = std::min(kChunkSamples, count - base);
            std::size_t const found = ScanChunk(data + base, length, levels, previous, crossings);
            for (std::size_t c = 0; c < found; ++c) recorder.Record(base + crossings[c]);
        }
        peakLevel = levels.peak;
        upperThreshold = levels.upper;
        midLevel = levels.mid;
        lowerThreshold = levels.lower;
        troughLevel = levels.trough;
    }

    boundarySample = data[count - 1];
    boundarySampleKept = true;
    boundaryTransition = recorder.RecordedAt(count - 1);
    samplesStartTime = corbel::TickTime(end);
    samples.clear();
    return kDecoderState_Success;
}

}  // namespace tessera
