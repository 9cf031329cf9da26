// The timeline: frames split into segments, each with running sums for its line.
//
// Within a segment every frame has a count: 0 for the first frame, then one more
// per label in stream order (frames not read keep their place in the count). The
// fitted point of a frame is (count, distance from the nominal line), where the
// nominal line runs from the first frame's position by the exact nominal frame
// length per count. Those distances stay within the clocks' drift and the edge
// jitter, so the sums hold them to far below a sample whatever the position in
// the stream.
#include <tessera/timeline.h>

#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "timeline/line_sums.h"

namespace tessera {

namespace {

using timeline::LineSums;
using timeline::NominalPeriod;
using timeline::PooledSums;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kPpm = 1e6;
// A frame continues a segment when its label's count lies within this many frame periods of where the
// segment's line puts its position. Edge jitter is a small fraction of a sample; a label that jumps is
// off by at least one frame; a quarter keeps clear of both, and of a line whose slope is not yet known
// well (a frame or two into a segment, predicted from the reader's speed).
constexpr double kOnLineFrames = 0.25;
// Segments the vector holds before it first grows.
constexpr std::size_t kSegmentsReserved = 16;
// Speeds outside this range are not used to predict the second frame of a segment (nominal is).
constexpr double kLowestUsableSpeed = 0.05;
constexpr double kHighestUsableSpeed = 20.0;

// One segment as the timeline keeps it.
struct SegmentState {
    LtcRate rate = LtcRate::kUnknown;
    PlayDirection direction = PlayDirection::kForward;
    SegmentBreak begins = SegmentBreak::kStreamStart;
    int labelsPerSecond = 0;
    bool dropFrame = false;
    std::int64_t labelsPerDay = 0;
    // The nominal frame length the fitted distances are measured from: the rate of the segment's first
    // frame. A reader may refine the rate between two with the same labels (29.97 and 30 drop-frame,
    // 23.976 and 24) as it goes: the segment then takes the new rate, and its sums are read against the
    // new rate's nominal length (RebasedSums) without being taken again.
    NominalPeriod nominal;
    double rateNominal = 0.0;      // the nominal frame length of `rate`
    double fpsNominal = 0.0;       // frames per second of `rate`
    std::int64_t originIndex = 0;  // the first frame's label index in the day
    double originPosition = 0.0;   // the first frame's position
    double initialExcess = 0.0;    // slope over nominal to predict with before two frames are in
    TimecodeLabel first;
    TimecodeLabel last;
    std::int64_t lastIndex = 0;  // the last frame's label index in the day
    std::int64_t lastCount = 0;  // the last frame's count
    double lastPosition = 0.0;
    LineSums sums;  // x: count; y: position minus the nominal line

    int DirectionSign() const noexcept { return direction == PlayDirection::kForward ? 1 : -1; }

    // The sums as if the distances had been measured from the nominal line of `rate`: a distance from
    // the line of length P is a distance from the line of length Q plus (Q - P) times the count.
    LineSums RebasedSums() const noexcept {
        double const delta = nominal.Value() - rateNominal;
        if (delta == 0.0) return sums;
        LineSums rebased = sums;
        rebased.originY = sums.originY + delta * sums.originX;
        rebased.meanY = sums.meanY + delta * sums.meanX;
        rebased.syy = sums.syy + 2.0 * delta * sums.sxy + delta * delta * sums.sxx;
        rebased.sxy = sums.sxy + delta * sums.sxx;
        return rebased;
    }
};

// A line: position = intercept + slope * count, over counts of one segment, with what is known of it.
struct Line {
    double intercept = 0.0;      // position of count 0 along the line, relative to originPosition
    double slope = 0.0;          // samples per count
    double pointVariance = 0.0;  // scatter of one frame about the line
    double slopeVariance = 0.0;
    std::int64_t points = 0;
    double meanCount = 0.0;
};

TimelineFit MakeFit(SegmentState const& inSegment, PooledSums const& inSums) {
    TimelineFit fit;
    fit.valid = inSums.count > 0;
    fit.rate = inSegment.rate;
    fit.direction = inSegment.direction;
    fit.frames = inSums.count;
    double const nominal = inSegment.rateNominal;
    double const excess = inSums.Slope();
    fit.framePeriod = nominal + excess;
    // drift = nominal / period - 1, written so that nothing cancels.
    fit.driftPpm = -excess / fit.framePeriod * kPpm;
    double const slopeVariance = inSums.SlopeVariance();
    fit.framePeriodUncertainty = std::sqrt(slopeVariance);
    fit.driftPpmUncertainty =
        nominal / (fit.framePeriod * fit.framePeriod) * fit.framePeriodUncertainty * kPpm;
    double const pointVariance = inSums.ResidualVariance();
    fit.residualRms = std::isinf(pointVariance) ? 0.0 : std::sqrt(pointVariance);
    return fit;
}

PooledSums Pool(LineSums const& inSums) {
    PooledSums pooled;
    pooled.Add(inSums);
    return pooled;
}

std::int64_t FloorMod(std::int64_t inValue, std::int64_t inModulus) noexcept {
    std::int64_t const rest = inValue % inModulus;
    return rest < 0 ? rest + inModulus : rest;
}

}  // namespace

struct stream_detail::TimelineState {
    TimelineSettings settings;
    bool usable = false;
    std::vector<SegmentState> segments;
    std::int64_t fitted = 0;
    std::int64_t ignored = 0;

