/*
 * Keeps one 80-bit timecode codeword as a bitset and reads or changes its fields in place, so no
 * decoded copy exists that could drift from the bits. Field getters go through GetRange and field
 * setters through SetRange, which map a range of positions to an integer with the lowest position
 * as bit 0. A public setter writes first, then refreshes the parity bit, then returns IsValid()
 * for the whole frame. The display format picks the flag positions, the parity position and the
 * frame limit. The range primitives share a small stack-backed allocator for their temporary
 * bitsets.
 */
#include <tessera/smpte_ltc_frame.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include <boost/dynamic_bitset.hpp>
#include <boost/throw_exception.hpp>

#include "frame/codeword_layout.h"
#include "frame/sync_word.h"

namespace tessera {

namespace {

constexpr std::size_t kBitCount = codeword::kBits;

using codeword::FlagPositions;
using codeword::FlagPositionsFor;
using codeword::FrameLimitFor;
using codeword::ParityPositionFor;

// GetRange and SetRange call this before touching rawBits. The check matters most for reading,
// because operator[] of std::bitset does no bounds check of its own.
[[noreturn]] void ThrowPosition() { throw std::out_of_range("invalid bitset<N> position"); }

// The range primitives build a short-lived dynamic_bitset for every field access.
// Its blocks come from a small buffer on the caller's stack instead of the heap:
// any range of the 80-bit codeword fits in it (wider requests fall back to the heap).
using RangeBlock = unsigned long;

struct RangeArena {
    // With a 64-bit unsigned long, 80 positions take 2 blocks; with a 32-bit one they take 3, so 4
    // suffice either way.
    static constexpr std::size_t kBlocks = 4;
    alignas(RangeBlock) unsigned char buffer[kBlocks * sizeof(RangeBlock)];
    std::size_t used = 0;
};

template <class T>
struct RangeAllocator {
    using value_type = T;

    explicit RangeAllocator(RangeArena* inArena) noexcept : arena(inArena) {}
    // A container may rebind its allocator to another type; the converted copy keeps the same
    // arena, so both draw on one buffer and compare equal.
    template <class U>
    RangeAllocator(RangeAllocator<U> const& inOther) noexcept : arena(inOther.arena) {}

    T* allocate(std::size_t inCount) {
        static_assert(alignof(T) <= alignof(RangeBlock), "arena alignment");
        // Rounds the used byte count up to the alignment of T: 5 used bytes with alignment 8 give
        // (5 + 7) / 8 * 8 = 8.
        std::size_t const start = (arena->used + alignof(T) - 1) / alignof(T) * alignof(T);
        // Dividing the remaining space, rather than multiplying inCount, keeps a huge request from
        // overflowing the comparison.
        if (inCount <= (sizeof(arena->buffer) - start) / sizeof(T)) {
            arena->used = start + inCount * sizeof(T);
            return reinterpret_cast<T*>(arena->buffer + start);
        }
        return std::allocator<T>().allocate(inCount);
    }
    void deallocate(T* inBlock, std::size_t inCount) noexcept {
        // The address alone tells arena blocks from heap blocks. Arena space is not handed out
        // again, since `used` only grows.
        auto const* p = reinterpret_cast<unsigned char const*>(inBlock);
        if (p >= arena->buffer && p < arena->buffer + sizeof(arena->buffer)) return;  // freed with the arena
        std::allocator<T>().deallocate(inBlock, inCount);
    }

    template <class U>
    bool operator==(RangeAllocator<U> const& inOther) const noexcept { return arena == inOther.arena; }
    template <class U>
    bool operator!=(RangeAllocator<U> const& inOther) const noexcept { return arena != inOther.arena; }

