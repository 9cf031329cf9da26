// LTC decoder: mono float audio in, time-stamped SmpteLtcFrame values out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

#include <corbel/corbel.h>
#include <plinth/plinth.h>
#include <tessera/export.h>
#include <tessera/smpte_ltc_frame.h>

namespace tessera {

/// Outcome of the decoder's operations.
enum DecoderState : std::int32_t {
    kDecoderState_InvalidArgument = -2,  ///< a required pointer was null; nothing was done
    kDecoderState_Success = 0,           ///< done; from GetNextFrame: a frame delivered, none waiting
    kDecoderState_NeedMoreData = 1,      ///< no decoded frame is waiting
    kDecoderState_FramesPending = 2,     ///< decoded frames are waiting
    kDecoderState_Discontinuity = 3      ///< the block does not continue the buffered audio
};

/// The longest sample period a decoder accepts: 50,803,200 ticks, a sample rate of 5,000 Hz.
inline constexpr corbel::FrameRate kMaxSamplePeriod{50803200};

/// Decodes LTC from time-stamped blocks of mono 32-bit float audio.
class TESSERA_API Decoder {
public:
    /// A decoder for a sample rate (its tick count is the sample period) and a display format.
    Decoder(corbel::FrameRate const& inSampleRate, corbel::TimeDisplay inTimeDisplay);
    /// A member-wise copy (the trace file is not touched).
    Decoder(Decoder const& inOther);
    /// Takes the other decoder's containers; it keeps its settings and levels, and empty containers.
    Decoder(Decoder&& inOther) noexcept;
    /// Member-wise copy; assigning a decoder to itself changes nothing.
    Decoder& operator=(Decoder const& inOther);
    /// As the move constructor; assigning a decoder to itself changes nothing.
    Decoder& operator=(Decoder&& inOther) noexcept;
    /// Releases the buffers and the queue.
    ~Decoder();

    /// Buffers a block whose first sample lies at inTime; reports a discontinuity when it does not continue the buffered audio.
    DecoderState FeedDecoder(float* inSamples, std::size_t inCount, corbel::TickTime const& inTime);
    /// Delivers the oldest decoded frame and the time its first bit began, decoding buffered audio when none waits.
    DecoderState GetNextFrame(SmpteLtcFrame* outFrame, corbel::TickTime* outTime);
    /// Drops buffered audio, transitions, bits and frames, and resets the level tracker.
    DecoderState Reset();

protected:
    /// Samples to level transitions.
    DecoderState AudioToBiphase();
    /// Transitions to timed bits.
    DecoderState BiphaseToBits();
    /// Bits to queued frames.
    DecoderState BitsToLtc();

    struct BitRecord {
        corbel::TickTime time;
        bool value;
    };
    struct FrameRecord {
        corbel::TickTime time;
        SmpteLtcFrame frame;
    };
    template <class T>
    using Array = std::vector<T, plinth::StdAllocator<T>>;

    corbel::TimeDisplay timeDisplay;
    corbel::FrameRate sampleRate;
    corbel::FrameRate bitRate;
    corbel::FrameRate frameRate;
    Array<float> samples;
    corbel::TickTime samplesStartTime;
    float peakLevel;
    float upperThreshold;
    float midLevel;
    float lowerThreshold;
    float troughLevel;
    corbel::TickTime shortIntervalLimit;
    Array<corbel::TickTime> transitions;
    corbel::TickTime pendingTransition;
    Array<BitRecord> bits;
    std::list<FrameRecord, plinth::StdAllocator<FrameRecord>> frames;

    // State carried from one decoding pass to the next, so that the frames and
    // their times do not depend on how the host splits the audio into blocks.
    /// The last sample of the previous pass, as tracked; the next pass tests its first sample against it.
    float boundarySample;
    /// Whether boundarySample holds a sample (false after construction, a discontinuity or Reset).
    bool boundarySampleKept;
    /// Whether a transition was recorded at boundarySample.
    bool boundaryTransition;
    /// Short intervals seen since the last bit (0 or 1), carried while the chain of intervals continues.
    int shortIntervalCount;
    /// Start of the first short interval of the one bit being completed.
    corbel::TickTime shortIntervalStart;
};

}  // namespace tessera
