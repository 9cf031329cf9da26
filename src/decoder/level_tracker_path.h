// Which way the level tracker runs over the samples of a pass. Every way gives
// every sample the levels of the one serial chain, bit for bit; they differ only
// in how many chains run at once. The widest one this processor (and its
// operating system) supports is chosen when the library is loaded, and every
// decoder takes it; tests and benchmarks that compare the paths choose one for a
// decoder of their own (decoder/path_decoder.h).
#pragma once

#include <cstdint>

namespace tessera::decoder_detail {

/// A way of running the level tracker.
enum class LevelTrackerPath : int {
    kSerial,     ///< one chain, one sample after another
    kFourLanes,  ///< four chains in the lanes of a 4-float vector (SSE, or the compiler's own vectors)
    kAvx2,       ///< 16 chains in two 8-float AVX2 vectors
    kAvx512,     ///< 32 chains in two 16-float AVX-512 vectors
};

/// What the processor and the operating system offer for the tracker.
struct CpuFeatures {
    bool avx2 = false;     ///< AVX2 and POPCNT instructions, with the 256-bit registers saved by the system
    bool avx512f = false;  ///< AVX-512 Foundation, with the 512-bit and mask registers saved too
};

/// The features that the registers of cpuid leaf 1 (ECX), leaf 7 subleaf 0 (EBX) and the
/// XCR0 register (as xgetbv reads it; 0 when OSXSAVE is clear) describe.
CpuFeatures CpuFeaturesFromRegisters(std::uint32_t inLeaf1Ecx, std::uint32_t inLeaf7Ebx,
                                     std::uint64_t inXcr0) noexcept;

/// The features of the processor this runs on (none off x86).
CpuFeatures DetectCpuFeatures() noexcept;

/// The widest path that the features allow.
LevelTrackerPath BestLevelTrackerPath(CpuFeatures inFeatures) noexcept;

/// Whether a path can run with those features (the serial and four-lane paths always can).
bool CanRunLevelTrackerPath(LevelTrackerPath inPath, CpuFeatures inFeatures) noexcept;

/// The widest path this machine runs: BestLevelTrackerPath(DetectCpuFeatures()), found when
/// the library is loaded. The path every decoder's passes take (a traced pass runs four
/// chains on every path but the serial one).
extern LevelTrackerPath const kMachineLevelTrackerPath;

}  // namespace tessera::decoder_detail
