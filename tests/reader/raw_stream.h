// Raw frames as a bit tracker delivers them, built from labels: runs at any
// rate, speed profile and direction, with frames lost, silences, damaged and
// duplicated readings; and a feeder that passes them to a FrameJudge behind a
// moving horizon and records when each frame came out.
#pragma once

#include <gtest/gtest.h>
#include <tessera/ltc_rate.h>
#include <tessera/reader.h>
#include <tessera/smpte_ltc_frame.h>
#include <tessera/timecode_label.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "reader/frame_judge.h"
#include "reader/raw_frame.h"
#include "reader/reader_output.h"

namespace tessera {
inline void PrintTo(TimecodeLabel const& inLabel, std::ostream* os) {
    *os << FormatLabel(inLabel, false);
}
}  // namespace tessera

namespace tessera::test {

/// The codeword of a label at a rate, with user bits; the parity bit kept when inParity (else left at 0).
inline std::bitset<80> LabelBits(LtcRate inRate, TimecodeLabel const& inLabel, std::uint32_t inUserBits = 0,
                                 bool inParity = true) {
    SmpteLtcFrame frame(GetTimeDisplay(inRate), inParity);
    frame.SetNumHours(static_cast<unsigned char>(inLabel.hours));
    frame.SetNumMinutes(static_cast<unsigned char>(inLabel.minutes));
    frame.SetNumSeconds(static_cast<unsigned char>(inLabel.seconds));
    frame.SetNumFrames(static_cast<unsigned char>(inLabel.frames));
    frame.SetDropFrame(IsDropFrame(inRate));
    frame.SetUserBits(inUserBits);
    return frame.GetRawBits();
}

/// Builds the raw frames of a stream, frame by frame.
class RawStream {
public:
    explicit RawStream(LtcRate inRate, double inSampleRate = 48000.0)
        : rate(inRate), sampleRate(inSampleRate) {}

    /// The next frame begins (its first edge in stream order) at inPosition.
    RawStream& At(double inPosition) {
        position = inPosition;
        return *this;
    }
    /// The next frame carries inLabel.
    RawStream& From(TimecodeLabel const& inLabel) {
        label = inLabel;
        return *this;
    }
    /// Play speed from here on: constant, or as a function of the stream position in seconds.
    RawStream& Speed(double inSpeed) {
        speed = [inSpeed](double) { return inSpeed; };
        return *this;
    }
    RawStream& Speed(std::function<double(double)> inSpeed) {
        speed = std::move(inSpeed);
        return *this;
    }
    /// Direction of play from here on (labels count down in reverse).
    RawStream& Direction(PlayDirection inDirection) {
        direction = inDirection;
        return *this;
    }
    /// User bits of the n-th frame built from here on.
    RawStream& UserBits(std::function<std::uint32_t(int)> inUserBits) {
        userBits = std::move(inUserBits);
        return *this;
    }
    /// Whether the generator keeps the parity bit.
    RawStream& Parity(bool inParity) {
        parity = inParity;
        return *this;
    }
    /// inCount frames, each following the one before.
    RawStream& Run(int inCount) {
        for (int i = 0; i < inCount; ++i) Step(true);
        return *this;
    }
    /// inCount frames sent but not read (lost to noise): labels and time run on.
    RawStream& Lose(int inCount) {
        for (int i = 0; i < inCount; ++i) Step(false);
        return *this;
    }
    /// The signal stops for inSeconds (the timecode runs on while it is away when inRunsOn).
    RawStream& Silence(double inSeconds, bool inRunsOn = true) {
        silences.push_back(position + 0.5);
        double const end = position + inSeconds * sampleRate;
        while (inRunsOn && position + 0.5 * Length() < end) Step(false);
        position = end;
        return *this;
    }

    /// A reading reports a stop at inFrames frame lengths into the next frame, where the signal goes on.
    RawStream& StopSeen(double inFrames) {
        silences.push_back(position + inFrames * Length());
        return *this;
    }

    /// The frames built so far, in order of completion.
    std::vector<reader::RawFrame>& Frames() { return frames; }
    std::vector<double> const& Silences() const { return silences; }
    /// The label the next frame carries.
    TimecodeLabel NextLabel() const { return label; }
    double Position() const { return position; }
    double SampleRate() const { return sampleRate; }
    /// The frame length at nominal speed, in samples.
    double NominalLength() const {
        boost::rational<std::int64_t> const fps = GetFramesPerSecond(rate);
        return sampleRate * static_cast<double>(fps.denominator()) / static_cast<double>(fps.numerator());
    }

private:
    double Length() const { return NominalLength() / speed(position / sampleRate); }

