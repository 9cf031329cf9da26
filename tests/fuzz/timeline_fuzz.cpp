// The timeline fit (tessera::Timeline) on arbitrary sequences of reader frames.
//
// The first bytes choose the settings (a sample rate from a table of usual and
// odd ones, or any double; any number of missing frames allowed). The rest is
// a program: runs of frames as a reader releases them (consecutive labels of
// any rate, forward or reverse, on a line of any drift, with jitter, statuses
// and labels now and then wrong, labels that jump, gaps), single frames with
// every field arbitrary, queries at arbitrary places in between, Reset and
// moves.
//
// What must hold: no crash and no sanitizer report (an out-of-range float to
// integer conversion included); every fit of frames is finite where its
// header says it is (periods positive, uncertainties not NaN); every place
// located lies in an existing frame of its rate, at an offset within one
// frame; coverage lies between 0 and 1; frames fitted and ignored add up to
// frames given. Frames whose positions lie beyond what a 64-bit sample clock
// reaches, and sample rates below 1 Hz or above 10 MHz, are still taken but
// make no claim on finiteness (the doubles of the fit underflow or overflow).
#include <tessera/ltc_rate.h>
#include <tessera/reader.h>
#include <tessera/timecode_label.h>
#include <tessera/timeline.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

#include "fuzz_input.h"
#include "fuzz_signal.h"

using tessera::fuzz::FuzzInput;
using tessera::fuzz::Random;

namespace {

// TESSERA_FUZZ_VERBOSE set: the segments at every query.
bool const gVerbose = std::getenv("TESSERA_FUZZ_VERBOSE") != nullptr;

// Positions a reader can release: a 64-bit sample clock.
constexpr double kLargestPosition = 9.2e18;
constexpr double kSecondsPerDay = 86400.0;

[[noreturn]] void Fail(char const* inWhat, double inA = 0.0, double inB = 0.0) {
    std::fprintf(stderr, "timeline_fuzz: %s (%.17g, %.17g)\n", inWhat, inA, inB);
    std::abort();
}

void Check(bool inHolds, char const* inWhat, double inA = 0.0, double inB = 0.0) {
    if (!inHolds) Fail(inWhat, inA, inB);
}

bool NotNan(double inValue) {
    return !std::isnan(inValue);
}

bool Exists(tessera::TimecodeLabel const& inLabel, tessera::LtcRate inRate) {
    return tessera::LabelToFrameIndex(inLabel, tessera::GetLabelsPerSecond(inRate),
                                      tessera::IsDropFrame(inRate)) >= 0;
}

struct Watched {
    explicit Watched(tessera::TimelineSettings const& inSettings) : timeline(inSettings) {}

    tessera::Timeline timeline;
    std::int64_t added = 0;
    // Whether every frame given so far lies where a reader could put it, and the sample rate is one a
    // stream can have; only then are fits claimed finite.
    bool tame = true;

    void Add(tessera::ReaderFrame const& inFrame) {
        if (std::isfinite(inFrame.position) && std::fabs(inFrame.position) > kLargestPosition) tame = false;
        timeline.Add(inFrame);
        ++added;
        Check(timeline.GetFramesFitted() + timeline.GetFramesIgnored() == added,
              "frames fitted and ignored do not add up to frames given",
              static_cast<double>(timeline.GetFramesFitted() + timeline.GetFramesIgnored()),
              static_cast<double>(added));
    }

    void Reset() {
        timeline.Reset();
        added = 0;
        Check(timeline.GetSegmentCount() == 0 && timeline.GetFramesFitted() == 0 &&
                  timeline.GetFramesIgnored() == 0,
              "Reset leaves frames behind");
    }

    void CheckFit(tessera::TimelineFit const& inFit) const {
        if (!inFit.valid) return;
        Check(inFit.frames > 0, "a valid fit of no frames");
        Check(inFit.rate != tessera::LtcRate::kUnknown, "a fit without a rate");
        if (!tame) return;
        Check(NotNan(inFit.framePeriodUncertainty) && inFit.framePeriodUncertainty >= 0.0,
              "a frame period uncertainty that is no uncertainty", inFit.framePeriodUncertainty);
        Check(NotNan(inFit.driftPpmUncertainty) && inFit.driftPpmUncertainty >= 0.0,
              "a drift uncertainty that is no uncertainty", inFit.driftPpmUncertainty);
        if (inFit.frames >= 3) {
            Check(std::isfinite(inFit.residualRms) && inFit.residualRms >= 0.0,
                  "a residual that is not finite", inFit.residualRms);
        }
        Check(std::isfinite(inFit.framePeriod) && inFit.framePeriod > 0.0,
              "a fitted frame period that is no period", inFit.framePeriod);
        Check(std::isfinite(inFit.driftPpm), "a drift that is not finite", inFit.driftPpm);
        if (inFit.frames < 3) {
            Check(std::isinf(inFit.framePeriodUncertainty),
                  "a period uncertainty from fewer than three frames", inFit.framePeriodUncertainty);
        }
    }

