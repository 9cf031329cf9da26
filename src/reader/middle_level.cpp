#include "reader/middle_level.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessera::reader {
namespace {

// Window lengths in bit periods. Short windows follow a low-frequency interferer (a voice on a neighbouring
// track, its first formant at a quarter of LTC's bit rate) closely enough that the flips keep crossing the
// comparator's thresholds: measured on LTC under synthetic speech at -12 dB, 1.25 + 3 bits read 84 % of the
// frames where 2 + 4 read 78 %, and at an SNR of 3 dB they lose 0.5 % where 2 + 4 lost 0.7 %. A mean over
// 2 bits reads more under speech still but loses more to noise; an extreme window of 1.5 bits or more reads
// less under speech, and of 2 bits with a shorter mean drops frames of LTC low-passed at 2 kHz.
constexpr double kExtremeBits = 1.25;
constexpr double kMeanBits = 3.0;
// Below this bit period (samples) the windows keep the longer lengths: with only a few samples a bit, the
// plateaus' sampled extremes scatter with the sample phase, and the short windows lose about 5 % of the
// frames at 8 times nominal speed.
constexpr double kShortPeriod = 8.0;
constexpr double kLongExtremeBits = 2.0;
constexpr double kLongMeanBits = 4.0;

double ExtremeBitsFor(double inBitPeriod) {
    return inBitPeriod < kShortPeriod ? kLongExtremeBits : kExtremeBits;
}
double MeanBitsFor(double inBitPeriod) {
    return inBitPeriod < kShortPeriod ? kLongMeanBits : kMeanBits;
}

// The odd number nearest inCount (at least 1), so that the window has a middle.
std::size_t OddLength(double inCount) {
    return static_cast<std::size_t>(std::max(0L, std::lround(inCount / 2.0))) * 2 + 1;
}

// Samples per group at a bit period: a third of a bit or less, at most eight.
std::size_t GroupFor(double inBitPeriod) {
    return inBitPeriod >= 24.0 ? 8 : inBitPeriod >= 12.0 ? 4 : inBitPeriod >= 6.0 ? 2 : 1;
}

}  // namespace

std::size_t MiddleLevel::MaxDelayFor(double inMaxBitPeriod) {
    // The windows span six bits in all at most, half of them ahead, plus a group and its rounding.
    return static_cast<std::size_t>(std::ceil(3.0 * inMaxBitPeriod)) + 24;
}

MiddleLevel::MiddleLevel(double inMaxBitPeriod, std::size_t inMaxBlock)
    : maxBitPeriod(inMaxBitPeriod),
      extremes(OddLength(std::max(kExtremeBits, kLongExtremeBits) * inMaxBitPeriod)),
      mean(OddLength(std::max(kMeanBits, kLongMeanBits) * inMaxBitPeriod)),
      history(MaxDelayFor(inMaxBitPeriod) + 1 + inMaxBlock, 0.0f) {
    Tune(1.0);
}

void MiddleLevel::Tune(double inBitPeriod) {
    inBitPeriod = std::min(inBitPeriod, maxBitPeriod);
    group = GroupFor(inBitPeriod);
    double const groupsPerBit = inBitPeriod / static_cast<double>(group);
    std::size_t const extremeGroups = OddLength(ExtremeBitsFor(inBitPeriod) * groupsPerBit);
    std::size_t const meanGroups = OddLength(MeanBitsFor(inBitPeriod) * groupsPerBit);
    extremes.Configure(extremeGroups);
    mean.Configure(meanGroups);
    behind = (extremeGroups - 1) / 2 + (meanGroups - 1) / 2;
    past = (behind + 1) * group;
    lag = past - 1;
    Clear();
}

void MiddleLevel::Clear() {
    extremes.Clear();
    mean.Clear();
    std::fill(history.begin(), history.end(), 0.0f);
    filled = 0;
    groupMax = groupMin = 0.0f;
    groups = 0;
}

std::size_t MiddleLevel::Process(float const* inFiltered, std::size_t inCount, float* outAligned,
                                 float* outCentred) noexcept {
    // history[past + i] is value i of the block; before it, the values of the groups not yet centred.
    std::memcpy(history.data() + past, inFiltered, inCount * sizeof(float));
    std::size_t produced = 0;
    // The state in locals: the outputs are floats, which the compiler cannot tell from the members.
    float high = groupMax, low = groupMin;
    std::size_t fill = filled;
    std::size_t const size = group;
    float const* const values = history.data();
    for (std::size_t i = 0; i < inCount;) {
        // The rest of the current group, in one run.
        std::size_t const end = std::min(inCount, i + (size - fill));
        if (fill == 0) high = low = inFiltered[i];
        for (std::size_t k = i; k < end; ++k) {
            float const v = inFiltered[k];
            high = high > v ? high : v;
            low = low < v ? low : v;
        }
        fill += end - i;
        i = end;
        if (fill < size) break;
        fill = 0;
        // The group is complete: the windows take it, and the level of the group `behind` groups back is
        // known.
        float windowHigh, windowLow;
        extremes.Push(high, low, windowHigh, windowLow);
        float const level = mean.Push(0.5f * windowHigh + 0.5f * windowLow);
        if (++groups <= behind) continue;
        // That group ends `behind` groups before the value just taken (value i - 1 of the block).
        float const* const target = values + past + i - (behind + 1) * size;
        for (std::size_t r = 0; r < size; ++r) {
            outAligned[produced + r] = target[r];
            outCentred[produced + r] = target[r] - level;
        }
        produced += size;
    }
    groupMax = high;
    groupMin = low;
    filled = fill;
    std::memmove(history.data(), history.data() + inCount, past * sizeof(float));
    return produced;
}

}  // namespace tessera::reader