    // The segments of the main rate and direction pooled, and which pair that is.
    struct Main {
        LtcRate rate = LtcRate::kUnknown;
        PlayDirection direction = PlayDirection::kForward;
        PooledSums sums;
        SegmentState const* example = nullptr;
    };

    Main FindMain() const noexcept {
        // Frames per pair of rate and direction, and the first segment of each; ties go to the pair seen
        // first.
        constexpr std::size_t kPairs = 2 * (static_cast<std::size_t>(LtcRate::k30Drop) + 1);
        std::int64_t frames[kPairs] = {};
        SegmentState const* firstOf[kPairs] = {};
        auto const pairOf = [](SegmentState const& inSegment) {
            return 2 * static_cast<std::size_t>(inSegment.rate) +
                   (inSegment.direction == PlayDirection::kForward ? 0 : 1);
        };
        for (SegmentState const& segment : segments) {
            std::size_t const pair = pairOf(segment);
            if (pair >= kPairs) continue;
            frames[pair] += segment.sums.count;
            if (firstOf[pair] == nullptr) firstOf[pair] = &segment;
        }
        Main best;
        std::int64_t bestFrames = 0;
        for (SegmentState const& segment : segments) {
            std::size_t const pair = pairOf(segment);
            if (pair < kPairs && firstOf[pair] == &segment && frames[pair] > bestFrames) {
                bestFrames = frames[pair];
                best.rate = segment.rate;
                best.direction = segment.direction;
                best.example = &segment;
            }
        }
        for (SegmentState const& segment : segments)
            if (best.example != nullptr && segment.rate == best.rate && segment.direction == best.direction)
                best.sums.Add(segment.RebasedSums());
        return best;
    }

    // The line a segment's places are read on: the shared slope for a segment of the main pair, its own
    // otherwise (the nominal length while it has a single frame).
    Line LineOf(SegmentState const& inSegment, Main const& inMain) const noexcept {
        bool const shared =
            inSegment.rate == inMain.rate && inSegment.direction == inMain.direction && inMain.sums.sxx > 0.0;
        LineSums const own = inSegment.RebasedSums();
        PooledSums const sums = shared ? inMain.sums : Pool(own);
        Line line;
        double const excess = sums.Slope();
        line.slope = inSegment.rateNominal + excess;
        line.intercept = own.MeanY() - excess * own.MeanX();
        line.pointVariance = sums.ResidualVariance();
        line.slopeVariance = sums.SlopeVariance();
        line.points = own.count;
        line.meanCount = own.MeanX();
        return line;
    }

    // Where the segment's line, as known so far, puts a position: a fractional count.
    static double PredictCount(SegmentState const& inSegment, double inPosition) noexcept {
        LineSums const& sums = inSegment.sums;
        double const excess = sums.sxx > 0.0 ? sums.sxy / sums.sxx : inSegment.initialExcess;
        double const slope = inSegment.nominal.Value() + excess;
        double const intercept = sums.MeanY() - excess * sums.MeanX();
        return (inPosition - inSegment.originPosition - intercept) / slope;
    }

    void AddPoint(SegmentState& ioSegment, std::int64_t inCount, double inPosition) noexcept {
        double const distance = inPosition - ioSegment.originPosition - ioSegment.nominal.Times(inCount);
        ioSegment.sums.Add(static_cast<double>(inCount), distance);
        ++fitted;
    }

    bool StartSegment(ReaderFrame const& inFrame, std::int64_t inIndex, SegmentBreak inBegins) noexcept {
        SegmentState segment;
        segment.rate = inFrame.rate;
        segment.direction = inFrame.direction;
        segment.begins = inBegins;
        segment.labelsPerSecond = GetLabelsPerSecond(inFrame.rate);
        segment.dropFrame = IsDropFrame(inFrame.rate);
        segment.labelsPerDay = LabelsPerDay(segment.labelsPerSecond, segment.dropFrame);
        boost::rational<std::int64_t> const fps = GetFramesPerSecond(inFrame.rate);
        segment.nominal = NominalPeriod(settings.sampleRate, fps.numerator(), fps.denominator());
        segment.rateNominal = segment.nominal.Value();
        segment.fpsNominal = boost::rational_cast<double>(fps);
        segment.originIndex = inIndex;
        segment.originPosition = inFrame.position;
        if (inFrame.speed > kLowestUsableSpeed && inFrame.speed < kHighestUsableSpeed)
            segment.initialExcess = segment.nominal.Value() * (1.0 / inFrame.speed - 1.0);
        segment.first = segment.last = inFrame.label;
        segment.lastIndex = inIndex;
        segment.lastCount = 0;
        segment.lastPosition = inFrame.position;
        try {
            segments.push_back(segment);
        } catch (std::bad_alloc const&) {
            return false;
        }
        AddPoint(segments.back(), 0, inFrame.position);
        return true;
    }

