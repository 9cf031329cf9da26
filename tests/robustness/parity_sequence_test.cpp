// The tool's sequence judgement and the parity bit: a noise-damaged frame
// whose parity fails and that contradicts its neighbours is dropped (a flipped
// user bit or flag does not show in the label), while frames of a generator
// that never sets the parity bit, frames whose user bits change every frame,
// and the first frame after a real jump are all kept: parity alone drops
// nothing.
#include <corbel/corbel.h>
#include <gtest/gtest.h>
#include <tessera/smpte_ltc_frame.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "decode_pipeline.h"
#include "labels.h"

namespace tessera::test {
namespace {

using tool::AnalyseFrames;
using tool::DecodedFrame;
using tool::FrameStatus;

constexpr int kSampleRate = 48000;
constexpr int kSamplesPerFrame = 1920;  // 25 fps

// Frame n of a 25 fps run starting at inHour:00:00:00, with user bits inUserBits(n);
// the parity bit kept up to date when inParity is set, else left at 0.
std::bitset<80> Bits(int inHour, int inFrame, std::uint32_t inUserBits, bool inParity) {
    SmpteLtcFrame frame(corbel::kTimeDisplay_PAL25, inParity);
    frame.SetNumHours(static_cast<unsigned char>(inHour));
    frame.SetNumSeconds(static_cast<unsigned char>(inFrame / 25));
    frame.SetNumFrames(static_cast<unsigned char>(inFrame % 25));
    frame.SetUserBits(inUserBits);
    return frame.GetRawBits();
}

struct Case {
    char const* name;
    std::function<std::vector<DecodedFrame>()> make;
    std::vector<std::size_t> dropped;  // indices into the frames made
    std::size_t jumps;
};

std::vector<DecodedFrame> Run(int inHour, int inCount, std::int64_t inFirst, bool inParity,
                              std::function<std::uint32_t(int)> const& inUserBits = {}) {
    std::vector<DecodedFrame> frames;
    for (int n = 0; n < inCount; ++n) {
        frames.push_back({inFirst + static_cast<std::int64_t>(n) * kSamplesPerFrame,
                          Bits(inHour, n, inUserBits ? inUserBits(n) : 0x4f434950u, inParity)});
    }
    return frames;
}

void PrintTo(Case const& inCase, std::ostream* outStream) { *outStream << inCase.name; }

class ParitySequence : public ::testing::TestWithParam<Case> {};

TEST_P(ParitySequence, DropsOnlyContradictedFrames) {
    Case const& c = GetParam();
    std::vector<DecodedFrame> const frames = c.make();
    tool::SequenceReport const report = AnalyseFrames(frames, kSampleRate, LtcRate::k25);
    ASSERT_EQ(report.frames.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        bool const expectDropped = std::find(c.dropped.begin(), c.dropped.end(), i) != c.dropped.end();
        EXPECT_EQ(report.frames[i].status, expectDropped ? FrameStatus::kDropped : FrameStatus::kGood) << "frame " << i;
    }
    EXPECT_EQ(report.jumps.size(), c.jumps);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParitySequence,
    ::testing::Values(
        Case{"UserBitFlipped",
             [] {
                 auto f = Run(1, 50, 0, true);
                 f[20].bits.flip(5);  // a user bit: the label still follows, the parity fails
                 return f;
             },
             {20}, 0},
        Case{"FlagFlipped",
             [] {
                 auto f = Run(1, 50, 0, true);
                 f[30].bits.flip(43);  // binary group flag
                 return f;
             },
             {30}, 0},
        Case{"HoursFlippedBetweenLostFrames",
             [] {
                 auto f = Run(1, 50, 0, true);
                 f[20].bits.flip(48);  // 01 -> 00 hours, its neighbours lost to noise
                 f.erase(f.begin() + 21);
                 f.erase(f.begin() + 19);
                 return f;
             },
             {19}, 0},
        Case{"GeneratorWithoutParity", [] { return Run(1, 50, 0, false); }, {}, 0},
        Case{"UserBitsCountingWithoutParity",
             [] { return Run(1, 50, 0, false, [](int n) { return static_cast<std::uint32_t>(n * 7919); }); }, {}, 0},
        Case{"ParityBitAloneWrong",
             [] {
                 auto f = Run(1, 50, 0, true);
                 f[10].bits.flip(59);  // the parity bit itself: everything else fits
                 return f;
             },
             {}, 0},
        Case{"JumpWithBadParityAfter",
             [] {
                 auto f = Run(1, 25, 0, true);
                 auto g = Run(7, 25, 25 * kSamplesPerFrame, true);
                 g[0].bits.flip(59);
                 f.insert(f.end(), g.begin(), g.end());
                 return f;
             },
             {}, 1}),
    [](::testing::TestParamInfo<Case> const& inInfo) { return std::string(inInfo.param.name); });

}  // namespace
}  // namespace tessera::test
