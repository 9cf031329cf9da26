// The decoding path of `tessera decode`: one channel of audio through the
// library's Decoder with exact host times, then the frames judged as a
// sequence (frame rate detection, validity, jumps).
#pragma once

#include <corbel/corbel.h>
#include <tessera/decoder.h>
#include <tessera/ltc_rate.h>
#include <tessera/reader.h>
#include <tessera/smpte_ltc_frame.h>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "labels.h"

namespace tessera::tool {

/// A frame as the decoder delivered it: where its first bit begins and its 80 bits.
struct DecodedFrame {
    std::int64_t sampleIndex = 0;  ///< sample at which the frame's first bit begins
    std::bitset<80> bits;          ///< the codeword, bit 0 first
};

/// The host period of one sample at a sample rate, in ticks. Exact for every rate that divides
/// 254016000000 (all the usual ones); otherwise the nearest whole tick count, which keeps every
/// sample index exact (times are whole multiples of it) while the decoder's view of the rate is off
/// by less than one part in a million at any rate up to 384 kHz.
std::int64_t SamplePeriodTicks(int inSampleRate);
/// Whether the sample period is a whole number of ticks.
bool IsSamplePeriodExact(int inSampleRate);
/// The lowest sample rate the decoder accepts (5000 Hz: a period of 50803200 ticks).
inline constexpr int kLowestSampleRate = 5000;
/// The highest sample rate the tool takes.
inline constexpr int kHighestSampleRate = 1536000;

/// The sample period to tell the decoder for a signal whose bit period was measured as
/// inBitPeriod samples, decoded under inDisplay. The decoder tells half bits from whole bits
/// against three quarters of its display's bit period in ticks; a signal played faster or
/// slower than any display (beyond 5 %) is given a sample period scaled so that its bit period
/// spans exactly the display's, which centres the decoder's limit between its half and whole
/// bits at any speed. Within 5 % (and for the decoder's limits) the true period stays.
std::int64_t DecoderSamplePeriod(int inSampleRate, corbel::TimeDisplay inDisplay, double inBitPeriod);

/// Feeds one channel to a Decoder in blocks stamped with exact host times and collects its frames.
class ChannelDecoder {
public:
    /// A decoder for a sample rate (kLowestSampleRate or more) and a decoder display (100, 101, 102, 104).
    /// With a bit rate (bits per second) above 0 the signal is conditioned for that bit rate before it
    /// reaches the decoder (DC and hum removed, band-limited, level normalised), and positions are
    /// corrected by the conditioner's delay; with 0 the samples go to the decoder as they are.
    /// inPeriodTicks, when above 0, is the sample period the decoder is told (see DecoderSamplePeriod);
    /// sample indices stay exact whatever it is, since every time is a whole multiple of it.
    ChannelDecoder(int inSampleRate, corbel::TimeDisplay inDecoderDisplay, double inConditionBitRate = 0.0,
                   std::int64_t inPeriodTicks = 0);
    ~ChannelDecoder();
    ChannelDecoder(ChannelDecoder&&) noexcept;
    ChannelDecoder& operator=(ChannelDecoder&&) = delete;
    ChannelDecoder(ChannelDecoder const&) = delete;
    ChannelDecoder& operator=(ChannelDecoder const&) = delete;

    /// Feeds inCount samples taken every inStride floats from inSamples, then collects every frame
    /// the decoder can give. Non-finite samples are fed as 0.
    void Feed(float const* inSamples, std::size_t inCount, std::size_t inStride = 1);
    /// Feeds samples from a buffer the decoder may change (non-finite samples are set to 0 and the
    /// conditioning works in place); saves a copy. The same as Prepare, then Submit.
    void FeedInPlace(float* ioSamples, std::size_t inCount);
    /// The first half of FeedInPlace: non-finite samples to 0, conditioning, level tracking. It touches
    /// nothing Submit touches, so it may run on another thread, one block ahead, as long as blocks
    /// go through Prepare and then Submit in the same order.
    void Prepare(float* ioSamples, std::size_t inCount);
    /// The second half of FeedInPlace: the prepared samples to the decoder, frames collected.
    void Submit(float* inSamples, std::size_t inCount);
    /// Ends the stream: if the signal stops in the middle of a level, closes it with one more edge so
    /// that the last frame's final bit is complete, and collects the last frames.
    void Finish();

