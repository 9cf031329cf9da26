// Rendering makes no request to the heap: a real-time audio callback may pull
// the generator. The count covers every form of the global operator new, on
// every thread (heap_counter.cpp replaces it for this program).
#include <gtest/gtest.h>
#include <tessera/generator.h>

#include <vector>

#include "heap_counter.h"

namespace tessera::test {
namespace {

TEST(GeneratorAllocationTest, RenderingAndSettingUserBitsMakeNoHeapRequest) {
    for (LtcRate rate : kLtcRates) {
        GeneratorSettings settings;
        settings.rate = rate;
        settings.sampleRate = 44100.0;
        settings.start = TimecodeLabel{23, 59, 50, 0};
        Generator generator(settings);
        ASSERT_TRUE(generator.IsValid());
        std::vector<float> block(4096);
        HeapRequestWindow window;
        // 20 seconds, past midnight, in blocks of varying size, the user bits changing on the way.
        for (std::size_t i = 0; generator.GetSamplesRendered() < 20 * 44100; ++i) {
            generator.Render(block.data(), 1 + (i * 977) % block.size());
            if (i % 7 == 0) generator.SetUserBits(static_cast<std::uint32_t>(i * 0x9E3779B1u));
        }
        EXPECT_EQ(window.Count(), 0u) << GetLtcRateName(rate);
    }
}

}  // namespace
}  // namespace tessera::test