    // Not owned. The arena must outlive every bitset that uses it, so callers declare it before
    // the bitset.
    RangeArena* arena;
};

using RangeBits = boost::dynamic_bitset<RangeBlock, RangeAllocator<RangeBlock>>;

}  // namespace

// The codeword stays all zero, without a sync word, and later setters leave the parity bit alone.
SmpteLtcFrame::SmpteLtcFrame() : timeDisplay(corbel::kTimeDisplay_None), rawBits(), computeParity(false) {}

SmpteLtcFrame::SmpteLtcFrame(corbel::TimeDisplay inTimeDisplay, bool inComputeParity)
    : timeDisplay(inTimeDisplay), rawBits(), computeParity(inComputeParity) {
    // The sync word and drop-frame flag go in before the final parity computation, which has to
    // count them.
    SetSyncWord();
    SetRange(kDropFrameFlag, inTimeDisplay == corbel::kTimeDisplay_NTSC30Drop ? 1 : 0);
    SetParityBit();
    SetParityBit();
}

// Takes the bits exactly as given: neither sync word nor parity is written here. With
// inComputeParity set, the parity bit is first recomputed by the next setter call.
SmpteLtcFrame::SmpteLtcFrame(corbel::TimeDisplay inTimeDisplay, std::bitset<80> const& inBits, bool inComputeParity)
    : timeDisplay(inTimeDisplay), rawBits(inBits), computeParity(inComputeParity) {}

SmpteLtcFrame::SmpteLtcFrame(corbel::TimeDisplay inTimeDisplay, std::string const& inBits, bool inComputeParity)
    : timeDisplay(inTimeDisplay), rawBits(), computeParity(inComputeParity) {
    // Every character counts for the check, even those before the last 80.
    for (char const c : inBits) {
        if (c != '0' && c != '1') throw std::invalid_argument("invalid bitset<N> char");
    }
    std::size_t const n = inBits.size();
    // Only the last 80 characters are kept: for 82 characters skip is 2 and character 2 lands at
    // position 0. A shorter string leaves the remaining positions zero.
    std::size_t const skip = n > kBitCount ? n - kBitCount : 0;
    for (std::size_t k = 0; skip + k < n; ++k) {
        // The first kept character is position 0, the reverse of the order std::bitset uses for
        // strings.
        if (inBits[skip + k] == '1') rawBits.set(k);
    }
}

// Splits a value into decimal digits, 29 into 2 and 9. SetRange drops the high bits of a digit too
// wide for its range.
void SmpteLtcFrame::WriteDigits(Range const& inTens, Range const& inUnits, unsigned char inValue) {
    SetRange(inTens, inValue / 10);
    SetRange(inUnits, inValue % 10);
    SetParityBit();
}

unsigned char SmpteLtcFrame::GetNumFrames() const {
    return static_cast<unsigned char>(10 * GetRange(kFrameTens) + GetRange(kFrameUnits));
}

// The value is stored even when the result is false. Since IsValid looks at the whole frame, false
// can also stem from another field.
bool SmpteLtcFrame::SetNumFrames(unsigned char inValue) {
    WriteDigits(kFrameTens, kFrameUnits, inValue);
    return IsValid();
}

unsigned char SmpteLtcFrame::GetNumSeconds() const {
    return static_cast<unsigned char>(10 * GetRange(kSecondTens) + GetRange(kSecondUnits));
}

bool SmpteLtcFrame::SetNumSeconds(unsigned char inValue) {
    WriteDigits(kSecondTens, kSecondUnits, inValue);
    return IsValid();
}

unsigned char SmpteLtcFrame::GetNumMinutes() const {
    return static_cast<unsigned char>(10 * GetRange(kMinuteTens) + GetRange(kMinuteUnits));
}

bool SmpteLtcFrame::SetNumMinutes(unsigned char inValue) {
    WriteDigits(kMinuteTens, kMinuteUnits, inValue);
    return IsValid();
}

unsigned char SmpteLtcFrame::GetNumHours() const {
    return static_cast<unsigned char>(10 * GetRange(kHourTens) + GetRange(kHourUnits));
}

bool SmpteLtcFrame::SetNumHours(unsigned char inValue) {
    WriteDigits(kHourTens, kHourUnits, inValue);
    return IsValid();
}

bool SmpteLtcFrame::IsDropFrame() const { return GetRange(kDropFrameFlag) != 0; }

// A flag that disagrees with the display format is still stored, and the call then returns false.
bool SmpteLtcFrame::SetDropFrame(bool inValue) {
    SetRange(kDropFrameFlag, inValue ? 1 : 0);
    SetParityBit();
    return IsValid();
}

bool SmpteLtcFrame::GetColorFrameFlag() const { return GetRange(kColorFrameFlag) != 0; }

bool SmpteLtcFrame::SetColorFrameFlag(bool inValue) {
    SetRange(kColorFrameFlag, inValue ? 1 : 0);
    SetParityBit();
    return IsValid();
}

std::uint32_t SmpteLtcFrame::GetUserBits() const {
    std::uint32_t value = 0;
    // Group 1 supplies the lowest four bits and group 8 the highest: groups holding 8, 7, 6, 5, 4,
    // 3, 2, 1 read as 0x12345678.
    for (unsigned g = 0; g < 8; ++g) value |= GetRange(*codeword::kUserBitGroups[g]) << (4 * g);
    return value;
}

bool SmpteLtcFrame::SetUserBits(std::uint32_t inValue) {
    for (unsigned g = 0; g < 8; ++g) SetRange(*codeword::kUserBitGroups[g], (inValue >> (4 * g)) & 0xF);
    SetParityBit();
    return IsValid();
}

BingaryGroupFlagAssignment SmpteLtcFrame::GetBinaryGroupMode() const {
    FlagPositions const flags = FlagPositionsFor(timeDisplay);
    if (!flags.present) return kBinaryGroupFlags_None;
    std::uint32_t mode = 0;
    for (unsigned i = 0; i < 3; ++i) {
        // Flag i becomes bit i of the mode. For PAL25, ones at positions 27 and 43 with 58 clear
        // give 1 + 4 = 5.
        if (GetRange(Range{flags.bgf[i], flags.bgf[i]}) != 0) mode |= 1u << i;
    }
    return static_cast<BingaryGroupFlagAssignment>(mode);
}

bool SmpteLtcFrame::SetBinaryGroupMode(BingaryGroupFlagAssignment inValue) {
    FlagPositions const flags = FlagPositionsFor(timeDisplay);
    // A format without flag positions stores nothing, and the call returns false because such a
    // format has no frame limit either.
    if (flags.present) {
        for (unsigned i = 0; i < 3; ++i) {
            SetRange(Range{flags.bgf[i], flags.bgf[i]}, (static_cast<std::uint32_t>(inValue) >> i) & 1u);
        }
    }
    SetParityBit();
    return IsValid();
}

std::bitset<80> SmpteLtcFrame::GetRawBits() const { return rawBits; }

// Parity and user bits play no part in the result.
bool SmpteLtcFrame::IsValid() const {
    if (GetRange(kSyncWordBits) != kSyncWord.to_ulong()) return false;
    if (GetNumHours() >= 24 || GetNumMinutes() >= 60 || GetNumSeconds() >= 60) return false;
    unsigned const frameLimit = FrameLimitFor(timeDisplay);
    if (frameLimit == 0) return false;
    if (IsDropFrame() != (timeDisplay == corbel::kTimeDisplay_NTSC30Drop)) return false;
    return GetNumFrames() < frameLimit;
}

std::uint32_t SmpteLtcFrame::GetRange(Range const& inRange) const {
    if (inRange.second < inRange.first) return 0;  // an empty range reads as 0
    if (inRange.second >= kBitCount) ThrowPosition();
    std::size_t const width = inRange.second - inRange.first + 1;
    RangeArena arena;
    RangeAllocator<RangeBlock> const allocator(&arena);
    // Bit i of the set is position first + i. Ranges that fit one 64-bit word are
    // copied in one step, wider ones position by position.
    auto packed = [&] {
        // Position first + i becomes bit i: for range 8 to 9 with only position 9 set, the value
        // is 2.
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(rawBits[inRange.first + i]) << i;
        return value;
    };
    RangeBits bits(width, width <= 64 ? packed() : 0, allocator);
    if (width > 64) {
        for (std::size_t i = 0; i < width; ++i) bits[i] = rawBits[inRange.first + i];
    }
    // The value must fit 32 bits whatever the width of unsigned long is here.
    if (width > 32 && bits.find_next(31) != RangeBits::npos) {
        // Reached when a bit at index 32 or above is set; a wide range whose upper bits are all
        // zero still reads normally.
        boost::throw_exception(std::overflow_error("boost::dynamic_bitset::to_ulong overflow"));
    }
    return static_cast<std::uint32_t>(bits.to_ulong());
}

void SmpteLtcFrame::SetRange(Range const& inRange, std::uint32_t inValue) {
    if (inRange.second < inRange.first) return;  // an empty range holds nothing
    // Checked before any write, so a failing call leaves the codeword as it was.
    if (inRange.second >= kBitCount) ThrowPosition();
    std::size_t const width = inRange.second - inRange.first + 1;
    RangeArena arena;
    // Only the low `width` bits of the value survive in the set.
    RangeBits const bits(width, inValue, RangeAllocator<RangeBlock>(&arena));
    if (width <= 64) {
        std::uint64_t const value = bits.to_ulong();
        // Every position of the range is written, so old ones are cleared: 0x1F into a
        // four-position range stores 0xF.
        for (std::size_t i = 0; i < width; ++i) rawBits.set(inRange.first + i, ((value >> i) & 1u) != 0);
    } else {
        for (std::size_t i = 0; i < width; ++i) rawBits.set(inRange.first + i, bits[i]);
    }
}

void SmpteLtcFrame::SetSyncWord() {
    SetRange(kSyncWordBits, static_cast<std::uint32_t>(kSyncWord.to_ulong()));
    SetParityBit();
}

void SmpteLtcFrame::SetParityBit() {
    if (!computeParity) return;
    std::size_t const position = ParityPositionFor(timeDisplay);
    std::bitset<80> others = rawBits;
    // The old parity bit must not count itself. The new one makes the total of ones even: 13 other
    // ones set it, giving 14.
    others.reset(position);
    rawBits.set(position, (others.count() & 1u) != 0);
}

}  // namespace tessera
