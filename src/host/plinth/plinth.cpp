#include <plinth/plinth.h>

#include <array>
#include <mutex>

namespace plinth {

namespace {

// Blocks are recycled per size class: a disposed block goes onto the free
// list of its class and the next request of that class takes it back, so a
// container that keeps freeing and growing again (a queue node per frame, a
// text per frame) stops reaching the heap once it has seen its largest size.
//
// Classes: 16-byte steps up to 128 bytes, then four steps per power of two
// (at most 25 % slack) up to kMaxPooledBytes. Larger blocks go straight to
// the heap and back; they are rare and their cost is dominated by their use.
constexpr std::size_t kMaxPooledBytes = std::size_t{1} << 20;
constexpr std::size_t kClassCount = 8 + (20 - 7) * 4;
// A class keeps at most this many bytes of free blocks; beyond that, disposed
// blocks go back to the heap, so a burst (a long queue drained at once) does
// not pin its memory for ever.
constexpr std::size_t kMaxRetainedBytes = std::size_t{4} << 20;

struct FreeBlock {
    FreeBlock* next;
};

// One free list; every list has its own lock (blocks may be disposed on
// another thread than the one that took them) and its own cache line.
struct alignas(64) FreeList {
    std::mutex lock;
    FreeBlock* head = nullptr;
    std::size_t count = 0;
};

// Constant-initialised: usable by other units' load-time initialisers. The
// blocks still held at exit stay reachable from here and die with the process.
std::array<FreeList, kClassCount> freeLists;

struct SizeClass {
    std::size_t index;
    std::size_t bytes;
};

// The class of a request of 1 to kMaxPooledBytes bytes.
SizeClass ClassOf(std::size_t inBytes) {
    if (inBytes <= 128) {
        std::size_t const index = (inBytes + 15) / 16 - 1;
        return {index, (index + 1) * 16};
    }
    // 2^e < inBytes <= 2^(e+1), e >= 7; the class is 2^e + k * 2^(e-2), k in 1..4.
    auto const e = static_cast<unsigned>(63 - __builtin_clzll(static_cast<unsigned long long>(inBytes - 1)));
    std::size_t const base = std::size_t{1} << e;
    std::size_t const step = base >> 2;
    std::size_t const k = (inBytes - base + step - 1) / step;
    return {8 + (e - 7) * 4 + (k - 1), base + k * step};
}

// The block size of a class (the inverse of ClassOf).
std::size_t ClassBytes(std::size_t inClass) {
    if (inClass < 8) return (inClass + 1) * 16;
    std::size_t const base = std::size_t{1} << (7 + (inClass - 8) / 4);
    return base + ((inClass - 8) % 4 + 1) * (base >> 2);
}

// The heap, through the global operator new, so that whatever observes the
// program's allocations sees the allocator's requests too.
void* HeapAllocate(std::size_t inBytes) { return ::operator new(inBytes); }
void HeapRelease(void* inBlock) noexcept { ::operator delete(inBlock); }

// Takes a block of a class from the shared list; null when it is empty.
FreeBlock* PopShared(std::size_t inClass) {
    FreeList& list = freeLists[inClass];
    std::lock_guard<std::mutex> guard(list.lock);
    FreeBlock* const block = list.head;
    if (block != nullptr) {
        list.head = block->next;
        --list.count;
    }
    return block;
}

// Gives a block of a class to the shared list, or back to the heap when the
// list already keeps its share.
void PushShared(FreeBlock* inBlock, SizeClass const& inClass) noexcept {
    {
        FreeList& list = freeLists[inClass.index];
        std::lock_guard<std::mutex> guard(list.lock);
        if ((list.count + 1) * inClass.bytes <= kMaxRetainedBytes) {
            inBlock->next = list.head;
            list.head = inBlock;
            ++list.count;
            return;
        }
    }
    HeapRelease(inBlock);
}

// In front of the shared lists every thread keeps a few free blocks of each
// class up to kMaxThreadCachedBytes, so that a thread taking and giving back
// blocks (decoders on several threads, each queueing a frame at a time) takes
// no lock and shares no cache line with the others. A block disposed on
// another thread simply joins that thread's blocks.
constexpr std::size_t kMaxThreadCachedBytes = std::size_t{64} << 10;
constexpr unsigned kThreadCacheDepth = 4;

// Trivially destructible, so that it stays usable while the thread's other
// objects are destroyed: once the flusher below has run, `retired` sends
// every request to the shared lists.
struct ThreadCache {
    FreeBlock* head[kClassCount];
    unsigned char count[kClassCount];
    bool registered;
    bool retired;
};
thread_local ThreadCache threadCache{};

// Hands a thread's cached blocks to the shared lists when the thread ends.
struct ThreadCacheFlusher {
    bool armed = false;
    ~ThreadCacheFlusher() {
        ThreadCache& cache = threadCache;
        cache.retired = true;
        for (std::size_t c = 0; c < kClassCount; ++c) {
            SizeClass const sizeClass{c, ClassBytes(c)};
            while (FreeBlock* block = cache.head[c]) {
                cache.head[c] = block->next;
                --cache.count[c];
                PushShared(block, sizeClass);
            }
        }
    }
};
thread_local ThreadCacheFlusher threadCacheFlusher;

// This thread's cache for a class, or null when the class is not cached or
// the thread is ending.
ThreadCache* CacheFor(SizeClass const& inClass) {
    if (inClass.bytes > kMaxThreadCachedBytes) return nullptr;
    ThreadCache& cache = threadCache;
    if (cache.retired) return nullptr;
    if (!cache.registered) {
        cache.registered = true;
        threadCacheFlusher.armed = true;  // constructs the flusher, whose destructor then runs at thread exit
    }
    return &cache;
}

}  // namespace

void* SmallBlockAllocator::Allocate(std::size_t inBytes) {
    if (inBytes == 0) inBytes = 1;
    if (inBytes > kMaxPooledBytes) return HeapAllocate(inBytes);
    SizeClass const sizeClass = ClassOf(inBytes);
    if (ThreadCache* cache = CacheFor(sizeClass)) {
        if (FreeBlock* block = cache->head[sizeClass.index]) {
            cache->head[sizeClass.index] = block->next;
            --cache->count[sizeClass.index];
            return block;
        }
    }
    if (FreeBlock* block = PopShared(sizeClass.index)) return block;
    return HeapAllocate(sizeClass.bytes);
}

void SmallBlockAllocator::Dispose(void* inBlock, std::size_t inBytes) noexcept {
    if (inBlock == nullptr) return;
    if (inBytes == 0) inBytes = 1;
    if (inBytes > kMaxPooledBytes) {
        HeapRelease(inBlock);
        return;
    }
    SizeClass const sizeClass = ClassOf(inBytes);
    auto* block = static_cast<FreeBlock*>(inBlock);
    if (ThreadCache* cache = CacheFor(sizeClass)) {
        if (cache->count[sizeClass.index] < kThreadCacheDepth) {
            block->next = cache->head[sizeClass.index];
            cache->head[sizeClass.index] = block;
            ++cache->count[sizeClass.index];
            return;
        }
    }
    PushShared(block, sizeClass);
}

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
