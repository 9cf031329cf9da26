// The reader's bit clock on synthetic edge streams: real codewords sent as
// biphase-mark edges, played through exact time warps (speeds, ramps, shuttle,
// steps, wow and flutter, reverse, turns), cut by dropouts, shaken by jitter
// and spurious flips, and fed in random runs. Every frame that plays whole must
// come out with its bits, direction and position, and nothing else may.
#include "reader/bit_tracker.h"

#include <corbel/corbel.h>
#include <gtest/gtest.h>
#include <tessera/smpte_ltc_frame.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "heap_counter.h"
#include "reader/frame_assembly.h"
#include "support/warp.h"

namespace tessera::reader {
namespace {

using test::TimeWarp;
using test::WarpedFrame;

// A source of consecutive frames as edges: level flips at every bit boundary and in the middle of every one.
struct EdgeSource {
    double bitPeriod = 0.0;              // source samples per bit
    std::vector<std::bitset<80>> words;  // codewords as transmitted
    std::vector<double> edges;           // every flip, in source samples
    std::vector<double> frameEdges;      // first-bit edge of every frame, then the end of the last
};

// inOnGrid: bit boundaries on the sample grid (halfway between two samples, where a sampled square wave
// flips), and the flip in the middle of a one halfway between its boundaries, as this library's encoder
// renders a bit of a whole number of samples.
EdgeSource MakeSource(double inSampleRate, int inFps, std::size_t inFrames, std::uint32_t inSeed,
                      bool inOnGrid) {
    corbel::TimeDisplay const display = inFps == 24   ? corbel::kTimeDisplay_Film24
                                        : inFps == 25 ? corbel::kTimeDisplay_PAL25
                                                      : corbel::kTimeDisplay_Video30;
    corbel::FrameRate const labelRate = corbel::GetFrameRateForTimeDisplay(display, corbel::kFrameRate_Zero);
    std::mt19937 random(inSeed);
    EdgeSource source;
    source.bitPeriod = inSampleRate / (80.0 * inFps);
    corbel::TickTime const start(labelRate.GetTicks() * 3600 * inFps);  // from 01:00:00:00
    auto boundary = [&](std::size_t inBit) {
        double const ideal = static_cast<double>(inBit) * source.bitPeriod;
        return inOnGrid ? std::floor(ideal) + 0.5 : ideal;
    };
    for (std::size_t n = 0; n < inFrames; ++n) {
        SmpteLtcFrame frame(
            display, start + corbel::TickTime(labelRate.GetTicks() * static_cast<std::int64_t>(n)), true);
        frame.SetUserBits(static_cast<std::uint32_t>(random()));
        source.words.push_back(frame.GetRawBits());
        source.frameEdges.push_back(boundary(80 * n));
        for (std::size_t bit = 0; bit < 80; ++bit) {
            double const at = boundary(80 * n + bit);
            source.edges.push_back(at);
            if (source.words.back()[bit]) source.edges.push_back(0.5 * (at + boundary(80 * n + bit + 1)));
        }
    }
    double const end = boundary(80 * inFrames);
    source.frameEdges.push_back(end);
    source.edges.push_back(end);
    return source;
}

// What is done to the played edges.
struct Damage {
    double jitter = 0.0;                              // Gaussian, in output samples (standard deviation)
    std::size_t glitchEvery = 0;                      // a spurious pair of flips every this many edges
    std::vector<std::pair<double, double>> dropouts;  // output seconds [from, to): no flips
    bool markDropouts = true;                         // a silence marker where each dropout begins
    bool silenceAtStops = false;                      // a silence marker where the head stops for a while
    bool endInSilence = false;                        // the last flip is replaced by where the signal stops
};

struct Played {
    std::vector<Edge> edges;
    std::vector<std::pair<double, double>> spoiled;  // output time ranges whose frames may be lost
};

Played Play(EdgeSource const& inSource, TimeWarp const& inWarp, Damage const& inDamage,
            std::uint32_t inSeed) {
    std::mt19937 random(inSeed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    Played played;
    for (test::WarpedPosition const& p : test::WarpPositions(inWarp, inSource.edges)) {
        if (p.time < 0.0 || p.time > inWarp.Duration()) continue;
        bool const rising = (p.index % 2 == 0) == (p.direction > 0);
        played.edges.push_back({p.time, rising ? EdgeKind::kRising : EdgeKind::kFalling});
    }
    double const rate = inWarp.SampleRate();
    if (inDamage.jitter > 0.0) {
        for (Edge& e : played.edges) e.position += inDamage.jitter * gauss(random);
        std::sort(played.edges.begin(), played.edges.end(),
                  [](Edge const& a, Edge const& b) { return a.position < b.position; });
    }
    if (inDamage.silenceAtStops) {
        // A head that stops leaves its level; a front end calls it silence some time after the last flip.
        std::vector<Edge> marked;
        for (std::size_t i = 0; i < played.edges.size(); ++i) {
            marked.push_back(played.edges[i]);
            if (i + 1 < played.edges.size()) {
                double const gap = played.edges[i + 1].position - played.edges[i].position;
                if (gap > 0.05 * rate) {
                    marked.push_back(
                        {played.edges[i].position + std::min(0.5 * gap, 0.02 * rate), EdgeKind::kSilence});
                }
            }
        }
        played.edges = marked;
    }
    for (auto const& dropout : inDamage.dropouts) {
        double const from = dropout.first * rate, to = dropout.second * rate;
        std::vector<Edge> kept;
        bool marked = false;
        for (Edge const& e : played.edges) {
            if (e.position >= from && e.position < to) continue;
            if (!marked && e.position >= to) {
                if (inDamage.markDropouts) kept.push_back({from, EdgeKind::kSilence});
                marked = true;
            }
            kept.push_back(e);
        }
        played.edges = kept;
        played.spoiled.push_back({from, to});
    }
    if (inDamage.glitchEvery > 0) {
        std::vector<Edge> glitched;
        std::uniform_real_distribution<double> where(0.1, 0.8);
        for (std::size_t i = 0; i + 1 < played.edges.size(); ++i) {
            glitched.push_back(played.edges[i]);
            Edge const& next = played.edges[i + 1];
            if (i % inDamage.glitchEvery == inDamage.glitchEvery / 2 && next.kind != EdgeKind::kSilence &&
                played.edges[i].kind != EdgeKind::kSilence) {
                double const gap = next.position - played.edges[i].position;
                double const at = played.edges[i].position + where(random) * gap;
                double const width = 0.1 * gap;
                EdgeKind const flip =
                    played.edges[i].kind == EdgeKind::kRising ? EdgeKind::kFalling : EdgeKind::kRising;
                glitched.push_back({at, flip});
                glitched.push_back({at + width, played.edges[i].kind});
                played.spoiled.push_back({at, at + width});
            }
        }
        glitched.push_back(played.edges.back());
        played.edges = glitched;
    }
    if (inDamage.endInSilence && !played.edges.empty()) {
        played.edges.back().kind = EdgeKind::kSilence;
    }
    return played;
}

struct TrackerCase {
    std::string name;
    double sampleRate = 48000.0;
    int fps = 25;
    std::function<TimeWarp(double inSampleRate, double inFramePeriod)> warp;  // frame period in samples at 1x
    Damage damage;
    double minSpeed = 0.1;  // frames that play slower than this somewhere need not be read
    bool onGrid = false;    // bit boundaries on the sample grid (see MakeSource)
};

std::ostream& operator<<(std::ostream& ioStream, TrackerCase const& inCase) {
    return ioStream << inCase.name;
}

class BitTrackerTable : public testing::TestWithParam<TrackerCase> {};

// How far a read frame's edges may lie from its own clock: clean edges fit a smooth clock closely (a speed
// step or a stop within the frame bends it); jittered ones, and flips on a coarse sample grid, up to the
// tracker's own limit.
float JitterBound(TrackerCase const& inCase) {
    return inCase.damage.jitter > 0.0 || inCase.onGrid ? kMaxJitter : 0.15f;
}

std::string BitsText(std::bitset<80> const& inBits) {
    std::string text;
    for (std::size_t i = 0; i < 80; ++i) text += inBits[i] ? '1' : '0';
    return text;
}

TEST_P(BitTrackerTable, ReadsEveryFrameAndNothingElse) {
    TrackerCase const& c = GetParam();
    double const framePeriod = c.sampleRate / c.fps;
    TimeWarp const warp = c.warp(c.sampleRate, framePeriod);
    // Enough source for the furthest the head goes, plus a frame.
    double furthest = 0.0;
    for (double t = 0.0; t <= warp.Duration(); t += 100.0) furthest = std::max(furthest, warp.Position(t));
    auto const frames = static_cast<std::size_t>(furthest / framePeriod) + 2;
    EdgeSource const source = MakeSource(c.sampleRate, c.fps, frames, 7, c.onGrid);
    Played const played = Play(source, warp, c.damage, 11);
    std::vector<WarpedFrame> const truth = test::MapFrames(warp, source.frameEdges);

    BitTracker tracker(c.sampleRate, 0);
    RawFrameBuffer buffer(64);
    std::vector<RawFrame> read;
    std::mt19937 random(3);
    std::uniform_int_distribution<std::size_t> blockSize(1, 300);
    for (std::size_t at = 0; at < played.edges.size();) {
        std::size_t const n = std::min(blockSize(random), played.edges.size() - at);
        buffer.Clear();
        tracker.Process(played.edges.data() + at, n, buffer);
        read.insert(read.end(), buffer.begin(), buffer.end());
        at += n;
    }

    double const tolerance = c.damage.jitter > 0.0 ? 6.0 * c.damage.jitter : 1e-6;
    // The frames played, by the whole sample of their position, to find a read frame's truth quickly: the
    // same frame, the same direction, its bits, about its place.
    std::multimap<std::int64_t, WarpedFrame const*> byPosition;
    for (WarpedFrame const& w : truth)
        byPosition.emplace(static_cast<std::int64_t>(std::floor(w.position)), &w);
    auto truthOf = [&](RawFrame const& inRead) -> WarpedFrame const* {
        auto const key = static_cast<std::int64_t>(std::floor(inRead.start));
        auto const reach = static_cast<std::int64_t>(std::ceil(tolerance)) + 2;
        for (auto it = byPosition.lower_bound(key - reach);
             it != byPosition.end() && it->first <= key + reach; ++it) {
            WarpedFrame const& w = *it->second;
            if (inRead.direction == w.direction && std::fabs(inRead.start - w.position) < tolerance + 1.0 &&
                inRead.bits == source.words[w.frame]) {
                return &w;
            }
        }
        return nullptr;
    };
    // No false frame: everything read is a frame that was played whole, at its place.
    std::size_t false_frames = 0;
    std::map<WarpedFrame const*, std::vector<RawFrame const*>> readAs;
    for (RawFrame const& r : read) {
        if (WarpedFrame const* const w = truthOf(r)) {
            readAs[w].push_back(&r);
            continue;
        }
        ++false_frames;
        ADD_FAILURE() << "false frame at " << r.start << " ("
                      << (r.direction == PlayDirection::kForward ? "fwd" : "rev") << ", jitter " << r.jitter
                      << "): " << BitsText(r.bits);
    }
    // Every frame that played whole, fast enough, steadily and untouched, is read once, exactly where it
    // lies.
    std::size_t required = 0, missed = 0;
    for (WarpedFrame const& w : truth) {
        bool spoiled = w.minSpeed < c.minSpeed || w.maxSpeed > 1.5 * w.minSpeed;
        for (auto const& range : played.spoiled) {
            if (range.first <= w.spanEnd + 1.0 && range.second >= w.spanBegin - 1.0) spoiled = true;
        }
        // The stream's last flip ends in silence: that frame's end is where the signal stops.
        bool const last = w.spanEnd >= played.edges.back().position - 1e-6;
        auto const found = readAs.find(&w);
        if (found != readAs.end()) {
            RawFrame const& r = *found->second.front();
            EXPECT_EQ(found->second.size(), 1u) << "frame " << w.frame << " read more than once";
            EXPECT_NEAR(r.start, w.position, tolerance) << "frame " << w.frame;
            EXPECT_NEAR(r.spanBegin, w.spanBegin,
                        last && w.direction == PlayDirection::kReverse ? 1.0 : tolerance);
            if (!(last && c.damage.endInSilence)) {
                EXPECT_NEAR(r.spanEnd, w.spanEnd, tolerance);
            }
            EXPECT_NEAR(r.bitPeriod, (r.spanEnd - r.spanBegin) / 80.0, 1e-9);
            EXPECT_GE(r.jitter, 0.0f);
            EXPECT_LE(r.jitter, JitterBound(c));
        }
        if (spoiled) continue;
        ++required;
        if (found == readAs.end()) {
            ++missed;
            ADD_FAILURE() << "missed frame " << w.frame << " at " << w.position << " ("
                          << (w.direction == PlayDirection::kForward ? "fwd" : "rev") << ", speed "
                          << w.minSpeed << " to " << w.maxSpeed << ")";
        }
    }
    EXPECT_GT(required, 0u);
    RecordProperty("frames_required", static_cast<int>(required));
    RecordProperty("frames_read", static_cast<int>(read.size()));
    EXPECT_EQ(missed, 0u);
    EXPECT_EQ(false_frames, 0u);
}

TimeWarp Constant(double inRate, double inSpeed, double inSeconds, double inFramePeriod) {
    // Backwards from a frame past the last position the stream plays, so every frame ends inside the source.
    double const start = inSpeed > 0.0 ? 0.0 : (std::fabs(inSpeed) * inSeconds * inRate + inFramePeriod);
    TimeWarp warp(inRate, inSpeed, start);
    warp.Hold(inSeconds);
    return warp;
}

std::function<TimeWarp(double, double)> ConstantSpeed(double inSpeed, double inSeconds) {
    return [=](double inRate, double inFramePeriod) {
        return Constant(inRate, inSpeed, inSeconds, inFramePeriod);
    };
}

TrackerCase Row(std::string inName, double inRate, int inFps, std::function<TimeWarp(double, double)> inWarp,
                Damage inDamage = {}) {
    TrackerCase row;
    row.name = std::move(inName);
    row.sampleRate = inRate;
    row.fps = inFps;
    row.warp = std::move(inWarp);
    row.damage = std::move(inDamage);
    return row;
}

Damage Jitter(double inSamples) {
    Damage damage;
    damage.jitter = inSamples;
    return damage;
}

std::vector<TrackerCase> Rows() {
    std::vector<TrackerCase> rows;
    // Constant speeds across the range: a bit spans 240 samples at 0.1x down to 4 at 5x (48 kHz, 30 fps) and
    // 10x (96 kHz, 30 fps); 5 kHz at 30 fps puts about one sample in a half bit.
    rows.push_back(Row("speed_1x", 48000, 25, ConstantSpeed(1.0, 2.0)));
    rows.push_back(Row("speed_0_1x", 48000, 25, ConstantSpeed(0.1, 12.0)));
    rows.push_back(Row("speed_0_2x", 44100, 24, ConstantSpeed(0.2, 6.0)));
    rows.push_back(Row("speed_0_5x", 48000, 25, ConstantSpeed(0.5, 3.0)));
    rows.push_back(Row("speed_2x", 48000, 30, ConstantSpeed(2.0, 2.0)));
    rows.push_back(Row("speed_5x_48k", 48000, 30, ConstantSpeed(5.0, 1.0), Jitter(0.15)));
    rows.push_back(Row("speed_10x_96k", 96000, 30, ConstantSpeed(10.0, 1.0), Jitter(0.15)));
    {
        // Flips on the sample grid, as a square wave sampled at 5 kHz: bits of 2 or 3 samples, whose flips
        // stray up to a quarter bit from an even clock in a sawtooth across the frame.
        auto onGrid = [](TrackerCase inRow) {
            inRow.onGrid = true;
            return inRow;
        };
        rows.push_back(onGrid(Row("rate_5k_30fps_on_the_sample_grid", 5000, 30, ConstantSpeed(1.0, 2.0))));
        rows.push_back(
            onGrid(Row("rate_5k_30fps_reverse_on_the_sample_grid", 5000, 30, ConstantSpeed(-1.0, 2.0))));
        rows.push_back(onGrid(Row("rate_8k_30fps_on_the_sample_grid", 8000, 30, ConstantSpeed(1.0, 2.0))));
    }
    // Changing speed.
    rows.push_back(Row("ramp_1_to_0_6", 48000, 25, [](double inRate, double) {
        TimeWarp warp(inRate, 1.0);
        warp.RampTo(0.6, 10.0);
        return warp;
    }));
    rows.push_back(Row("ramp_1_to_1_3", 48000, 30, [](double inRate, double) {
        TimeWarp warp(inRate, 1.0);
        warp.RampTo(1.3, 10.0);
        return warp;
    }));
    rows.push_back(Row("shuttle_0_5_2_0_5", 44100, 25, [](double inRate, double) {
        TimeWarp warp(inRate, 0.5);
        warp.RampTo(2.0, 10.0).RampTo(0.5, 10.0);
        return warp;
    }));
    rows.push_back(Row("steps_1_percent", 48000, 25, [](double inRate, double) {
        TimeWarp warp(inRate, 1.0);
        for (double speed : {1.01, 1.02, 1.01, 1.0, 0.99, 1.0}) warp.Hold(0.7).Step(speed);
        warp.Hold(0.7);
        return warp;
    }));
    rows.push_back(Row("wow_flutter", 48000, 25, [](double inRate, double) {
        TimeWarp warp(inRate, 1.0);
        warp.Hold(4.0).Modulate(0.005, 0.5).Modulate(0.001, 10.0, 0.5);
        return warp;
    }));
    // Backwards, and turning round.
    rows.push_back(Row("reverse_1x", 48000, 25, ConstantSpeed(-1.0, 2.0)));
    rows.push_back(Row("reverse_0_5x", 48000, 30, ConstantSpeed(-0.5, 3.0)));
    rows.push_back(Row("reverse_2x", 48000, 24, ConstantSpeed(-2.0, 2.0)));
    {
        Damage stops;
        stops.silenceAtStops = true;
        rows.push_back(Row(
            "forward_stop_reverse_forward", 48000, 25,
            [](double inRate, double) {
                TimeWarp warp(inRate, 1.0, 1.0 * inRate);
                warp.Hold(1.5).RampTo(0.0, 0.5).Hold(0.3).RampTo(-1.0, 0.5).Hold(1.5).RampTo(0.0, 0.3);
                warp.Hold(0.2).RampTo(1.0, 0.3).Hold(1.5);
                return warp;
            },
            stops));
    }
    rows.push_back(Row("scrub_turns", 48000, 25, [](double inRate, double) {
        // An editor's scrub: the head turns round at once, at several speeds, with no stop.
        TimeWarp warp(inRate, 1.0, 2.0 * inRate);
        warp.Hold(0.6).Step(-0.7).Hold(0.5).Step(1.6).Hold(0.4).Step(-2.0).Hold(0.3).Step(0.4).Hold(1.2);
        return warp;
    }));
    // Dropouts (silence marked where the signal stops), jitter, spurious flips, a signal that ends in
    // silence.
    {
        Damage dropouts;
        dropouts.dropouts = {{0.5, 0.52}, {0.8, 0.92}, {1.3, 2.3}};
        rows.push_back(Row("dropouts", 48000, 25, ConstantSpeed(1.0, 3.0), dropouts));
        rows.push_back(Row("dropouts_reverse", 48000, 30, ConstantSpeed(-1.0, 3.0), dropouts));
        // Gaps no front end marked, some of whole bits (the flips on both sides still on the bit grid).
        Damage gaps;
        gaps.markDropouts = false;
        double const bit = 1.0 / 2000.0;
        gaps.dropouts = {{0.3001, 0.3001 + 3.5 * bit}, {0.61 + 0.25 * bit, 0.61 + 80.25 * bit}, {1.1, 1.3}};
        rows.push_back(Row("gaps_unmarked", 48000, 25, ConstantSpeed(1.0, 2.0), gaps));
    }
    rows.push_back(Row("jitter_1x", 48000, 25, ConstantSpeed(1.0, 2.0), Jitter(1.2)));
    rows.push_back(Row("jitter_reverse_0_5x", 48000, 25, ConstantSpeed(-0.5, 2.0), Jitter(2.0)));
    {
        Damage glitches;
        glitches.glitchEvery = 397;
        rows.push_back(Row("spurious_flips", 48000, 25, ConstantSpeed(1.0, 3.0), glitches));
        rows.push_back(Row("spurious_flips_reverse_2x", 48000, 25, ConstantSpeed(-2.0, 3.0), glitches));
    }
    {
        Damage ending;
        ending.endInSilence = true;
        rows.push_back(Row("ends_in_silence", 48000, 25, ConstantSpeed(1.0, 1.0), ending));
        rows.push_back(Row("ends_in_silence_reverse", 48000, 25, ConstantSpeed(-1.0, 1.0), ending));
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Conditions, BitTrackerTable, testing::ValuesIn(Rows()),
                         [](testing::TestParamInfo<TrackerCase> const& inInfo) { return inInfo.param.name; });

// Feeds all of inEdges in one call and returns what came out.
std::vector<RawFrame> Track(BitTracker& ioTracker, std::vector<Edge> const& inEdges) {
    RawFrameBuffer buffer(1024);
    ioTracker.Process(inEdges.data(), inEdges.size(), buffer);
    return std::vector<RawFrame>(buffer.begin(), buffer.end());
}

std::vector<Edge> ConstantStream(double inSpeed, double inSeconds, bool inEndInSilence = false) {
    EdgeSource const source = MakeSource(
        48000.0, 25, static_cast<std::size_t>(inSeconds * 25.0 * std::fabs(inSpeed)) + 3, 5, false);
    Damage damage;
    damage.endInSilence = inEndInSilence;
    return Play(source, Constant(48000.0, inSpeed, inSeconds, 1920.0), damage, 1).edges;
}

// Flips with no codeword in them, however dense or sparse, of several kinds: none may come out as a frame.
TEST(BitTracker, NoiseMakesNoFrame) {
    std::mt19937 random(17);
    struct Kind {
        char const* name;
        std::function<double()> interval;
    };
    std::uniform_real_distribution<double> uniform(0.2, 30.0);
    std::exponential_distribution<double> exponential(1.0 / 8.0);
    std::uniform_int_distribution<int> coin(0, 2);
    std::normal_distribution<double> wobble(0.0, 0.08);
    Kind const kinds[] = {
        {"uniform", [&] { return uniform(random); }},
        {"exponential", [&] { return 0.05 + exponential(random); }},
        // Halves and wholes of a 20-sample bit in random order (no pairing, no sync word), with jitter: the
        // nearest noise comes to LTC.
        {"biphase-like", [&] { return (coin(random) == 0 ? 20.0 : 10.0) * (1.0 + wobble(random)); }},
    };
    for (Kind const& kind : kinds) {
        std::vector<Edge> edges;
        double t = 0.0;
        for (int i = 0; i < 200000; ++i) {
            t += kind.interval();
            edges.push_back({t, i % 2 == 0 ? EdgeKind::kRising : EdgeKind::kFalling});
        }
        BitTracker tracker(48000.0, 0);
        std::size_t const frames = Track(tracker, edges).size();
        // Random halves and wholes hold the sync word's pattern now and then, but the flips before it pair
        // into no 64 bits: nothing comes out.
        EXPECT_EQ(frames, 0u) << kind.name;
    }
}

TEST(BitTracker, BitPeriodIsHeldWhileFramesCome) {
    BitTracker tracker(48000.0, 0);
    EXPECT_EQ(tracker.GetBitPeriod(), 0.0);
    std::vector<Edge> edges = ConstantStream(0.8, 1.0);
    EXPECT_FALSE(Track(tracker, edges).empty());
    EXPECT_NEAR(tracker.GetBitPeriod(), 24.0 / 0.8, 0.01 * 24.0 / 0.8);
    // Silence lets it go; so does Reset, after which the next frames bring it back.
    std::vector<Edge> const silence{{edges.back().position + 10.0, EdgeKind::kSilence}};
    Track(tracker, silence);
    EXPECT_EQ(tracker.GetBitPeriod(), 0.0);
    tracker.Reset();
    EXPECT_EQ(tracker.GetBitPeriod(), 0.0);
    EXPECT_FALSE(Track(tracker, ConstantStream(2.0, 0.5)).empty());
    EXPECT_NEAR(tracker.GetBitPeriod(), 12.0, 0.12);
    // Flips that make no frame (all zeros, no sync word) keep it for three frames' worth of bits, then let it
    // go.
    tracker.Reset();
    std::vector<Edge> const frames = ConstantStream(1.0, 0.5);
    Track(tracker, frames);
    EXPECT_NEAR(tracker.GetBitPeriod(), 24.0, 0.24);
    std::vector<Edge> zeros;
    for (int i = 1; i <= 300; ++i) zeros.push_back({frames.back().position + 24.0 * i, EdgeKind::kRising});
    Track(tracker, std::vector<Edge>(zeros.begin(), zeros.begin() + 200));
    EXPECT_NEAR(tracker.GetBitPeriod(), 24.0, 0.24);
    Track(tracker, std::vector<Edge>(zeros.begin() + 200, zeros.end()));
    EXPECT_EQ(tracker.GetBitPeriod(), 0.0);
    // A gap lets it go at once.
    tracker.Reset();
    Track(tracker, frames);
    EXPECT_GT(tracker.GetBitPeriod(), 0.0);
    Track(tracker, std::vector<Edge>{{frames.back().position + 1e5, EdgeKind::kRising}});
    EXPECT_EQ(tracker.GetBitPeriod(), 0.0);
}

TEST(BitTracker, ProcessMakesNoHeapRequest) {
    std::vector<Edge> edges = ConstantStream(1.0, 1.0, true);
    std::vector<Edge> const reverse = ConstantStream(-1.5, 1.0, true);
    double const offset = edges.back().position + 1000.0;
    for (Edge e : reverse) edges.push_back({e.position + offset, e.kind});
    BitTracker tracker(48000.0, 1);
    RawFrameBuffer buffer(256);
    test::HeapRequestWindow window;
    for (std::size_t at = 0; at < edges.size(); at += 7) {
        buffer.Clear();
        tracker.Process(edges.data() + at, std::min<std::size_t>(7, edges.size() - at), buffer);
    }
    EXPECT_EQ(window.Count(), 0u);
}

}  // namespace
}  // namespace tessera::reader
