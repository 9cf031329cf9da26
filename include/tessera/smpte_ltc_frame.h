// One SMPTE 12M linear timecode frame: the 80-bit codeword, the display
// format that reads it, and whether field changes keep the parity bit current.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include <corbel/corbel.h>
#include <tessera/export.h>

namespace tessera {

/// The three binary group flags as a number: bit 0 is BGF0, bit 1 BGF1, bit 2 BGF2.
enum BingaryGroupFlagAssignment : std::uint32_t {
    kBinaryGroupFlags_None = 0,            ///< no flag set
    kBinaryGroupFlags_BGF0 = 1,            ///< BGF0
    kBinaryGroupFlags_BGF1 = 2,            ///< BGF1
    kBinaryGroupFlags_BGF0_BGF1 = 3,       ///< BGF0 and BGF1
    kBinaryGroupFlags_BGF2 = 4,            ///< BGF2
    kBinaryGroupFlags_BGF0_BGF2 = 5,       ///< BGF0 and BGF2
    kBinaryGroupFlags_BGF1_BGF2 = 6,       ///< BGF1 and BGF2
    kBinaryGroupFlags_BGF0_BGF1_BGF2 = 7   ///< all three
};

/// One LTC frame.
class TESSERA_API SmpteLtcFrame {
public:
    /// An inclusive range of codeword positions (first, last).
    using Range = std::pair<std::size_t, std::size_t>;

    static constexpr Range kFrameUnits{0, 3};       ///< frame number, units digit
    static constexpr Range kUserBits1{4, 7};        ///< user-bit group 1
    static constexpr Range kFrameTens{8, 9};        ///< frame number, tens digit
    static constexpr Range kDropFrameFlag{10, 10};  ///< drop-frame flag
    static constexpr Range kColorFrameFlag{11, 11}; ///< colour-frame flag
    static constexpr Range kUserBits2{12, 15};      ///< user-bit group 2
    static constexpr Range kSecondUnits{16, 19};    ///< seconds, units digit
    static constexpr Range kUserBits3{20, 23};      ///< user-bit group 3
    static constexpr Range kSecondTens{24, 26};     ///< seconds, tens digit
    static constexpr Range kFlagBit27{27, 27};      ///< parity (BGF0 for 101)
    static constexpr Range kUserBits4{28, 31};      ///< user-bit group 4
    static constexpr Range kMinuteUnits{32, 35};    ///< minutes, units digit
    static constexpr Range kUserBits5{36, 39};      ///< user-bit group 5
    static constexpr Range kMinuteTens{40, 42};     ///< minutes, tens digit
    static constexpr Range kFlagBit43{43, 43};      ///< BGF0 (BGF2 for 101)
    static constexpr Range kUserBits6{44, 47};      ///< user-bit group 6
    static constexpr Range kHourUnits{48, 51};      ///< hours, units digit
    static constexpr Range kUserBits7{52, 55};      ///< user-bit group 7
    static constexpr Range kHourTens{56, 57};       ///< hours, tens digit
    static constexpr Range kFlagBit58{58, 58};      ///< BGF1
    static constexpr Range kFlagBit59{59, 59};      ///< BGF2 (parity for 101)
    static constexpr Range kUserBits8{60, 63};      ///< user-bit group 8
    static constexpr Range kSyncWordBits{64, 79};   ///< sync word

    /// Display format 999, all bits 0, no parity upkeep; not valid.
    SmpteLtcFrame();
    /// 00:00:00:00 in the display format, with the sync word and parity.
    SmpteLtcFrame(corbel::TimeDisplay inTimeDisplay, bool inComputeParity);
    /// The given 80 bits, unchanged.
    SmpteLtcFrame(corbel::TimeDisplay inTimeDisplay, std::bitset<80> const& inBits, bool inComputeParity);
    /// Bits from a text of '0' and '1' (first character is bit 0; a longer text keeps its last 80).
    SmpteLtcFrame(corbel::TimeDisplay inTimeDisplay, std::string const& inBits, bool inComputeParity);
    /// A complete frame for a host time.
    SmpteLtcFrame(corbel::TimeDisplay inTimeDisplay, corbel::TickTime const& inTime, bool inComputeParity);

    SmpteLtcFrame(SmpteLtcFrame const&) = default;
    SmpteLtcFrame& operator=(SmpteLtcFrame const&) = default;
    SmpteLtcFrame& operator=(SmpteLtcFrame&&) = default;

    /// Frame number (10 x tens + units).
    unsigned char GetNumFrames() const;
    /// Writes the frame number; returns IsValid().
    bool SetNumFrames(unsigned char inValue);
    /// Seconds.
    unsigned char GetNumSeconds() const;
    /// Writes the seconds; returns IsValid().
    bool SetNumSeconds(unsigned char inValue);
    /// Minutes.
    unsigned char GetNumMinutes() const;
    /// Writes the minutes; returns IsValid().
    bool SetNumMinutes(unsigned char inValue);
    /// Hours.
    unsigned char GetNumHours() const;
    /// Writes the hours; returns IsValid().
    bool SetNumHours(unsigned char inValue);
    /// Drop-frame flag.
    bool IsDropFrame() const;
    /// Writes the drop-frame flag; returns IsValid().
    bool SetDropFrame(bool inValue);
    /// Colour-frame flag.
    bool GetColorFrameFlag() const;
    /// Writes the colour-frame flag; returns IsValid().
    bool SetColorFrameFlag(bool inValue);
    /// User bits: group g in bits 4(g-1) to 4(g-1)+3.
    std::uint32_t GetUserBits() const;
    /// Writes the user bits; returns IsValid().
    bool SetUserBits(std::uint32_t inValue);
    /// Binary group flags of the display format.
    BingaryGroupFlagAssignment GetBinaryGroupMode() const;
    /// Writes the binary group flags; returns IsValid().
    bool SetBinaryGroupMode(BingaryGroupFlagAssignment inValue);

    /// A copy of the codeword.
    std::bitset<80> GetRawBits() const;
    /// Whether the frame is a valid frame of its display format.
    bool IsValid() const;

    /// Rewrites the time fields for a host time; returns IsValid().
    bool SetTime(corbel::TickTime const& inTime);
    /// The host time of the frame's label.
    corbel::TickTime GetTime() const;

protected:
    /// Reads an inclusive range as an unsigned number (first position is bit 0).
    std::uint32_t GetRange(Range const& inRange) const;
    /// Writes the low bits of a number into an inclusive range.
    void SetRange(Range const& inRange, std::uint32_t inValue);
    /// Writes the sync word, then the parity bit.
    void SetSyncWord();
    /// Recomputes the parity bit when parity upkeep is on.
    void SetParityBit();

private:
    /// Writes tens = value / 10 and units = value % 10, then the parity bit (the setters' work without the validity check).
    void WriteDigits(Range const& inTens, Range const& inUnits, unsigned char inValue);

    corbel::TimeDisplay timeDisplay;
    std::bitset<80> rawBits;
    bool computeParity;
};

}  // namespace tessera
