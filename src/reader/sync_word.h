// The sync word found in the intervals between level flips, whatever the play
// speed: bits 64 to 79 of every frame (0 0, twelve ones, 0 1) make the
// intervals long, long, 24 short, long, short, short, and played backwards the
// mirror of it. No data bits carry twelve ones in a row, so the pattern appears
// nowhere else; measured against its own length, it gives the bit period from
// one frame, with no prior knowledge of speed or frame rate.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessera::reader {

/// Intervals in the sync word: one for each of its three zeros, two for each of its thirteen ones.
inline constexpr std::size_t kSyncIntervals = 29;
/// Half bits of each interval of the word, oldest first, as it arrives played forward.
inline constexpr std::uint8_t kForwardSyncHalves[kSyncIntervals] = {
    2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1};
/// The same, played backwards.
inline constexpr std::uint8_t kReverseSyncHalves[kSyncIntervals] = {
    1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};

/// What a window of intervals holds.
enum class SyncMatch : std::uint8_t {
    kNone,
    kForward,  ///< the sync word played forward: the window ends at the end of bit 79
    kReverse   ///< the sync word played backwards: the window ends at the start of bit 64 (in transmission)
};

/// Whether the flips of a window of intervals (oldest first) lie on one straight bit clock at the places
/// inHalves gives them; outPeriod: that clock's bit period. See MatchSyncWord.
bool FitSyncWord(double const* inIntervals, std::uint8_t const* inHalves, bool inClosedBySilence,
                 double& outPeriod) noexcept;

/// Whether the last kSyncIntervals intervals, oldest first in inIntervals[0 ... 28], are a sync word either
/// way. inClosedBySilence: the last interval ends where the signal stopped (only a forward word may end so;
/// that interval is then allowed to come late, as BitClock allows a closing half bit). outPeriod: the bit
/// period the word measures (samples per bit).
inline SyncMatch MatchSyncWord(double const* inIntervals, bool inClosedBySilence,
                               double& outPeriod) noexcept {
    double const* w = inIntervals;
    // A cheap look first at four places where a whole bit stands beside a half bit, with a margin that jitter
    // rarely closes: most windows fail here, and the fit runs on a few percent of them.
    constexpr double kLonger = 1.2;
    bool const forward =
        w[26] > kLonger * w[27] && w[26] > kLonger * w[25] && w[1] > kLonger * w[2] && w[0] > kLonger * w[3];
    if (forward && FitSyncWord(w, kForwardSyncHalves, inClosedBySilence, outPeriod))
        return SyncMatch::kForward;
    if (inClosedBySilence) return SyncMatch::kNone;
    bool const reverse =
        w[2] > kLonger * w[1] && w[2] > kLonger * w[3] && w[27] > kLonger * w[26] && w[28] > kLonger * w[25];
    if (reverse && FitSyncWord(w, kReverseSyncHalves, false, outPeriod)) return SyncMatch::kReverse;
    return SyncMatch::kNone;
}

}  // namespace tessera::reader
