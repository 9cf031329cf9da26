// Known time warps for test signals: rendered LTC played back the way tape
// machines, editors and scrubbing hosts play it (off speed, ramping, in steps,
// with wow and flutter, backwards, stopping and turning round), with the exact
// place in the played stream of every frame's first-bit edge.
//
// A warp says where a playback head is in the source at every instant of the
// output: p(t), in source samples, for output time t in output samples (both
// streams have the same sample rate; output sample n is taken at time n). Its
// speed p'(t) is a base speed that is piecewise linear in time (holds, ramps and
// steps, of either sign) times 1 + a sum of sinusoids (wow, flutter). p has a
// closed form, so mapping a source position x to the output times where p(t) = x
// is exact to about 1e-9 samples.
//
// Rendering interpolates the source with a Kaiser-windowed sinc (16 zero
// crossings each side, beta 9, tabulated at 1/512 of a sample and read
// linearly). Above 1x the kernel is widened to the output's band (cutoff 1/speed),
// so what a faster tape would alias is filtered out; at 1x and below it is the
// source's own band, and a speed of exactly +-1 on whole-sample positions copies
// samples exactly. Measured on a band-limited test signal (sines up to 0.8 of the
// band), the error is below 2e-5 of full scale (-94 dB) at every speed from 0.1x
// to 10x, ramps and reverse included (tests/reader/warp_test.cpp checks it).
// LTC itself is not band-limited: its edges come out as the band-limited steps a
// converter would make of them, with their zero crossings in place.
#pragma once

#include <tessera/reader.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessera::test {

/// A playback head's path through a source: a base speed that holds, ramps and steps, times a modulation.
class TimeWarp {
public:
    /// A head that starts at inStartPosition (source samples) with speed inSpeed (source samples per output
    /// sample: 1 plays at nominal speed, -1 backwards), in a stream of inSampleRate samples per second.
    explicit TimeWarp(double inSampleRate, double inSpeed = 1.0, double inStartPosition = 0.0);

    /// Keeps the current speed for inSeconds.
    TimeWarp& Hold(double inSeconds);
    /// Moves the speed linearly to inSpeed over inSeconds.
    TimeWarp& RampTo(double inSpeed, double inSeconds);
    /// Changes the speed to inSpeed at once (the head's position stays continuous).
    TimeWarp& Step(double inSpeed);
    /// Multiplies the speed everywhere by 1 + inDepth sin(2 pi inFrequencyHz t + inPhase) (t in seconds);
    /// wow and flutter. |inDepth| below 1, so the modulation never turns the head round.
    TimeWarp& Modulate(double inDepth, double inFrequencyHz, double inPhase = 0.0);

    /// Source position at output time inTime (samples). Past the last segment the last speed holds.
    double Position(double inTime) const;
    /// Speed at output time inTime.
    double Speed(double inTime) const;
    /// Output time covered by the segments, in samples.
    double Duration() const;
    /// Samples per second.
    double SampleRate() const noexcept { return sampleRate; }

    /// A stretch of output time over which the head moves one way only.
    struct Run {
        double begin = 0.0;  ///< output time where it starts
        double end = 0.0;    ///< output time where it ends
        int direction = 1;   ///< +1 forward, -1 backwards
    };
    /// The stretches of one direction within [0, Duration()], in order (stops, where the speed is 0, lie
    /// between them).
    std::vector<Run> Runs() const;

    /// Every output time in [0, Duration()] at which the head passes source position inPosition, in
    /// increasing order.
    std::vector<double> Crossings(double inPosition) const;
    /// The output time in inRun at which the head passes inPosition (which the run must cover), found by
    /// Newton's method from inGuess.
    double TimeInRun(Run const& inRun, double inPosition, double inGuess) const;

private:
    struct Segment {
        double begin = 0.0;     ///< output time
        double length = 0.0;    ///< output samples
        double speed0 = 0.0;    ///< base speed at begin
        double slope = 0.0;     ///< base speed change per output sample
        double position = 0.0;  ///< source position at begin
    };
    struct Sinusoid {
        double depth = 0.0;
        double omega = 0.0;  ///< radians per output sample
        double phase = 0.0;
    };
    std::size_t SegmentAt(double inTime) const;
    double Integral(Segment const& inSegment, double inOffset) const;
    double SolveIn(double inPosition, double inBegin, double inEnd, double inGuess) const;
    void Recompute();

    double sampleRate;
    double startPosition;
    double nextSpeed;  ///< base speed where the next segment starts
    std::vector<Segment> segments;
    std::vector<Sinusoid> modulation;
};

/// Plays inSource through inWarp for inCount output samples (0: the warp's duration). Source positions
/// outside the source read as silence.
std::vector<float> RenderWarped(std::vector<float> const& inSource, TimeWarp const& inWarp,
                                std::size_t inCount = 0);

/// Reverses a signal sample by sample (exact; the same as a warp of speed -1 from the last sample).
std::vector<float> ReverseSamples(std::vector<float> const& inSamples);

/// Source positions of the frames' first-bit edges, and after them the end of the last frame. Both test
/// encoders change level between the last sample of one bit and the first of the next with the same
/// magnitude on both sides, so an edge lies half a sample before the first sample of its bit: the edge of a
/// frame whose bit 0 starts at sample k is at k - 0.5, and a reader reports k as its first sample at or after
/// it. Works with any frame record with firstBitSample and sampleCount (TesseraSentFrame, LtcSentFrame).
template <class SentFrame>
std::vector<double> FrameEdgePositions(std::vector<SentFrame> const& inFrames) {
    std::vector<double> edges;
    edges.reserve(inFrames.size() + 1);
    for (auto const& frame : inFrames) edges.push_back(static_cast<double>(frame.firstBitSample) - 0.5);
    if (!inFrames.empty()) {
        edges.push_back(static_cast<double>(inFrames.back().firstBitSample + inFrames.back().sampleCount) -
                        0.5);
    }
    return edges;
}

/// One complete playing of a source frame in the warped stream.
struct WarpedFrame {
    std::size_t frame = 0;  ///< index of the source frame
    PlayDirection direction = PlayDirection::kForward;
    /// Output time of the edge that begins bit 0 (in reverse play, the frame's last edge in stream order).
    double position = 0.0;
    std::int64_t firstSample = 0;  ///< the first output sample at or after position
    double spanBegin = 0.0;        ///< output time of the frame's first edge in stream order
    double spanEnd = 0.0;          ///< output time of its last edge
    double minSpeed = 0.0;         ///< the smallest |speed| while it plays
    double maxSpeed = 0.0;         ///< the largest |speed| while it plays
};

/// Every complete playing of a frame: for source frame i spanning inEdges[i] to inEdges[i + 1] (as
/// FrameEdgePositions gives them), each run of the warp that passes over the whole frame one way plays it
/// once. In order of spanEnd.
std::vector<WarpedFrame> MapFrames(TimeWarp const& inWarp, std::vector<double> const& inEdges);

/// A source position as it is passed in the warped stream.
struct WarpedPosition {
    double time = 0.0;      ///< output time
    std::size_t index = 0;  ///< index of the source position
    int direction = 1;      ///< +1 when the head passes it going forward, -1 backwards
    std::size_t run = 0;    ///< index of the warp's run (TimeWarp::Runs) in which it is passed
};

/// Every passing of the sorted source positions inPositions, in order of output time.
std::vector<WarpedPosition> WarpPositions(TimeWarp const& inWarp, std::vector<double> const& inPositions);

}  // namespace tessera::test
