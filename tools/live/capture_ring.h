// What passes from a JACK process callback to the thread that reads the
// samples: the samples in the library's one-writer one-reader ring, and one
// record per block (its JACK frame time and length) in a lock-free queue, so
// that the reader knows exactly where every sample belongs in JACK's time and
// where blocks are missing. The writer side allocates nothing, takes no lock
// and never waits: a block that does not fit is dropped whole and counted.
#pragma once

#include <jack/jack.h>
#include <semaphore.h>

#include <atomic>
#include <boost/lockfree/spsc_queue.hpp>
#include <chrono>
#include <cstdint>

#include "encoder/sample_fifo.h"

namespace tessera::tool {

/// One block the callback put in the ring.
struct CapturedBlock {
    jack_nframes_t frameTime = 0;  ///< JACK frame time of its first sample
    jack_nframes_t count = 0;      ///< samples
};

/// Blocks lost on the writer side, by cause.
struct CaptureLosses {
    std::uint64_t blocks = 0;             ///< blocks dropped because the ring was full
    std::uint64_t samples = 0;            ///< their samples
    std::uint64_t whileFreewheeling = 0;  ///< of those samples, dropped while the server freewheeled
};

/// The ring between the process callback (writer) and one reading thread.
class CaptureRing {
public:
    /// Room for inSeconds of audio at inSampleRate (at least 64 blocks of inMaxBlock).
    CaptureRing(int inSampleRate, double inSeconds, std::uint32_t inMaxBlock);
    ~CaptureRing();
    CaptureRing(CaptureRing const&) = delete;
    CaptureRing& operator=(CaptureRing const&) = delete;

    /// Writer: puts a block in, or drops it whole (counted) when the samples or its record do not fit;
    /// wakes the reader. Real-time safe.
    void Write(float const* inSamples, jack_nframes_t inCount, jack_nframes_t inFrameTime,
               bool inFreewheeling);

    /// Reader: takes the oldest block's record; false when none waits.
    bool NextBlock(CapturedBlock& outBlock);
    /// Reader: moves the samples of the block just taken to outSamples (room for its count).
    void ReadSamples(float* outSamples, jack_nframes_t inCount);
    /// Reader: waits up to inTimeout for the writer to put something in.
    void WaitForData(std::chrono::milliseconds inTimeout);
    /// Wakes a waiting reader (to stop it).
    void Wake();

    /// The losses so far (read by any thread).
    CaptureLosses Losses() const;

private:
    static constexpr std::size_t kMaxRecords = 16384;

    SampleFifo<float> samples;
    boost::lockfree::spsc_queue<CapturedBlock, boost::lockfree::capacity<kMaxRecords>> records;
    sem_t ready;
    std::atomic<std::uint64_t> lostBlocks{0};
    std::atomic<std::uint64_t> lostSamples{0};
    std::atomic<std::uint64_t> lostWhileFreewheeling{0};
};

}  // namespace tessera::tool
