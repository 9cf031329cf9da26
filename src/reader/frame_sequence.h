// The sequence rules between frames: which frame continues which (label and
// place in the stream, at the speed the frames themselves were played), which
// overlap, how labels fail to continue, and what the stream's habits (parity,
// payload) are.
#pragma once

#include <tessera/reader.h>

#include <cstdint>

#include "reader/raw_frame.h"
#include "reader/reader_frame.h"

namespace tessera::reader {

/// Frames two labels may lie apart and still be judged against each other (frames lost between them).
inline constexpr std::int64_t kMaxNeighbourFrames = 8;

/// One reading of a frame with its fields read.
struct Reading {
    RawFrame raw;
    CodewordFacts facts;
};

/// The frame's length in samples as played (its span, first edge to last).
inline double FrameLength(RawFrame const& inFrame) noexcept {
    return inFrame.spanEnd - inFrame.spanBegin;
}

/// How far a frame may lie from where its neighbours put it: a quarter of a bit, and never less than 2.5
/// samples (edges are placed to a fraction of a sample, not better). A frame read one bit early or late is
/// off the grid.
double GridTolerance(double inBitPeriod) noexcept;

/// Label steps from inA to inB in inA's direction of play (forward: counting up, reverse: counting down), in
/// [0, labels per day); -1 when either label does not count under inCount.
std::int64_t LabelSteps(Reading const& inA, Reading const& inB, LabelCount inCount) noexcept;

/// Whether inB (later in the stream) continues inA: both count under inCount, they play in the same
/// direction, inB's label lies 1 to kMaxNeighbourFrames steps on and inB lies as many frames later at the
/// speed the two were played. *outSteps receives the steps when given.
bool Follows(Reading const& inA, Reading const& inB, LabelCount inCount,
             std::int64_t* outSteps = nullptr) noexcept;

/// Whether inLater begins more than half a frame before inEarlier ends: one of the two is a misreading.
bool Overlaps(RawFrame const& inEarlier, RawFrame const& inLater) noexcept;

/// Whether inMiddle lies on one of the frame places between inBefore and inAfter, which lie inSteps frames
/// apart.
bool OnGridBetween(RawFrame const& inBefore, RawFrame const& inMiddle, RawFrame const& inAfter,
                   std::int64_t inSteps) noexcept;

/// Whether the labels from inA to inB (any distance apart, same direction) advance by the frames the stream
/// holds between them, to the nearest frame: the timecode ran on while frames were lost or the signal
/// stopped.
bool RanOn(Reading const& inA, Reading const& inB, LabelCount inCount) noexcept;

/// How inB's label departs from continuing inA (which it does not): the same label again, ahead or back in
/// the direction of play.
JumpKind ClassifyJump(Reading const& inA, Reading const& inB, LabelCount inCount) noexcept;

/// What the stream has shown so far about its parity bit and its payload, from the frames judged good.
class StreamHabits {
public:
    /// A good frame's parity.
    void NoteParity(bool inOk) noexcept;
    /// Whether a good frame's payload changed from the good frame just before it.
    void NotePayloadChange(bool inChanged) noexcept;
    /// A good frame's jitter.
    void NoteJitter(float inJitter) noexcept;

    /// The generator keeps the parity bit: parity held in nearly every recent good frame.
    bool ParityKept() const noexcept;
    /// The generator leaves the parity bit alone: parity failed in many recent good frames (about half of
    /// them in such a stream). Until enough good frames have been seen, it is not known.
    bool ParityIgnored() const noexcept;
    /// The payload (user bits and flags) stays the same from frame to frame nearly always.
    bool PayloadSteady() const noexcept;
    /// A frame's edges sit far off its bit clock compared with the stream's good frames.
    bool JitterHigh(float inJitter) const noexcept;

private:
    double parityHeld = 0.0;
    double payloadKept = 0.0;
    double jitter = 0.0;
    std::int64_t parityFrames = 0;
    std::int64_t payloadFrames = 0;
    std::int64_t jitterFrames = 0;
};

}  // namespace tessera::reader
