// Frame-rate detection from label counting and frame period.
#include "reader/rate_detection.h"

#include <algorithm>
#include <cmath>

namespace tessera::reader {
namespace {

// How far from nominal speed the frame period still tells a pulled-down rate from the whole one: the two lie
// 0.1 % apart, and a transport off by more than half a percent could be either.
constexpr double kNominalTolerance = 0.005;

constexpr double kPullDown = 1000.0 / 1001.0;

// Standard errors of the fitted period that the measurement is taken to be off by at most.
constexpr double kStandardErrors = 4.0;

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
    // The middle between the two, as a ratio: a measurement that stays on one side of it tells.
    if (std::fabs(toWhole - toPulled) / 2.0 > inUncertainty) return nearer;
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
    first = inPosition;
    steps = 0;
    frames = 1;
    meanSteps = meanSamples = stepSpread = covariance = sampleSpread = last = 0.0;
    middle = mark = 0.0;
    middleSteps = markSteps = 0;
}

bool RunMeter::Extend(double inPosition, std::int64_t inSteps) noexcept {
    std::int64_t const before = steps;
    steps += inSteps;
    // The fit by running means (Welford's form), which keeps its precision over long runs.
    double const x = static_cast<double>(steps);
    double const y = inPosition - first;
    ++frames;
    double const dx = x - meanSteps;
    double const dy = y - meanSamples;
    meanSteps += dx / static_cast<double>(frames);
    meanSamples += dy / static_cast<double>(frames);
    stepSpread += dx * (x - meanSteps);
    covariance += dx * (y - meanSamples);
    sampleSpread += dy * (y - meanSamples);
    last = y;
    // A new power of two lies in (before, steps] when the highest set bit moved.
    auto highest = [](std::int64_t inValue) {
        int bit = -1;
        for (; inValue > 0; inValue >>= 1) ++bit;
        return bit;
    };
    bool const power = highest(steps) > highest(before);
    if (power) {
        middle = mark;
        middleSteps = markSteps;
        mark = y;
        markSteps = steps;
    }
    bool const review = steps >= 2 * kReviewSteps && steps / kReviewSteps > before / kReviewSteps;
    return power || review;
}

double RunMeter::SamplesPerFrame() const noexcept {
    if (frames < 2 || !(stepSpread > 0.0)) return 0.0;
    return covariance / stepSpread;
}

double RunMeter::FramesPerSecond(double inSampleRate) const noexcept {
    double const period = SamplesPerFrame();
    return period > 0.0 ? inSampleRate / period : 0.0;
}

double RunMeter::Uncertainty() const noexcept {
    double const period = SamplesPerFrame();
    if (frames < kMinimumFrames || !(period > 0.0)) return 1.0;
    double const residual = std::max(0.0, sampleSpread - covariance * period);
    double const standardError = std::sqrt(residual / static_cast<double>(frames - 2) / stepSpread);
    double uncertainty = kStandardErrors * standardError / period;
    if (middleSteps > 0 && middleSteps < steps) {
        double const firstHalf = middle / static_cast<double>(middleSteps);
        double const secondHalf = (last - middle) / static_cast<double>(steps - middleSteps);
        if (firstHalf > 0.0 && secondHalf > 0.0)
            uncertainty = std::max(uncertainty, std::fabs(firstHalf / secondHalf - 1.0));
    }
    return uncertainty;
}

}  // namespace tessera::reader
