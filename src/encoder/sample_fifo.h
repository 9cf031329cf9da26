// A fixed-capacity multi-channel ring of samples for one writer and one reader.
//
// The read and write positions are the only state the two sides share; both
// are sequentially consistent 64-bit atomics, so the writer and the reader may
// run on different threads without a lock. A position lies in 0 ... capacity,
// and capacity denotes the same slot as 0: advancing adds the count and
// subtracts the capacity only when the sum exceeds it. Equal positions mean
// empty, so the ring holds at most capacity - 1 elements.
//
// No operation compares its count with the available counts: the writer puts
// in at most GetWriteAvailable() elements per call, and the reader copies,
// advances or skips at most GetReadAvailable(). Debug builds assert it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>

#include <vantor/vantor.h>

namespace tessera {

/// One-writer, one-reader ring of float or double samples with one or more channels.
template <class T>
class SampleFifo {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "SampleFifo holds float or double");

public:
    /// No buffers, no channels, capacity 0, both positions 0; only Allocate and destruction may follow.
    SampleFifo() noexcept = default;
    /// Releases the buffers.
    ~SampleFifo() { Free(); }
    SampleFifo(SampleFifo const&) = delete;
    SampleFifo& operator=(SampleFifo const&) = delete;

    /// Releases any buffers, then makes inChannelCount buffers of inCapacity elements (not cleared) and empties
    /// the ring. A negative channel count or a capacity above the 32-bit signed range throws
    /// std::bad_array_new_length and leaves the ring without buffers; heap exhaustion throws std::bad_alloc.
    void Allocate(std::int32_t inChannelCount, std::uint32_t inCapacity) {
        Free();
        if (inCapacity > kMaxCapacity) throw std::bad_array_new_length();
        channelCount = inChannelCount;
        capacity = static_cast<std::int32_t>(inCapacity);
        // A negative count stands for a table larger than any heap can give:
        // fail as that request would, without making it.
        if (inChannelCount < 0) throw std::bad_array_new_length();
        T** table = new T*[static_cast<std::size_t>(inChannelCount)]();
        try {
            for (std::int32_t k = 0; k < inChannelCount; ++k) table[k] = MallocBuffer(inCapacity);
        } catch (...) {
            for (std::int32_t k = 0; k < inChannelCount; ++k) vantor::utility::Free(table[k]);
            delete[] table;
            throw;
        }
        channels = table;
        Reset();
    }

    /// Releases the buffers and the table, if any; channel count, capacity and positions keep their values.
    void Free() noexcept {
        if (channels == nullptr) return;
        for (std::int32_t k = 0; k < channelCount; ++k) vantor::utility::Free(channels[k]);
        delete[] channels;
        channels = nullptr;
    }

    /// Empties the ring: the read position to 0, then the write position. The buffers keep their contents.
    void Reset() noexcept {
        readPosition.store(0, std::memory_order_seq_cst);
        writePosition.store(0, std::memory_order_seq_cst);
    }

    /// Element slots per channel.
    std::int32_t GetCapacity() const noexcept { return capacity; }
    /// Channel buffers.
    std::int32_t GetChannelCount() const noexcept { return channelCount; }

    /// The buffer of channel inChannel (capacity elements), for inspection; null without buffers.
    T const* GetChannelBuffer(std::int32_t inChannel) const noexcept {
        assert(channels == nullptr || (inChannel >= 0 && inChannel < channelCount));
        return channels != nullptr ? channels[inChannel] : nullptr;
    }
    /// The buffer of channel inChannel, for a writer that fills the slots from the write position itself and then
    /// moves the position with Write of channel count 0; null without buffers.
    T* GetChannelBuffer(std::int32_t inChannel) noexcept {
        assert(channels == nullptr || (inChannel >= 0 && inChannel < channelCount));
        return channels != nullptr ? channels[inChannel] : nullptr;
    }
    /// The slot at which the next element is written, 0 ... capacity.
    std::int64_t GetWritePosition() const noexcept { return writePosition.load(std::memory_order_seq_cst); }
    /// The slot from which the next element is read, 0 ... capacity.
    std::int64_t GetReadPosition() const noexcept { return readPosition.load(std::memory_order_seq_cst); }

    /// Elements waiting to be read.
    std::uint32_t GetReadAvailable() const noexcept {
        std::int64_t const r = readPosition.load(std::memory_order_seq_cst);
        std::int64_t const w = writePosition.load(std::memory_order_seq_cst);
        return static_cast<std::uint32_t>(ReadAvailable(r, w));
    }

    /// Elements that can be written without reaching the unread ones; 0 for a ring of capacity 0.
    std::uint32_t GetWriteAvailable() const noexcept {
        std::int64_t const r = readPosition.load(std::memory_order_seq_cst);
        std::int64_t const w = writePosition.load(std::memory_order_seq_cst);
        if (capacity == 0) return 0;  // no slot to spare, not capacity - 1 = -1
        if (w > r) return static_cast<std::uint32_t>(capacity + r - w - 1);
        return static_cast<std::uint32_t>(capacity - ReadAvailable(r, w) - 1);
    }

    /// Copies inCount elements of each of the lesser of inChannelCount and the ring's channels, from
    /// inSources[k] + inSourceOffset, in at the write position, then advances the write position by inCount.
    void Write(T const* const* inSources, std::int32_t inSourceOffset, std::int32_t inChannelCount,
               std::int32_t inCount) noexcept {
        assert(inCount >= 0 && static_cast<std::uint32_t>(inCount) <= GetWriteAvailable());
        std::int64_t const p = writePosition.load(std::memory_order_seq_cst);
        CopyIn(inSources, inSourceOffset, inChannelCount, inCount, p);
        writePosition.store(Advance(p, inCount), std::memory_order_seq_cst);
    }

