// The streaming LTC reader of the stream library (tessera::stream).
//
// A Reader takes one mono stream of 32-bit float samples in blocks of any size
// and delivers the LTC frames it reads, each judged against its neighbours,
// together with events (lock gained and lost, jumps, gaps, direction changes,
// the frame rate detected). It conditions the signal itself (DC, hum, noise,
// level), follows the play speed as it changes (from a tenth of nominal speed
// up to where a bit spans about four samples, forward and reverse) and detects
// the frame rate unless the host gives it.
//
// One pass: every sample is processed once, as it is fed. Bounded latency:
// once locked, a frame is released no later than kMaxLatencyFrames frame
// periods (at the speed the signal is playing) after its last bit. Bounded
// memory: nothing grows with the length of the stream, and after the first
// second no heap allocation happens per block or per frame as long as the host
// drains what is released after every block. The reader never creates a file.
//
// A reader is used by one thread at a time; separate readers share nothing.
#pragma once

#include <tessera/ltc_rate.h>
#include <tessera/smpte_ltc_frame.h>
#include <tessera/stream_export.h>
#include <tessera/timecode_label.h>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tessera {

/// Direction of play.
enum class PlayDirection : std::uint8_t {
    kForward,  ///< the tape runs forward: bit 0 of each frame arrives first
    kReverse   ///< the tape runs backwards: the sync word arrives first, reversed
};

/// What the reader made of a frame.
enum class ReadStatus : std::uint8_t {
    kGood,     ///< a valid frame of the rate, in a believable place in the sequence
    kInvalid,  ///< not a valid frame of the rate (a field out of range, the wrong drop-frame flag)
    kDropped   ///< valid on its own, but a misreading by the evidence around it (see DropReason)
};

/// Why a frame was dropped.
enum class DropReason : std::uint8_t {
    kNone,          ///< not dropped
    kBadDigit,      ///< a BCD digit above 9: no generator sends it
    kSkippedLabel,  ///< a drop-frame label that the count skips
    kOverlap,       ///< it begins inside the frame before it
    kOffGrid,       ///< between two neighbours that agree, it is not where their timing puts a frame
    kWrongLabel,    ///< between two neighbours that agree, it does not carry the label they give it
    kBitError,      ///< its parity fails and its payload differs from its neighbours', whose parity holds
    kIsolated       ///< a lone frame beside a run of frames that it does not fit
};

/// Where the reader stands.
enum class LockState : std::uint8_t {
    kSearching,  ///< no LTC read yet
    kLocked,     ///< reading frames that follow each other
    kLost        ///< was locked; the signal stopped or stopped reading
};

/// One frame as the reader delivers it.
struct ReaderFrame {
    /// The sample at which the frame's first transmitted bit (bit 0) begins, in the stream's own sample
    /// clock (sample 0 is the first sample fed). For a frame played in reverse, bit 0 arrives last: this
    /// is the sample where the edge that begins bit 0 lies, which in reverse play is the frame's last
    /// edge; it is the same place in the recording as for the frame played forward.
    std::int64_t sampleIndex = 0;
    /// The same edge as a continuous position in samples, measured to a fraction of a sample: an edge
    /// sent at time t (in samples from sample 0) reads as t. sampleIndex is the first sample at or
    /// after it.
    double position = 0.0;
    /// The first and the last sample the frame occupies in stream order (spanBegin <= spanEnd).
    std::int64_t spanBegin = 0;
    std::int64_t spanEnd = 0;
    /// The 80 bits as transmitted, bit 0 first, whatever the direction of play.
    std::bitset<80> bits;
    /// The rate the frame is read under (kUnknown only for frames read before any rate was known).
    LtcRate rate = LtcRate::kUnknown;
    /// Hours, minutes, seconds and frame as the bits carry them (10 x tens + units).
    TimecodeLabel label;
    bool dropFrame = false;             ///< the drop-frame flag (bit 10)
    bool colorFrame = false;            ///< the colour-frame flag (bit 11)
    std::uint32_t userBits = 0;         ///< the eight user-bit groups, group 1 in the low nibble
    std::uint8_t binaryGroupFlags = 0;  ///< the three binary group flags, at the positions of the rate
    bool parityOk = false;              ///< the codeword holds an even number of ones
    PlayDirection direction = PlayDirection::kForward;
    /// Play speed against the rate's nominal speed, measured over this frame (1.0 at nominal; always
    /// positive, direction tells forward from reverse).
    double speed = 0.0;
    ReadStatus status = ReadStatus::kGood;
    DropReason reason = DropReason::kNone;

    /// The frame as the library's frame model holds it, under the display format of its rate.
    TESSERA_STREAM_API SmpteLtcFrame ToSmpteLtcFrame() const;
};

/// Kinds of event between frames.
enum class ReaderEventKind : std::uint8_t {
    kLocked,            ///< frames follow each other from here (sampleIndex: the first of them)
    kLost,              ///< the reader lost the signal (sampleIndex: the end of the last frame read)
    kJump,              ///< the labels do not continue (see JumpKind; from and to are the labels around it)
    kDirectionChanged,  ///< play changed direction (sampleIndex: the first frame in the new direction)
    kRateDetected       ///< the rate frames are read under was found or changed (rate holds it)
};