    // Whether the frame continues the last segment; if not, why a new one begins.
    SegmentBreak Continues(SegmentState const& inSegment, ReaderFrame const& inFrame, std::int64_t inIndex,
                           std::int64_t& outCount) const noexcept {
        // Another rate with the same labels is the reader refining its view; other rates break the run.
        if (GetLabelsPerSecond(inFrame.rate) != inSegment.labelsPerSecond ||
            IsDropFrame(inFrame.rate) != inSegment.dropFrame) {
            return SegmentBreak::kRate;
        }
        if (inFrame.direction != inSegment.direction) return SegmentBreak::kDirection;
        // Labels advanced in the direction of play, taken the short way round the day.
        std::int64_t step =
            FloorMod((inIndex - inSegment.lastIndex) * inSegment.DirectionSign(), inSegment.labelsPerDay);
        if (step > inSegment.labelsPerDay / 2) step -= inSegment.labelsPerDay;
        double const predicted = PredictCount(inSegment, inFrame.position);
        // Room for more unread frames than allowed between the two: the signal stopped in between,
        // whatever the labels do on either side.
        if (predicted - static_cast<double>(inSegment.lastCount) - 1.0 >
            settings.maxMissingFrames + kOnLineFrames) {
            return SegmentBreak::kGap;
        }
        if (step == 0) return SegmentBreak::kRepeat;
        outCount = inSegment.lastCount + step;
        double const miss = static_cast<double>(outCount) - predicted;
        if (miss > kOnLineFrames) return SegmentBreak::kForward;
        if (miss < -kOnLineFrames || step < 0) return SegmentBreak::kBackward;
        return SegmentBreak::kStreamStart;  // continues
    }

