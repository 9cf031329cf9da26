/*
 * Drives a Reader over a whole signal and turns what it releases into a ReaderRun that tests can
 * judge. RunReader does the feeding and collecting. ScoreFrames then checks the good frames of a
 * run against the frames known to have been played, while SameOutput checks two runs against each
 * other. Both only read finished runs, so one run can serve several checks.
 */
#include "reader_run.h"

#include <algorithm>
#include <cmath>

namespace tessera::test {

ReaderRun RunReader(ReaderSettings const& inSettings, std::vector<float> const& inSamples,
                    std::vector<std::size_t> const& inBlocks) {
    ReaderRun run;
    Reader reader(inSettings);
    std::size_t at = 0, turn = 0;
    // Captures by reference, so each call sees the current value of at. Frames are emptied before
    // events, and the order between the two kinds is not kept.
    auto const drain = [&] {
        ReaderFrame frame;
        while (reader.NextFrame(frame)) {
            run.frames.push_back(frame);
            run.frameReleased.push_back(static_cast<std::int64_t>(at));
        }
        ReaderEvent event;
        while (reader.NextEvent(event)) run.events.push_back(event);
    };
    while (at < inSamples.size()) {
        // The sizes wrap round and the last block is cut to what is left: 230 samples with blocks
        // {100, 50} are fed as 100, 50, 80. inBlocks needs a nonzero size, and may be empty only
        // if inSamples is.
        std::size_t const n = std::min(inBlocks[turn++ % inBlocks.size()], inSamples.size() - at);
        reader.Feed(inSamples.data() + at, n);
        // Advances before draining, so a frame's release count includes the block that brought it
        // out.
        at += n;
        drain();
    }
    reader.Finish();
    // Collects what Finish released; these frames are stamped with the full sample count.
    drain();
    run.statistics = reader.GetStatistics();
    run.rate = reader.GetRate();
    run.rateDetected = reader.IsRateDetected();
    return run;
}

FrameScore ScoreFrames(ReaderRun const& inRun, PathSignal const& inSignal, double inTolerance) {
    FrameScore score;
    score.expected = inSignal.frames.size();
    std::vector<bool> taken(inSignal.frames.size(), false);
    // 80 bits to a frame: a bitPeriod of 24 gives 1920, so a played frame is looked for within 960
    // either side.
    double const frameLength = 80.0 * inSignal.bitPeriod;
    for (ReaderFrame const& frame : inRun.frames) {
        if (frame.status != ReadStatus::kGood) continue;
        bool matched = false;
        for (std::size_t k = 0; k < inSignal.frames.size(); ++k) {
            WarpedFrame const& truth = inSignal.frames[k];
            if (std::fabs(truth.position - frame.position) > frameLength / 2) continue;
            // A frame that rises out of the silence before the stream is placed within a sample.
            double const tolerance = truth.spanBegin < 1.0 ? std::max(inTolerance, 1.0) : inTolerance;
            bool const same = inSignal.words[truth.frame] == frame.bits &&
                              truth.direction == frame.direction &&
                              std::fabs(truth.position - frame.position) <= tolerance;
            // Each played frame can be matched once; a second good report of it counts as false.
            if (same && !taken[k]) {
                taken[k] = true;
                matched = true;
                ++score.right;
                score.maxError = std::max(score.maxError, std::fabs(truth.position - frame.position));
            }
            // The first played frame within half a length decides alone, match or not.
            break;
        }
        if (!matched) {
            ++score.falseGood;
            if (score.firstProblem.empty())
                score.firstProblem = "false frame at " + std::to_string(frame.position);
        }
    }
    // Runs only if no false frame was noted, so a false frame is named ahead of a missed one.
    for (std::size_t k = 0; k < taken.size() && score.firstProblem.empty(); ++k) {
        if (!taken[k]) score.firstProblem = "missed frame at " + std::to_string(inSignal.frames[k].position);
    }
    return score;
}

// Compares floating-point fields exactly. Release times, statistics and the detected rate are left
// out, and outDifference is written only when the result is false.
bool SameOutput(ReaderRun const& inA, ReaderRun const& inB, std::string& outDifference) {
    if (inA.frames.size() != inB.frames.size()) {
        outDifference =
            std::to_string(inA.frames.size()) + " frames against " + std::to_string(inB.frames.size());
        return false;
    }
    for (std::size_t i = 0; i < inA.frames.size(); ++i) {
        ReaderFrame const& a = inA.frames[i];
        ReaderFrame const& b = inB.frames[i];
        bool const same =
            a.sampleIndex == b.sampleIndex && a.position == b.position && a.spanBegin == b.spanBegin &&
            a.spanEnd == b.spanEnd && a.bits == b.bits && a.rate == b.rate && a.label == b.label &&
            a.dropFrame == b.dropFrame && a.colorFrame == b.colorFrame && a.userBits == b.userBits &&
            a.binaryGroupFlags == b.binaryGroupFlags && a.parityOk == b.parityOk &&
            a.direction == b.direction && a.speed == b.speed && a.status == b.status && a.reason == b.reason;
        if (!same) {
            outDifference = "frame " + std::to_string(i) + " at " + std::to_string(a.position) + " / " +
                            std::to_string(b.position);
            return false;
        }
    }
    if (inA.events.size() != inB.events.size()) {
        outDifference =
            std::to_string(inA.events.size()) + " events against " + std::to_string(inB.events.size());
        return false;
    }
    for (std::size_t i = 0; i < inA.events.size(); ++i) {
        ReaderEvent const& a = inA.events[i];
        ReaderEvent const& b = inB.events[i];
        bool const same = a.kind == b.kind && a.sampleIndex == b.sampleIndex && a.jump == b.jump &&
                          a.from == b.from && a.to == b.to && a.rate == b.rate && a.direction == b.direction;
        if (!same) {
            outDifference = "event " + std::to_string(i) + " at " + std::to_string(a.sampleIndex);
            return false;
        }
    }
    return true;
}

}  // namespace tessera::test