/// How the labels failed to continue at a jump.
enum class JumpKind : std::uint8_t {
    kForward,   ///< the labels jump ahead
    kBackward,  ///< the labels jump back
    kRepeat,    ///< the same label again
    kGap        ///< the signal stopped between the two frames (audio missing or silent)
};

/// An event between frames.
struct ReaderEvent {
    ReaderEventKind kind = ReaderEventKind::kLocked;
    /// Where it happened, in the stream's sample clock (see ReaderEventKind).
    std::int64_t sampleIndex = 0;
    JumpKind jump = JumpKind::kForward;  ///< for kJump
    TimecodeLabel from;                  ///< for kJump: the label before
    TimecodeLabel to;                    ///< for kJump: the label after
    LtcRate rate = LtcRate::kUnknown;    ///< for kRateDetected; for the others, the rate at the time
    PlayDirection direction = PlayDirection::kForward;  ///< for kDirectionChanged: the new direction
};

/// Which readings of the signal the reader makes.
enum class ConditioningMode : std::uint8_t {
    kAuto,    ///< the plain signal and, side by side where it helps, the conditioned one
    kAlways,  ///< only the conditioned signal
    kNever    ///< only the plain signal
};

/// How a reader is set up.
struct ReaderSettings {
    /// Samples per second of the stream: from kLowestSampleRate (every rate reads well) to kHighestSampleRate
    /// (positive rates below the lowest are taken and read less; above the highest nothing is read).
    double sampleRate = 48000.0;
    /// The rate to read frames under; kUnknown: detect it from the signal.
    LtcRate rate = LtcRate::kUnknown;
    ConditioningMode conditioning = ConditioningMode::kAuto;
};

/// Counts kept over the whole stream.
struct ReaderStatistics {
    std::int64_t samples = 0;           ///< samples fed
    std::int64_t nonFiniteSamples = 0;  ///< NaN and infinite samples, read as 0
    std::int64_t framesRead = 0;        ///< every frame delivered
    std::int64_t framesGood = 0;
    std::int64_t framesInvalid = 0;
    std::int64_t framesDropped = 0;
    std::int64_t parityErrors = 0;      ///< among the good frames
    std::int64_t jumps = 0;             ///< kJump events
    std::int64_t framesOverflowed = 0;  ///< frames and events lost because the host did not drain (see Feed)
};

namespace stream_detail {
/// The private state of a Reader (defined where the class is implemented, never exported).
struct ReaderState;
}  // namespace stream_detail

/// Reads LTC from a stream of float samples.
class TESSERA_STREAM_API Reader {
public:
    /// The latency bound: once locked, a frame is released within this many frame periods after its last bit.
    static constexpr int kMaxLatencyFrames = 2;
    /// The lowest sample rate at which the reader reads every rate.
    static constexpr double kLowestSampleRate = 8000.0;
    /// The highest sample rate a reader takes. A reader's memory grows with the sample rate (its paths hold
    /// a fraction of a second of history and look back over bits of the slowest play): about 5 bytes per
    /// Hz, 8 MB at this rate.
    static constexpr double kHighestSampleRate = 1536000.0;

    /// A reader for a stream; settings it cannot use (a sample rate that is not positive or lies above
    /// kHighestSampleRate, NaN included) give a reader that reads nothing, holding what one at 48 kHz holds.
    explicit Reader(ReaderSettings const& inSettings);
    ~Reader();
    Reader(Reader&& inOther) noexcept;
    Reader& operator=(Reader&& inOther) noexcept;
    Reader(Reader const&) = delete;
    Reader& operator=(Reader const&) = delete;

    /// Processes inCount samples, taken every inStride floats from inSamples (1: contiguous; a channel of
    /// interleaved audio: the channel count). NaN and infinite samples are read as 0. Frames and events
    /// become available through NextFrame and NextEvent; the reader holds up to a few thousand of each,
    /// and beyond that drops the oldest and counts them (framesOverflowed). A call without samples (inCount
    /// 0, or inSamples null) changes nothing.
    void Feed(float const* inSamples, std::size_t inCount, std::size_t inStride = 1);
    /// Ends the stream: everything still held is judged and released (the last frame included, when the
    /// signal ends on a decaying edge or in silence). Feeding samples after Finish starts a new stream, as
    /// Reset does (a feed without samples does not: what was released stays to be taken).
    void Finish();
    /// Forgets the stream, as after construction, keeping the settings.
    void Reset();

    /// Takes the oldest released frame; false when none is waiting.
    bool NextFrame(ReaderFrame& outFrame);
    /// Takes the oldest released event; false when none is waiting.
    bool NextEvent(ReaderEvent& outEvent);

    /// Where the reader stands now.
    LockState GetLockState() const noexcept;
    /// The rate frames are read under now (kUnknown until LTC is read, unless the settings gave one).
    LtcRate GetRate() const noexcept;
    /// Whether the rate came from the signal (false: from the settings, or not known yet).
    bool IsRateDetected() const noexcept;
    /// The play speed measured most recently (0 before any LTC was read).
    double GetSpeed() const noexcept;
    /// The direction of play measured most recently.
    PlayDirection GetDirection() const noexcept;
    /// Counts over the stream so far.
    ReaderStatistics const& GetStatistics() const noexcept;
    /// The settings the reader was made with.
    ReaderSettings const& GetSettings() const noexcept;

private:
    using State = stream_detail::ReaderState;
    std::unique_ptr<State> state;
};

}  // namespace tessera
