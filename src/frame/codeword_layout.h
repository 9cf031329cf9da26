// The codeword's layout beyond the field ranges SmpteLtcFrame declares: the
// user-bit groups in order, where each display format keeps its binary group
// flags and its parity bit, how many frames a second it counts, and the sync
// word's value. Internal and header-only, so that the frame model and code
// outside the LTC library (the stream library's reader) read one table and
// no symbol of the library has to be exported for it.
#pragma once

#include <corbel/corbel.h>
#include <tessera/smpte_ltc_frame.h>

#include <cstddef>
#include <cstdint>

namespace tessera::codeword {

/// Codeword positions.
inline constexpr std::size_t kBits = 80;

/// The sync word as a number: bit k belongs at codeword position 64 + k (0 0 1 1 ... 1 1 0 1 as sent).
inline constexpr std::uint32_t kSyncWordValue = 0xBFFC;

/// The user-bit groups, group 1 first (the frame model's ranges; code outside the LTC library reads them in
/// constant expressions only, so that it makes no reference to the library's members).
inline constexpr SmpteLtcFrame::Range const* kUserBitGroups[8] = {
    &SmpteLtcFrame::kUserBits1, &SmpteLtcFrame::kUserBits2, &SmpteLtcFrame::kUserBits3,
    &SmpteLtcFrame::kUserBits4, &SmpteLtcFrame::kUserBits5, &SmpteLtcFrame::kUserBits6,
    &SmpteLtcFrame::kUserBits7, &SmpteLtcFrame::kUserBits8};

/// Where a display format keeps its three binary group flags (BGF0, BGF1, BGF2), and whether it has them.
struct FlagPositions {
    bool present;
    std::size_t bgf[3];
};

/// The flag positions of a display format (none for a format the frame does not know).
constexpr FlagPositions FlagPositionsFor(corbel::TimeDisplay inDisplay) noexcept {
    switch (inDisplay) {
        case corbel::kTimeDisplay_PAL25:
            return {true, {27, 58, 43}};
        case corbel::kTimeDisplay_Film24:
        case corbel::kTimeDisplay_NTSC30Drop:
        case corbel::kTimeDisplay_NTSC30:
        case corbel::kTimeDisplay_Video30:
        case corbel::kTimeDisplay_Film24Alt:
            return {true, {43, 58, 59}};
        default:
            return {false, {0, 0, 0}};
    }
}

/// Highest frame number plus one for a display format; 0 for a format the frame does not know.
constexpr unsigned FrameLimitFor(corbel::TimeDisplay inDisplay) noexcept {
    switch (inDisplay) {
        case corbel::kTimeDisplay_Film24:
        case corbel::kTimeDisplay_Film24Alt:
            return 24;
        case corbel::kTimeDisplay_PAL25:
            return 25;
        case corbel::kTimeDisplay_NTSC30Drop:
        case corbel::kTimeDisplay_NTSC30:
        case corbel::kTimeDisplay_Video30:
            return 30;
        default:
            return 0;
    }
}

/// The position of the parity bit in a display format.
constexpr std::size_t ParityPositionFor(corbel::TimeDisplay inDisplay) noexcept {
    return inDisplay == corbel::kTimeDisplay_PAL25 ? 59 : 27;
}

}  // namespace tessera::codeword
