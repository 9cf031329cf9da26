#include "reader/frame_assembly.h"

#include <tessera/smpte_ltc_frame.h>

#include <algorithm>
#include <cmath>

#include "frame/codeword_layout.h"
#include "reader/kernels.h"

namespace tessera::reader {

namespace {

constexpr int kFrameHalves = 160;

double Det3(double a, double b, double c, double d, double e, double f, double g, double h, double k) {
    return a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
}

// Least squares of time on place as a quadratic: the bit clock of a frame whose speed ramps or sways
// smoothly. Returns false when the normal equations are singular.
bool FitClock(double const* inTimes, std::uint8_t const* inHalves, std::size_t inCount,
              double (&outCoefficients)[3]) noexcept {
    double const origin = inTimes[0];
    ClockSums const sums = FrameClockSums(inTimes, inHalves, inCount, origin);
    double const s0 = static_cast<double>(inCount), s1 = sums.x, s2 = sums.x2, s3 = sums.x3, s4 = sums.x4;
    double const r0 = sums.y, r1 = sums.xy, r2 = sums.x2y;
    double const det = Det3(s0, s1, s2, s1, s2, s3, s2, s3, s4);
    if (!(std::fabs(det) > 1e-12)) return false;
    outCoefficients[0] = Det3(r0, s1, s2, r1, s2, s3, r2, s3, s4) / det + origin;
    outCoefficients[1] = Det3(s0, r0, s2, s1, r1, s3, s2, r2, s4) / det;
    outCoefficients[2] = Det3(s0, s1, r0, s1, s2, r1, s2, s3, r2) / det;
    return true;
}

}  // namespace

std::bitset<80> SyncWordBits() noexcept {
    return std::bitset<80>(codeword::kSyncWordValue) << SmpteLtcFrame::kSyncWordBits.first;
}

bool AssembleFrame(FrameEdges const& inEdges, std::bitset<80> const& inBits, PlayDirection inDirection,
                   bool inClosedBySilence, std::uint8_t inPath, RawFrame& outFrame) noexcept {
    std::size_t const count = inEdges.Size();
    double const* times = inEdges.Times();
    std::uint8_t const* halves = inEdges.Halves();
    if (count < 81 || halves[0] != 0 || halves[count - 1] != kFrameHalves) return false;
    double const spanBegin = times[0];
    double const spanEnd = times[count - 1];
    double const bitPeriod = (spanEnd - spanBegin) / 80.0;
    if (!(bitPeriod > 0.0)) return false;

    std::size_t const fitted = inClosedBySilence ? count - 1 : count;
    double c[3];
    if (!FitClock(times, halves, fitted, c)) return false;
    // The clock's speed at both ends: a frame played through a turn, or through a change the clock could not
    // follow, shows a bit period that collapses or doubles.
    double const slopeBegin = c[1] - 2.0 * c[2], slopeEnd = c[1] + 2.0 * c[2];
    if (!(slopeBegin > 0.0 && slopeEnd > 0.0) ||
        std::max(slopeBegin, slopeEnd) > 2.0 * std::min(slopeBegin, slopeEnd)) {
        return false;
    }
    double const worst = FrameClockResidual(times, halves, fitted, c[0], c[1], c[2]);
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
