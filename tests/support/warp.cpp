/*
 * Models a playback head as a list of ramp segments times a sum of sinusoids, integrates that
 * speed in closed form to get source positions, and resamples audio along the path. The chained
 * builder calls append segments end to end and pass on the speed where the next one starts;
 * Recompute then refreshes the source position stored at each segment's start. Going back from
 * position to time works one run at a time, because the position moves one way within a run and a
 * root finder can bracket it there. WarpPositions builds on those runs and MapFrames on
 * WarpPositions, while RenderWarped only asks for position and speed at each output sample.
 */
#include "support/warp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessera::test {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The interpolation kernel: zero crossings each side, Kaiser beta, table steps per sample.
constexpr int kZeroCrossings = 16;
// A larger beta lowers the window's side lobes and widens its transition band.
constexpr double kKaiserBeta = 9.0;
constexpr int kTableSteps = 512;

// Modified Bessel function of the first kind, order 0: the sum of (x^2/4)^k / (k!)^2. Each term
// comes from the one before, so no factorial is formed. For x = 9 the factor is 20.25 / k^2, so
// terms grow up to k = 4 and shrink from k = 5 on, well inside the limit of 64.
double BesselI0(double inX) {
    // Power series; converges quickly for the arguments a Kaiser window needs.
    double sum = 1.0;
    double term = 1.0;
    double const quarterSquare = inX * inX / 4.0;
    for (int k = 1; k < 64; ++k) {
        term *= quarterSquare / (static_cast<double>(k) * static_cast<double>(k));
        sum += term;
        // Below half a unit in the last place of a double, a term no longer changes the sum, and
        // the later ones are smaller still.
        if (term < sum * 1e-17) break;
    }
    return sum;
}

// The windowed sinc at 0, 1/kTableSteps, ..., kZeroCrossings samples, exactly 1 at 0 and 0 at every
// other whole sample, so that whole-sample positions at unit speed copy samples.
std::vector<double> const& KernelTable() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static std::vector<double> const table = [] {
        // Entries from index 16 * 512 = 8192 on stay 0, which lets Kernel interpolate from the
        // last computed entry down to silence.
        std::vector<double> values(static_cast<std::size_t>(kZeroCrossings * kTableSteps + 2), 0.0);
        double const norm = BesselI0(kKaiserBeta);
        for (std::size_t i = 0; i < values.size(); ++i) {
            double const u = static_cast<double>(i) / kTableSteps;
            if (u >= kZeroCrossings) break;
            // Whole-sample entries are set by hand: at 0 the formula would be 0 / 0, and at the
            // others sin(kPi * u) comes out tiny but not exactly 0.
            if (i % kTableSteps == 0) {
                values[i] = i == 0 ? 1.0 : 0.0;
                continue;
            }
            double const r = u / kZeroCrossings;
            double const window = BesselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / norm;
            values[i] = std::sin(kPi * u) / (kPi * u) * window;
        }
        return values;
    }();
    return table;
}

// Reads the table linearly at a distance in samples, which must not be negative; the caller passes
// an absolute value. A distance of 0.3 scales to 153.6, giving entry 153 plus 0.6 of the step to
// entry 154. Distances past the table give 0.
double Kernel(std::vector<double> const& inTable, double inDistance) {
    double const scaled = inDistance * kTableSteps;
    auto const index = static_cast<std::size_t>(scaled);
    if (index + 1 >= inTable.size()) return 0.0;
    double const fraction = scaled - static_cast<double>(index);
    return inTable[index] + fraction * (inTable[index + 1] - inTable[index]);
}

}  // namespace

TimeWarp::TimeWarp(double inSampleRate, double inSpeed, double inStartPosition)
    : sampleRate(inSampleRate), startPosition(inStartPosition), nextSpeed(inSpeed) {}

// A ramp to the speed already reached, so its slope is 0.
TimeWarp& TimeWarp::Hold(double inSeconds) {
    return RampTo(nextSpeed, inSeconds);
}

TimeWarp& TimeWarp::RampTo(double inSpeed, double inSeconds) {
    double const length = std::max(0.0, inSeconds * sampleRate);
    // A time of zero or less becomes a step. This keeps the slope's division away from 0 and means
    // that stored segments have a positive length.
    if (length <= 0.0) return Step(inSpeed);
    Segment segment;
    // Duration() must be read before the push, while the last segment is still the one this
    // segment follows.
    segment.begin = Duration();
    segment.length = length;
    segment.speed0 = nextSpeed;
    segment.slope = (inSpeed - nextSpeed) / length;
    segments.push_back(segment);
    nextSpeed = inSpeed;
    Recompute();
    return *this;
}

// Adds no segment: the speed takes effect where the next segment starts, or in the tail if none
// follows. Of several steps in a row, the last one counts.
TimeWarp& TimeWarp::Step(double inSpeed) {
    nextSpeed = inSpeed;
    return *this;
}

