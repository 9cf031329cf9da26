// The export macro of the stream library (tessera::stream). It is built with
// hidden visibility; only symbols marked TESSERA_STREAM_API are visible to hosts.
#pragma once

#if defined(TESSERA_STREAM_BUILDING)
#  define TESSERA_STREAM_API __attribute__((visibility("default")))
#else
#  define TESSERA_STREAM_API
#endif
