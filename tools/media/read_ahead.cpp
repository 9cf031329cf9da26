#include "media/read_ahead.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tessera::tool::media {

namespace {

// Blocks in flight between the reading thread and the taker.
constexpr std::size_t kDepth = 4;
// Consecutive blocks of one stream are gathered into one of this many sample frames (or more, for a
// larger block), so that the two threads hand over a block a few hundred times a minute of audio, not
// thousands: each handover may wake a thread.
constexpr std::size_t kSlotFrames = 32768;
// ... but no more than this much audio a slot (32768 frames of up to 32 channels), so that a header
// declaring many channels does not set the memory (1024 channels took 128 MB a slot).
constexpr std::size_t kSlotBytes = std::size_t{4} << 20;

// Blocks copied out of the source, one stream's consecutive ones: planar samples, one run of
// `capacity` floats per channel.
struct Slot {
    AudioBlock block;
    ExactTime start;  // the stream's start as the source knew it when its first block came
    std::size_t capacity = 0;
    std::vector<float> samples;
    std::vector<float const*> pointers;
};

class ReadAheadSource final : public MediaSource {
public:
    explicit ReadAheadSource(std::unique_ptr<MediaSource> inSource) : source(std::move(inSource)) {
        info = source->Info();
        framesRead.assign(info.streams.size(), 0);
        ignored.assign(info.streams.size(), false);
        shortfallAllowed.assign(info.streams.size(), 0);
        pendingIgnore.assign(info.streams.size(), false);
        slots.resize(kDepth);
        worker = std::thread([this] { Produce(); });
    }

    ~ReadAheadSource() override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
        worker.join();
    }

    bool Next(AudioBlock& outBlock) override {
        std::unique_lock<std::mutex> lock(mutex);
        if (taken) {  // the block handed out last time is done with
            taken = false;
            Release();
        }
        for (;;) {
            if (filled == 0 && !finished) {
                takerWaits = true;
                changed.wait(lock, [this] { return filled > 0 || finished; });
                takerWaits = false;
            }
            if (filled == 0) {
                if (error) std::rethrow_exception(error);
                return false;
            }
            Slot& slot = slots[head];
            std::size_t const stream = slot.block.stream;
            if (ignored[stream]) {  // read before Ignore reached the reading thread
                Release();
                continue;
            }
            info.streams[stream].start = slot.start;
            outBlock = slot.block;
            framesRead[stream] += static_cast<std::int64_t>(slot.block.frames);
            taken = true;
            return true;
        }
    }

    void Ignore(std::size_t inStream) override {
        std::lock_guard<std::mutex> lock(mutex);
        ignored[inStream] = true;
        pendingIgnore[inStream] = true;
    }

private:
    // Frees the slot at head (the mutex held); wakes the reading thread when it waits for one.
    void Release() {
        head = (head + 1) % kDepth;
        --filled;
        if (readerWaits) changed.notify_all();
    }

    void Produce() {
        try {
            AudioBlock block;
            Slot* open = nullptr;  // the slot being filled, at (head + filled) % kDepth
            for (;;) {
                if (open == nullptr && !WaitForSlot(open)) return;
                if (!source->Next(block)) {
                    if (open->block.frames > 0) Publish(open);
                    break;
                }
                if (open->block.frames > 0 && (open->block.stream != block.stream ||
                                               open->block.frames + block.frames > open->capacity)) {
                    Publish(open);
                    if (!WaitForSlot(open)) return;
                }
                Append(block, *open);
                if (open->block.frames >= kSlotFrames) Publish(open);
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        if (takerWaits) changed.notify_all();
    }

    // Waits for a free slot and makes it the open one (empty); passes on Ignore calls that came. False
    // when the source is being destroyed.
    bool WaitForSlot(Slot*& outOpen) {
        std::unique_lock<std::mutex> lock(mutex);
        if (filled == kDepth && !stop) {
            readerWaits = true;
            changed.wait(lock, [this] { return stop || filled < kDepth; });
            readerWaits = false;
        }
        if (stop) return false;
        for (std::size_t s = 0; s < pendingIgnore.size(); ++s)
            if (pendingIgnore[s]) {
                source->Ignore(s);
                pendingIgnore[s] = false;
            }
        outOpen = &slots[(head + filled) % kDepth];
        outOpen->block.frames = 0;
        return true;
    }

    // Hands the open slot to the taker.
    void Publish(Slot*& ioOpen) {
        ioOpen = nullptr;
        std::lock_guard<std::mutex> lock(mutex);
        ++filled;
        if (takerWaits) changed.notify_all();
    }

    // Copies a block to the end of the open slot (which is the reading thread's until published).
    void Append(AudioBlock const& inBlock, Slot& ioSlot) const {
        std::size_t const channels =
            static_cast<std::size_t>(source->Info().streams[inBlock.stream].channels);
        std::size_t const at = ioSlot.block.frames;
        if (at == 0) {
            ioSlot.block = inBlock;
            ioSlot.block.frames = 0;
            ioSlot.block.stride = 1;
            ioSlot.start = source->Info().streams[inBlock.stream].start;
            std::size_t const capacity = std::max(
                std::min(kSlotFrames, kSlotBytes / (sizeof(float) * std::max<std::size_t>(channels, 1))),
                inBlock.frames);
            if (ioSlot.capacity < capacity || ioSlot.samples.size() < capacity * channels) {
                ioSlot.capacity = capacity;
                ioSlot.samples.assign(capacity * channels, 0.0f);
            } else {
                ioSlot.capacity = ioSlot.samples.size() / channels;
            }
            ioSlot.pointers.resize(channels);
            for (std::size_t c = 0; c < channels; ++c)
                ioSlot.pointers[c] = ioSlot.samples.data() + c * ioSlot.capacity;
            ioSlot.block.channel = ioSlot.pointers.data();
        }
        for (std::size_t c = 0; c < channels; ++c) {
            float* out = ioSlot.samples.data() + c * ioSlot.capacity + at;
            float const* in = inBlock.Channel(c);
            if (inBlock.stride == 1)
                std::copy(in, in + inBlock.frames, out);
            else
                for (std::size_t i = 0; i < inBlock.frames; ++i) out[i] = in[i * inBlock.stride];
        }
        ioSlot.block.frames = at + inBlock.frames;
    }

    std::unique_ptr<MediaSource> source;
    std::vector<Slot> slots;
    std::size_t head = 0;      // the oldest filled slot
    std::size_t filled = 0;    // slots holding a block, from head on
    bool taken = false;        // the slot at head is handed out
    bool takerWaits = false;   // the taker waits for a filled slot
    bool readerWaits = false;  // the reading thread waits for a free slot
    bool stop = false;
    bool finished = false;
    std::exception_ptr error;
    std::vector<bool> pendingIgnore;  // Ignore calls the reading thread has still to pass on
    std::mutex mutex;
    std::condition_variable changed;
    std::thread worker;
};

}  // namespace

std::unique_ptr<MediaSource> ReadAhead(std::unique_ptr<MediaSource> inSource) {
    return std::make_unique<ReadAheadSource>(std::move(inSource));
}

}  // namespace tessera::tool::media
