// Reading an input on a thread of its own, a few blocks ahead of the one who
// takes them, so that demuxing, decoding and converting overlap with what is
// done with the samples. A fixed set of block buffers circulates between the
// two threads: memory stays bounded.
#pragma once

#include <memory>

#include "media/media_source.h"

namespace tessera::tool::media {

/// inSource read ahead on a second thread. Blocks come in the same order, with the same samples; errors
/// (truncation included) come where they came from inSource, after every block before them. Meant for
/// regular files: the thread is joined on destruction, which waits for a read under way to return.
std::unique_ptr<MediaSource> ReadAhead(std::unique_ptr<MediaSource> inSource);

}  // namespace tessera::tool::media
