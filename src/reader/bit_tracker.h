// Edges to codewords: the reader's bit clock. It tells half bits from whole
// bits against a bit period it follows continuously (play speed may change
// from frame to frame), pairs half bits into ones, and finds frames in the
// bits by their sync word, forward or reversed.
#pragma once

#include <cstddef>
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
    /// order of completion. Allocates nothing.
    void Process(Edge const* inEdges, std::size_t inCount, RawFrameBuffer& outFrames);
    /// The bit period followed now, in samples; 0 while no bit clock is held.
    double GetBitPeriod() const noexcept;
    /// Forgets everything, as after construction.
    void Reset();

private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace tessera::reader