    void CheckPlace(tessera::TimecodePlace const& inPlace, double inPosition) const {
        if (!inPlace.valid) return;
        Check(std::isfinite(inPosition), "a place located for a position that is not finite", inPosition);
        Check(inPlace.rate != tessera::LtcRate::kUnknown, "a place without a rate");
        Check(Exists(inPlace.label, inPlace.rate), "a place in a label that does not exist",
              static_cast<double>(inPlace.rate), static_cast<double>(inPlace.frameIndex));
        int const labels = tessera::GetLabelsPerSecond(inPlace.rate);
        bool const drop = tessera::IsDropFrame(inPlace.rate);
        Check(tessera::LabelToFrameIndex(inPlace.label, labels, drop) == inPlace.frameIndex,
              "a place's frame index is not its label's", static_cast<double>(inPlace.frameIndex));
        Check(inPlace.frameIndex >= 0 && inPlace.frameIndex < tessera::LabelsPerDay(labels, drop),
              "a frame index outside the day", static_cast<double>(inPlace.frameIndex));
        Check(inPlace.offsetFrames >= 0.0 && inPlace.offsetFrames < 1.0, "an offset in frames outside [0, 1)",
              inPlace.offsetFrames);
        if (!tame) return;
        Check(NotNan(inPlace.uncertaintySamples) && inPlace.uncertaintySamples >= 0.0,
              "an uncertainty that is no uncertainty", inPlace.uncertaintySamples);
        Check(std::isfinite(inPlace.framePeriod) && inPlace.framePeriod > 0.0,
              "a place's frame period is no period", inPlace.framePeriod);
        Check(inPlace.offsetSamples >= 0.0 && inPlace.offsetSamples < inPlace.framePeriod,
              "an offset in samples outside one frame", inPlace.offsetSamples, inPlace.framePeriod);
        Check(std::isfinite(inPlace.timecodeSeconds) && inPlace.timecodeSeconds >= 0.0 &&
                  inPlace.timecodeSeconds < kSecondsPerDay * 1.001 + 1.0,
              "a time of day outside the day", inPlace.timecodeSeconds);
    }

