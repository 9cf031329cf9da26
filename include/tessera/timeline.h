// Where a stream sits in time: the frames a Reader releases, fitted to lines.
//
// A Timeline takes the frames of one stream in the order the reader releases
// them and splits them into segments, one per continuous run of labels (a take):
// a new segment begins where the labels jump, repeat, or leave the line the
// frames before them lie on, where no frame was read for longer than a few frame
// periods (a gap), and where the label counting or the direction of play changes. Through
// each segment it fits a straight line of frame position (samples) against frame
// count (the label's index in the day's count, drop-frame counting included), by
// least squares over running sums: memory per segment is constant and adding a
// frame never allocates.
//
// From the lines it answers what a person syncing recordings asks: the timecode at
// any sample (sample 0 above all) with the sub-frame offset, the rate of the LTC
// clock against the stream's sample clock in parts per million with its
// uncertainty, the first and last labels, and how much of the stream carries LTC.
//
// The stream's drift is one fit over the whole stream: all segments of its main
// rate and direction share one slope (each keeps its own intercept), because the
// takes of one recording come through the same two clocks. Each segment also
// reports the slope of its own frames. Places on a segment are read along the
// shared slope, which on a short segment is far better known than its own.
//
// Label arithmetic is done in integers and the nominal frame length is the exact
// fraction sample rate / frames per second; the fit itself works on the distance
// of each frame from the nominal line, centred, so that sums stay small and exact
// enough over a day of frames.
#pragma once

#include <tessera/ltc_rate.h>
#include <tessera/reader.h>
#include <tessera/stream_export.h>
#include <tessera/timecode_label.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tessera {

/// How a timeline is set up.
struct TimelineSettings {
    /// Samples per second of the stream (positive and finite).
    double sampleRate = 48000.0;
    /// Frames that may go unread between two frames of one segment (noise loses a frame now and then);
    /// when more are missing the stream had a gap, and the next frame begins a new segment.
    int maxMissingFrames = 8;
};

/// Why a segment begins where it does.
enum class SegmentBreak : std::uint8_t {
    kStreamStart,  ///< the first segment of the stream
    kForward,      ///< the labels jump ahead of the line of the segment before
    kBackward,     ///< the labels jump back against that line
    kRepeat,       ///< the same label again
    kGap,          ///< the signal stopped: no frame for longer than maxMissingFrames frame periods
    kRate,      ///< frames read under a rate that counts other labels (a change between rates with the same
                ///< labels, 29.97 and 30 drop-frame say, is the reader refining its view: the segment goes on
                ///< under the new rate)
    kDirection  ///< play changed direction
};

/// A straight line of frame position against frame count, and what it says about the clocks.
struct TimelineFit {
    /// False when no frame was fitted (the other fields are then meaningless).
    bool valid = false;
    LtcRate rate = LtcRate::kUnknown;                   ///< the rate of the frames fitted
    PlayDirection direction = PlayDirection::kForward;  ///< their direction of play
    std::int64_t frames = 0;                            ///< frames fitted
    /// Fitted samples per frame (always positive). With fewer than two frames, the nominal length.
    double framePeriod = 0.0;
    /// Standard uncertainty of framePeriod; infinite with fewer than three frames.
    double framePeriodUncertainty = 0.0;
    /// The LTC frame rate measured in the stream's sample clock against nominal, minus one, in millionths:
    /// positive when the timecode runs fast against the sample clock (0 with fewer than two frames).
    double driftPpm = 0.0;
    /// Standard uncertainty of driftPpm; infinite with fewer than three frames.
    double driftPpmUncertainty = 0.0;
    /// Root mean square distance of the frames from the line, in samples (0 with fewer than three frames).
    double residualRms = 0.0;
};

/// One continuous run of labels and its line.
struct TimelineSegment {
    SegmentBreak begins = SegmentBreak::kStreamStart;  ///< how the segment begins
    TimecodeLabel first;                               ///< the label of its first frame in stream order
    TimecodeLabel last;                                ///< the label of its last frame in stream order
    double firstPosition = 0.0;                        ///< where its first frame's bit 0 begins (samples)
    double lastPosition = 0.0;                         ///< where its last frame's bit 0 begins (samples)
    /// Frames from the first to the last, read or not: the labels the segment spans.
    std::int64_t framesSpanned = 0;
    /// The fit of this segment's own frames (its own slope).
    TimelineFit fit;
};

