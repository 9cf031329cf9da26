// plinth: the host's core library as the library needs it: a small-block
// allocator, a standard allocator adaptor over it for containers, and the byte
// and UTF-16 string types with the conversion between them.
#pragma once

#include <cstddef>
#include <new>
#include <string>

#include <tessera/export.h>

namespace plinth {

/// Hands out blocks by byte count; a block goes back with the same byte count.
struct TESSERA_API SmallBlockAllocator {
    /// A block of at least inBytes bytes, aligned for any fundamental type; throws std::bad_alloc on exhaustion.
    static void* Allocate(std::size_t inBytes);
    /// Returns a block obtained from Allocate with the same byte count; null does nothing.
    static void Dispose(void* inBlock, std::size_t inBytes) noexcept;
};

/// A standard allocator that takes its memory from SmallBlockAllocator.
template <class T>
struct StdAllocator {
    using value_type = T;

    StdAllocator() noexcept = default;
    template <class U>
    StdAllocator(StdAllocator<U> const&) noexcept {}

    T* allocate(std::size_t inCount) {
        if (inCount > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(SmallBlockAllocator::Allocate(inCount * sizeof(T)));
    }
    void deallocate(T* inBlock, std::size_t inCount) noexcept {
        SmallBlockAllocator::Dispose(inBlock, inCount * sizeof(T));
    }

    template <class U>
    bool operator==(StdAllocator<U> const&) const noexcept { return true; }
    template <class U>
    bool operator!=(StdAllocator<U> const&) const noexcept { return false; }
};

/// The host's byte string (UTF-8).
using ByteString = std::basic_string<char, std::char_traits<char>, StdAllocator<char>>;
/// The host's UTF-16 string.
using UTF16String = std::basic_string<char16_t, std::char_traits<char16_t>, StdAllocator<char16_t>>;

/// Widens UTF-8 text to UTF-16; malformed sequences become U+FFFD.
TESSERA_API UTF16String UTF8to16(ByteString const& inText);

}  // namespace plinth