    void Query(double inPosition, std::uint64_t inSegment, std::int64_t inStreamSamples) const {
        std::size_t const count = timeline.GetSegmentCount();
        for (std::size_t i = 0; i < count; ++i) {
            tessera::TimelineSegment const segment = timeline.GetSegment(i);
            if (gVerbose)
                std::fprintf(
                    stderr,
                    "segment %zu begins %d, %lld frames of %lld spanned, from %.17g to %.17g, rate %d "
                    "%s, period %.17g\n",
                    i, static_cast<int>(segment.begins), static_cast<long long>(segment.fit.frames),
                    static_cast<long long>(segment.framesSpanned), segment.firstPosition,
                    segment.lastPosition, static_cast<int>(segment.fit.rate),
                    segment.fit.direction == tessera::PlayDirection::kForward ? "forward" : "reverse",
                    segment.fit.framePeriod);
            Check((i == 0) == (segment.begins == tessera::SegmentBreak::kStreamStart),
                  "only the first segment begins the stream", static_cast<double>(i));
            Check(segment.framesSpanned >= 1, "a segment that spans no frame",
                  static_cast<double>(segment.framesSpanned));
            Check(segment.fit.valid, "a segment without a fit");
            Check(Exists(segment.first, segment.fit.rate) && Exists(segment.last, segment.fit.rate),
                  "a segment's first or last label does not exist at its rate");
            Check(segment.fit.frames <= segment.framesSpanned, "a segment fits more frames than it spans",
                  static_cast<double>(segment.fit.frames), static_cast<double>(segment.framesSpanned));
            CheckFit(segment.fit);
            CheckPlace(timeline.Locate(segment.firstPosition, i), segment.firstPosition);
            CheckPlace(timeline.Locate(segment.lastPosition, i), segment.lastPosition);
        }
        tessera::TimelineSegment const none = timeline.GetSegment(count);
        Check(!none.fit.valid, "a segment past the last");
        Check(!timeline.Locate(0.0, count).valid, "a place on a segment past the last");

        tessera::TimelineFit const fit = timeline.GetFit();
        if (gVerbose)
            std::fprintf(stderr, "fit of %lld frames, rate %d, period %.17g, drift %.17g ppm\n",
                         static_cast<long long>(fit.frames), static_cast<int>(fit.rate), fit.framePeriod,
                         fit.driftPpm);
        Check(fit.valid == (timeline.GetFramesFitted() > 0), "a fit without frames, or frames without a fit");
        Check(fit.rate == timeline.GetRate(), "the fit's rate is not the timeline's");
        CheckFit(fit);
        CheckPlace(timeline.GetStart(), 0.0);
        std::size_t const segment = count == 0 ? 0 : static_cast<std::size_t>(inSegment % (count + 1));
        CheckPlace(timeline.Locate(inPosition, segment), inPosition);

        tessera::TimecodeLabel first;
        tessera::TimecodeLabel last;
        Check(timeline.GetFirstLabel(first) == (count > 0) && timeline.GetLastLabel(last) == (count > 0),
              "first and last labels without segments, or segments without them");
        double const coverage = timeline.GetCoverage(inStreamSamples);
        Check(coverage >= 0.0 && coverage <= 1.0, "coverage outside [0, 1]", coverage);
    }
};

double PickSampleRate(FuzzInput& ioIn) {
    static constexpr double kRates[] = {48000.0, 44100.0, 96000.0,   8000.0,  192000.0,
                                        47952.0, 48048.0, 44100.5,   22050.0, 1.0,
                                        0.001,   1.0e7,   1536000.0, 5000.0,  48000.001};
    auto const choice = ioIn.Take<std::uint8_t>();
    if (choice < 240) return kRates[choice % std::size(kRates)];
    return ioIn.Take<double>();
}

tessera::LtcRate PickRate(std::uint8_t inByte) {
    return inByte % 16 == 15 ? tessera::LtcRate::kUnknown : tessera::kLtcRates[inByte % 7];
}

tessera::ReadStatus PickStatus(std::uint8_t inByte) {
    // Mostly good; the others are left out of the fit.
    if (inByte < 200) return tessera::ReadStatus::kGood;
    return static_cast<tessera::ReadStatus>(inByte % 4);  // 3: out of range
}

// A run of frames on a line, as a reader releases them.
void AddRun(FuzzInput& ioIn, Random& ioRandom, double inSampleRate, double& ioPosition, Watched& ioWatched) {
    tessera::ReaderFrame frame;
    auto const rateByte = ioIn.Take<std::uint8_t>();
    frame.rate = PickRate(rateByte);
    frame.direction =
        (rateByte & 0x80u) ? tessera::PlayDirection::kReverse : tessera::PlayDirection::kForward;
    int const labels = tessera::GetLabelsPerSecond(frame.rate);
    bool const drop = tessera::IsDropFrame(frame.rate);
    std::int64_t const perDay = labels > 0 ? tessera::LabelsPerDay(labels, drop) : 1;
    std::int64_t index =
        static_cast<std::int64_t>(ioIn.Take<std::uint32_t>() % static_cast<std::uint64_t>(perDay));
    std::size_t const frames = 1 + ioIn.Take<std::uint16_t>() % 2048;
    // Drift from -3 % to +3 %, speed from 1/16 to 16 (rarely), jitter up to a few samples.
    double const drift = static_cast<double>(ioIn.Take<std::int16_t>()) * 1e-6;
    auto const speedByte = ioIn.Take<std::uint8_t>();
    double const speed = speedByte < 128 ? 1.0 : std::exp2((static_cast<double>(speedByte) - 192.0) / 16.0);
    double const jitter = static_cast<double>(ioIn.Take<std::uint8_t>()) / 32.0;
    auto const flaws =
        ioIn.Take<std::uint8_t>();  // how often a frame is wrong, a label skips, a frame is missing
    auto const startByte = ioIn.Take<std::uint8_t>();
    if (startByte & 1u)
        ioPosition = static_cast<double>(ioIn.Take<std::int32_t>());  // anywhere, even negative
    boost::rational<std::int64_t> const fps = tessera::GetFramesPerSecond(frame.rate);
    double const nominal = fps.numerator() > 0 ? inSampleRate * static_cast<double>(fps.denominator()) /
                                                     static_cast<double>(fps.numerator())
                                               : inSampleRate / 30.0;
    double const period = nominal / (1.0 + drift) / speed;
    int const step = frame.direction == tessera::PlayDirection::kForward ? 1 : -1;
    for (std::size_t k = 0; k < frames; ++k) {
        std::uint64_t const r = ioRandom.Next();
        frame.label = tessera::FrameIndexToLabel(index, labels > 0 ? labels : 30, drop);
        frame.dropFrame = drop;
        frame.position = ioPosition + jitter * static_cast<double>(ioRandom.Symmetric());
        frame.sampleIndex =
            static_cast<std::int64_t>(std::ceil(std::fmin(std::fmax(frame.position, -9e18), 9e18)));
        frame.speed = speed * (1.0 + drift);
        frame.status = tessera::ReadStatus::kGood;
        if (r % 256 < flaws / 4) frame.status = PickStatus(static_cast<std::uint8_t>(r >> 8));
        if ((r >> 16) % 256 < flaws / 8)
            frame.label.frames += 1 + static_cast<int>((r >> 24) % 40);  // a misread label
        bool const missing = (r >> 32) % 256 < flaws / 2;
        if (!missing) ioWatched.Add(frame);
        std::int64_t advance = 1;
        if ((r >> 40) % 1024 < flaws / 16)
            advance = static_cast<std::int64_t>((r >> 50) % 200) - 100;  // a jump
        index = (index + step * advance) % perDay;
        if (index < 0) index += perDay;
        ioPosition += period;
    }
}

// One frame with every field taken from the input.
tessera::ReaderFrame ArbitraryFrame(FuzzInput& ioIn) {
    tessera::ReaderFrame frame;
    auto const flags = ioIn.Take<std::uint8_t>();
    frame.rate = static_cast<tessera::LtcRate>(ioIn.Take<std::uint8_t>() % 9);  // 8: out of range
    frame.label.hours = ioIn.Take<std::int8_t>();
    frame.label.minutes = ioIn.Take<std::int8_t>();
    frame.label.seconds = ioIn.Take<std::int8_t>();
    frame.label.frames = ioIn.Take<std::int8_t>();
    frame.position = (flags & 1u) ? ioIn.Take<double>() : static_cast<double>(ioIn.Take<std::int64_t>());
    frame.speed = (flags & 2u) ? ioIn.Take<double>() : 1.0;
    frame.direction = (flags & 4u) ? tessera::PlayDirection::kReverse : tessera::PlayDirection::kForward;
    frame.status = PickStatus(ioIn.Take<std::uint8_t>());
    frame.dropFrame = (flags & 8u) != 0;
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* inData, std::size_t inSize) {
    FuzzInput in(inData, inSize);
    tessera::TimelineSettings settings;
    settings.sampleRate = PickSampleRate(in);
    settings.maxMissingFrames = in.Take<std::int8_t>();
    Random random(in.Take<std::uint32_t>());
    auto watched = std::make_unique<Watched>(settings);
    // Extreme sample rates make no claim on finiteness: the fits are only as good as the doubles.
    watched->tame =
        std::isfinite(settings.sampleRate) && settings.sampleRate >= 1.0 && settings.sampleRate <= 1.0e7;
    bool const tameRate = watched->tame;
    double position = 0.0;
    std::size_t operations = 0;
    while (in.Remaining() > 0 && operations++ < 256) {
        auto const op = in.Take<std::uint8_t>();
        switch (op % 8) {
            case 0:
            case 1:
            case 2:
                AddRun(in, random,
                       std::isfinite(settings.sampleRate) && settings.sampleRate > 0.0 ? settings.sampleRate
                                                                                       : 48000.0,
                       position, *watched);
                break;
            case 3:
                watched->Add(ArbitraryFrame(in));
                break;
            case 4: {  // a query anywhere
                double const at =
                    (op & 0x80u) ? in.Take<double>() : static_cast<double>(in.Take<std::int32_t>());
                watched->Query(at, in.Take<std::uint8_t>(), in.Take<std::int64_t>());
                break;
            }
            case 5:
                watched->Reset();
                watched->tame = tameRate;
                break;
            case 6: {  // a moved timeline is the same timeline
                auto moved = std::make_unique<Watched>(settings);
                moved->timeline = std::move(watched->timeline);
                moved->added = watched->added;
                moved->tame = watched->tame;
                watched = std::move(moved);
                break;
            }
            default:  // a gap: the position moves on without frames
                position += static_cast<double>(in.Take<std::uint16_t>()) * 100.0;
                break;
        }
    }
    watched->Query(position, 0, static_cast<std::int64_t>(std::fmin(std::fmax(position, 0.0), 9e18)));
    return 0;
}
