// Wide level trackers: many chains at once, one per vector lane, over the
// segments of one span of samples.
//
// The tracker forgets its past: a sample beyond a decayed peak replaces it, and
// the middle moves two thirds of the way to its target at every sample, so two
// trackers that have seen the same samples for a while hold bit for bit the same
// levels. Lane 0 tracks the first segment from the true levels; every other lane
// tracks its segment from a guess (the levels at the start of the span) that
// starts a warm-up's worth of samples early. The caller takes a lane's segment
// as it is when the true levels at its start equal, bit for bit, the levels the
// lane's guess held there, and tracks it again from the true levels otherwise:
// either way every sample gets the levels of the one serial chain.
//
// The kernels live in files of their own, compiled for their instruction sets
// (level_lanes_avx2.cpp, level_lanes_avx512.cpp) and called only where the
// processor has them (level_tracker_path.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/level_tracker.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
/// The AVX2 and AVX-512 kernels are built.
#define TESSERA_LEVEL_LANES_X86 1
#endif

namespace tessera::decoder_detail {

/// How a span is shared among the lanes. Lane j tracks the samples [j * stride,
/// j * stride + steps). Lane 0 owns [0, steps); lane j > 0 owns [j * stride + warmup,
/// (j + 1) * stride + warmup), its first warmup samples being the warm-up of its guess.
/// The last lane ends at the end of the span.
struct LaneLayout {
    std::size_t stride = 0;  ///< samples between the first samples of neighbouring lanes
    std::size_t warmup = 0;  ///< samples a guessing lane runs before its own segment
    std::size_t steps = 0;   ///< samples every lane runs: stride + warmup
};

/// The layout of inCount samples over inLanes lanes with a warm-up of at least inWarmup
/// samples: the warm-up takes the few samples that inLanes segments of equal length leave,
/// so that the segments fill the span exactly. Needs inCount >= inWarmup + inLanes.
inline LaneLayout LayOutLanes(std::size_t inCount, std::size_t inLanes, std::size_t inWarmup) noexcept {
    LaneLayout layout;
    layout.warmup = inWarmup + (inCount - inWarmup) % inLanes;
    layout.stride = (inCount - layout.warmup) / inLanes;
    layout.steps = layout.stride + layout.warmup;
    return layout;
}

/// Extra steps of room at the end of every row of crossing bits, so that they can be read
/// 64 steps at a time.
inline constexpr std::size_t kLaneMaskSlack = 64;

/// Where a wide tracker leaves what it found in one span.
struct LaneResults {
    TrackerChain* guesses;   ///< per lane: the levels after the warm-up's steps
    TrackerChain* ends;      ///< per lane: the levels after every step, and the last sample
    std::uint8_t* masks;     ///< crossings: bit i of masks[g * maskStride + t] for lane 8 g + i at step t
    std::size_t maskStride;  ///< at least steps + kLaneMaskSlack, the slack holding zeros
};

/// Lanes of the AVX2 tracker: two vectors of eight.
inline constexpr std::size_t kAvx2Lanes = 16;
/// Lanes of the AVX-512 tracker: two vectors of sixteen.
inline constexpr std::size_t kAvx512Lanes = 32;

#if defined(TESSERA_LEVEL_LANES_X86)
/// Tracks a span of samples (each taken as TrackedSample gives it) in kAvx2Lanes lanes from
/// inStart (whose previous sample lane 0 tests its first sample against). Only where AVX2 runs.
void TrackLanesAvx2(TrackerChain const& inStart, float const* inSamples, LaneLayout const& inLayout,
                    LaneResults const& outResults) noexcept;

/// As TrackLanesAvx2 in kAvx512Lanes lanes. Only where AVX-512 Foundation runs.
void TrackLanesAvx512(TrackerChain const& inStart, float const* inSamples, LaneLayout const& inLayout,
                      LaneResults const& outResults) noexcept;

/// The crossings of lane inLane at the steps [inFrom, inTo) as bits: bit i of outWords[w] for
/// step inFrom + 64 w + i. Writes (inTo - inFrom + 63) / 64 words and returns that count; adds
/// the number of crossings to ioCrossings. Only where AVX2 runs.
std::size_t LaneCrossingWordsAvx2(LaneResults const& inResults, std::size_t inLane, std::size_t inFrom,
                                  std::size_t inTo, std::uint64_t* outWords,
                                  std::size_t& ioCrossings) noexcept;
#endif

}  // namespace tessera::decoder_detail
