// The frame judge on raw frames built from labels: rate detection, the sequence
// rules and their events, merged readings, and the release within the stated
// latency, whatever the steps of the horizon.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "reader/raw_stream.h"

namespace tessera::test {
namespace {

// At this rate and normal speed a frame lasts 2000 samples at 24 frames per second, 1920 at 25 and
// 1600 at 30; a bit is an eightieth of that, 25, 24 or 20 samples. The shifts in the cases below
// are chosen against these lengths.
constexpr double kRate48k = 48000.0;

// Every good frame continues the one before it (in its direction of play), and none is released late.
void ExpectConsecutive(Judged const& inJudged) {
    ReaderFrame const* before = nullptr;
    for (ReaderFrame const& frame : inJudged.frames) {
        // A frame that is not good leaves the earlier one in place. If a sent frame was dropped or
        // lost between two good ones, the step is 2 and the check fails, so this helper suits runs
        // whose good frames have no holes.
        if (frame.status != ReadStatus::kGood) continue;
        // At a turn the two labels are not compared, as the step there need not be 1; the
        // comparison starts anew from the first good frame of the other direction.
        if (before != nullptr && before->direction == frame.direction) {
            int const fps = GetLabelsPerSecond(frame.rate);
            bool const drop = IsDropFrame(frame.rate);
            std::int64_t const a = LabelToFrameIndex(before->label, fps, drop);
            std::int64_t const b = LabelToFrameIndex(frame.label, fps, drop);
            std::int64_t const step = frame.direction == PlayDirection::kForward ? b - a : a - b;
            std::int64_t const day = LabelsPerDay(fps, drop);
            // The remainder is taken twice because it keeps the sign of the step. Across midnight
            // at 25 fps the step is 0 - 2159999; adding the day of 2160000 labels gives 1, the
            // same as for any other neighbours.
            EXPECT_EQ((step % day + day) % day, 1)
                << FormatLabel(before->label, drop) << " then " << FormatLabel(frame.label, drop);
        }
        before = &frame;
    }
}

void ExpectReleasedInTime(Judged const& inJudged, double inStep) {
    for (std::size_t i = 0; i < inJudged.frames.size(); ++i) {
        // The latency bound is checked for frames released while the judge was locked; the others
        // are passed over.
        if (!inJudged.whileLocked[i]) continue;
        ReaderFrame const& frame = inJudged.frames[i];
        // Both ends of the span belong to the frame, hence the 1: 1920 to 3839 is 1920 samples.
        // The length is the frame's own, so the bound in samples grows when the stream plays
        // slowly.
        double const length = static_cast<double>(frame.spanEnd - frame.spanBegin + 1);
        // Released at the first horizon step at or after the bound, at the latest.
        EXPECT_LE(inJudged.releasedAt[i] - inStep,
                  static_cast<double>(frame.spanEnd) + 1.0 + Reader::kMaxLatencyFrames * length)
            << "frame at " << frame.position;
    }
}

// ---------------------------------------------------------------- clean runs, every rate

struct CleanCase {
    LtcRate rate;
    PlayDirection direction;
    double sampleRate;
};
// googletest finds this overload by the argument's namespace and prints the case with it in
// failure messages. Without it the parameter would show as raw bytes.
void PrintTo(CleanCase const& c, std::ostream* os) {
    *os << GetLtcRateName(c.rate) << (c.direction == PlayDirection::kReverse ? " reverse" : "") << " at "
        << c.sampleRate;
}

class CleanRun : public testing::TestWithParam<CleanCase> {};

// The run of 100 frames lasts over three seconds at each rate, so the frame digits wrap several
// times and show the count of labels per second, while the minute in the middle shows whether
// labels are skipped.
TEST_P(CleanRun, EveryFrameGoodUnderTheDetectedRate) {
    CleanCase const& c = GetParam();
    RawStream stream(c.rate, c.sampleRate);
    // Across a minute (drop-frame labels skip there) and, in reverse, back across it.
    stream
        .From(c.direction == PlayDirection::kForward ? TimecodeLabel{0, 0, 58, 0}
                                                     : TimecodeLabel{0, 1, 1, 10})
        .Direction(c.direction)
        .Run(100);
    Judged const judged = RunJudge(stream);
    EXPECT_EQ(judged.rate, c.rate);
    EXPECT_TRUE(judged.rateDetected);
    ASSERT_EQ(judged.frames.size(), 100u);
    EXPECT_EQ(judged.Count(ReadStatus::kGood), 100u);
    ExpectConsecutive(judged);
    ExpectReleasedInTime(judged, 64.0);
    // 30 DF is told from 29.97 DF once the run measured the period well enough; the first guess is 29.97 DF.
    EXPECT_EQ(judged.Events(ReaderEventKind::kRateDetected).size(), c.rate == LtcRate::k30Drop ? 2u : 1u);
    EXPECT_EQ(judged.Events(ReaderEventKind::kLocked).size(), 1u);
    EXPECT_TRUE(judged.Events(ReaderEventKind::kJump).empty());
    EXPECT_EQ(judged.Events(ReaderEventKind::kDirectionChanged).size(),
              c.direction == PlayDirection::kReverse ? 1u : 0u);
    // For 30 DF the first ten frames are passed over, since they may still carry the 29.97 DF
    // guess. Their speed would then be measured against that rate and come out near 1.001, far
    // outside the tolerance of 1e-9.
    for (std::size_t i = c.rate == LtcRate::k30Drop ? 10 : 0; i < judged.frames.size(); ++i) {
        ReaderFrame const& frame = judged.frames[i];
        EXPECT_EQ(frame.rate, c.rate);
        EXPECT_EQ(frame.direction, c.direction);
        EXPECT_NEAR(frame.speed, 1.0, 1e-9);
    }
    EXPECT_EQ(judged.statistics.framesRead, 100);
    EXPECT_EQ(judged.statistics.framesGood, 100);
    EXPECT_EQ(judged.statistics.jumps, 0);
}

// The reverse runs use 44100 Hz so that frame lengths are not whole samples at some rates, for
// example 44100 / 24 = 1837.5. Positions must then be kept as fractions for the speed to come out
// exactly.
std::vector<CleanCase> CleanCases() {
    std::vector<CleanCase> cases;
    for (LtcRate rate : kLtcRates) {
        cases.push_back({rate, PlayDirection::kForward, kRate48k});
        cases.push_back({rate, PlayDirection::kReverse, 44100.0});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rates, CleanRun, testing::ValuesIn(CleanCases()));

TEST(CleanRun, FieldsOfTheFrameAsSent) {
    RawStream stream(LtcRate::k25);
    stream.From({10, 20, 30, 5}).UserBits([](int) { return 0x12345678u; }).Run(3);
    Judged const judged = RunJudge(stream);
    ASSERT_EQ(judged.frames.size(), 3u);
    // The middle one of three frames, so that it has a neighbour on both sides to be judged
    // against.
    ReaderFrame const& frame = judged.frames[1];
    EXPECT_EQ(frame.label, (TimecodeLabel{10, 20, 30, 6}));
    EXPECT_EQ(frame.userBits, 0x12345678u);
    EXPECT_FALSE(frame.dropFrame);
    EXPECT_TRUE(frame.parityOk);
    // The second frame begins after one frame of 48000 / 25 = 1920 samples. Its last sample is 2 *
    // 1920 - 1 = 3839, as the end of the span is inclusive.
    EXPECT_EQ(frame.sampleIndex, 1920);
    EXPECT_EQ(frame.spanBegin, 1920);
    EXPECT_EQ(frame.spanEnd, 3839);
    EXPECT_EQ(frame.bits, stream.Frames()[1].bits);
    SmpteLtcFrame const model = frame.ToSmpteLtcFrame();
    EXPECT_TRUE(model.IsValid());
    EXPECT_EQ(model.GetNumFrames(), 6);
    EXPECT_EQ(model.GetRawBits(), frame.bits);
}

// ---------------------------------------------------------------- rate detection

struct RateCase {
    // Also serves as the last part of the test's name, so it must be unique in the table and hold
    // nothing but letters, digits and underscores.
    char const* name;
    LtcRate sent;
    TimecodeLabel start;
    int count;
    double speed;
    LtcRate expected;  // the rate at the end
    LtcRate settings;  // kUnknown: detect
};
void PrintTo(RateCase const& c, std::ostream* os) {
    *os << c.name;
}

class RateDetection : public testing::TestWithParam<RateCase> {};

// Each row is judged from labels and frame period together, or under a fixed rate when settings
// names one. In both cases all frames sent must come out good and without a jump, so a late
// decision on the rate may not cost any frame.
TEST_P(RateDetection, TellsTheRateFromLabelsAndPeriod) {
    RateCase const& c = GetParam();
    RawStream stream(c.sent);
    stream.From(c.start).Speed(c.speed).Run(c.count);
    Judged const judged = RunJudge(stream, c.settings);
    EXPECT_EQ(judged.rate, c.expected);
    EXPECT_EQ(judged.rateDetected, c.settings == LtcRate::kUnknown);
    EXPECT_EQ(judged.Count(ReadStatus::kGood), static_cast<std::size_t>(c.count));
    EXPECT_TRUE(judged.Events(ReaderEventKind::kJump).empty());
    ASSERT_FALSE(judged.frames.empty());
    // The speed checked next depends on this rate. Slow2997 is sent at 0.9 but read as 30, giving
    // 0.9 * 1000 / 1001 = 0.8991; Given is sent as 30 and read as 29.97, giving 1.001.
    EXPECT_EQ(judged.frames.back().rate, c.expected);
    // Speed against the rate the frames are read under.
    EXPECT_NEAR(judged.frames.back().speed,
                c.speed * GetLabelsPerSecond(c.sent) * (IsPulledDown(c.sent) ? 1000.0 / 1001.0 : 1.0) /
                    (GetLabelsPerSecond(c.expected) * (IsPulledDown(c.expected) ? 1000.0 / 1001.0 : 1.0)),
                1e-6);
    if (c.settings != LtcRate::kUnknown) {
        EXPECT_TRUE(judged.Events(ReaderEventKind::kRateDetected).empty());
    }
}

// The clips are too short for their frame digits to wrap at a telling place, so 1600 samples a
// frame against 2000 has to separate 30 from 24. The rows of 90 frames start two seconds before a
// minute: their digits wrap after 23, 24 or 29, and drop-frame labels skip at the minute.
INSTANTIATE_TEST_SUITE_P(
    Cases, RateDetection,
    testing::Values(
        // A clip from :00 whose labels never pass 23 or 24: the frame period decides.
        RateCase{"Clip30Of24Frames", LtcRate::k30, {0, 0, 0, 0}, 24, 1.0, LtcRate::k30, LtcRate::kUnknown},
        RateCase{"Clip30Of25Frames", LtcRate::k30, {0, 0, 0, 0}, 25, 1.0, LtcRate::k30, LtcRate::kUnknown},
        RateCase{"Clip25Of25Frames", LtcRate::k25, {0, 0, 0, 0}, 25, 1.0, LtcRate::k25, LtcRate::kUnknown},
        RateCase{"Clip24Of10Frames", LtcRate::k24, {0, 0, 0, 0}, 10, 1.0, LtcRate::k24, LtcRate::kUnknown},
        RateCase{
            "Clip2997Of12Frames", LtcRate::k2997, {0, 0, 0, 0}, 12, 1.0, LtcRate::k2997, LtcRate::kUnknown},
        RateCase{"Clip23976Of12Frames",
                 LtcRate::k23976,
                 {0, 0, 0, 0},
                 12,
                 1.0,
                 LtcRate::k23976,
                 LtcRate::kUnknown},
        // Played off speed the period misleads; the labels tell the count, drop-frame goes with 29.97.
        RateCase{"Slow30", LtcRate::k30, {0, 0, 58, 0}, 90, 0.8, LtcRate::k30, LtcRate::kUnknown},
        RateCase{"Fast24", LtcRate::k24, {0, 0, 58, 0}, 90, 1.2, LtcRate::k24, LtcRate::kUnknown},
        RateCase{"Fast25", LtcRate::k25, {0, 0, 58, 0}, 90, 1.2, LtcRate::k25, LtcRate::kUnknown},
        RateCase{"Fast2997Drop",
                 LtcRate::k2997Drop,
                 {0, 0, 58, 0},
                 90,
                 1.1,
                 LtcRate::k2997Drop,
                 LtcRate::kUnknown},
        RateCase{"Slow2997", LtcRate::k2997, {0, 0, 58, 0}, 90, 0.9, LtcRate::k30, LtcRate::kUnknown},
        // The host's rate holds, whatever the frames say.
        RateCase{"Given", LtcRate::k30, {1, 0, 0, 0}, 50, 1.0, LtcRate::k2997, LtcRate::k2997}),
    [](testing::TestParamInfo<RateCase> const& info) { return std::string(info.param.name); });

// At a low sample rate edges are placed to a fraction of a sample that matters: 29.97 and 30 frames per
// second lie a third of a sample apart per frame at 8 kHz. The period measured over the run tells them apart
// all the same.
class PulledDownAtLowSampleRates : public testing::TestWithParam<LtcRate> {};

// Over 40 frames the small difference adds up: 10677.3 samples at 29.97 against 10666.7 at 30. The
// jitter moves the two ends of the run by half a sample at most, so a measure over the whole run
// can decide where one frame cannot.
TEST_P(PulledDownAtLowSampleRates, ToldApartByTheEnd) {
    RawStream stream(GetParam(), 8000.0);
    stream.From({10, 59, 58, 0}).Run(40);
    // A fixed seed repeats the same jitter on each run, so a failure can be reproduced.
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> jitter(-0.5, 0.5);
    std::vector<reader::RawFrame>& frames = stream.Frames();
    double previous = jitter(random);
    for (reader::RawFrame& frame : frames) {
        double const next = jitter(random);
        // The shift of a frame's end is carried over to the beginning of the next. Neighbours
        // share one moved boundary, so no gaps or overlaps arise and the errors do not add up
        // along the run.
        frame.spanBegin += previous;
        frame.spanEnd += next;
        frame.start = frame.spanBegin;
        // The bit period has to follow the moved span of 80 bits; left as built, it would give
        // away the exact rate that the test means to hide.
        frame.bitPeriod = (frame.spanEnd - frame.spanBegin) / 80.0;
        previous = next;
    }
    Judged const judged = RunJudge(stream);
    EXPECT_EQ(judged.Count(ReadStatus::kGood), 40u);
    EXPECT_EQ(judged.rate, GetParam());
    EXPECT_EQ(judged.frames.back().rate, GetParam());
    // One event for the first guess and at most one for its correction; a judge that wavered
    // between the two rates would report more.
    EXPECT_LE(judged.Events(ReaderEventKind::kRateDetected).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Rates, PulledDownAtLowSampleRates,
                         testing::Values(LtcRate::k24, LtcRate::k23976, LtcRate::k2997, LtcRate::k30,
                                         LtcRate::k2997Drop, LtcRate::k30Drop),
                         [](testing::TestParamInfo<LtcRate> const& info) {
                             // googletest accepts letters, digits and underscores in a parameter's
                             // name, so a dot in the rate's name is turned into a p.
                             std::string name = GetLtcRateName(info.param);
                             for (char& c : name)
                                 if (c == '.') c = 'p';
                             return name;
                         });

// The frames are sent without the drop-frame flag but read under a fixed drop-frame rate. They
// come out as kInvalid and not as kDropped: each was read well, yet none can belong to the given
// rate.
TEST(RateDetection, WrongDropFrameFlagIsInvalidUnderTheGivenRate) {
    RawStream stream(LtcRate::k30);
    stream.Run(30);
    Judged const judged = RunJudge(stream, LtcRate::k2997Drop);
    EXPECT_EQ(judged.Count(ReadStatus::kInvalid), 30u);
    EXPECT_EQ(judged.Count(ReadStatus::kGood), 0u);
}

TEST(RateDetection, MisreadingsUnderCrosstalkChangeNothing) {
    // Frames misread beside a 25 fps run: labels up to 29 at random, overlapping the frames read right.
    RawStream stream(LtcRate::k25);
    stream.From({10, 0, 58, 0}).Run(250);
    std::vector<reader::RawFrame> frames = stream.Frames();
    std::mt19937_64 random(12);
    // Fifty misreadings, at frames 3, 8 and so on to 248. Their labels keep the hours and the
    // minute of the true run and differ in seconds and frames; the frame digits go from 20 to 29,
    // so some exist at 25 fps and some do not.
    for (std::size_t i = 3; i < 250; i += 5) {
        reader::RawFrame misread = frames[i];
        TimecodeLabel const label{10, 1, static_cast<int>(random() % 60),
                                  20 + static_cast<int>(random() % 10)};
        misread.bits = LabelBits(LtcRate::k30, label, 0x4f434950u);
        // The shift is 200 to 1399 samples, less than a frame of 1920, so a misreading overlaps
        // the frame it was copied from and competes with it for the same place.
        double const shift = 200.0 + static_cast<double>(random() % 1200);
        misread.spanBegin += shift;
        misread.spanEnd += shift;
        misread.start += shift;
        misread.path = 1;
        // Added behind the true frames, so the list is no longer in order of position when
        // RunJudge gets it.
        frames.push_back(misread);
    }
    Judged const judged = RunJudge(frames, {}, kRate48k);
    EXPECT_EQ(judged.rate, LtcRate::k25);
    EXPECT_EQ(judged.Events(ReaderEventKind::kRateDetected).size(), 1u);
    EXPECT_TRUE(judged.Events(ReaderEventKind::kJump).empty());
    EXPECT_EQ(judged.Count(ReadStatus::kGood), 250u);
    // Counts good frames alone. A misreading taken as good would push the index out of step, and
    // the bits and places of the frames after it would no longer match.
    std::size_t real = 0;
    for (ReaderFrame const& frame : judged.frames) {
        if (frame.status != ReadStatus::kGood) continue;
        // Stops the test before the index runs past the frames built.
        ASSERT_LT(real, stream.Frames().size());
        EXPECT_EQ(frame.bits, stream.Frames()[real].bits);
        EXPECT_DOUBLE_EQ(frame.position, stream.Frames()[real].start);
        ++real;
    }
    ExpectConsecutive(judged);
}

TEST(RateDetection, NoRateWhereNoFrameFollowsAnother) {
    // Noise: codewords with a sync word and anything else, at random places.
    std::mt19937_64 random(7);
    std::vector<reader::RawFrame> frames;
    double position = 0.0;
    for (int i = 0; i < 400; ++i) {
        reader::RawFrame frame;
        for (std::size_t b = 0; b < 64; ++b) frame.bits[b] = (random() & 1) != 0;
        // The shift down and up again clears bits 0 to 63 and leaves the sync word in bits 64 to
        // 79. Together with the random payload this makes a codeword that a decoder would accept
        // but whose label means nothing.
        std::bitset<80> const sync = LabelBits(LtcRate::k30, {}) >> 64 << 64;
        frame.bits |= sync;
        double const length = 1200.0 + static_cast<double>(random() % 800);
        // A frame starts 0 to 2999 samples after the one before and is 1200 to 1999 long, so the
        // noise holds overlaps as well as gaps and has no steady period.
        position += static_cast<double>(random() % 3000);
        frame.spanBegin = position;
        frame.spanEnd = position + length;
        frame.start = frame.spanBegin;
        frame.bitPeriod = length / 80.0;
        frame.jitter = 0.3f;
        frames.push_back(frame);
    }
    Judged const judged = RunJudge(frames, {}, kRate48k);
    EXPECT_EQ(judged.rate, LtcRate::kUnknown);
    EXPECT_FALSE(judged.rateDetected);
    EXPECT_EQ(judged.Count(ReadStatus::kGood), 0u);
    // Noise is still delivered, frame by frame, with no status of good and no rate. The judge may
    // label such frames but may not swallow them.
    EXPECT_EQ(judged.frames.size(), frames.size());
    EXPECT_TRUE(judged.Events(ReaderEventKind::kRateDetected).empty());
    EXPECT_TRUE(judged.Events(ReaderEventKind::kLocked).empty());
    for (ReaderFrame const& frame : judged.frames) EXPECT_EQ(frame.rate, LtcRate::kUnknown);
}

// ---------------------------------------------------------------- the sequence

struct Expected {
    std::size_t index;  // into the frames built
    ReadStatus status;
    DropReason reason;
};

// One scripted stream and the verdicts it must get. Frames not listed in expected must be good, so
// a rule that drops too much fails as surely as one that drops too little.
struct SequenceCase {
    char const* name;
    LtcRate rate;
    std::function<void(RawStream&)> build;
    std::vector<Expected> expected;  // every other frame built is good
    std::vector<JumpKind> jumps;
    // A stream that plays in reverse from its first frame counts one change, as it starts out
    // against the assumed forward direction.
    int directionChanges = 0;
    // Counts kLocked events. It becomes 2 where a stop or a long hole makes the judge lose its
    // lock and find it again.
    int locks = 1;
};
void PrintTo(SequenceCase const& c, std::ostream* os) {
    *os << c.name;
}

class Sequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(Sequence, JudgesEveryFrameAndReportsTheEvents) {
    SequenceCase const& c = GetParam();
    RawStream stream(c.rate);
    c.build(stream);
    std::vector<reader::RawFrame> const built = stream.Frames();
    Judged const judged = RunJudge(stream);
    EXPECT_EQ(judged.rate, c.rate);
    ASSERT_EQ(judged.frames.size(), built.size());
    std::size_t good = 0;
    for (std::size_t i = 0; i < built.size(); ++i) {
        // Frames are looked up by their start and not by index, because a case may append a frame
        // out of stream order: the copy in Overlap has index 20 but lies beside frame 10.
        ReaderFrame const* frame = judged.At(built[i].start, 0.01);
        ASSERT_NE(frame, nullptr) << "frame " << i;
        Expected want{i, ReadStatus::kGood, DropReason::kNone};
        for (Expected const& e : c.expected)
            if (e.index == i) want = e;
        EXPECT_EQ(frame->status, want.status) << "frame " << i << " " << FormatLabel(frame->label, false);
        EXPECT_EQ(frame->reason, want.reason) << "frame " << i << " " << FormatLabel(frame->label, false);
        if (frame->status == ReadStatus::kGood) ++good;
    }
    // The judge's own counter must agree with the frames counted here, and so must the jumps
    // below.
    EXPECT_EQ(judged.statistics.framesGood, static_cast<std::int64_t>(good));
    std::vector<ReaderEvent> const jumps = judged.Events(ReaderEventKind::kJump);
    ASSERT_EQ(jumps.size(), c.jumps.size());
    for (std::size_t j = 0; j < jumps.size(); ++j) EXPECT_EQ(jumps[j].jump, c.jumps[j]) << "jump " << j;
    EXPECT_EQ(judged.statistics.jumps, static_cast<std::int64_t>(c.jumps.size()));
    EXPECT_EQ(judged.Events(ReaderEventKind::kDirectionChanged).size(),
              static_cast<std::size_t>(c.directionChanges));
    EXPECT_EQ(judged.Events(ReaderEventKind::kLocked).size(), static_cast<std::size_t>(c.locks));
    ExpectReleasedInTime(judged, 64.0);
}

// Replaces the bits of frame inIndex.
void SetBits(RawStream& ioStream, std::size_t inIndex, LtcRate inRate, TimecodeLabel const& inLabel) {
    ioStream.Frames()[inIndex].bits = LabelBits(inRate, inLabel, 0x4f434950u);
}

// Moves frame inIndex by inSamples.
void Move(RawStream& ioStream, std::size_t inIndex, double inSamples) {
    // The start and both ends move together, so the length and the bits stay as they were and
    // nothing but the place of the frame is off.
    reader::RawFrame& frame = ioStream.Frames()[inIndex];
    frame.spanBegin += inSamples;
    frame.spanEnd += inSamples;
    frame.start += inSamples;
}

using RS = ReadStatus;
using DR = DropReason;
using JK = JumpKind;

INSTANTIATE_TEST_SUITE_P(
    Cases, Sequence,
    testing::Values(
        SequenceCase{"StrayLabel",
                     LtcRate::k25,
                     [](RawStream& s) {
                         s.Run(40);
                         // Frame 20 should read 01:00:00:20. Its neighbours 19 and 21 agree with
                         // each other across it, which exposes the odd label.
                         SetBits(s, 20, LtcRate::k25, {7, 12, 33, 4});
                     },
                     {{20, RS::kDropped, DR::kWrongLabel}},
                     {}},
        // The neighbours three frames apart still agree.
        SequenceCase{"StrayLabelAmidHoles",
                     LtcRate::k25,
                     [](RawStream& s) {
                         s.Run(10).Lose(1).Run(19);
                         // Label 10 is lost, so the frame at index 10 should carry 11. The frames
                         // around it carry 9 and 12, and their distance in labels matches their
                         // distance in samples.
                         SetBits(s, 10, LtcRate::k25, {1, 0, 0, 20});
                     },
                     {{10, RS::kDropped, DR::kWrongLabel}},
                     {}},
        SequenceCase{"OneBitLate",
                     LtcRate::k25,
                     [](RawStream& s) {
                         s.Run(30);
                         // 24 samples are one bit at 25 fps. The label fits, but the frame lies
                         // beside the grid of its neighbours.
                         Move(s, 15, 24.0);  // its bits are another frame's, shifted
                     },
                     {{15, RS::kDropped, DR::kOffGrid}},
                     {}},
        // With the next frame lost too, nothing after it comes in time: it stands alone beside the run.
        SequenceCase{"StrayLabelBetweenLostFrames",
                     LtcRate::k25,
                     [](RawStream& s) {
                         s.Run(10).Lose(1).Run(1).Lose(1).Run(17);
                         // The frames around it now carry 9 and 13, four apart with a lost one on
                         // each side. This is the same stray label as in the case before, but the
                         // reason changes from kWrongLabel to kIsolated.
                         SetBits(s, 10, LtcRate::k25, {1, 0, 0, 20});
                     },
                     {{10, RS::kDropped, DR::kIsolated}},
                     {}},
        SequenceCase{"OneBitLateBetweenLostFrames",
                     LtcRate::k25,
                     [](RawStream& s) {
                         s.Run(10).Lose(1).Run(1).Lose(1).Run(17);
                         Move(s, 10, 24.0);
                     },
                     {{10, RS::kDropped, DR::kIsolated}},
                     {}},
        SequenceCase{"BadDigit",
                     LtcRate::k25,
                     [](RawStream& s) {
                         s.Run(30);
                         // Bits 0 to 3 hold the frame units. Label 12 has bit 1 set for the 2, and
                         // bit 3 adds 8, so the field reads 10, which is no decimal digit. The
                         // frame fails on its own, before any neighbour is asked.
                         s.Frames()[12].bits.set(1).set(3);  // frame units 2 -> 12... made 10 + 2
                     },
                     {{12, RS::kDropped, DR::kBadDigit}},
                     {}},
        SequenceCase{"SkippedDropFrameLabel",
                     LtcRate::k2997Drop,
                     [](RawStream& s) {
                         s.From({0, 0, 59, 0}).Run(40);
                         // Thirty frames from 00:00:59:00 end the second, and the next label is
                         // 00:01:00:02, because drop-frame counting leaves out 00 and 01 at this
                         // minute. Label 00 has valid digits but cannot occur in this count.
                         SetBits(s, 30, LtcRate::k2997Drop, {0, 1, 0, 0});
                     },
                     {{30, RS::kDropped, DR::kSkippedLabel}},
                     {}},
        SequenceCase{"Overlap",
                     LtcRate::k25,
                     [](RawStream& s) {
                         s.Run(20);
                         // The copy is made by value before it is appended, as push_back may move
                         // the frames. It lies 300 samples into a frame of 1920, with the same
                         // label, and must lose against the one on the grid.
                         reader::RawFrame extra = s.Frames()[10];
                         extra.spanBegin += 300.0;
                         extra.spanEnd += 300.0;
                         extra.start += 300.0;
                         s.Frames().push_back(extra);
                     },
                     {{20, RS::kDropped, DR::kOverlap}},
                     {}},
        SequenceCase{"IsolatedBeforeTheRun",
                     LtcRate::k30,
                     [](RawStream& s) {
                         s.Lose(8).Run(1).Lose(1).Run(20);
                         SetBits(s, 0, LtcRate::k30, {1, 0, 0, 11});
                         // 20 samples are one bit at 30 fps. The frame is off in label and place,
                         // and as the first of the stream it has no run before it that could vouch
                         // for it.
                         Move(s, 0, 20.0);
                     },
                     {{0, RS::kDropped, DR::kIsolated}},
                     {}},
        SequenceCase{"HoursFlippedBetweenLostFrames",
                     LtcRate::k25,
                     [](RawStream& s) {
                         s.Run(19).Lose(1).Run(1).Lose(1).Run(28);
                         // The digits stay valid after the flip, so the frame cannot be told from
                         // a good one by itself. With label 19 and label 21 lost it has no direct
                         // neighbour either.
                         s.Frames()[19].bits.flip(48);  // 01 -> 00 hours
                     },
                     {{19, RS::kDropped, DR::kIsolated}},
                     {}},
        SequenceCase{"LastFrameBeforeARealJumpKept",
                     LtcRate::k25,
                     [](RawStream& s) {
                         // The frame before the jump carries label 9 and has a lost frame in front
                         // of it. It still fits the old run, where 7 was the last label, so it
                         // must not be dropped as isolated just because nothing continues it.
                         s.Run(8).Lose(1).Run(1).From({5, 0, 0, 0}).Run(10);
                     },
                     {},
                     {JK::kForward}},
        SequenceCase{"JumpForward",
                     LtcRate::k25,
                     [](RawStream& s) {
                         // The old run ends at 01:00:01:04. The first frame after the jump has no
                         // fitting frame before it and is good because of the ones that follow.
                         s.Run(30).From({2, 0, 0, 0}).Run(20);
                     },
                     {},
                     {JK::kForward}},
        SequenceCase{"JumpBackward",
                     LtcRate::k25,
                     [](RawStream& s) {
                         s.Run(30).From({0, 30, 0, 0}).Run(20);
                     },
                     {},
                     {JK::kBackward}},
        SequenceCase{"Repeat",
                     LtcRate::k25,
                     [](RawStream& s) {
                         // Label 01:00:01:04 is the last of the 30 frames sent before. Sent again
                         // while still playing forward, it is a step of 0 and gets a kind of its
                         // own instead of kBackward.
                         s.Run(30).From({1, 0, 1, 4}).Run(20);
                     },
                     {},
                     {JK::kRepeat}},
        SequenceCase{"GapWhereTheSignalStopped",
                     LtcRate::k25,
                     [](RawStream& s) { s.Run(30).Silence(0.4).Run(20); },
                     {},
                     {JK::kGap},
                     0,
                     2},
        SequenceCase{"GapAndJump",
                     LtcRate::k25,
                     [](RawStream& s) {
                         // A stop and a new label together give one kGap event, not a gap followed
                         // by a forward jump.
                         s.Run(30).Silence(0.4, false).From({3, 0, 0, 0}).Run(20);
                     },
                     {},
                     {JK::kGap},
                     0,
                     2},
        // One reading sees stops where the other reads on (a bit period it is not tuned to): no stop.
        SequenceCase{"StopsInsideFramesAreNoStops",
                     LtcRate::k25,
                     [](RawStream& s) {
                         s.Run(10);
                         // Forty stops are noted, two for each of twenty frames that were read
                         // whole. A complete frame across the place outweighs the stop, so there
                         // is neither a gap nor a second lock.
                         for (int i = 0; i < 20; ++i) s.StopSeen(0.3).StopSeen(0.7).Run(1);
                         s.Run(10);
                     },
                     {},
                     {}},
        SequenceCase{
            "FramesLostNoJump", LtcRate::k25, [](RawStream& s) { s.Run(30).Lose(5).Run(20); }, {}, {}},
        SequenceCase{"ManyFramesLostNoJump",
                     LtcRate::k25,
                     [](RawStream& s) { s.Run(30).Lose(30).Run(20); },
                     {},
                     {},
                     0,
                     2},
        SequenceCase{"SecondMinuteHourRollovers",
                     LtcRate::k30,
                     [](RawStream& s) {
                         // The sixtieth label is 09:59:59:29, and the next is 10:00:00:00, where
                         // seconds, minutes and hours roll over at once.
                         s.From({9, 59, 58, 0}).Run(100);
                     },
                     {},
                     {}},
        SequenceCase{"Midnight2997Drop",
                     LtcRate::k2997Drop,
                     [](RawStream& s) {
                         // After ten frames the labels go from 23:59:59:29 to 00:00:00:00. No
                         // label is skipped there, since drop-frame counting leaves minutes
                         // divisible by ten whole.
                         s.From({23, 59, 59, 20}).Run(30);
                     },
                     {},
                     {}},
        SequenceCase{"Midnight24",
                     LtcRate::k24,
                     [](RawStream& s) {
                         s.From({23, 59, 58, 0}).Run(60);
                     },
                     {},
                     {}},
        SequenceCase{"MidnightReverse",
                     LtcRate::k25,
                     [](RawStream& s) {
                         // 00:00:01:03 is label 28 of the day, so the thirtieth frame is
                         // 23:59:59:24. The step back over midnight must not look like a jump
                         // forward by nearly a day.
                         s.Direction(PlayDirection::kReverse).From({0, 0, 1, 3}).Run(60);
                     },
                     {},
                     {},
                     1},
        SequenceCase{"ForwardReverseForward",
                     LtcRate::k25,
                     [](RawStream& s) {
                         s.Run(30);
                         // The tape turns: the last label read comes again, in reverse.
                         s.From({1, 0, 1, 4}).Direction(PlayDirection::kReverse).Run(30);
                         // The 30 reversed frames end at 01:00:00:00, which is then sent again
                         // going forward. A label that repeats at a turn belongs to the change of
                         // direction and is not reported as kRepeat.
                         s.From({1, 0, 0, 0}).Direction(PlayDirection::kForward).Run(30);
                     },
                     {},
                     {},
                     2},
        SequenceCase{"TurnAfterAStop",
                     LtcRate::k25,
                     [](RawStream& s) {
                         s.Run(30).Silence(0.3, false);
                         // The turn happens while the signal is away. The lock is lost and found
                         // again, and the direction change accounts for the labels, so no kGap is
                         // reported here.
                         s.From({1, 0, 1, 4}).Direction(PlayDirection::kReverse).Run(30);
                     },
                     {},
                     {},
                     1,
                     2},
        SequenceCase{"SpliceMidFrame",
                     LtcRate::k25,
                     [](RawStream& s) {
                         s.Run(20).From({7, 30, 10, 3}).Run(20);
                         // Bits 0 to 39 of the old run's frame 20, the rest from the new run's first frame.
                         reader::RawFrame& spliced = s.Frames()[20];
                         std::bitset<80> const old = LabelBits(LtcRate::k25, {1, 0, 0, 20}, 0x4f434950u);
                         // Bits 0 to 39 hold the frames, the seconds and the units of the minutes,
                         // so the spliced label reads 07:30:00:20. It continues neither the old
                         // run nor the new one, though each of its digits is valid.
                         for (std::size_t b = 0; b < 40; ++b) spliced.bits[b] = old[b];
                     },
                     {{20, RS::kDropped, DR::kIsolated}},
                     {JK::kForward}},
        // The spliced frame carries the old run's label and the new run's user bits in its upper half.
        SequenceCase{"SpliceWithTheOldLabel",
                     LtcRate::k25,
                     [](RawStream& s) {
                         s.Run(21).From({1, 0, 5, 3}).Run(20);
                         reader::RawFrame& spliced = s.Frames()[20];
                         std::bitset<80> const next = LabelBits(LtcRate::k25, {1, 0, 0, 20}, 0x12345678u);
                         // From bit 44 on the label holds just the hours, which are 1 on both
                         // sides. The frame therefore still reads 01:00:00:20 and fits the old
                         // run, and the mixed user bits are what gives it away.
                         for (std::size_t b = 44; b < 80; ++b) spliced.bits[b] = next[b];
                         // Rewrites the frames after the splice with the new user bits and the
                         // labels they already had: index 21 gets 21 - 18 = 3, the start of the
                         // new run, and index 40 gets 22.
                         for (std::size_t i = 21; i < 41; ++i)
                             s.Frames()[i].bits =
                                 LabelBits(LtcRate::k25, {1, 0, 5, static_cast<int>(i - 18)}, 0x12345678u);
                     },
                     {{20, RS::kDropped, DR::kBitError}},
                     {JK::kForward}},
        // An edit that changes the user bits with the labels: every frame as sent.
        SequenceCase{"JumpWithNewUserBits",
                     LtcRate::k25,
                     [](RawStream& s) {
                         // User bits and labels change at the same frame. Unlike in the splice
                         // above, no frame mixes the two sides, so the new payload must not be
                         // taken for a bit error.
                         s.Run(20).From({3, 0, 0, 0}).UserBits([](int) { return 0x12345678u; }).Run(20);
                     },
                     {},
                     {JK::kForward}},
        // Parity: a payload error no label shows is dropped only where the stream keeps its parity.
        SequenceCase{"UserBitFlipped",
                     LtcRate::k25,
                     [](RawStream& s) {
                         s.Run(50);
                         // Bit 5 lies in the first group of user bits, so the label still fits and
                         // just parity and the neighbours' user bits can show the error.
                         s.Frames()[20].bits.flip(5);
                     },
                     {{20, RS::kDropped, DR::kBitError}},
                     {}},
        SequenceCase{"FlagFlipped",
                     LtcRate::k25,
                     [](RawStream& s) {
                         s.Run(50);
                         s.Frames()[30].bits.flip(43);
                     },
                     {{30, RS::kDropped, DR::kBitError}},
                     {}},
        SequenceCase{"ParityBitAloneWrong",
                     LtcRate::k25,
                     [](RawStream& s) {
                         s.Run(50);
                         // At 25 fps the parity bit is bit 59. With this bit flipped the parity
                         // fails, but label and user bits agree with the neighbours, so the frame
                         // stays good: bad parity alone is no reason to drop it.
                         s.Frames()[10].bits.flip(59);
                     },
                     {},
                     {}},
        SequenceCase{"UserBitsChangeForGood",
                     LtcRate::k25,
                     [](RawStream& s) { s.UserBits([](int n) { return n < 30 ? 0x11u : 0x22u; }).Run(50); },
                     {},
                     {}},
        SequenceCase{"GeneratorWithoutParity",
                     LtcRate::k25,
                     [](RawStream& s) {
                         s.Parity(false).Run(50);
                         // The same flip as in UserBitFlipped, but this stream never kept its
                         // parity. A parity failure then says nothing about a single frame, and
                         // the frame is kept.
                         s.Frames()[20].bits.flip(5);
                     },
                     {},
                     {}},
        SequenceCase{
            "UserBitsCountingWithoutParity",
            LtcRate::k25,
            [](RawStream& s) {
                // The user bits differ from frame to frame, so a change against the neighbours is
                // normal here and must not count as an error.
                s.Parity(false).UserBits([](int n) { return static_cast<std::uint32_t>(n * 7919); }).Run(50);
            },
            {},
            {}},
        SequenceCase{"UserBitsAlternatingWithoutParity",
                     LtcRate::k30,
                     [](RawStream& s) {
                         // Two payloads take turns, so a frame differs from both neighbours yet
                         // equals the one after next. The run of 250 frames is nearly four times
                         // what the judge holds, so its view of the stream's parity has to last
                         // beyond the window.
                         s.Parity(false)
                             .UserBits([](int n) { return n % 2 == 0 ? 0x01020304u : 0x05060708u; })
                             .Run(250);
                     },
                     {},
                     {}},
        SequenceCase{"JumpWithBadParityAfter",
                     LtcRate::k25,
                     [](RawStream& s) {
                         s.Run(25).From({7, 0, 0, 0}).Run(25);
                         // Index 25 is the first frame after the jump. It fails parity just where
                         // the labels break off, and must still be kept and mark the place of the
                         // jump.
                         s.Frames()[25].bits.flip(59);
                     },
                     {},
                     {JK::kForward}}),
    [](testing::TestParamInfo<SequenceCase> const& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- speed

struct SpeedCase {
    char const* name;
    LtcRate rate;
    std::function<double(double)> speed;  // of the time in seconds
    double seconds;
};
void PrintTo(SpeedCase const& c, std::ostream* os) {
    *os << c.name;
}

class SpeedProfile : public testing::TestWithParam<SpeedCase> {};

// Frames are added one at a time until the stream is as long as the case asks, so their number
// depends on the profile. The changing frame length must not be taken for lost frames, jumps or
// frames off the grid.
TEST_P(SpeedProfile, FramesOnTheMoveAreKept) {
    SpeedCase const& c = GetParam();
    RawStream stream(c.rate);
    // The labels pass the end of a second early on, which tells their count.
    stream.From({1, 0, 59, 10}).Speed(c.speed);
    while (stream.Position() < c.seconds * stream.SampleRate()) stream.Run(1);
    std::vector<reader::RawFrame> const built = stream.Frames();
    Judged const judged = RunJudge(stream);
    EXPECT_EQ(judged.rate, c.rate);
    EXPECT_EQ(judged.Count(ReadStatus::kGood), built.size());
    EXPECT_TRUE(judged.Events(ReaderEventKind::kJump).empty());
    ExpectConsecutive(judged);
    ExpectReleasedInTime(judged, 64.0);
    for (ReaderFrame const& frame : judged.frames) {
        // Frames read before the rate was known carry the speed against the rate guessed.
        if (frame.rate == c.rate) {
            // The expected value is the profile at the frame's start. In RampDown a frame at 5
            // seconds must show 1 - 0.04 * 5 = 0.8.
            EXPECT_NEAR(frame.speed, c.speed(frame.position / stream.SampleRate()), 1e-9);
        }
    }
    // The loop passes over frames of another rate, so without this check a run that never found
    // its rate could get through it.
    EXPECT_EQ(judged.frames.back().rate, c.rate);
}

constexpr double kPi = 3.14159265358979323846;

// RampDown ends at 0.6 and RampUp at 1.3. Shuttle climbs from 0.5 to 2.0 and returns, with both
// halves meeting at 2.0 after ten seconds. At the extremes a frame lasts 19200 samples in Crawl
// and 160 in TenTimes, so limits in fixed samples would fail at one end or the other.
INSTANTIATE_TEST_SUITE_P(
    Profiles, SpeedProfile,
    testing::Values(SpeedCase{"RampDown", LtcRate::k25, [](double t) { return 1.0 - 0.04 * t; }, 10.0},
                    SpeedCase{"RampUp", LtcRate::k2997Drop, [](double t) { return 1.0 + 0.03 * t; }, 10.0},
                    SpeedCase{"Shuttle", LtcRate::k30,
                              [](double t) { return t < 10.0 ? 0.5 + 0.15 * t : 2.0 - 0.15 * (t - 10.0); },
                              20.0},
                    SpeedCase{"Step", LtcRate::k24, [](double t) { return t < 2.0 ? 1.0 : 1.01; }, 4.0},
                    SpeedCase{"WowAndFlutter", LtcRate::k2997Drop,
                              [](double t) {
                                  // A slow swing of 0.5 percent, three periods in the six seconds,
                                  // with a fast one of 0.1 percent on top. Together they move the
                                  // frame length by more than the 0.1 percent between 29.97 and
                                  // 30.
                                  return 1.0 + 0.005 * std::sin(2.0 * kPi * 0.5 * t) +
                                         0.001 * std::sin(2.0 * kPi * 10.0 * t);
                              },
                              6.0},
                    SpeedCase{"Crawl", LtcRate::k25, [](double) { return 0.1; }, 8.0},
                    SpeedCase{"TenTimes", LtcRate::k30, [](double) { return 10.0; }, 2.0}),
    [](testing::TestParamInfo<SpeedCase> const& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- readings merged

TEST(Readings, TheSameFrameFromTwoReadingsIsDeliveredOnce) {
    RawStream stream(LtcRate::k25);
    stream.Run(50);
    std::vector<reader::RawFrame> frames = stream.Frames();
    // Walks the stream's own frames while appending to the copy, so the growing list cannot
    // invalidate the loop.
    for (reader::RawFrame const& plain : stream.Frames()) {
        reader::RawFrame conditioned = plain;
        conditioned.path = 1;
        conditioned.start += 0.4;
        conditioned.spanBegin += 0.4;
        // The end moves by 0.3 and not 0.4, so the two readings differ slightly in length too and
        // have to be paired by nearness instead of equality.
        conditioned.spanEnd += 0.3;
        conditioned.jitter = 0.01f;  // the cleaner reading: its place is delivered
        frames.push_back(conditioned);
    }
    Judged const judged = RunJudge(frames, {}, kRate48k);
    // A hundred frames go in and fifty come out, at the places of the reading with less jitter.
    ASSERT_EQ(judged.frames.size(), 50u);
    EXPECT_EQ(judged.Count(ReadStatus::kGood), 50u);
    for (std::size_t i = 0; i < 50; ++i)
        EXPECT_DOUBLE_EQ(judged.frames[i].position, stream.Frames()[i].start + 0.4);
}

TEST(Readings, TheSameFrameFromAReadingLateByBitsIsDeliveredOnce) {
    // A reading whose delay was taken off a little wrong: its frames lie 3 bits later than the other's.
    RawStream stream(LtcRate::k30);
    stream.Run(40);
    std::vector<reader::RawFrame> frames = stream.Frames();
    for (reader::RawFrame const& plain : stream.Frames()) {
        reader::RawFrame late = plain;
        late.path = 1;
        // Three bits are 3 * 20 = 60 samples of a frame of 1600. The late copy is still far nearer
        // to its twin than to the next frame, and must be merged with it instead of being judged
        // an overlap.
        late.start += 3.0 * plain.bitPeriod;
        late.spanBegin += 3.0 * plain.bitPeriod;
        late.spanEnd += 3.0 * plain.bitPeriod;
        frames.push_back(late);
    }
    Judged const judged = RunJudge(frames, {}, kRate48k);
    EXPECT_EQ(judged.frames.size(), 40u);
    EXPECT_EQ(judged.Count(ReadStatus::kGood), 40u);
}

TEST(Readings, AReadingThatComesTooLateIsIgnored) {
    // A second reading that starts late reads the last second again: nothing it finds there is delivered.
    RawStream stream(LtcRate::k25);
    stream.Run(50);
    // The judge is driven by hand here, because the test must push frames that lie behind a
    // horizon already passed.
    reader::FrameJudge judge(kRate48k, LtcRate::kUnknown);
    reader::ReaderOutput output;
    for (std::size_t i = 0; i < 50; ++i) {
        judge.Push(stream.Frames()[i]);
        judge.Advance(stream.Frames()[i].spanEnd + 1.0, output);
    }
    // The latest frame repeated is 47, which ends two frames, 3840 samples, before the horizon
    // reached above.
    for (std::size_t i = 20; i < 48; ++i) {
        reader::RawFrame late = stream.Frames()[i];
        late.path = 1;
        // Even frames get a changed user bit, odd ones changed hours. Such a copy would cause a
        // drop or a jump if the judge still took it in.
        late.bits.flip(i % 2 == 0 ? 5 : 50);  // misread or not, it is too late
        judge.Push(late);
        // The horizon stays where the first reading left it, as the second brings no new samples.
        judge.Advance(stream.Frames()[49].spanEnd + 1.0, output);
    }
    judge.Finish(stream.Position(), output);
    // The late frames do not even count as read: 50 and not 78.
    EXPECT_EQ(judge.GetStatistics().framesRead, 50);
    EXPECT_EQ(judge.GetStatistics().framesGood, 50);
}

TEST(Readings, WhereTheyDifferTheOneThatFitsTheSequence) {
    RawStream stream(LtcRate::k30);
    stream.Run(40);
    std::vector<reader::RawFrame> frames = stream.Frames();
    std::vector<reader::RawFrame> conditioned = stream.Frames();
    for (reader::RawFrame& frame : conditioned) frame.path = 1;
    frames[10].bits.flip(49);       // the plain reading misreads the hours of frame 10
    conditioned[20].bits.flip(17);  // the conditioned one the seconds of frame 20
    // Zero jitter makes the misread frame look the better of the two. The judge must let the fit
    // with the neighbours decide before the quality of the reading.
    conditioned[20].jitter = 0.0f;
    frames.insert(frames.end(), conditioned.begin(), conditioned.end());
    Judged const judged = RunJudge(frames, {}, kRate48k);
    ASSERT_EQ(judged.frames.size(), 40u);
    EXPECT_EQ(judged.Count(ReadStatus::kGood), 40u);
    // Each frame comes out with the bits that were sent, so frame 10 is taken from the conditioned
    // reading and frame 20 from the plain one.
    for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(judged.frames[i].bits, stream.Frames()[i].bits) << i;
}

TEST(Readings, AFrameFoundByOneReadingOnlyCounts) {
    RawStream stream(LtcRate::k25);
    stream.Run(30);
    std::vector<reader::RawFrame> frames;
    for (std::size_t i = 0; i < 30; ++i) {
        reader::RawFrame frame = stream.Frames()[i];
        // Every third frame is found by reading 1 alone and the rest by reading 0, so the run is
        // whole only if the judge joins the two.
        frame.path = i % 3 == 0 ? 1 : 0;
        frames.push_back(frame);
        // Six frames, 0, 5 and so on to 25, are also given by the other reading: 36 go in and 30
        // must come out.
        if (i % 5 == 0) {
            frame.path = 1 - frame.path;
            frames.push_back(frame);
        }
    }
    Judged const judged = RunJudge(frames, {}, kRate48k);
    EXPECT_EQ(judged.frames.size(), 30u);
    EXPECT_EQ(judged.Count(ReadStatus::kGood), 30u);
}

// At a jump to LTC of another counting, found by two readings a few samples apart (the cleaner one, which is
// delivered, the earlier): the rate's event lies at the frame delivered there, with the jump, and the events
// come in stream order.
TEST(Readings, ARateChangeAtAJumpLiesAtTheFrameDelivered) {
    RawStream before(LtcRate::k30);
    before.From({1, 0, 0, 20}).Direction(PlayDirection::kReverse).Run(30);
    RawStream after(LtcRate::k2997Drop);
    // The second stream starts at the exact sample where the first one ends, so there is no gap to
    // explain the change, and the frame length goes from 1600 to 1601.6 samples.
    after.At(before.Position()).From({5, 10, 20, 12}).Direction(PlayDirection::kReverse).Run(30);
    std::vector<reader::RawFrame> frames = before.Frames();
    frames.insert(frames.end(), after.Frames().begin(), after.Frames().end());
    // The size is taken before the loop because the loop appends to the same list; testing against
    // the live size would never end.
    std::size_t const built = frames.size();
    for (std::size_t i = 0; i < built; ++i) {
        reader::RawFrame other = frames[i];
        other.path = 1;
        // Two samples earlier and with less jitter, so the delivered frame is not the one that the
        // first reading places at the jump.
        other.start -= 2.0;
        other.spanBegin -= 2.0;
        other.spanEnd -= 2.0;
        other.jitter = 0.01f;
        frames.push_back(other);
    }
    Judged const judged = RunJudge(frames, {}, kRate48k);
    EXPECT_EQ(judged.rate, LtcRate::k2997Drop);
    EXPECT_EQ(judged.Count(ReadStatus::kGood), built);
    std::vector<ReaderEvent> const jumps = judged.Events(ReaderEventKind::kJump);
    ASSERT_EQ(jumps.size(), 1u);
    ReaderFrame const* first = judged.At(after.Frames()[0].start - 2.0, 0.01);
    ASSERT_NE(first, nullptr);
    // The event carries the first whole sample at or after the frame's fractional start, hence the
    // rounding up.
    EXPECT_EQ(jumps[0].sampleIndex, static_cast<std::int64_t>(std::ceil(first->position)));
    // The new LTC's rate, from its own period (not the run's before the jump), found at the jump.
    std::vector<ReaderEvent> const rates = judged.Events(ReaderEventKind::kRateDetected);
    ASSERT_FALSE(rates.empty());
    // Earlier rate events may belong to the first stream, so the last one is checked.
    EXPECT_EQ(rates.back().rate, LtcRate::k2997Drop);
    EXPECT_EQ(rates.back().sampleIndex, jumps[0].sampleIndex);
    // Equal positions are allowed, since the rate and the jump are reported at the same sample.
    for (std::size_t e = 1; e < judged.events.size(); ++e)
        EXPECT_LE(judged.events[e - 1].sampleIndex, judged.events[e].sampleIndex) << "event " << e;
}

// ---------------------------------------------------------------- the window

class HorizonSteps : public testing::TestWithParam<double> {};

// The horizon step is how far the stream moves on between two calls. At 20000 samples some twelve
// frames of 1601.6 arrive at once, and the verdicts must still be those of a judge that advances
// sample by sample.
TEST_P(HorizonSteps, SameJudgementAndReleasedInTime) {
    // A stream with a bit of everything: misreadings, a jump, lost frames, a stop, a turn.
    RawStream stream(LtcRate::k2997Drop);
    stream.From({0, 0, 59, 10}).Run(40).From({5, 0, 0, 0}).Run(20).Lose(3).Run(20).Silence(0.3).Run(30);
    stream.Direction(PlayDirection::kReverse).Run(30);
    std::vector<reader::RawFrame>& frames = stream.Frames();
    // Three frames are made to fail: 15 by its hours, 33 by a user bit, and the copy of frame 70
    // by lying 700 samples into the original.
    frames[15].bits.flip(50);
    frames[33].bits.flip(5);
    reader::RawFrame extra = frames[70];
    extra.spanBegin += 700.0;
    extra.spanEnd += 700.0;
    extra.start += 700.0;
    frames.push_back(extra);
    Judged const reference = RunJudge(stream, LtcRate::kUnknown, 1.0);
    Judged const judged = RunJudge(stream, LtcRate::kUnknown, GetParam());
    ASSERT_EQ(judged.frames.size(), reference.frames.size());
    for (std::size_t i = 0; i < judged.frames.size(); ++i) {
        EXPECT_EQ(judged.frames[i].bits, reference.frames[i].bits) << i;
        // Compared exactly, as the step decides when a frame is released and must not enter into
        // its position.
        EXPECT_EQ(judged.frames[i].position, reference.frames[i].position) << i;
        EXPECT_EQ(judged.frames[i].status, reference.frames[i].status) << i;
        EXPECT_EQ(judged.frames[i].reason, reference.frames[i].reason) << i;
        EXPECT_EQ(judged.frames[i].rate, reference.frames[i].rate) << i;
    }
    ASSERT_EQ(judged.events.size(), reference.events.size());
    for (std::size_t i = 0; i < judged.events.size(); ++i) {
        EXPECT_EQ(judged.events[i].kind, reference.events[i].kind) << i;
        EXPECT_EQ(judged.events[i].sampleIndex, reference.events[i].sampleIndex) << i;
    }
    // A frame can come out one step late at most, so the step of this run is what the bound allows
    // on top.
    ExpectReleasedInTime(judged, GetParam());
    // 140 frames are sent and one copy is added; 141 - 3 = 138 must be good.
    EXPECT_EQ(judged.Count(ReadStatus::kGood), frames.size() - 3);
}

// The judge holds 64 frames: a reader advances it at least every few thousand samples.
INSTANTIATE_TEST_SUITE_P(Steps, HorizonSteps, testing::Values(7.0, 64.0, 1000.0, 4096.0, 20000.0));

TEST(Window, LockLostWhenTheSignalStopsAndAtTheEnd) {
    RawStream stream(LtcRate::k25);
    stream.Run(20).Silence(1.0, false).From({4, 0, 0, 0}).Run(20);
    Judged const judged = RunJudge(stream);
    std::vector<ReaderEvent> const lost = judged.Events(ReaderEventKind::kLost);
    ASSERT_EQ(lost.size(), 2u);
    // The loss is dated back to the last sample of the last frame, although the judge can know of
    // it only later.
    EXPECT_EQ(lost[0].sampleIndex, judged.frames[19].spanEnd);
    EXPECT_EQ(lost[1].sampleIndex, judged.frames[39].spanEnd);
    std::vector<ReaderEvent> const locked = judged.Events(ReaderEventKind::kLocked);
    ASSERT_EQ(locked.size(), 2u);
    // The new lock counts from the first frame after the stop, the same sample at which the gap is
    // reported below.
    EXPECT_EQ(locked[1].sampleIndex, judged.frames[20].sampleIndex);
    std::vector<ReaderEvent> const jumps = judged.Events(ReaderEventKind::kJump);
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_EQ(jumps[0].jump, JumpKind::kGap);
    // The gap names the last label before the stop and the first one after it, so a host can tell
    // how far the labels moved.
    EXPECT_EQ(jumps[0].from, (TimecodeLabel{1, 0, 0, 19}));
    EXPECT_EQ(jumps[0].to, (TimecodeLabel{4, 0, 0, 0}));
    EXPECT_EQ(jumps[0].sampleIndex, judged.frames[20].sampleIndex);
}

}  // namespace
}  // namespace tessera::test
