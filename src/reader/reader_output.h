// Where the frame judge releases what the host takes: two fixed-capacity rings,
// one of frames and one of events, each in release order. When the host does
// not drain them, the oldest entries give way and are counted.
#pragma once

#include <tessera/reader.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessera::reader {

/// A fixed-capacity ring that drops its oldest entry when full.
template <class T>
class OverwritingRing {
public:
    explicit OverwritingRing(std::size_t inCapacity) : slots(inCapacity > 0 ? inCapacity : 1) {}
    /// Appends; when full, the oldest entry is lost first. Returns false when one was lost.
    bool Push(T const& inValue) noexcept {
        bool const kept = count < slots.size();
        if (!kept) Pop();
        std::size_t const at = head + count;
        slots[at < slots.size() ? at : at - slots.size()] = inValue;
        ++count;
        return kept;
    }
    /// Takes the oldest entry; false when empty.
    bool Pop(T& outValue) noexcept {
        if (count == 0) return false;
        outValue = slots[head];
        Pop();
        return true;
    }
    std::size_t Size() const noexcept { return count; }
    void Clear() noexcept { head = count = 0; }

private:
    void Pop() noexcept {
        if (++head == slots.size()) head = 0;
        --count;
    }
    std::vector<T> slots;
    std::size_t head = 0;
    std::size_t count = 0;
};

/// The reader's two output queues.
class ReaderOutput {
public:
    /// Frames and events the reader holds for the host before the oldest give way.
    static constexpr std::size_t kFrameCapacity = 4096;
    static constexpr std::size_t kEventCapacity = 1024;

    ReaderOutput() : frames(kFrameCapacity), events(kEventCapacity) {}

    /// Releases a frame to the host.
    void PushFrame(ReaderFrame const& inFrame) noexcept {
        if (!frames.Push(inFrame)) ++overflowed;
    }
    /// Releases an event to the host.
    void PushEvent(ReaderEvent const& inEvent) noexcept {
        if (!events.Push(inEvent)) ++overflowed;
    }
    bool PopFrame(ReaderFrame& outFrame) noexcept { return frames.Pop(outFrame); }
    bool PopEvent(ReaderEvent& outEvent) noexcept { return events.Pop(outEvent); }
    /// Entries lost because the host did not drain.
    std::int64_t Overflowed() const noexcept { return overflowed; }
    void Clear() noexcept {
        frames.Clear();
        events.Clear();
        overflowed = 0;
    }

private:
    OverwritingRing<ReaderFrame> frames;
    OverwritingRing<ReaderEvent> events;
    std::int64_t overflowed = 0;
};

}  // namespace tessera::reader
