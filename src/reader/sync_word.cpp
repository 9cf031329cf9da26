#include "reader/sync_word.h"

#include <cmath>

#include "reader/bit_clock.h"
#include "reader/frame_assembly.h"

namespace tessera::reader {

// Whether the flips of the window lie on one straight bit clock at the places the word gives them, each
// within kMaxJitter bits: the same margin the bit clock has for its half/whole decision, measured against a
// clock fitted to all of them rather than interval by interval, so that one jittered edge counts once. The
// flip where the signal stopped (inClosedBySilence) is left out of the fit and only has to come in time.
bool FitSyncWord(double const* inIntervals, std::uint8_t const* inHalves, bool inClosedBySilence,
                 double& outPeriod) noexcept {
    constexpr std::size_t kEdges = kSyncIntervals + 1;
    std::size_t const fitted = inClosedBySilence ? kEdges - 1 : kEdges;
    double time[kEdges];
    double place[kEdges];
    time[0] = place[0] = 0.0;
    for (std::size_t i = 0; i < kSyncIntervals; ++i) {
        time[i + 1] = time[i] + inIntervals[i];
        place[i + 1] = place[i] + inHalves[i];
    }
    double sumK = 0.0, sumKK = 0.0, sumT = 0.0, sumKT = 0.0;
    for (std::size_t i = 0; i < fitted; ++i) {
        sumK += place[i];
        sumKK += place[i] * place[i];
        sumT += time[i];
        sumKT += place[i] * time[i];
    }
    double const n = static_cast<double>(fitted);
    double const half = (n * sumKT - sumK * sumT) / (n * sumKK - sumK * sumK);
    if (!(half > 0.0)) return false;
    double const origin = (sumT - half * sumK) / n;
    double const tolerance = kMaxJitter * 2.0 * half;
    for (std::size_t i = 0; i < fitted; ++i) {
        if (std::fabs(time[i] - (origin + half * place[i])) > tolerance) return false;
    }
    if (inClosedBySilence) {
        double const lastPlace = origin + half * place[kEdges - 2];
        double const ratio = (time[kEdges - 1] - lastPlace) / (2.0 * half);
        if (ratio < BitClock::kEarliestClosingHalf || ratio >= BitClock::kLatestClosingHalf) return false;
    }
    outPeriod = 2.0 * half;
    return true;
}

}  // namespace tessera::reader
