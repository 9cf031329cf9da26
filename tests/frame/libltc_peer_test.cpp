// The codeword against libltc, an independent LTC implementation: field
// positions, the sync word, where the parity bit lives and what it holds, and
// drop-frame counting frame by frame.
#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <cstring>

#include <ltc.h>

#include <corbel/corbel.h>
#include <tessera/smpte_ltc_frame.h>

#include "support/libltc_signal.h"

namespace {

using corbel::TickTime;
using corbel::TimeDisplay;
using tessera::SmpteLtcFrame;


// Builds libltc's codeword for the label read out of the given frame. dfbit has to be set after
// the reset, which clears the frame, and before ltc_time_to_frame, whose parity bit counts it.
LTCFrame PeerFrame(SmpteLtcFrame const& inLabel, LTC_TV_STANDARD inStandard, bool inDrop) {
    LTCFrame frame;
    ltc_frame_reset(&frame);
    frame.dfbit = inDrop ? 1 : 0;
    SMPTETimecode timecode{};
    std::strcpy(timecode.timezone, "+0000");
    timecode.hours = inLabel.GetNumHours();
    timecode.mins = inLabel.GetNumMinutes();
    timecode.secs = inLabel.GetNumSeconds();
    timecode.frame = inLabel.GetNumFrames();
    ltc_time_to_frame(&frame, &timecode, inStandard, 0);  // sets the parity bit
    return frame;
}

struct PeerCase {
    TimeDisplay display;
    LTC_TV_STANDARD standard;
    std::int64_t perDay;  // frames in a day
};

class PeerCodeword : public testing::TestWithParam<PeerCase> {};

TEST_P(PeerCodeword, SameBitsForTheSameLabel) {
    auto const& c = GetParam();
    auto const period = corbel::GetFrameRateForTimeDisplay(c.display, corbel::kFrameRate_Zero).GetTicks();
    bool const drop = c.display == corbel::kTimeDisplay_NTSC30Drop;
    // 997 is 33 * 30 + 7, so at 30 labels per second successive samples differ in the frame number
    // as well as in the seconds.
    for (std::int64_t n = 0; n < c.perDay; n += 997) {
        SmpteLtcFrame const ours(c.display, TickTime(n * period), true);
        ASSERT_EQ(ours.GetRawBits(), tessera::test::CodewordOf(PeerFrame(ours, c.standard, drop))) << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PeerCodeword,
                         testing::Values(PeerCase{corbel::kTimeDisplay_Film24, LTC_TV_FILM_24, 24 * 86400},
                                         PeerCase{corbel::kTimeDisplay_PAL25, LTC_TV_625_50, 25 * 86400},
                                         PeerCase{corbel::kTimeDisplay_NTSC30Drop, LTC_TV_525_60, 24 * 107892},
                                         PeerCase{corbel::kTimeDisplay_Video30, LTC_TV_525_60, 30 * 86400}));

// Neither side computes parity here, so just the sync word, user bits and flags are compared. The
// lowest hex digit goes to group one: 0x87654321 gives user1 = 1 up to user8 = 8.
TEST(PeerCodeword, UserBitsAndFlagsSitWhereLibltcPutsThem) {
    SmpteLtcFrame frame(corbel::kTimeDisplay_Video30, false);
    frame.SetUserBits(0x87654321u);
    frame.SetColorFrameFlag(true);
    frame.SetBinaryGroupMode(tessera::kBinaryGroupFlags_BGF0_BGF1_BGF2);
    LTCFrame peer;
    ltc_frame_reset(&peer);
    peer.user1 = 1, peer.user2 = 2, peer.user3 = 3, peer.user4 = 4;
    peer.user5 = 5, peer.user6 = 6, peer.user7 = 7, peer.user8 = 8;
    peer.col_frame = 1;
    peer.binary_group_flag_bit0 = peer.binary_group_flag_bit1 = peer.binary_group_flag_bit2 = 1;
    EXPECT_EQ(frame.GetRawBits(), tessera::test::CodewordOf(peer));
}

// Twenty minutes across an hour boundary, frame by frame: libltc's drop-frame
// increment and the time constructor agree on every label.
TEST(PeerCodeword, DropFrameCountingFollowsLibltcIncrement) {
    auto const period = corbel::kFrameRate_VideoNTSC.GetTicks();
    // Each of the 50 minutes has 1798 frames, plus 2 for each of the five that skip nothing (0,
    // 10, 20, 30 and 40): 89900 + 10 = 89910.
    std::int64_t const start = 50 * 1798 + 5 * 2;  // 00:50:00;00 in drop-frame frames
    LTCFrame peer = PeerFrame(SmpteLtcFrame(corbel::kTimeDisplay_NTSC30Drop, TickTime(start * period), true),
                              LTC_TV_525_60, true);
    // Two blocks of 17982 frames end just before 01:10:00;00 and pass the hour at frame 107892, so
    // both minutes that skip labels and minutes that do not are covered.
    for (std::int64_t n = start; n < start + 2 * 17982; ++n) {
        SmpteLtcFrame const ours(corbel::kTimeDisplay_NTSC30Drop, TickTime(n * period), true);
        ASSERT_EQ(ours.GetRawBits(), tessera::test::CodewordOf(peer)) << "frame " << n;
        // Runs after the comparison, so that peer holds label n when it is checked; an error in
        // one step would carry into the steps after it.
        ltc_frame_increment(&peer, 30, LTC_TV_525_60, 0);
    }
}

}  // namespace
