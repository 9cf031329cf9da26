#include "reader/middle_level.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessera::reader {
namespace {

constexpr double kExtremeBits = 2.0;
constexpr double kMeanBits = 4.0;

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
    // The windows span six bits in all, half of them ahead, plus a group and its rounding.
    return static_cast<std::size_t>(std::ceil(3.0 * inMaxBitPeriod)) + 24;
}

MiddleLevel::MiddleLevel(double inMaxBitPeriod, std::size_t inMaxBlock)
    : maxBitPeriod(inMaxBitPeriod),
      extremes(OddLength(kExtremeBits * inMaxBitPeriod)),
      mean(OddLength(kMeanBits * inMaxBitPeriod)),
      history(MaxDelayFor(inMaxBitPeriod) + 1 + inMaxBlock, 0.0f) {
    Tune(1.0);
}

void MiddleLevel::Tune(double inBitPeriod) {
    inBitPeriod = std::min(inBitPeriod, maxBitPeriod);
    group = GroupFor(inBitPeriod);
    double const groupsPerBit = inBitPeriod / static_cast<double>(group);
    std::size_t const extremeGroups = OddLength(kExtremeBits * groupsPerBit);
    std::size_t const meanGroups = OddLength(kMeanBits * groupsPerBit);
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
