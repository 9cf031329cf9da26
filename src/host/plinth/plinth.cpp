#include <plinth/plinth.h>

#include <cstdlib>

namespace plinth {

void* SmallBlockAllocator::Allocate(std::size_t inBytes) {
    void* block = std::malloc(inBytes == 0 ? 1 : inBytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void SmallBlockAllocator::Dispose(void* inBlock, std::size_t) noexcept { std::free(inBlock); }

UTF16String UTF8to16(ByteString const& inText) {
    UTF16String out;
    out.reserve(inText.size());
    std::size_t i = 0;
    auto const n = inText.size();
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(inText[k]); };
    while (i < n) {
        unsigned char const lead = byte(i);
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (lead < 0x80) {
            cp = lead;
        } else if (lead >= 0xC2 && lead <= 0xF4) {
            len = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            char32_t value = lead & (0x3F >> (len - 1));
            bool ok = i + len <= n;
            for (std::size_t k = 1; ok && k < len; ++k) {
                if ((byte(i + k) & 0xC0) != 0x80) ok = false;
                else value = (value << 6) | (byte(i + k) & 0x3F);
            }
            static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            if (ok && value >= kMin[len] && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
                cp = value;
            } else {
                len = 1;
            }
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

}  // namespace plinth
