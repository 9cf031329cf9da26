#include "decoder/level_tracker_path.h"

#include <initializer_list>

#include "decoder/level_lanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace tessera::decoder_detail {

namespace {

// cpuid leaf 1, ECX.
constexpr std::uint32_t kPopcnt = 1u << 23;
constexpr std::uint32_t kOsxsave = 1u << 27;
constexpr std::uint32_t kAvx = 1u << 28;
// cpuid leaf 7, subleaf 0, EBX.
constexpr std::uint32_t kAvx2 = 1u << 5;
constexpr std::uint32_t kAvx512f = 1u << 16;
// XCR0: the register state the operating system saves on a context switch.
constexpr std::uint64_t kXmmYmmState = 0x6;                  // SSE and AVX (upper halves of YMM)
constexpr std::uint64_t kAvx512State = 0xE0 | kXmmYmmState;  // and opmask, ZMM upper halves, ZMM16-31

#if defined(__x86_64__) || defined(__i386__)
std::uint64_t ReadXcr0() noexcept {
    std::uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return static_cast<std::uint64_t>(high) << 32 | low;
}
#endif

}  // namespace

CpuFeatures CpuFeaturesFromRegisters(std::uint32_t inLeaf1Ecx, std::uint32_t inLeaf7Ebx,
                                     std::uint64_t inXcr0) noexcept {
    CpuFeatures features;
    bool const avxState =
        (inLeaf1Ecx & kOsxsave) != 0 && (inLeaf1Ecx & kAvx) != 0 && (inXcr0 & kXmmYmmState) == kXmmYmmState;
    // The wide trackers count bits with POPCNT, which every processor with AVX2 has.
    features.avx2 = avxState && (inLeaf7Ebx & kAvx2) != 0 && (inLeaf1Ecx & kPopcnt) != 0;
    features.avx512f =
        features.avx2 && (inLeaf7Ebx & kAvx512f) != 0 && (inXcr0 & kAvx512State) == kAvx512State;
    return features;
}

CpuFeatures DetectCpuFeatures() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return CpuFeatures{};
    std::uint32_t const leaf1Ecx = ecx;
    std::uint32_t leaf7Ebx = 0;
    if (__get_cpuid_max(0, nullptr) >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        leaf7Ebx = ebx;
    }
    std::uint64_t const xcr0 = (leaf1Ecx & kOsxsave) != 0 ? ReadXcr0() : 0;
    return CpuFeaturesFromRegisters(leaf1Ecx, leaf7Ebx, xcr0);
#else
    return CpuFeatures{};
#endif
}

bool CanRunLevelTrackerPath(LevelTrackerPath inPath, CpuFeatures inFeatures) noexcept {
    switch (inPath) {
        case LevelTrackerPath::kSerial:
        case LevelTrackerPath::kFourLanes:
            return true;
        case LevelTrackerPath::kAvx2:
#if defined(TESSERA_LEVEL_LANES_X86)
            return inFeatures.avx2;
#else
            return false;
#endif
        case LevelTrackerPath::kAvx512:
#if defined(TESSERA_LEVEL_LANES_X86)
            return inFeatures.avx512f;
#else
            return false;
#endif
    }
    return false;
}

LevelTrackerPath BestLevelTrackerPath(CpuFeatures inFeatures) noexcept {
    for (LevelTrackerPath path : {LevelTrackerPath::kAvx512, LevelTrackerPath::kAvx2}) {
        if (CanRunLevelTrackerPath(path, inFeatures)) return path;
    }
    return LevelTrackerPath::kFourLanes;
}

// Built when the library is loaded, from the processor's registers alone. Read before that
// by another unit's load-time initialiser, it would still hold its zero, the serial path,
// whose levels are the same bit for bit.
LevelTrackerPath const kMachineLevelTrackerPath = BestLevelTrackerPath(DetectCpuFeatures());

}  // namespace tessera::decoder_detail
