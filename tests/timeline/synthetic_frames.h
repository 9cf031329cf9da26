// Frames as a reader would release them, made up with exact truth: consecutive
// labels whose bit-0 edges lie on a known line, with optional Gaussian jitter.
#pragma once

#include <tessera/ltc_rate.h>
#include <tessera/reader.h>
#include <tessera/timecode_label.h>

#include <boost/rational.hpp>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>

namespace tessera {
// Printed by gtest in failure messages.
inline void PrintTo(TimecodeLabel const& inLabel, std::ostream* os) {
    *os << FormatLabel(inLabel, false);
}
}  // namespace tessera

namespace tessera::test {

/// A run of frames on a line.
struct FrameRun {
    LtcRate rate = LtcRate::k25;
    double sampleRate = 48000.0;
    TimecodeLabel first;         ///< the label of the first frame in stream order
    double firstPosition = 0.0;  ///< where its bit 0 begins
    std::int64_t frames = 100;   ///< frames in the run
    /// Samples per frame over nominal: 1 / (1 + drift). A recorder whose clock runs 50 ppm slow against
    /// the timecode sees the timecode 50 ppm fast: clock 1 / (1 + 50e-6).
    double clock = 1.0;
    double jitter = 0.0;  ///< standard deviation of each position, in samples
    std::uint64_t seed = 1;
    PlayDirection direction = PlayDirection::kForward;
};

/// Nominal samples per frame.
inline double NominalFramePeriod(LtcRate inRate, double inSampleRate) {
    return inSampleRate / boost::rational_cast<double>(GetFramesPerSecond(inRate));
}

/// The label inCount frames after inLabel (before, for a negative count), drop-frame counting included.
inline TimecodeLabel LabelAfter(TimecodeLabel const& inLabel, LtcRate inRate, std::int64_t inCount) {
    int const fps = GetLabelsPerSecond(inRate);
    bool const drop = IsDropFrame(inRate);
    return FrameIndexToLabel(LabelToFrameIndex(inLabel, fps, drop) + inCount, fps, drop);
}

/// The frame of a run at stream-order count inCount, without jitter.
inline ReaderFrame RunFrame(FrameRun const& inRun, std::int64_t inCount) {
    ReaderFrame frame;
    frame.rate = inRun.rate;
    frame.direction = inRun.direction;
    frame.dropFrame = IsDropFrame(inRun.rate);
    frame.label =
        LabelAfter(inRun.first, inRun.rate, inRun.direction == PlayDirection::kForward ? inCount : -inCount);
    frame.position = inRun.firstPosition + static_cast<double>(inCount) *
                                               NominalFramePeriod(inRun.rate, inRun.sampleRate) * inRun.clock;
    frame.speed = 1.0 / inRun.clock;
    frame.status = ReadStatus::kGood;
    frame.parityOk = true;
    return frame;
}

/// Hands every frame of a run to inSink (which may change or skip it by returning false), jittered.
inline void EmitRun(FrameRun const& inRun, std::function<void(ReaderFrame&)> const& inSink) {
    std::mt19937_64 generator(inRun.seed);
    std::normal_distribution<double> jitter(0.0, inRun.jitter > 0.0 ? inRun.jitter : 1.0);
    for (std::int64_t count = 0; count < inRun.frames; ++count) {
        ReaderFrame frame = RunFrame(inRun, count);
        if (inRun.jitter > 0.0) frame.position += jitter(generator);
        frame.sampleIndex = static_cast<std::int64_t>(std::ceil(frame.position));
        inSink(frame);
    }
}

}  // namespace tessera::test
