#include "reader/frame_assembly.h"

#include <algorithm>
#include <cmath>

namespace tessera::reader {

namespace {

constexpr int kFrameHalves = 160;

// Least squares of time on place as a quadratic: the bit clock of a frame whose speed ramps or sways
// smoothly. Place x in [-1, 1] keeps the normal equations well conditioned. Returns false when they are
// singular.
bool FitClock(FrameEdges const& inEdges, std::size_t inCount, double (&outCoefficients)[3]) noexcept {
    double s[5] = {0, 0, 0, 0, 0};
    double r[3] = {0, 0, 0};
    double const origin = inEdges.time[0];
    for (std::size_t i = 0; i < inCount; ++i) {
        double const x = inEdges.half[i] / 80.0 - 1.0;
        double const y = inEdges.time[i] - origin;
        double const x2 = x * x;
        s[0] += 1.0;
        s[1] += x;
        s[2] += x2;
        s[3] += x2 * x;
        s[4] += x2 * x2;
        r[0] += y;
        r[1] += x * y;
        r[2] += x2 * y;
    }
    // Cramer's rule on the symmetric 3 x 3 system.
    auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h, double k) {
        return a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
    };
    double const det = det3(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
    if (!(std::fabs(det) > 1e-12)) return false;
    outCoefficients[0] = det3(r[0], s[1], s[2], r[1], s[2], s[3], r[2], s[3], s[4]) / det + origin;
    outCoefficients[1] = det3(s[0], r[0], s[2], s[1], r[1], s[3], s[2], r[2], s[4]) / det;
    outCoefficients[2] = det3(s[0], s[1], r[0], s[1], s[2], r[1], s[2], s[3], r[2]) / det;
    return true;
}

}  // namespace

std::bitset<80> SyncWordBits() noexcept {
    std::bitset<80> bits;
    for (std::size_t i = 66; i <= 77; ++i) bits.set(i);
    bits.set(79);
    return bits;
}

bool AssembleFrame(FrameEdges const& inEdges, std::bitset<80> const& inBits, PlayDirection inDirection,
                   bool inClosedBySilence, std::uint8_t inPath, RawFrame& outFrame) noexcept {
    std::size_t const count = inEdges.count;
    if (count < 81 || inEdges.half[0] != 0 || inEdges.half[count - 1] != kFrameHalves) return false;
    double const spanBegin = inEdges.time[0];
    double const spanEnd = inEdges.time[count - 1];
    double const bitPeriod = (spanEnd - spanBegin) / 80.0;
    if (!(bitPeriod > 0.0)) return false;

    std::size_t const fitted = inClosedBySilence ? count - 1 : count;
    double c[3];
    if (!FitClock(inEdges, fitted, c)) return false;
    // The clock's speed at both ends: a frame played through a turn, or through a change the clock could not
    // follow, shows a bit period that collapses or doubles.
    double const slopeBegin = c[1] - 2.0 * c[2], slopeEnd = c[1] + 2.0 * c[2];
    if (!(slopeBegin > 0.0 && slopeEnd > 0.0) ||
        std::max(slopeBegin, slopeEnd) > 2.0 * std::min(slopeBegin, slopeEnd)) {
        return false;
    }
    double worst = 0.0;
    for (std::size_t i = 0; i < fitted; ++i) {
        double const x = inEdges.half[i] / 80.0 - 1.0;
        double const residual = inEdges.time[i] - (c[0] + x * (c[1] + x * c[2]));
        worst = std::max(worst, std::fabs(residual));
    }
    float const jitter = static_cast<float>(worst / bitPeriod);
    if (!(jitter <= kMaxJitter)) return false;

    outFrame.bits = inBits;
    outFrame.direction = inDirection;
    outFrame.start = inDirection == PlayDirection::kForward ? spanBegin : spanEnd;
    outFrame.spanBegin = spanBegin;
    outFrame.spanEnd = spanEnd;
    outFrame.bitPeriod = bitPeriod;
    outFrame.jitter = jitter;
    outFrame.path = inPath;
    return true;
}

}  // namespace tessera::reader
