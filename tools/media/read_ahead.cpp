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

// One block copied out of the source: planar samples, one run per channel.
struct Slot {
    AudioBlock block;
    ExactTime start;  // the stream's start as the source knew it when the block came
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
            head = (head + 1) % kDepth;
            --filled;
            changed.notify_all();
        }
        for (;;) {
            changed.wait(lock, [this] { return filled > 0 || finished; });
            if (filled == 0) {
                if (error) std::rethrow_exception(error);
                return false;
            }
            Slot& slot = slots[head];
            std::size_t const stream = slot.block.stream;
            if (ignored[stream]) {  // read before Ignore reached the reading thread
                head = (head + 1) % kDepth;
                --filled;
                changed.notify_all();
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
    void Produce() {
        try {
            AudioBlock block;
            for (;;) {
                std::size_t tail = 0;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    changed.wait(lock, [this] { return stop || filled < kDepth; });
                    if (stop) return;
                    for (std::size_t s = 0; s < pendingIgnore.size(); ++s)
                        if (pendingIgnore[s]) {
                            source->Ignore(s);
                            pendingIgnore[s] = false;
                        }
                    tail = (head + filled) % kDepth;
                }
                // The slot at tail is the reading thread's until it is counted as filled.
                if (!source->Next(block)) break;
                Copy(block, slots[tail]);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++filled;
                }
                changed.notify_all();
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
        changed.notify_all();
    }

    void Copy(AudioBlock const& inBlock, Slot& outSlot) const {
        std::size_t const channels =
            static_cast<std::size_t>(source->Info().streams[inBlock.stream].channels);
        std::size_t const frames = inBlock.frames;
        if (outSlot.samples.size() < frames * channels) outSlot.samples.resize(frames * channels);
        outSlot.pointers.resize(channels);
        for (std::size_t c = 0; c < channels; ++c) {
            float* out = outSlot.samples.data() + c * frames;
            float const* in = inBlock.Channel(c);
            if (inBlock.stride == 1)
                std::copy(in, in + frames, out);
            else
                for (std::size_t i = 0; i < frames; ++i) out[i] = in[i * inBlock.stride];
            outSlot.pointers[c] = out;
        }
        outSlot.block = inBlock;
        outSlot.block.stride = 1;
        outSlot.block.channel = outSlot.pointers.data();
        outSlot.start = source->Info().streams[inBlock.stream].start;
    }

    std::unique_ptr<MediaSource> source;
    std::vector<Slot> slots;
    std::size_t head = 0;    // the oldest filled slot
    std::size_t filled = 0;  // slots holding a block, from head on
    bool taken = false;      // the slot at head is handed out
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
