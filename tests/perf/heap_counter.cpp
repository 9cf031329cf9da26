/*
 * Replaces the global allocation operators of the whole program so that each request adds one to a
 * shared atomic counter before memory is sought. Plain forms draw on malloc and over-aligned ones
 * on aligned_alloc; the throwing forms wrap the same helpers and turn a null result into
 * std::bad_alloc. Releases go to free and leave the counter alone, so it only grows, and a caller
 * measures a stretch of code by subtracting two readings.
 */
#include "heap_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialised, so it is ready even for allocations made by other files' static
// constructors.
std::atomic<std::uint64_t> heapRequests{0};

void* CountedAllocate(std::size_t inBytes) {
    // Relaxed order is enough: increments are never lost, and no other data is published through
    // the counter. A request that then fails has still been counted.
    heapRequests.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which the throwing forms would take for exhaustion.
    return std::malloc(inBytes == 0 ? 1 : inBytes);
}

void* CountedAllocateOrThrow(std::size_t inBytes) {
    if (void* block = CountedAllocate(inBytes)) return block;
    throw std::bad_alloc();
}

void* CountedAllocateAligned(std::size_t inBytes, std::align_val_t inAlignment) {
    heapRequests.fetch_add(1, std::memory_order_relaxed);
    auto const alignment = static_cast<std::size_t>(inAlignment);
    // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 = 128.
    // Zero bytes stay 0 here and get one full alignment unit below.
    std::size_t const rounded = (inBytes + alignment - 1) / alignment * alignment;
    return std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
}

void* CountedAllocateAlignedOrThrow(std::size_t inBytes, std::align_val_t inAlignment) {
    if (void* block = CountedAllocateAligned(inBytes, inAlignment)) return block;
    throw std::bad_alloc();
}

}  // namespace

namespace tessera::test {

std::uint64_t HeapRequestCount() { return heapRequests.load(std::memory_order_relaxed); }

}  // namespace tessera::test

// Every replaceable form, so that no form bypasses the count (a sanitizer
// runtime, for one, serves each form it is not given on its own).
void* operator new(std::size_t inBytes) { return CountedAllocateOrThrow(inBytes); }
void* operator new[](std::size_t inBytes) { return CountedAllocateOrThrow(inBytes); }
// The nothrow forms skip the throwing wrapper, so a failure reaches the caller as null.
void* operator new(std::size_t inBytes, std::nothrow_t const&) noexcept { return CountedAllocate(inBytes); }
void* operator new[](std::size_t inBytes, std::nothrow_t const&) noexcept { return CountedAllocate(inBytes); }
void* operator new(std::size_t inBytes, std::align_val_t inAlignment) {
    return CountedAllocateAlignedOrThrow(inBytes, inAlignment);
}
void* operator new[](std::size_t inBytes, std::align_val_t inAlignment) {
    return CountedAllocateAlignedOrThrow(inBytes, inAlignment);
}
void* operator new(std::size_t inBytes, std::align_val_t inAlignment, std::nothrow_t const&) noexcept {
    return CountedAllocateAligned(inBytes, inAlignment);
}
void* operator new[](std::size_t inBytes, std::align_val_t inAlignment, std::nothrow_t const&) noexcept {
    return CountedAllocateAligned(inBytes, inAlignment);
}

// free accepts blocks from malloc and aligned_alloc alike, so every delete form can ignore its
// size and alignment.
void operator delete(void* inBlock) noexcept { std::free(inBlock); }
void operator delete[](void* inBlock) noexcept { std::free(inBlock); }
void operator delete(void* inBlock, std::size_t) noexcept { std::free(inBlock); }
void operator delete[](void* inBlock, std::size_t) noexcept { std::free(inBlock); }
void operator delete(void* inBlock, std::nothrow_t const&) noexcept { std::free(inBlock); }
void operator delete[](void* inBlock, std::nothrow_t const&) noexcept { std::free(inBlock); }
void operator delete(void* inBlock, std::align_val_t) noexcept { std::free(inBlock); }
void operator delete[](void* inBlock, std::align_val_t) noexcept { std::free(inBlock); }
void operator delete(void* inBlock, std::size_t, std::align_val_t) noexcept { std::free(inBlock); }
void operator delete[](void* inBlock, std::size_t, std::align_val_t) noexcept { std::free(inBlock); }
void operator delete(void* inBlock, std::align_val_t, std::nothrow_t const&) noexcept { std::free(inBlock); }
void operator delete[](void* inBlock, std::align_val_t, std::nothrow_t const&) noexcept { std::free(inBlock); }