    /// Frames collected so far, oldest first.
    std::vector<DecodedFrame> const& Frames() const { return frames; }
    /// Takes the frames collected so far out.
    std::vector<DecodedFrame> TakeFrames();
    /// Samples fed so far.
    std::int64_t SamplesFed() const { return fed; }
    /// Non-finite samples replaced by 0.
    std::int64_t NonFiniteSamples() const { return nonFinite; }
    /// The display the decoder runs with.
    corbel::TimeDisplay DecoderDisplay() const { return display; }
    /// Whether the signal is conditioned before it reaches the decoder.
    bool IsConditioned() const { return conditioner != nullptr; }
    /// Samples by which the conditioned signal lags the input (0 without conditioning).
    double ConditioningDelay() const { return delay; }

private:
    void Prime();
    void FeedBlock(float* inSamples, std::size_t inCount);
    void Drain();

    std::int64_t period;
    corbel::TimeDisplay display;
    Decoder decoder;
    std::int64_t next = 0;  // index of the next sample handed to the decoder (negative: lead-in)
    std::int64_t fed = 0;   // samples of the audio fed
    std::int64_t nonFinite = 0;
    float lastSample = 0.0f;
    float lastPeak = 0.0f;
    std::vector<float> block;
    std::vector<DecodedFrame> frames;
    struct Conditioner;
    std::unique_ptr<Conditioner> conditioner;
    double delay = 0.0;
    std::int64_t delayWhole = 0;
};

/// Moves the first frame of every run (a frame with no frame just before it, as after silence)
/// to one frame length before the frame that follows it, when that is a small correction. The
/// conditioner places a flip at the zero crossing that led to it; an edge that rises out of
/// silence has none, so the first frame of a run comes out a few samples early, while frames
/// within a run follow each other at exactly the frame length. inFrameLength is in samples.
void CorrectRunStarts(std::vector<DecodedFrame>& ioFrames, double inFrameLength);

/// Whether a frame looks like real timecode under any 30-label reading (fields in range); used to
/// tell which channel carries LTC.
bool IsPlausibleFrame(std::bitset<80> const& inBits);

/// What became of a decoded frame.
enum class FrameStatus {
    kGood,     ///< valid and in a believable place in the sequence
    kInvalid,  ///< not a valid frame of the frame rate (fields out of range, wrong drop-frame flag)
    kDropped   ///< valid on its own but impossible in the sequence (a skipped drop-frame label, an
               ///< isolated stray label between two frames that follow each other, an overlapping frame)
};

/// One frame as reported.
struct ReportedFrame {
    std::int64_t sampleIndex = 0;  ///< sample at which the frame's first bit begins
    SmpteLtcFrame frame;           ///< the 80 bits read under the frame rate's display format
    Label label;                   ///< hours, minutes, seconds, frame
    bool parityOk = true;          ///< the codeword holds an even number of ones
    FrameStatus status = FrameStatus::kGood;
};

/// A place where the timecode does not simply continue.
struct Jump {
    std::int64_t sampleIndex = 0;  ///< first bit of the frame after the jump
    Label from;                    ///< label before
    Label to;                      ///< label after
    JumpKind kind = JumpKind::kForward;  ///< forward, backward, a repeat, or a gap (audio missing)
};

/// The frames of one stream, judged.
struct SequenceReport {
    LtcRate rate = LtcRate::k30;   ///< frame rate used to read the frames
    bool rateDetected = false;     ///< the rate came from the signal (not from --fps)
    double measuredFps = 0.0;      ///< frames per second measured from the frame positions (0: unknown)
    std::vector<ReportedFrame> frames;
    std::size_t good = 0;
    std::size_t invalid = 0;
    std::size_t dropped = 0;
    std::size_t parityErrors = 0;  ///< among the frames reported as good
    std::vector<Jump> jumps;
};

/// Detects the frame rate (unless inForcedRate is a known rate), reads every frame under it, drops what
/// no real signal can hold, and lists the jumps.
SequenceReport AnalyseFrames(std::vector<DecodedFrame> const& inFrames, int inSampleRate,
                             LtcRate inForcedRate);

}  // namespace tessera::tool
