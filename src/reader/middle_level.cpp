#include "reader/middle_level.h"

#include <algorithm>
#include <cmath>

namespace tessera::reader {
namespace {

constexpr double kExtremeBits = 2.0;
constexpr double kMeanBits = 4.0;

// The odd number of samples nearest inSamples (at least 1), so that the window has a middle.
std::size_t OddLength(double inSamples) {
    return static_cast<std::size_t>(std::max(0L, std::lround(inSamples / 2.0))) * 2 + 1;
}

}  // namespace

MiddleLevel::MiddleLevel(double inMaxBitPeriod)
    : maxBitPeriod(inMaxBitPeriod),
      extremes(OddLength(kExtremeBits * inMaxBitPeriod)),
      mean(OddLength(kMeanBits * inMaxBitPeriod)),
      aligned((OddLength(kExtremeBits * inMaxBitPeriod) + OddLength(kMeanBits * inMaxBitPeriod)) / 2 + 1,
              0.0f) {
    Tune(1.0);
}

std::size_t MiddleLevel::DelayFor(double inBitPeriod) {
    return (OddLength(kExtremeBits * inBitPeriod) - 1) / 2 + (OddLength(kMeanBits * inBitPeriod) - 1) / 2;
}

void MiddleLevel::Tune(double inBitPeriod) {
    inBitPeriod = std::min(inBitPeriod, maxBitPeriod);
    std::size_t const extremeLength = OddLength(kExtremeBits * inBitPeriod);
    std::size_t const meanLength = OddLength(kMeanBits * inBitPeriod);
    extremes.Configure(extremeLength);
    mean.Configure(meanLength);
    delay = (extremeLength - 1) / 2 + (meanLength - 1) / 2;
    alignLength = delay + 1;
    Clear();
}

void MiddleLevel::Clear() {
    extremes.Clear();
    mean.Clear();
    std::fill(aligned.begin(), aligned.end(), 0.0f);
    alignIndex = 0;
    filled = 0;
}

}  // namespace tessera::reader
