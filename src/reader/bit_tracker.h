// Edges to codewords: the reader's bit clock. It finds frames by their sync
// word, forward or reversed, measured against its own length (so it needs no
// prior knowledge of speed or frame rate), tells half bits from whole bits
// against a bit period it follows from every flip (play speed may change from
// bit to bit), pairs half bits into ones, and hands over each frame with where
// it lies and how well its flips fit a clock of its own.
//
// What it delivers, and when:
// - A frame played forward is delivered when its sync word is complete (the
//   flip that ends bit 79); its bits 0 to 63 are read back from the recent
//   flips, so the first complete frame after a stop is read.
// - A frame played backwards is delivered when its bit 0 has arrived, 64 bits
//   after its reversed sync word; its bits are turned back to transmission order.
// - RawFrame::start is the position of the flip that begins bit 0 as
//   transmitted: forward, the frame's first flip in stream order (spanBegin);
//   backwards, its last (spanEnd). Both are the same place in the recording.
//   spanBegin and spanEnd are the frame's first and last flip in stream order.
//   All three are edge positions as given, to a fraction of a sample.
// - No frame joins flips on both sides of a silence marker, or of an interval
//   longer than 1.5 bits of the followed clock. A silence marker that falls
//   where the frame's last flip is due (within a bit of the last flip for a
//   closing half bit) closes the frame in its place: a signal that ends on a
//   decaying edge or in digital silence keeps its last frame. A front end
//   should therefore put a silence marker where the stream ends.
// - Frames whose flips stray more than kMaxJitter bits from a smooth clock
//   fitted to them (frame_assembly.h) are not delivered: a turn of direction
//   inside a frame, a splice, a spurious flip.
// - The bit clock reads a frame with a phase-tracking loop, which averages
//   noise on the edges; where that loop cannot place a flip it reads the
//   frame again measuring each flip from the previous one, which suits flips
//   quantized to a coarse sample grid (bit_clock.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "reader/edge.h"
#include "reader/raw_frame_buffer.h"

namespace tessera::reader {

/// Follows the bit clock of one reading of the signal and assembles its frames.
class BitTracker {
public:
    /// A tracker for a stream of inSampleRate samples per second whose frames it tags with inPath.
    BitTracker(double inSampleRate, std::uint8_t inPath);
    ~BitTracker();
    BitTracker(BitTracker&&) noexcept;
    BitTracker& operator=(BitTracker&&) noexcept;

    /// Consumes edge records in stream order and appends every frame they complete to outFrames, in
    /// order of completion. Allocates nothing. The work per edge is a few comparisons; a frame costs a
    /// walk over its own flips.
    void Process(Edge const* inEdges, std::size_t inCount, RawFrameBuffer& outFrames);
    /// The same up to and including the first silence record: returns the records consumed (inCount when
    /// none is a silence record), so that a caller can act on each stop between the frames around it.
    std::size_t ProcessRun(Edge const* inEdges, std::size_t inCount, RawFrameBuffer& outFrames);
    /// The bit period followed now, in samples; 0 while no bit clock is held (before the first frame, after a
    /// silence marker or a gap, and after three frames' worth of bits without a frame).
    double GetBitPeriod() const noexcept;
    /// Forgets everything, as after construction.
    void Reset();

private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace tessera::reader