    void Step(bool inRead) {
        double const length = Length();
        if (inRead) {
            reader::RawFrame frame;
            frame.bits = LabelBits(rate, label, userBits ? userBits(built) : 0x4f434950u, parity);
            frame.direction = direction;
            frame.spanBegin = position;
            frame.spanEnd = position + length;
            frame.start = direction == PlayDirection::kForward ? frame.spanBegin : frame.spanEnd;
            frame.bitPeriod = length / 80.0;
            frame.jitter = 0.02f;
            frames.push_back(frame);
        }
        ++built;
        position += length;
        int const fps = GetLabelsPerSecond(rate);
        bool const drop = IsDropFrame(rate);
        std::int64_t const index = LabelToFrameIndex(label, fps, drop);
        label = FrameIndexToLabel(direction == PlayDirection::kForward ? index + 1 : index - 1, fps, drop);
    }

    LtcRate rate;
    double sampleRate;
    double position = 0.0;
    TimecodeLabel label{1, 0, 0, 0};
    std::function<double(double)> speed = [](double) { return 1.0; };
    PlayDirection direction = PlayDirection::kForward;
    std::function<std::uint32_t(int)> userBits;
    bool parity = true;
    int built = 0;
    std::vector<reader::RawFrame> frames;
    std::vector<double> silences;
};

/// What a judge released.
struct Judged {
    std::vector<ReaderFrame> frames;
    /// The horizon at which each frame came out, and whether the judge was locked when it was given.
    std::vector<double> releasedAt;
    std::vector<bool> whileLocked;
    std::vector<ReaderEvent> events;
    ReaderStatistics statistics;
    LtcRate rate = LtcRate::kUnknown;
    bool rateDetected = false;

    std::size_t Count(ReadStatus inStatus) const {
        return static_cast<std::size_t>(std::count_if(
            frames.begin(), frames.end(), [&](ReaderFrame const& f) { return f.status == inStatus; }));
    }
    std::vector<ReaderEvent> Events(ReaderEventKind inKind) const {
        std::vector<ReaderEvent> found;
        for (ReaderEvent const& e : events)
            if (e.kind == inKind) found.push_back(e);
        return found;
    }
    /// The released frame that begins nearest inPosition (nullptr when none lies within a bit).
    ReaderFrame const* At(double inPosition, double inTolerance = 5.0) const {
        for (ReaderFrame const& f : frames)
            if (std::fabs(f.position - inPosition) < inTolerance) return &f;
        return nullptr;
    }
};

/// Feeds raw frames (any order: they are passed in order of completion) and silences to a judge behind a
/// horizon that moves inStep samples at a time, as a reader would, then ends the stream.
inline Judged RunJudge(std::vector<reader::RawFrame> inFrames, std::vector<double> const& inSilences,
                       double inSampleRate, LtcRate inRate = LtcRate::kUnknown, double inStep = 64.0) {
    std::stable_sort(
        inFrames.begin(), inFrames.end(),
        [](reader::RawFrame const& a, reader::RawFrame const& b) { return a.spanEnd < b.spanEnd; });
    reader::FrameJudge judge(inSampleRate, inRate);
    reader::ReaderOutput output;
    Judged judged;
    double end = 0.0;
    for (reader::RawFrame const& f : inFrames) end = std::max(end, f.spanEnd);
    for (double s : inSilences) end = std::max(end, s);
    std::size_t next = 0;
    std::size_t silence = 0;
    auto drain = [&](double inHorizon, bool inLocked) {
        ReaderFrame frame;
        while (output.PopFrame(frame)) {
            judged.frames.push_back(frame);
            judged.releasedAt.push_back(inHorizon);
            judged.whileLocked.push_back(inLocked);
        }
        ReaderEvent event;
        while (output.PopEvent(event)) judged.events.push_back(event);
    };
    for (double horizon = inStep; horizon < end + 4.0 * inStep; horizon += inStep) {
        while (next < inFrames.size() && inFrames[next].spanEnd < horizon) judge.Push(inFrames[next++]);
        // A stop is found a little after the signal stopped.
        while (silence < inSilences.size() && inSilences[silence] + 64.0 < horizon)
            judge.NoteSilence(inSilences[silence++]);
        bool const locked = judge.GetLockState() == LockState::kLocked;
        judge.Advance(horizon, output);
        drain(horizon, locked);
    }
    while (next < inFrames.size()) judge.Push(inFrames[next++]);
    judge.Finish(end, output);
    drain(std::numeric_limits<double>::infinity(), false);
    judged.statistics = judge.GetStatistics();
    judged.rate = judge.GetRate();
    judged.rateDetected = judge.IsRateDetected();
    return judged;
}

/// Runs a stream's frames and silences through a judge.
inline Judged RunJudge(RawStream& ioStream, LtcRate inRate = LtcRate::kUnknown, double inStep = 64.0) {
    return RunJudge(ioStream.Frames(), ioStream.Silences(), ioStream.SampleRate(), inRate, inStep);
}

}  // namespace tessera::test
