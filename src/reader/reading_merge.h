// Merging the readings: the plain and the conditioned reading of the signal
// usually find the same frame, at the same place. The frames not judged yet
// are held here in stream order, each place once, with every reading of it.
#pragma once

#include <array>
#include <cstddef>

#include "reader/frame_sequence.h"
#include "reader/raw_frame.h"

namespace tessera::reader {

/// Readings of one frame the judge keeps (one per reading of the signal).
inline constexpr std::size_t kMaxReadings = 2;

/// Whether two raw frames are the same frame found by two readings: the same direction, beginning within half
/// a bit of each other.
bool SamePlace(RawFrame const& inA, RawFrame const& inB) noexcept;

/// One place in the stream where a frame was read, with each reading that found it.
struct Candidate {
    std::array<Reading, kMaxReadings> readings;
    std::size_t count = 0;
    /// The earliest end of its readings: its place in stream order.
    double spanEnd = 0.0;
    /// The horizon from which no other reading of it can come any more.
    double closeAt = 0.0;

    /// The reading that comes first in a fixed order (by path), whatever the order they arrived in.
    Reading const& First() const noexcept { return readings[0]; }
    /// Whether all readings carry the same bits.
    bool Agree() const noexcept;
};

/// The frames not judged yet, oldest first, at most kCapacity of them.
class PendingFrames {
public:
    static constexpr std::size_t kCapacity = 64;

    /// Takes a reading: joins the candidate another reading found at the same place, else becomes a candidate
    /// of its own in stream order. False (nothing taken) when the window is full.
    bool Add(RawFrame const& inFrame);
    std::size_t Size() const noexcept { return size; }
    bool Empty() const noexcept { return size == 0; }
    bool Full() const noexcept { return size == kCapacity; }
    Candidate& operator[](std::size_t inIndex) noexcept { return slots[(head + inIndex) % kCapacity]; }
    Candidate const& operator[](std::size_t inIndex) const noexcept {
        return slots[(head + inIndex) % kCapacity];
    }
    /// Removes the oldest inCount candidates.
    void PopFront(std::size_t inCount = 1) noexcept;
    void Clear() noexcept { head = size = 0; }

private:
    std::array<Candidate, kCapacity> slots;
    std::size_t head = 0;
    std::size_t size = 0;
};

}  // namespace tessera::reader