    /// Puts inCount zero elements into every channel at the write position, then advances the write position.
    void WriteZeros(std::int32_t inCount) noexcept {
        assert(inCount >= 0 && static_cast<std::uint32_t>(inCount) <= GetWriteAvailable());
        std::int64_t const p = writePosition.load(std::memory_order_seq_cst);
        std::uint32_t first, second;
        Split(p, inCount, first, second);
        for (std::int32_t k = 0; k < channelCount; ++k) {
            vantor::utility::Zero(first, channels[k] + p);
            vantor::utility::Zero(second, channels[k]);
        }
        writePosition.store(Advance(p, inCount), std::memory_order_seq_cst);
    }

    /// Copies inCopyCount elements of each of the lesser of inChannelCount and the ring's channels, from the read
    /// position, to the start of outDestinations[k]; then advances the read position by inAdvanceCount.
    void Read(T* const* outDestinations, std::int32_t inChannelCount, std::int32_t inCopyCount,
              std::int32_t inAdvanceCount) noexcept {
        assert(inCopyCount >= 0 && static_cast<std::uint32_t>(inCopyCount) <= GetReadAvailable());
        assert(inAdvanceCount >= 0 && static_cast<std::uint32_t>(inAdvanceCount) <= GetReadAvailable());
        std::int64_t const p = readPosition.load(std::memory_order_seq_cst);
        std::uint32_t first, second;
        Split(p, inCopyCount, first, second);
        std::int32_t const n = std::min(channelCount, inChannelCount);
        for (std::int32_t k = 0; k < n; ++k) {
            vantor::utility::Copy(first, channels[k] + p, outDestinations[k]);
            vantor::utility::Copy(second, channels[k], outDestinations[k] + first);
        }
        readPosition.store(Advance(p, inAdvanceCount), std::memory_order_seq_cst);
    }

    /// Advances the read position by inCount without copying.
    void Skip(std::int32_t inCount) noexcept {
        assert(inCount >= 0 && static_cast<std::uint32_t>(inCount) <= GetReadAvailable());
        std::int64_t const p = readPosition.load(std::memory_order_seq_cst);
        readPosition.store(Advance(p, inCount), std::memory_order_seq_cst);
    }

    /// Copies elements into the ring as Write does, but starting at the read position, and moves neither
    /// position: it replaces the next inCount elements the reader will take. Meant for the reader's side; with
    /// inCount at most GetReadAvailable() it touches only slots that no write can reach.
    void OverwriteAtReadPosition(T const* const* inSources, std::int32_t inSourceOffset,
                                 std::int32_t inChannelCount, std::int32_t inCount) noexcept {
        assert(inCount >= 0 && inCount <= capacity);
        std::int64_t const p = readPosition.load(std::memory_order_seq_cst);
        CopyIn(inSources, inSourceOffset, inChannelCount, inCount, p);
    }

private:
    static constexpr std::uint32_t kMaxCapacity = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());

    static T* MallocBuffer(std::uint32_t inCount) {
        if constexpr (std::is_same_v<T, float>) {
            return vantor::utility::Malloc_Float(inCount);
        } else {
            return vantor::utility::Malloc_Double(inCount);
        }
    }

    std::int64_t ReadAvailable(std::int64_t r, std::int64_t w) const noexcept {
        if (w > r) return w - r;
        return capacity > 0 ? (capacity - r + w) % capacity : 0;
    }

    // The position after moving inCount slots on from inPosition.
    std::int64_t Advance(std::int64_t inPosition, std::int32_t inCount) const noexcept {
        std::int64_t const next = inPosition + inCount;
        return next > capacity ? next - capacity : next;
    }

    // The two pieces of a transfer of inCount slots from inPosition: up to the end, then from slot 0.
    void Split(std::int64_t inPosition, std::int32_t inCount, std::uint32_t& outFirst,
               std::uint32_t& outSecond) const noexcept {
        if (inPosition + inCount > capacity) {
            outFirst = static_cast<std::uint32_t>(capacity - inPosition);
            outSecond = static_cast<std::uint32_t>(inCount - (capacity - inPosition));
        } else {
            outFirst = static_cast<std::uint32_t>(inCount);
            outSecond = 0;
        }
    }

    void CopyIn(T const* const* inSources, std::int32_t inSourceOffset, std::int32_t inChannelCount,
                std::int32_t inCount, std::int64_t inPosition) noexcept {
        std::uint32_t first, second;
        Split(inPosition, inCount, first, second);
        std::int32_t const n = std::min(channelCount, inChannelCount);
        for (std::int32_t k = 0; k < n; ++k) {
            T const* source = inSources[k] + inSourceOffset;
            vantor::utility::Copy(first, source, channels[k] + inPosition);
            vantor::utility::Copy(second, source + first, channels[k]);
        }
    }

    T** channels = nullptr;
    std::int32_t channelCount = 0;
    std::int32_t capacity = 0;
    // Each position on its own cache line, so that the writer's stores do not
    // invalidate the line the reader loads from, and the other way round.
    alignas(64) std::atomic<std::int64_t> writePosition{0};
    alignas(64) std::atomic<std::int64_t> readPosition{0};
};

}  // namespace tessera