TimeWarp& TimeWarp::Modulate(double inDepth, double inFrequencyHz, double inPhase) {
    Sinusoid sinusoid;
    sinusoid.depth = inDepth;
    // Radians per output sample: 1 Hz at 48000 gives about 1.309e-4. The frequency must not be 0,
    // because Integral divides by omega.
    sinusoid.omega = 2.0 * kPi * inFrequencyHz / sampleRate;
    sinusoid.phase = inPhase;
    modulation.push_back(sinusoid);
    // The modulation also covers segments added earlier, so their start positions change too.
    Recompute();
    return *this;
}

// Chains the segments: each starts where the integral over the one before ends. Needed after any
// change to the segments or the modulation, since Position trusts the stored values.
void TimeWarp::Recompute() {
    double position = startPosition;
    for (Segment& segment : segments) {
        segment.position = position;
        position += Integral(segment, segment.length);
    }
}

double TimeWarp::Duration() const {
    return segments.empty() ? 0.0 : segments.back().begin + segments.back().length;
}

// With begins 0, 100 and 200, time 100 gives index 1: a shared boundary belongs to the later
// segment. An empty list also gives 0, so callers check for that first.
std::size_t TimeWarp::SegmentAt(double inTime) const {
    // The last segment whose begin is at or before inTime (the first one for earlier times).
    auto const it =
        std::upper_bound(segments.begin(), segments.end(), inTime,
                         [](double inT, Segment const& inSegment) { return inT < inSegment.begin; });
    return it == segments.begin() ? 0 : static_cast<std::size_t>(it - segments.begin()) - 1;
}

// Source samples travelled in inOffset output samples from the segment's begin, negative when the
// head goes backwards. Without modulation, speed0 = 1 and slope = 0.01 over 100 samples give 100 +
// 50 = 150.
double TimeWarp::Integral(Segment const& inSegment, double inOffset) const {
    // Integral over [begin, begin + offset] of (speed0 + slope u) (1 + sum d sin(w t + phi)); the
    // modulated part in closed form, by parts for the slope.
    double const u = inOffset;
    double value = inSegment.speed0 * u + 0.5 * inSegment.slope * u * u;
    for (Sinusoid const& s : modulation) {
        // The phase counts from output time 0, not from the segment's begin, so the modulation
        // runs on smoothly across segment boundaries.
        double const theta0 = s.omega * inSegment.begin + s.phase;
        double const thetaU = theta0 + s.omega * u;
        double const c0 = std::cos(theta0), cU = std::cos(thetaU);
        double const s0 = std::sin(theta0), sU = std::sin(thetaU);
        double const constantPart = inSegment.speed0 * (c0 - cU) / s.omega;
        double const slopePart = inSegment.slope * (-u * cU / s.omega + (sU - s0) / (s.omega * s.omega));
        value += s.depth * (constantPart + slopePart);
    }
    return value;
}

double TimeWarp::Position(double inTime) const {
    double const end = Duration();
    if (segments.empty() || inTime >= end) {
        // The tail: the last speed held from the end of the segments.
        Segment tail;
        // Slope stays 0, so the base speed is constant here, but the modulation carries on.
        tail.begin = end;
        tail.speed0 = nextSpeed;
        tail.position = segments.empty()
                            ? startPosition
                            : segments.back().position + Integral(segments.back(), segments.back().length);
        return tail.position + Integral(tail, inTime - end);
    }
    Segment const& segment = segments[SegmentAt(inTime)];
    return segment.position + Integral(segment, inTime - segment.begin);
}

// At a step this gives the new speed: after one second held at 48 kHz and a Step(0), time 48000
// already reads 0.
double TimeWarp::Speed(double inTime) const {
    double base = nextSpeed;
    if (!segments.empty() && inTime < Duration()) {
        Segment const& segment = segments[SegmentAt(inTime)];
        base = segment.speed0 + segment.slope * std::max(0.0, inTime - segment.begin);
    }
    double factor = 1.0;
    for (Sinusoid const& s : modulation) factor += s.depth * std::sin(s.omega * inTime + s.phase);
    return base * factor;
}

