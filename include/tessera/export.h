// One export macro for the whole library. The shared library is built with
// hidden visibility; only symbols marked TESSERA_API are visible to hosts.
#pragma once

#if defined(TESSERA_BUILDING)
#  define TESSERA_API __attribute__((visibility("default")))
#else
#  define TESSERA_API
#endif
