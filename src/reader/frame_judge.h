// Raw frames to released frames: the reader's judgement. It merges the frames
// of every reading of the signal, detects the frame rate, judges each frame
// against its neighbours in a bounded window, and reports the sequence (lock,
// jumps, gaps, direction changes) as events.
#pragma once

#include <tessera/reader.h>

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

    /// Takes a raw frame from any reading. Each reading's frames come in order of completion; readings
    /// may be interleaved in any way as long as the horizon (Advance) is respected.
    void Push(RawFrame const& inFrame);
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