// Looks at the base speed alone, which is enough while the modulation factor stays positive. A
// ramp from 1 to -1 over 100 samples has slope -0.02 and passes 0 at 50, giving a forward run 0 to
// 50 and a backward run 50 to 100.
std::vector<TimeWarp::Run> TimeWarp::Runs() const {
    // Pieces of constant base sign: segments split where their ramp passes through 0.
    struct Piece {
        double begin;
        int sign;
    };
    auto signOf = [](double inValue) { return inValue > 0.0 ? 1 : (inValue < 0.0 ? -1 : 0); };
    std::vector<Piece> pieces;
    for (Segment const& segment : segments) {
        double const speed1 = segment.speed0 + segment.slope * segment.length;
        if (segment.slope != 0.0) {
            double const zero = -segment.speed0 / segment.slope;
            if (zero > 0.0 && zero < segment.length) {
                pieces.push_back({segment.begin, signOf(segment.speed0)});
                pieces.push_back({segment.begin + zero, signOf(speed1)});
                continue;
            }
        }
        // The sign inside the segment (its middle): a ramp that ends at 0 keeps the sign it had.
        pieces.push_back({segment.begin, signOf(segment.speed0 + 0.5 * segment.slope * segment.length)});
    }
    std::vector<Run> runs;
    double const end = Duration();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        double const pieceEnd = i + 1 < pieces.size() ? pieces[i + 1].begin : end;
        // A stop adds no run and so leaves a gap, which also keeps the runs on either side of it
        // from being joined.
        if (pieces[i].sign == 0 || pieceEnd <= pieces[i].begin) continue;
        // Exact comparison works because a run's end is copied from the next piece's begin.
        if (!runs.empty() && runs.back().direction == pieces[i].sign && runs.back().end == pieces[i].begin) {
            runs.back().end = pieceEnd;
        } else {
            runs.push_back({pieces[i].begin, pieceEnd, pieces[i].sign});
        }
    }
    return runs;
}

double TimeWarp::SolveIn(double inPosition, double inBegin, double inEnd, double inGuess) const {
    // Safeguarded Newton on a stretch where the position moves one way.
    double const direction = Position(inEnd) >= Position(inBegin) ? 1.0 : -1.0;
    double lo = inBegin, hi = inEnd;
    double t = std::clamp(inGuess, lo, hi);
    for (int iteration = 0; iteration < 200 && hi - lo > 1e-10; ++iteration) {
        // With the direction folded in, a positive error means t is too late in either direction.
        // Going backwards to 40 with the head at 50, the error is -10: not there yet, so lo moves
        // up.
        double const error = (Position(t) - inPosition) * direction;
        if (error == 0.0) return t;
        if (error > 0.0) {
            hi = t;
        } else {
            lo = t;
        }
        double const speed = std::fabs(Speed(t));
        // The speed is 0 where a run starts from rest or ends in a turn; halving the bracket takes
        // over there.
        double next = speed > 0.0 ? t - error / speed : 0.5 * (lo + hi);
        // Written as a negation so that a NaN also falls back to bisection.
        if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
        // Newton often closes in from one side, leaving the bracket wide, so a tiny step has to
        // end the search as well.
        if (std::fabs(next - t) < 1e-11) return next;
        t = next;
    }
    return 0.5 * (lo + hi);
}

// Gives at most one time per run. Run ends are included, so a position reached exactly at a turn
// is reported by both adjoining runs.
std::vector<double> TimeWarp::Crossings(double inPosition) const {
    std::vector<double> times;
    for (Run const& run : Runs()) {
        double const a = Position(run.begin), b = Position(run.end);
        if (inPosition < std::min(a, b) || inPosition > std::max(a, b)) continue;
        // Straight-line guess, valid both ways because the signs cancel: a run 0 to 100 going from
        // 500 to 400 passes 475 near 100 * (-25) / (-100) = 25.
        double const guess = run.begin + (run.end - run.begin) * (inPosition - a) / (b - a);
        times.push_back(SolveIn(inPosition, run.begin, run.end, guess));
    }
    return times;
}

double TimeWarp::TimeInRun(Run const& inRun, double inPosition, double inGuess) const {
    return SolveIn(inPosition, inRun.begin, inRun.end, inGuess);
}

// inPositions must be sorted ascending, as the range each run covers is found by binary search.
std::vector<WarpedPosition> WarpPositions(TimeWarp const& inWarp, std::vector<double> const& inPositions) {
    std::vector<WarpedPosition> passed;
    std::vector<TimeWarp::Run> const runs = inWarp.Runs();
    for (std::size_t r = 0; r < runs.size(); ++r) {
        TimeWarp::Run const& run = runs[r];
        double const a = inWarp.Position(run.begin), b = inWarp.Position(run.end);
        // Positions equal to either end of the run are included. For positions 0, 10, 20, 30 and a
        // run from 10 to 25, begin is 1 and end is 3.
        auto const begin = static_cast<std::size_t>(
            std::lower_bound(inPositions.begin(), inPositions.end(), std::min(a, b)) - inPositions.begin());
        auto const end = static_cast<std::size_t>(
            std::upper_bound(inPositions.begin(), inPositions.end(), std::max(a, b)) - inPositions.begin());
        // Within a run the passings come in the order of the positions (reversed going backwards); each one
        // starts Newton from the previous one, one speed step on.
        double previous = run.begin;
        for (std::size_t k = 0; k < end - begin; ++k) {
            std::size_t const index = run.direction > 0 ? begin + k : end - 1 - k;
            double const speed = std::fabs(inWarp.Speed(previous));
            double const distance = std::fabs(inPositions[index] - inWarp.Position(previous));
            // From a standstill there is no speed to step by, so the guess stays put and the
            // solver bisects.
            double const guess = speed > 0.0 ? previous + distance / speed : previous;
            double const time = inWarp.TimeInRun(run, inPositions[index], guess);
            passed.push_back({time, index, run.direction, r});
            previous = time;
        }
    }
    return passed;
}

