#include <vantor/vantor.h>

#include <cmath>
#include <cstdlib>
#include <new>

namespace vantor::utility {

namespace {

// std::aligned_alloc wants a size that is a multiple of the alignment, and a
// size of 0 may give null: round up, and never ask for less than one line.
void* AllocateAligned(std::size_t inBytes) {
    std::size_t const lines = inBytes / kBufferAlignment + 1;
    void* buffer = std::aligned_alloc(kBufferAlignment, lines * kBufferAlignment);
    if (buffer == nullptr) throw std::bad_alloc();
    return buffer;
}

}  // namespace

float* Malloc_Float(std::uint32_t inCount) {
    return static_cast<float*>(AllocateAligned(std::size_t{inCount} * sizeof(float)));
}

double* Malloc_Double(std::uint32_t inCount) {
    return static_cast<double*>(AllocateAligned(std::size_t{inCount} * sizeof(double)));
}

void Free(void* inBuffer) noexcept { std::free(inBuffer); }

void Abs(std::uint32_t inCount, float const* inSource, float* outDestination) noexcept {
    for (std::uint32_t i = 0; i < inCount; ++i) outDestination[i] = std::fabs(inSource[i]);
}

float Max(std::uint32_t inCount, float const* inSource) noexcept {
    if (inCount == 0) return 0.0f;
    float result = inSource[0];
    for (std::uint32_t i = 1; i < inCount; ++i) {
        if (inSource[i] > result || std::isnan(result)) result = inSource[i];
    }
    return result;
}

}  // namespace vantor::utility
