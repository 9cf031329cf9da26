#include "frame/sync_word.h"

#include "frame/codeword_layout.h"

namespace tessera {

// Built from a constant, so that it is initialised before any load-time code can read it.
std::bitset<16> const kSyncWord(codeword::kSyncWordValue);

}  // namespace tessera
