// Counts the program's requests to the heap through the global operator new
// (the replacement lives in heap_counter.cpp and serves the whole test
// program). The small-block allocator takes its blocks through the global
// operator new too, so its requests to the heap are counted as well.
// The C runtime's own stream buffers (fopen) are not counted: they come from
// malloc directly.
#pragma once

#include <cstdint>

namespace tessera::test {

/// Requests to the heap through any form of the global operator new since the program started, on every thread.
std::uint64_t HeapRequestCount();

/// Counts the heap requests made between its construction and Count().
class HeapRequestWindow {
public:
    HeapRequestWindow() : start(HeapRequestCount()) {}
    /// Requests made since construction.
    std::uint64_t Count() const { return HeapRequestCount() - start; }

private:
    std::uint64_t start;
};

}  // namespace tessera::test
