// Third decoding stage: find the sync word in the bits and queue the 80 bits
// that end with it as a frame, stamped with the time of its first bit.
//
// One scan over the bits, holding the newest 16 values in a shift register, finds
// the same sync words, frames and leftover bits as searching from 64 bits past
// the oldest kept bit and dropping one bit after every failed search, but in time
// linear in the number of bits.
#include <tessera/decoder.h>

#include <algorithm>
#include <bitset>
#include <cstdint>

#include "frame/sync_word.h"

namespace tessera {

namespace {

/// Bits in one LTC frame.
constexpr std::size_t kFrameBits = 80;
/// Bits of the sync word, which ends the frame.
constexpr std::size_t kSyncBits = 16;

}  // namespace

DecoderState Decoder::BitsToLtc() {
    std::size_t const count = bits.size();
    if (count < kFrameBits) return kDecoderState_Success;

    // An 80-bit shift register of the newest bits, oldest in bit 0: newest16 holds bits 64 to
    // 79 (the newest 16, equal to kSyncWord exactly when they are the sync word in arrival
    // order), older64 bits 0 to 63. After a sync word it holds the frame's codeword.
    std::uint32_t const sync = static_cast<std::uint32_t>(kSyncWord.to_ulong());
    std::uint32_t newest16 = 0;
    std::uint64_t older64 = 0;
    // Oldest bit that may still begin a frame: after a frame, the bit that ends it.
    std::size_t front = 0;
    for (std::size_t j = 0; j < count; ++j) {
        older64 = (older64 >> 1) | (static_cast<std::uint64_t>(newest16 & 1u) << 63);
        newest16 = (newest16 >> 1) | (static_cast<std::uint32_t>(bits[j].value) << (kSyncBits - 1));
        if (newest16 != sync || j < front + kFrameBits - 1) continue;
        std::size_t const first = j + 1 - kFrameBits;
        std::bitset<kFrameBits> const codeword =
            std::bitset<kFrameBits>(older64) |
            (std::bitset<kFrameBits>(newest16) << (kFrameBits - kSyncBits));
        frames.push_back(FrameRecord{bits[first].time, SmpteLtcFrame(timeDisplay, codeword, false)});
        front = j;
    }
    // Kept: from the last bit of the last frame on, or, when more than 79 bits
    // follow it, only the newest 79 (none of them can end a frame that starts
    // at a kept bit otherwise).
    std::size_t const keepFrom = std::max(front, count - (kFrameBits - 1));
    bits.erase(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(keepFrom));
    return kDecoderState_Success;
}

}  // namespace tessera