/// A place in the stream read on a segment's line: the frame in which it lies and how far into that frame.
struct TimecodePlace {
    /// False when there is no line to read (no frame yet).
    bool valid = false;
    LtcRate rate = LtcRate::kUnknown;  ///< the rate of the line
    /// The label of the frame in which the place lies (drop-frame counting included, wrapping at midnight).
    TimecodeLabel label;
    /// LabelToFrameIndex of label: the frame's count in the day.
    std::int64_t frameIndex = 0;
    /// How many samples before the place that frame began, in stream order: at least 0, less than one frame.
    double offsetSamples = 0.0;
    /// offsetSamples in frames of the line (at least 0, less than 1).
    double offsetFrames = 0.0;
    /// Samples per frame along the line (always positive).
    double framePeriod = 0.0;
    /// The place as time of day by the timecode: (frameIndex + offsetFrames) frame periods of the rate's
    /// nominal frame rate, in seconds since the label 00:00:00:00.
    double timecodeSeconds = 0.0;
    /// Standard uncertainty of the line at the place, in samples (infinite when the line's slope is not
    /// measured: a single frame).
    double uncertaintySamples = 0.0;
};

namespace stream_detail {
/// The private state of a Timeline (defined where the class is implemented, never exported).
struct TimelineState;
}  // namespace stream_detail

/// Fits the frames of one stream to lines.
class TESSERA_STREAM_API Timeline {
public:
    /// A timeline for a stream; a sample rate that is not finite and positive gives one that takes no frame.
    explicit Timeline(TimelineSettings const& inSettings);
    ~Timeline();
    Timeline(Timeline&& inOther) noexcept;
    Timeline& operator=(Timeline&& inOther) noexcept;
    Timeline(Timeline const&) = delete;
    Timeline& operator=(Timeline const&) = delete;

    /// Takes one frame, in the order the reader released them. Only good frames with a known rate are
    /// fitted; the others are counted and left out. Allocates only when a new segment begins.
    void Add(ReaderFrame const& inFrame) noexcept;
    /// Forgets every frame, keeping the settings.
    void Reset() noexcept;

    /// Segments so far, in stream order.
    std::size_t GetSegmentCount() const noexcept;
    /// One segment (inIndex below GetSegmentCount()); a default segment for any other index.
    TimelineSegment GetSegment(std::size_t inIndex) const noexcept;
    /// The fit over the whole stream: the shared slope of the segments of the main rate and direction (the
    /// pair that holds the most frames).
    TimelineFit GetFit() const noexcept;
    /// The main rate (kUnknown before any frame is fitted).
    LtcRate GetRate() const noexcept;

    /// Where a stream position (in samples, fractional) lies on segment inSegment's line.
    TimecodePlace Locate(double inPosition, std::size_t inSegment) const noexcept;
    /// Where sample 0 lies on the first segment's line: the timecode at the start of the stream.
    TimecodePlace GetStart() const noexcept;
    /// The first label read (stream order); false before any frame is fitted.
    bool GetFirstLabel(TimecodeLabel& outLabel) const noexcept;
    /// The last label read (stream order); false before any frame is fitted.
    bool GetLastLabel(TimecodeLabel& outLabel) const noexcept;
    /// The share of a stream of inStreamSamples samples that the segments span (0 to 1): from the first
    /// sample of each segment's first frame to the end of its last.
    double GetCoverage(std::int64_t inStreamSamples) const noexcept;

    /// Frames taken into the fit.
    std::int64_t GetFramesFitted() const noexcept;
    /// Frames left out (not good, or without a rate).
    std::int64_t GetFramesIgnored() const noexcept;
    /// The settings the timeline was made with.
    TimelineSettings const& GetSettings() const noexcept;

private:
    using State = stream_detail::TimelineState;
    std::unique_ptr<State> state;
};

}  // namespace tessera