// n + 1 edges bound n frames, so fewer than two edges give none. Passing edges 3 then 4 forward,
// or 4 then 3 backwards, both play frame 3.
std::vector<WarpedFrame> MapFrames(TimeWarp const& inWarp, std::vector<double> const& inEdges) {
    std::vector<WarpedFrame> frames;
    if (inEdges.size() < 2) return frames;
    std::vector<WarpedPosition> const passed = WarpPositions(inWarp, inEdges);
    // Consecutive passings in one run of edges i and i + 1 (either order) play frame i whole.
    for (std::size_t k = 1; k < passed.size(); ++k) {
        WarpedPosition const& earlier = passed[k - 1];
        WarpedPosition const& later = passed[k];
        // When the head turns inside a frame, the two passings belong to different runs and the
        // frame was not played whole.
        if (earlier.run != later.run) continue;
        bool const forward = later.direction > 0;
        if (forward ? later.index != earlier.index + 1 : earlier.index != later.index + 1) continue;
        WarpedFrame frame;
        frame.frame = forward ? earlier.index : later.index;
        frame.direction = forward ? PlayDirection::kForward : PlayDirection::kReverse;
        // Bit 0 begins at the lower-numbered edge, which is passed first going forward and last in
        // reverse.
        frame.position = forward ? earlier.time : later.time;
        frame.firstSample = static_cast<std::int64_t>(std::ceil(frame.position));
        frame.spanBegin = earlier.time;
        frame.spanEnd = later.time;
        frame.minSpeed = std::numeric_limits<double>::infinity();
        frame.maxSpeed = 0.0;
        // The extremes are taken from 65 evenly spaced points, both ends included, rather than
        // solved for.
        constexpr int kProbes = 64;
        for (int probe = 0; probe <= kProbes; ++probe) {
            double const t = frame.spanBegin + (frame.spanEnd - frame.spanBegin) * probe / kProbes;
            double const speed = std::fabs(inWarp.Speed(t));
            frame.minSpeed = std::min(frame.minSpeed, speed);
            frame.maxSpeed = std::max(frame.maxSpeed, speed);
        }
        frames.push_back(frame);
    }
    return frames;
}

std::vector<float> RenderWarped(std::vector<float> const& inSource, TimeWarp const& inWarp,
                                std::size_t inCount) {
    // With a count of 0, a warp without segments renders nothing.
    std::size_t const count = inCount > 0 ? inCount : static_cast<std::size_t>(std::ceil(inWarp.Duration()));
    std::vector<float> out(count, 0.0f);
    std::vector<double> const& table = KernelTable();
    // Signed, because the kernel can reach before sample 0, and because an empty source gives -1,
    // which leaves the inner loop with nothing to do.
    auto const last = static_cast<std::ptrdiff_t>(inSource.size()) - 1;
    for (std::size_t n = 0; n < count; ++n) {
        double const t = static_cast<double>(n);
        double const x = inWarp.Position(t);
        double const speed = std::fabs(inWarp.Speed(t));
        // Faster than nominal, the kernel narrows its band to the output's: cutoff 1 / speed.
        double const cutoff = speed > 1.0 ? 1.0 / speed : 1.0;
        // At speed 2 the cutoff is 0.5 and the kernel reaches 32 source samples each side instead
        // of 16.
        double const halfWidth = kZeroCrossings / cutoff;
        auto const from = std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(std::ceil(x - halfWidth)));
        auto const to =
            std::min<std::ptrdiff_t>(last, static_cast<std::ptrdiff_t>(std::floor(x + halfWidth)));
        double sum = 0.0;
        for (std::ptrdiff_t j = from; j <= to; ++j) {
            sum += static_cast<double>(inSource[static_cast<std::size_t>(j)]) *
                   Kernel(table, std::fabs(x - static_cast<double>(j)) * cutoff);
        }
        // Widening the kernel raises the sum of its weights to about 1 / cutoff; this factor
        // brings the level back.
        out[n] = static_cast<float>(sum * cutoff);
    }
    return out;
}

std::vector<float> ReverseSamples(std::vector<float> const& inSamples) {
    return std::vector<float>(inSamples.rbegin(), inSamples.rend());
}

}  // namespace tessera::test
