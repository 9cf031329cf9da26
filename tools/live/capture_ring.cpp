/*
 * Carries audio blocks from a real-time writer to one reader through two queues that must stay in
 * step: the samples, and a record of each block's time and length. The semaphore only signals that
 * something may have arrived; the records say what is there. The reader waits, then takes records
 * until none is left, reading each block's samples before taking the next record.
 */
#include "live/capture_ring.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace tessera::tool {

// The process callback's side takes no lock: the ring's positions and the counters are lock-free atomics.
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "the ring's positions must be lock-free");
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the loss counters must be lock-free");
static_assert(std::atomic<std::size_t>::is_always_lock_free, "the record queue's indices must be lock-free");

CaptureRing::CaptureRing(int inSampleRate, double inSeconds, std::uint32_t inMaxBlock) {
    // The cap leaves room for the extra slot below within a signed 32-bit count.
    double const wanted = std::max(inSeconds * inSampleRate, 64.0 * inMaxBlock);
    // One slot tells full from empty.
    samples.Allocate(1, static_cast<std::uint32_t>(std::min(wanted, 2147483646.0)) + 1);
    sem_init(&ready, 0, 0);
}

CaptureRing::~CaptureRing() {
    sem_destroy(&ready);
}

void CaptureRing::Write(float const* inSamples, jack_nframes_t inCount, jack_nframes_t inFrameTime,
                        bool inFreewheeling) {
    if (inCount == 0) return;
    // Both queues are checked before either is touched, so a block never leaves samples without a
    // record.
    if (samples.GetWriteAvailable() < inCount || records.write_available() == 0) {
        lostBlocks.fetch_add(1, std::memory_order_relaxed);
        lostSamples.fetch_add(inCount, std::memory_order_relaxed);
        if (inFreewheeling) lostWhileFreewheeling.fetch_add(inCount, std::memory_order_relaxed);
        return;
    }
    float const* const sources[1] = {inSamples};
    samples.Write(sources, 0, 1, static_cast<std::int32_t>(inCount));
    // Pushed after the samples, so a record the reader can pop already has its samples in the
    // ring.
    records.push(CapturedBlock{inFrameTime, inCount});
    // sem_post neither blocks nor allocates.
    sem_post(&ready);
}

bool CaptureRing::NextBlock(CapturedBlock& outBlock) {
    return records.pop(outBlock);
}

// Call once per record taken, with its count; any other amount would shift the samples of every
// later block.
void CaptureRing::ReadSamples(float* outSamples, jack_nframes_t inCount) {
    float* const destinations[1] = {outSamples};
    samples.Read(destinations, 1, static_cast<std::int32_t>(inCount), static_cast<std::int32_t>(inCount));
}

void CaptureRing::WaitForData(std::chrono::milliseconds inTimeout) {
    std::timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    // tv_nsec must stay below one second, so the excess is carried: 900000000 ns plus 250 ms
    // becomes one more second and 150000000 ns.
    long long const nanoseconds = deadline.tv_nsec + static_cast<long long>(inTimeout.count()) * 1000000LL;
    deadline.tv_sec += static_cast<std::time_t>(nanoseconds / 1000000000LL);
    deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000LL);
    // The deadline is absolute, so retrying after a signal does not lengthen the wait.
    while (sem_timedwait(&ready, &deadline) != 0 && errno == EINTR) {
    }
    // Several posts may have piled up for blocks already taken: the reader takes every block it finds.
    while (sem_trywait(&ready) == 0) {
    }
}

// Adds no record, so a reader woken this way may find NextBlock false.
void CaptureRing::Wake() {
    sem_post(&ready);
}

// The counters are loaded one by one, so a loss being counted meanwhile may show in one and not
// yet in another.
CaptureLosses CaptureRing::Losses() const {
    CaptureLosses losses;
    losses.blocks = lostBlocks.load(std::memory_order_relaxed);
    losses.samples = lostSamples.load(std::memory_order_relaxed);
    losses.whileFreewheeling = lostWhileFreewheeling.load(std::memory_order_relaxed);
    return losses;
}

}  // namespace tessera::tool
