// The judge reads a codeword's fields with shifts at the frame model's
// positions; whatever the bits, it must read what SmpteLtcFrame reads: the
// label, the flags, the user bits, the binary group flags of each display
// format, and validity under each counting.
#include "reader/reader_frame.h"

#include <gtest/gtest.h>
#include <tessera/ltc_rate.h>
#include <tessera/smpte_ltc_frame.h>

#include <bitset>
#include <cstdint>
#include <random>
#include <vector>

#include "frame/codeword_layout.h"

namespace tessera::reader {
namespace {

void Put(std::bitset<80>& ioBits, SmpteLtcFrame::Range const& inRange, unsigned inValue) {
    for (std::size_t i = inRange.first; i <= inRange.second; ++i)
        ioBits[i] = ((inValue >> (i - inRange.first)) & 1u) != 0;
}

// Codewords of every kind: random bits, random bits under the sync word, and labels in range (valid under
// some counting) with random flags and user bits; plus the edges of every field.
std::vector<std::bitset<80>> Codewords() {
    std::mt19937_64 random(20261230);
    std::vector<std::bitset<80>> words;
    std::bitset<80> const sync = std::bitset<80>(codeword::kSyncWordValue) << 64;
    for (int n = 0; n < 20000; ++n) {
        std::bitset<80> bits = std::bitset<80>(random()) | (std::bitset<80>(random() & 0xFFFF) << 64);
        int const kind = n % 4;
        if (kind >= 1) bits = (bits << 16 >> 16) | sync;
        if (kind >= 2) {
            auto const pick = [&](unsigned inLimit) { return static_cast<unsigned>(random() % inLimit); };
            // Values a little beyond each field's range too (kind 2), or within it (kind 3).
            unsigned const over = kind == 2 ? 3 : 0;
            Put(bits, SmpteLtcFrame::kFrameUnits, pick(10 + over));
            Put(bits, SmpteLtcFrame::kFrameTens, pick(3 + over / 3));
            Put(bits, SmpteLtcFrame::kSecondUnits, pick(10 + over));
            Put(bits, SmpteLtcFrame::kSecondTens, pick(6 + over / 3));
            Put(bits, SmpteLtcFrame::kMinuteUnits, pick(10 + over));
            Put(bits, SmpteLtcFrame::kMinuteTens, pick(6 + over / 3));
            Put(bits, SmpteLtcFrame::kHourUnits, pick(kind == 2 ? 16 : 4));
            Put(bits, SmpteLtcFrame::kHourTens, pick(kind == 2 ? 4 : 3));
        }
        words.push_back(bits);
    }
    words.push_back(sync);
    words.push_back(~std::bitset<80>());
    words.push_back(std::bitset<80>());
    return words;
}

TEST(CodewordFields, ReadAsTheFrameModelReadsThem) {
    constexpr LtcRate kCountRates[kLabelCounts] = {LtcRate::k24, LtcRate::k25, LtcRate::k30,
                                                   LtcRate::k30Drop};
    for (std::bitset<80> const& bits : Codewords()) {
        CodewordFacts const facts = ReadCodeword(bits);
        SmpteLtcFrame const frame(GetTimeDisplay(LtcRate::k30), bits, false);
        ASSERT_EQ(facts.label, (TimecodeLabel{frame.GetNumHours(), frame.GetNumMinutes(),
                                              frame.GetNumSeconds(), frame.GetNumFrames()}))
            << bits;
        ASSERT_EQ(facts.dropFlag, frame.IsDropFrame()) << bits;
        ASSERT_EQ(facts.parityOk, bits.count() % 2 == 0) << bits;
        for (int c = 0; c < kLabelCounts; ++c) {
            SmpteLtcFrame const under(GetTimeDisplay(kCountRates[c]), bits, false);
            ASSERT_EQ(LabelCountOf(kCountRates[c]), static_cast<LabelCount>(c));
            ASSERT_EQ(facts.valid[c], under.IsValid()) << bits << " counting " << c;
            ASSERT_EQ(facts.payload[c].userBits, under.GetUserBits()) << bits;
            ASSERT_EQ(facts.payload[c].binaryGroupFlags, under.GetBinaryGroupMode())
                << bits << " counting " << c;
            ASSERT_EQ(facts.payload[c].colorFrame, under.GetColorFrameFlag()) << bits;
        }
        // The frame a host receives, under every rate and under none.
        RawFrame raw;
        raw.bits = bits;
        raw.bitPeriod = 24.0;
        std::vector<LtcRate> rates(std::begin(kLtcRates), std::end(kLtcRates));
        rates.push_back(LtcRate::kUnknown);
        for (LtcRate const rate : rates) {
            ReaderFrame out;
            FillReaderFrame(raw, facts, rate, 1920.0, out);
            SmpteLtcFrame const model = out.ToSmpteLtcFrame();
            ASSERT_EQ(out.label, (TimecodeLabel{model.GetNumHours(), model.GetNumMinutes(),
                                                model.GetNumSeconds(), model.GetNumFrames()}));
            ASSERT_EQ(out.dropFrame, model.IsDropFrame());
            ASSERT_EQ(out.colorFrame, model.GetColorFrameFlag());
            ASSERT_EQ(out.userBits, model.GetUserBits());
            ASSERT_EQ(out.binaryGroupFlags, model.GetBinaryGroupMode())
                << bits << " " << GetLtcRateName(rate);
            ASSERT_EQ(out.parityOk, bits.count() % 2 == 0);
        }
    }
}

}  // namespace
}  // namespace tessera::reader
