// What both signal paths of the reader promise beyond edge positions: silence
// records where a signal stops (a dropout, the end, a decaying last edge),
// recovery from non-finite and huge samples, records that do not depend on how
// the stream is cut into blocks nor on whether the vector kernels run, and no
// heap request while reading.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "../perf/heap_counter.h"
#include "edge_truth.h"
#include "path_cases.h"
#include "path_runner.h"
#include "reader/conditioned_path.h"
#include "reader/plain_path.h"
#include "support/degrade.h"

namespace tessera::test {
namespace {

using reader::ConditionedPath;
using reader::Edge;
using reader::EdgeKind;
using reader::PlainPath;

// How each path is made and told the bit period.
template <class Path>
struct Paths;
template <>
struct Paths<PlainPath> {
    static void Start(PlainPath& ioPath, double inBitPeriod) { ioPath.SetBitPeriodHint(inBitPeriod); }
};
template <>
struct Paths<ConditionedPath> {
    static void Start(ConditionedPath& ioPath, double inBitPeriod) {
        ioPath.Engage(inBitPeriod, -1.0e300);
        ioPath.SetBitPeriodHint(inBitPeriod);
    }
};

template <class Path>
PathRun Read(PathSignal const& inSignal, double inSampleRate,
             std::vector<std::size_t> const& inBlocks = {4096}) {
    Path path(inSampleRate);
    Paths<Path>::Start(path, inSignal.bitPeriod);
    return RunPath(path, inSignal.samples, inBlocks);
}

std::vector<Edge> Silences(PathRun const& inRun) {
    std::vector<Edge> silences;
    for (Edge const& edge : inRun.records) {
        if (edge.kind == EdgeKind::kSilence) silences.push_back(edge);
    }
    return silences;
}

bool SameRecords(EdgeList const& inA, EdgeList const& inB) {
    if (inA.size() != inB.size()) return false;
    for (std::size_t i = 0; i < inA.size(); ++i) {
        if (inA[i].kind != inB[i].kind || inA[i].position != inB[i].position) return false;
    }
    return true;
}

template <class Path>
class SignalPath : public ::testing::Test {};
using PathTypes = ::testing::Types<PlainPath, ConditionedPath>;
class PathNames {
public:
    template <class T>
    static std::string GetName(int) {
        return std::is_same_v<T, PlainPath> ? "Plain" : "Conditioned";
    }
};
TYPED_TEST_SUITE(SignalPath, PathTypes, PathNames);

// A dropout of 0.2 s in the middle of a bit gives one silence record where the signal stopped, and the first
// edge after it is where it was sent; the signal ends on a level, and its last bit is closed half a sample
// after the last sample; no other silence record anywhere.
TYPED_TEST(SignalPath, SilenceWhereTheSignalStops) {
    PathSignal signal = MakePathSignal(Request(Encoder::kLibltc, 48000, LtcFps::k25));
    auto const from = static_cast<std::size_t>(signal.edges[400]) + 7;
    Dropout(signal.samples, from, 9600);
    PathRun const run = Read<TypeParam>(signal, 48000);
    std::vector<Edge> const silences = Silences(run);
    ASSERT_EQ(silences.size(), 2u);
    EXPECT_NEAR(silences[0].position, static_cast<double>(from) - 0.5, 1.0);
    EXPECT_NEAR(silences[1].position, static_cast<double>(signal.samples.size()) - 0.5, 1.0);
    // Every edge before and after the dropout, none within.
    std::vector<double> truth;
    for (double edge : signal.edges) {
        if (edge < static_cast<double>(from) - 1.0 || edge > static_cast<double>(from + 9600))
            truth.push_back(edge);
    }
    EdgeMatch const m = MatchEdges(run.records, truth, truth[8], truth[truth.size() - 4], 1.0);
    EXPECT_EQ(m.matched, m.expected) << m.firstMiss;
    EXPECT_LE(m.extra, 1u) << m.firstMiss;  // the resumed signal's step in the middle of a bit
}

// A signal that rises out of digital silence has its first flip where its first edge begins, half a sample
// before the first sample off the silence, whatever the encoder's edge: square, a 25 us rise (the
// generator's; at 1536 kHz its first sample holds 2.6 % of the level, and 15 % of the height comes 2 samples
// later) or libltc's 40 us; in the conditioned path too, whose low-pass spreads the step both ways (by 16
// samples at 1536 kHz).
TYPED_TEST(SignalPath, FirstFlipWhereTheSignalLeavesSilence) {
    struct Row {
        Encoder encoder;
        bool shaped;
        double sampleRate;
    };
    for (Row const row : {Row{Encoder::kTessera, false, 48000}, Row{Encoder::kTessera, false, 96000},
                          Row{Encoder::kTessera, false, 1536000}, Row{Encoder::kLibltc, false, 44100},
                          Row{Encoder::kLibltc, true, 48000}, Row{Encoder::kLibltc, true, 192000}}) {
        for (std::size_t const lead : {std::size_t{0}, std::size_t{1001}}) {
            PathSignalRequest request = Request(row.encoder, row.sampleRate, LtcFps::k25);
            request.frames = 2;
            request.shaped = row.shaped;
            request.leadingSilence = lead;
            PathSignal const signal = MakePathSignal(request);
            PathRun const run = Read<TypeParam>(signal, row.sampleRate);
            SCOPED_TRACE(std::to_string(row.sampleRate) + " Hz, encoder " +
                         std::to_string(static_cast<int>(row.encoder)) + (row.shaped ? " shaped" : "") +
                         ", lead " + std::to_string(lead));
            ASSERT_FALSE(run.records.empty());
            Edge const& first = run.records.front();
            EXPECT_NE(first.kind, EdgeKind::kSilence);
            // (A stream that starts on a level has the edge before it: the truth leaves it out.)
            if (lead > 0) {
                EXPECT_NEAR(first.position, signal.edges.front(), 0.01);
            }
            EXPECT_NEAR(first.position, static_cast<double>(lead) - 0.5, 0.01);
        }
    }
}

// A signal that ends in digital silence, or on the decaying edge a shaped encoder renders last (at 192 kHz
// its last samples never reach the other level), has its last bit closed where the closing edge was due:
// where the signal left its level, which lies before the edge's middle by about half the edge's rise (25 us:
// a tenth of a bit at most).
TYPED_TEST(SignalPath, LastBitClosedOnDecayOrSilence) {
    for (bool trailingSilence : {false, true}) {
        PathSignal signal = MakePathSignal(Request(Encoder::kTessera, 192000, LtcFps::k30));
        double const end = static_cast<double>(signal.samples.size()) - 0.5;
        if (trailingSilence) signal.samples.resize(signal.samples.size() + 20000, 0.0f);
        PathRun const run = Read<TypeParam>(signal, 192000);
        std::vector<Edge> const silences = Silences(run);
        ASSERT_EQ(silences.size(), 1u) << trailingSilence;
        EXPECT_NEAR(silences[0].position, end, 0.1 * signal.bitPeriod) << trailingSilence;
        EXPECT_LT(run.records[run.records.size() - 2].position, end - 0.4 * signal.bitPeriod);
    }
}

// Non-finite and huge samples neither stop a path for long nor leave anything behind: a burst of them, or a
// single extreme sample, and the clean signal after it reads as usual within a few bits.
TYPED_TEST(SignalPath, RecoversFromNonFiniteAndHugeSamples) {
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    struct Junk {
        char const* name;
        std::vector<float> samples;
    };
    std::vector<float> burst = {nan, inf, -inf, 3.0e38f, -3.0e38f, 1.0e-45f, nan, 0.0f, -1.0e30f};
    burst.resize(2000, nan);
    Junk const junks[] = {{"burst", burst},
                          {"one huge", {3.0e38f}},
                          {"one negative huge", {-1.0e30f}},
                          {"one infinity", {inf}},
                          {"one NaN", {nan}}};
    for (Junk const& junk : junks) {
        PathSignal signal = MakePathSignal(Request(Encoder::kTessera, 48000, LtcFps::k25));
        auto const at = static_cast<std::size_t>(signal.edges[300]) + 5;
        std::copy(junk.samples.begin(), junk.samples.end(),
                  signal.samples.begin() + static_cast<std::ptrdiff_t>(at));
        double const after = static_cast<double>(at + junk.samples.size()) + 8 * signal.bitPeriod;
        PathRun const run = Read<TypeParam>(signal, 48000);
        for (Edge const& edge : run.records) ASSERT_TRUE(std::isfinite(edge.position)) << junk.name;
        EdgeMatch const m =
            MatchEdges(run.records, signal.edges, after, signal.edges.back() - 4 * signal.bitPeriod, 0.5);
        EXPECT_GT(m.expected, 1000u);
        EXPECT_EQ(m.matched, m.expected) << junk.name << ": " << m.firstMiss;
        EXPECT_EQ(m.extra, 0u) << junk.name << ": " << m.firstMiss;
    }
}

// Blocks of any size give the same records, bit for bit (noisy LTC with a dropout, so that every kind of
// record comes; the plain path reads noise too).
TYPED_TEST(SignalPath, BlockSizesDoNotMatter) {
    PathSignal signal = MakePathSignal(Request(Encoder::kLibltc, 44100, LtcFps::k2997Drop));
    AddWhiteNoise(signal.samples, 12.0, 5);
    Dropout(signal.samples, 9000, 2000);
    PathRun const whole = Read<TypeParam>(signal, 44100, {signal.samples.size()});
    EXPECT_GT(whole.records.size(), 1000u);
    std::vector<std::vector<std::size_t>> const patterns = {
        {1}, {7}, {64}, {4096}, {1, 7, 0, 64, 1000, 3, 4096}};
    for (auto const& blocks : patterns) {
        PathRun const run = Read<TypeParam>(signal, 44100, blocks);
        EXPECT_EQ(run.horizonViolations, 0u);
        EXPECT_TRUE(SameRecords(run.records, whole.records)) << "blocks of " << blocks.front();
    }
}

// The vector kernels and the portable ones give the same records, bit for bit.
TYPED_TEST(SignalPath, VectorKernelsChangeNothing) {
    if (!reader::UsesAvx2()) GTEST_SKIP() << "this processor runs the portable kernels only";
    PathSignal signal = MakePathSignal(Request(Encoder::kTessera, 96000, LtcFps::k24));
    AddWhiteNoise(signal.samples, 8.0, 13);
    AddHum(signal.samples, 96000, 50, 0.3);
    PathRun const vector = Read<TypeParam>(signal, 96000, {333});
    reader::AllowAvx2(false);
    PathRun const portable = Read<TypeParam>(signal, 96000, {333});
    reader::AllowAvx2(true);
    EXPECT_GT(vector.records.size(), 1000u);
    EXPECT_TRUE(SameRecords(vector.records, portable.records));
}

// Once made, a path asks the heap for nothing while it reads.
TYPED_TEST(SignalPath, ReadingAllocatesNothing) {
    PathSignal signal = MakePathSignal(Request(Encoder::kTessera, 48000, LtcFps::k30));
    AddWhiteNoise(signal.samples, 10.0, 3);
    std::vector<float> block(4096);
    std::vector<Edge> storage(16384);
    reader::EdgeBuffer edges{storage.data(), 0, storage.size()};
    TypeParam path(48000);
    Paths<TypeParam>::Start(path, signal.bitPeriod);
    HeapRequestWindow window;
    for (std::size_t at = 0; at < signal.samples.size(); at += 777) {
        std::size_t const n = std::min<std::size_t>(777, signal.samples.size() - at);
        reader::SanitiseSamples(signal.samples.data() + at, n, 1, block.data());
        path.Process(block.data(), n, edges);
        edges.Clear();
    }
    path.Finish(edges);
    path.Reset();
    Paths<TypeParam>::Start(path, signal.bitPeriod * 0.7);
    path.Process(block.data(), 1000, edges);
    EXPECT_EQ(window.Count(), 0u);
}

}  // namespace
}  // namespace tessera::test
