// Raw frames to released frames: the reader's judgement. It merges the frames
// of every reading of the signal, detects the frame rate, judges each frame
// against its neighbours in a bounded window, and reports the sequence (lock,
// jumps, gaps, direction changes) as events.
//
// Once locked, a frame is judged against the frames before it and the next
// frame, when that one ends within 1.4 frame periods (at the speed of the last
// good frame) of it, and released at the latest when the horizon passes 1.5
// frame periods after its end. Until it locks (at
// the start, and again after the signal was lost) the judge holds frames up to
// kHoldFrames frame periods, until two of them follow each other: a lone frame
// beside them is a misreading, and a stream of noise never locks (no rate is
// claimed, no frame reported good).
//
// Jumps: kForward and kBackward are meant in the direction of play (in reverse
// play the labels count down; a jump further down is a jump ahead). A change of
// direction is reported as kDirectionChanged, never as a jump; a lock whose
// first frames play in reverse reports kDirectionChanged too (from the forward
// direction a reader starts with).
//
// Rate: the label counting from the frames (a frame that only another counting
// explains, confirmed by the next, changes it), the pulled-down or whole rate
// from the frame period fitted over the run once it is certain enough. Where
// the lock is found again (after a stop, or after it was lost), the new run is
// judged again: it may be other LTC, counted otherwise. Frames
// carry the rate known when they are released (the best guess so far), and
// every change is a kRateDetected event. Frames released before any rate is
// known carry LtcRate::kUnknown and the status kInvalid; their speed is taken
// against 30 frames per second.
#pragma once

#include <tessera/reader.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "reader/raw_frame.h"
#include "reader/reader_output.h"

namespace tessera::reader {

/// Judges the raw frames of a stream and releases them, with events, into a ReaderOutput.
class FrameJudge {
public:
    /// A judge for a stream of inSampleRate samples per second; inRate kUnknown: detect the rate.
    FrameJudge(double inSampleRate, LtcRate inRate);
    ~FrameJudge();
    FrameJudge(FrameJudge&&) noexcept;
    FrameJudge& operator=(FrameJudge&&) noexcept;

    /// Frames the judge holds before it locks, in frame periods after a frame's end.
    static constexpr int kHoldFrames = 8;
    /// Frames not yet judged that the judge can hold; Push drops frames beyond it (call Advance at least
    /// every few thousand samples).
    static constexpr std::size_t kCapacity = 64;

    /// Takes a raw frame from any reading. Each reading's frames come in order of completion; readings
    /// may be interleaved in any way as long as the horizon (Advance) is respected. A frame that ends before
    /// the end of the last frame released comes too late and is ignored, as is one more reading of a frame
    /// released (the same bits, most of the frame in common).
    void Push(RawFrame const& inFrame);
    /// Notes that the signal stopped at inPosition (a silence edge record of any reading), as soon as the
    /// stop is found: the lock is lost there, and the frames on both sides of it are a gap (JumpKind::kGap).
    /// A place that a frame judged good spans is no stop.
    void NoteSilence(double inPosition);
    /// Says that no raw frame whose spanEnd lies before inHorizon (a stream position in samples) will
    /// come any more from any reading, and releases into ioOutput every frame and event that is due.
    void Advance(double inHorizon, ReaderOutput& ioOutput);
    /// The stream has ended at inEnd (samples fed): releases everything still held.
    void Finish(double inEnd, ReaderOutput& ioOutput);
    /// Forgets the stream, as after construction.
    void Reset();

    LockState GetLockState() const noexcept;
    LtcRate GetRate() const noexcept;
    bool IsRateDetected() const noexcept;
    double GetSpeed() const noexcept;
    PlayDirection GetDirection() const noexcept;
    /// Frame and jump counts (the sample counts are the reader's to fill).
    ReaderStatistics const& GetStatistics() const noexcept;

private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace tessera::reader
