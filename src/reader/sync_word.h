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

/// Whether the last kSyncIntervals intervals, oldest first in inIntervals[0 ... 28], are a sync word either
/// way. inClosedBySilence: the last interval ends where the signal stopped (only a forward word may end so;
/// that interval is then allowed to come late, as BitClock allows a closing half bit). outPeriod: the bit
/// period the word measures (samples per bit).
SyncMatch MatchSyncWord(double const* inIntervals, bool inClosedBySilence, double& outPeriod) noexcept;

}  // namespace tessera::reader
