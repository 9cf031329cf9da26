// A fixed-capacity run of raw frames, filled by a bit tracker for one block and
// handed to the frame judge.
#pragma once

#include <cstddef>
#include <vector>

#include "reader/raw_frame.h"

namespace tessera::reader {

/// Raw frames of one block, oldest first. The capacity is set once, so filling it allocates nothing.
class RawFrameBuffer {
public:
    /// A buffer for up to inCapacity frames.
    explicit RawFrameBuffer(std::size_t inCapacity = 0) : frames(inCapacity) {}
    /// Appends a frame; returns false (and drops it) when full.
    bool Push(RawFrame const& inFrame) noexcept {
        if (count == frames.size()) return false;
        frames[count++] = inFrame;
        return true;
    }
    void Clear() noexcept { count = 0; }
    std::size_t Size() const noexcept { return count; }
    std::size_t Capacity() const noexcept { return frames.size(); }
    RawFrame const& operator[](std::size_t inIndex) const noexcept { return frames[inIndex]; }
    RawFrame const* begin() const noexcept { return frames.data(); }
    RawFrame const* end() const noexcept { return frames.data() + count; }

private:
    std::vector<RawFrame> frames;
    std::size_t count = 0;
};

}  // namespace tessera::reader