    TimecodePlace Locate(double inPosition, std::size_t inSegment) const noexcept {
        TimecodePlace place;
        if (inSegment >= segments.size()) return place;
        SegmentState const& segment = segments[inSegment];
        Line const line = LineOf(segment, FindMain());
        double const count = (inPosition - segment.originPosition - line.intercept) / line.slope;
        if (!std::isfinite(count)) return place;
        double const whole = std::floor(count);
        double fraction = count - whole;
        // The frame that holds the place: in forward play the one whose bit 0 begins at or before it; in
        // reverse play bit 0 is a frame's last edge, so the frame after that count in stream order. Labels
        // repeat every day, so the count is taken modulo a day first (exact on a whole number): a place
        // any distance from the segment has a count that fits an integer.
        auto frameCount =
            static_cast<std::int64_t>(std::fmod(whole, static_cast<double>(segment.labelsPerDay)));
        if (segment.direction == PlayDirection::kReverse) ++frameCount;
        if (fraction >= 1.0) fraction = std::nextafter(1.0, 0.0);  // rounding at the top of the range
        place.valid = true;
        place.rate = segment.rate;
        place.frameIndex =
            FloorMod(segment.originIndex + segment.DirectionSign() * frameCount, segment.labelsPerDay);
        place.label = FrameIndexToLabel(place.frameIndex, segment.labelsPerSecond, segment.dropFrame);
        place.offsetFrames = fraction;
        place.offsetSamples = fraction * line.slope;
        place.framePeriod = line.slope;
        // Reverse play runs through a frame from its end: the place lies (1 - fraction) into it by the tape.
        double const intoFrame = segment.direction == PlayDirection::kForward ? fraction : 1.0 - fraction;
        place.timecodeSeconds = (static_cast<double>(place.frameIndex) + intoFrame) / segment.fpsNominal;
        double const fromCentre = count - line.meanCount;
        place.uncertaintySamples = std::sqrt(line.pointVariance / static_cast<double>(line.points) +
                                             fromCentre * fromCentre * line.slopeVariance);
        if (std::isnan(place.uncertaintySamples)) place.uncertaintySamples = kInfinity;
        return place;
    }
};

Timeline::Timeline(TimelineSettings const& inSettings) : state(std::make_unique<State>()) {
    state->settings = inSettings;
    state->usable = std::isfinite(inSettings.sampleRate) && inSettings.sampleRate > 0.0;
    if (state->settings.maxMissingFrames < 0) state->settings.maxMissingFrames = 0;
    state->segments.reserve(kSegmentsReserved);
}

Timeline::~Timeline() = default;
Timeline::Timeline(Timeline&& inOther) noexcept = default;
Timeline& Timeline::operator=(Timeline&& inOther) noexcept = default;

void Timeline::Add(ReaderFrame const& inFrame) noexcept {
    State& s = *state;
    int const labels = GetLabelsPerSecond(inFrame.rate);
    std::int64_t const index = LabelToFrameIndex(inFrame.label, labels, IsDropFrame(inFrame.rate));
    if (!s.usable || inFrame.status != ReadStatus::kGood || labels == 0 || index < 0 ||
        !std::isfinite(inFrame.position)) {
        ++s.ignored;
        return;
    }
    if (s.segments.empty()) {
        if (!s.StartSegment(inFrame, index, SegmentBreak::kStreamStart)) ++s.ignored;
        return;
    }
    SegmentState& segment = s.segments.back();
    std::int64_t count = 0;
    SegmentBreak const verdict = s.Continues(segment, inFrame, index, count);
    if (verdict != SegmentBreak::kStreamStart) {
        if (!s.StartSegment(inFrame, index, verdict)) ++s.ignored;
        return;
    }
    s.AddPoint(segment, count, inFrame.position);
    if (inFrame.rate != segment.rate) {
        boost::rational<std::int64_t> const fps = GetFramesPerSecond(inFrame.rate);
        segment.rate = inFrame.rate;
        segment.rateNominal =
            NominalPeriod(s.settings.sampleRate, fps.numerator(), fps.denominator()).Value();
        segment.fpsNominal = boost::rational_cast<double>(fps);
    }
    segment.last = inFrame.label;
    segment.lastIndex = index;
    segment.lastCount = count;
    segment.lastPosition = inFrame.position;
}

void Timeline::Reset() noexcept {
    state->segments.clear();
    state->fitted = 0;
    state->ignored = 0;
}

std::size_t Timeline::GetSegmentCount() const noexcept {
    return state->segments.size();
}

TimelineSegment Timeline::GetSegment(std::size_t inIndex) const noexcept {
    TimelineSegment result;
    if (inIndex >= state->segments.size()) return result;
    SegmentState const& segment = state->segments[inIndex];
    result.begins = segment.begins;
    result.first = segment.first;
    result.last = segment.last;
    result.firstPosition = segment.originPosition;
    result.lastPosition = segment.lastPosition;
    result.framesSpanned = segment.lastCount + 1;
    result.fit = MakeFit(segment, Pool(segment.RebasedSums()));
    return result;
}

TimelineFit Timeline::GetFit() const noexcept {
    State::Main const main = state->FindMain();
    if (main.example == nullptr) return TimelineFit{};
    return MakeFit(*main.example, main.sums);
}

LtcRate Timeline::GetRate() const noexcept {
    return state->FindMain().rate;
}

TimecodePlace Timeline::Locate(double inPosition, std::size_t inSegment) const noexcept {
    return state->Locate(inPosition, inSegment);
}

TimecodePlace Timeline::GetStart() const noexcept {
    return state->Locate(0.0, 0);
}

bool Timeline::GetFirstLabel(TimecodeLabel& outLabel) const noexcept {
    if (state->segments.empty()) return false;
    outLabel = state->segments.front().first;
    return true;
}

bool Timeline::GetLastLabel(TimecodeLabel& outLabel) const noexcept {
    if (state->segments.empty()) return false;
    outLabel = state->segments.back().last;
    return true;
}

double Timeline::GetCoverage(std::int64_t inStreamSamples) const noexcept {
    if (inStreamSamples <= 0 || state->segments.empty()) return 0.0;
    State::Main const main = state->FindMain();
    double const end = static_cast<double>(inStreamSamples);
    double covered = 0.0;
    for (SegmentState const& segment : state->segments) {
        double const slope = state->LineOf(segment, main).slope;
        // A frame spans one period after its bit 0 in forward play and one period before it in reverse.
        double const shift = segment.direction == PlayDirection::kForward ? 0.0 : -slope;
        double const begin = std::max(0.0, segment.originPosition + shift);
        double const finish = std::min(end, segment.lastPosition + shift + slope);
        if (finish > begin) covered += finish - begin;
    }
    return std::min(1.0, covered / end);
}

std::int64_t Timeline::GetFramesFitted() const noexcept {
    return state->fitted;
}
std::int64_t Timeline::GetFramesIgnored() const noexcept {
    return state->ignored;
}
TimelineSettings const& Timeline::GetSettings() const noexcept {
    return state->settings;
}

}  // namespace tessera
