// Frame-rate detection from label counting and frame period.
#include "reader/rate_detection.h"

#include <cmath>

namespace tessera::reader {
namespace {

// How far from nominal speed the frame period still tells a pulled-down rate from the whole one: the two lie
// 0.1 % apart, and a transport off by more than half a percent could be either.
constexpr double kNominalTolerance = 0.005;

constexpr double kPullDown = 1000.0 / 1001.0;

// A measurement tells the pulled-down rate from the whole one when it is certain to better than this: the two
// lie 0.1 % apart, so it cannot be nearer the wrong one.
constexpr double kDecisive = 0.0004;

// How far an edge may lie from where it was sent, in samples: the span of a run is known to twice that.
constexpr double kEdgeError = 1.5;

// |log(a / b)|: how far apart two rates lie, alike for faster and slower.
double Distance(double inA, double inB) noexcept {
    return std::fabs(std::log(inA / inB));
}

}  // namespace

double NominalFramesPerSecond(LtcRate inRate) noexcept {
    boost::rational<std::int64_t> const fps = GetFramesPerSecond(inRate);
    return static_cast<double>(fps.numerator()) / static_cast<double>(fps.denominator());
}

LtcRate RateFor(LabelCount inCount, double inMeasuredFps, double inUncertainty, LtcRate inCurrent) noexcept {
    LtcRate whole = LtcRate::k30;
    LtcRate pulled = LtcRate::k2997;
    switch (inCount) {
        case LabelCount::k24:
            whole = LtcRate::k24;
            pulled = LtcRate::k23976;
            break;
        case LabelCount::k25:
            return LtcRate::k25;
        case LabelCount::k30:
            break;
        case LabelCount::k30Drop:
            whole = LtcRate::k30Drop;
            pulled = LtcRate::k2997Drop;
            break;
    }
    LtcRate const offSpeed = IsDropFrame(whole) ? pulled : whole;
    if (!(inMeasuredFps > 0.0)) return offSpeed;
    double const toWhole = Distance(inMeasuredFps, NominalFramesPerSecond(whole));
    double const toPulled = Distance(inMeasuredFps, NominalFramesPerSecond(pulled));
    if (toWhole > kNominalTolerance && toPulled > kNominalTolerance) return offSpeed;
    LtcRate const nearer = toPulled < toWhole ? pulled : whole;
    if (inUncertainty < kDecisive) return nearer;
    if (inCurrent == pulled || inCurrent == whole) return inCurrent;
    return IsDropFrame(whole) ? pulled : nearer;
}

LabelCount NearestCount(double inMeasuredFps, unsigned inAllowed) noexcept {
    static constexpr LabelCount kOrder[] = {LabelCount::k30Drop, LabelCount::k30, LabelCount::k25,
                                            LabelCount::k24};
    LabelCount best = LabelCount::k30;
    double bestDistance = 0.0;
    bool found = false;
    for (LabelCount const count : kOrder) {
        if ((inAllowed & (1u << static_cast<unsigned>(count))) == 0) continue;
        double distance = 0.0;
        if (inMeasuredFps > 0.0) {
            double const whole = LabelsPerSecondOf(count);
            distance = std::fmin(Distance(inMeasuredFps, whole), Distance(inMeasuredFps, whole * kPullDown));
        }
        if (!found || distance < bestDistance) {
            best = count;
            bestDistance = distance;
            found = true;
        }
    }
    return best;
}

void RunMeter::Start(double inPosition) noexcept {
    first = last = middle = mark = inPosition;
    steps = middleSteps = markSteps = 0;
}

bool RunMeter::Extend(double inPosition, std::int64_t inSteps) noexcept {
    std::int64_t const before = steps;
    steps += inSteps;
    last = inPosition;
    // A new power of two lies in (before, steps] when the highest set bit moved.
    auto highest = [](std::int64_t inValue) {
        int bit = -1;
        for (; inValue > 0; inValue >>= 1) ++bit;
        return bit;
    };
    if (highest(steps) <= highest(before)) return false;
    middle = mark;
    middleSteps = markSteps;
    mark = inPosition;
    markSteps = steps;
    return true;
}

double RunMeter::Uncertainty() const noexcept {
    double const span = std::fabs(last - first);
    if (middleSteps <= 0 || middleSteps >= steps || !(span > 0.0)) return 1.0;
    double const firstHalf = std::fabs(middle - first) / static_cast<double>(middleSteps);
    double const secondHalf = std::fabs(last - middle) / static_cast<double>(steps - middleSteps);
    if (!(firstHalf > 0.0) || !(secondHalf > 0.0)) return 1.0;
    return std::fabs(firstHalf / secondHalf - 1.0) + 2.0 * kEdgeError / span;
}

double RunMeter::FramesPerSecond(double inSampleRate) const noexcept {
    double const span = std::fabs(last - first);
    return steps > 0 && span > 0.0 ? inSampleRate * static_cast<double>(steps) / span : 0.0;
}

}  // namespace tessera::reader
