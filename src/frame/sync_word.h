// The LTC sync word, shared by the frame (which writes and tests it) and the
// decoder (which searches for it). Internal to the library.
#pragma once

#include <bitset>

namespace tessera {

/// The sync word (codeword::kSyncWordValue); bit k belongs at codeword position 64 + k.
extern std::bitset<16> const kSyncWord;

}  // namespace tessera
