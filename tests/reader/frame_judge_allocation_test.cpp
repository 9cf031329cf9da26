// The frame judge asks the heap for nothing once built: its window, its
// memory of the stream and the output rings are all of fixed size, whatever
// the frames do (misreadings, jumps, stops, turns, a rate that changes).
#include <gtest/gtest.h>

#include <vector>

#include "perf/heap_counter.h"
#include "reader/raw_stream.h"

namespace tessera::test {
namespace {

TEST(FrameJudgeAllocation, NoHeapRequestPerFrameOrEvent) {
    RawStream stream(LtcRate::k30);
    stream.Speed(0.8).From({0, 0, 59, 0}).Run(60).From({5, 0, 0, 0}).Run(30).Lose(4).Run(30).Silence(0.5);
    stream.Speed(1.0).Run(40).Direction(PlayDirection::kReverse).Run(40);
    std::vector<reader::RawFrame> frames = stream.Frames();
    frames[20].bits.flip(50);
    frames[70].bits.flip(5);
    for (int i = 0; i < 200; ++i) {  // noise after the signal
        reader::RawFrame noise = frames[static_cast<std::size_t>(i) % frames.size()];
        noise.bits.flip(static_cast<std::size_t>(i % 60));
        double const shift = stream.Position() + 700.0 * i;
        noise.spanBegin = shift;
        noise.spanEnd = shift + 1600.0;
        noise.start = shift;
        frames.push_back(noise);
    }
    reader::FrameJudge judge(48000.0, LtcRate::kUnknown);
    reader::ReaderOutput output;
    ReaderFrame frame;
    ReaderEvent event;
    std::size_t delivered = 0;
    HeapRequestWindow window;
    std::size_t next = 0;
    for (double horizon = 256.0; next < frames.size(); horizon += 256.0) {
        while (next < frames.size() && frames[next].spanEnd < horizon) judge.Push(frames[next++]);
        if (horizon > stream.Silences()[0] + 64.0 && horizon <= stream.Silences()[0] + 320.0)
            judge.NoteSilence(stream.Silences()[0]);
        judge.Advance(horizon, output);
        while (output.PopFrame(frame)) ++delivered;
        while (output.PopEvent(event)) {
        }
    }
    judge.Finish(stream.Position() + 1e6, output);
    while (output.PopFrame(frame)) ++delivered;
    EXPECT_EQ(window.Count(), 0u);
    EXPECT_EQ(delivered, frames.size());
    EXPECT_GT(judge.GetStatistics().framesGood, 150);
}

}  // namespace
}  // namespace tessera::test
