#include "frame/sync_word.h"

namespace tessera {

namespace {

// Reads a text of '0' and '1' the way std::bitset's string constructor does
// (first character is the most significant bit). Evaluated at compile time, so
// the constant is initialised before any load-time code can read it.
constexpr unsigned long long BitsFromText(char const* inText) {
    unsigned long long value = 0;
    for (; *inText != '\0'; ++inText) value = (value << 1) | (*inText == '1' ? 1u : 0u);
    return value;
}

static_assert(BitsFromText("1011111111111100") == 0xBFFC, "sync word text");

}  // namespace

std::bitset<16> const kSyncWord(BitsFromText("1011111111111100"));

}  // namespace tessera
