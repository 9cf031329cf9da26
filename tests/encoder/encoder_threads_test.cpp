// One thread renders frames while another takes samples out in random
// amounts: the drained stream must equal the one a single thread renders.
// Built on its own under ThreadSanitizer as well (scripts/ci.d).
#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include <boost/rational.hpp>

#include "encoder/biphase_mark_encoder.h"

namespace {

using Fraction = boost::rational<std::int64_t>;

#if defined(TESSERA_SANITIZE) || defined(__SANITIZE_THREAD__)
constexpr int kFrames = 300;
#else
constexpr int kFrames = 3000;
#endif

std::vector<std::bitset<80>> MakeFrames() {
    std::mt19937 random(42);
    std::vector<std::bitset<80>> frames(kFrames);
    for (auto& frame : frames) {
        for (std::size_t i = 0; i < 80; ++i) frame[i] = (random() & 1u) != 0;
    }
    return frames;
}

TEST(BiPhaseMarkEncoderThreads, RenderingWhileAnotherThreadDrainsKeepsTheStream) {
    Fraction const perBit(1001, 50);  // frames of 1601 or 1602 samples in a ring of 1681
    std::vector<std::bitset<80>> const frames = MakeFrames();

    std::vector<float> expected;
    {
        tessera::BiPhaseMarkEncoder reference(48000.0f, 0.5f, perBit);
        std::vector<float> chunk(1700);
        for (auto const& bits : frames) {
            ASSERT_TRUE(reference.EncodeFrame(bits));
            std::uint32_t const n = reference.GetDataLength();
            reference.GetData(chunk.data(), n);
            expected.insert(expected.end(), chunk.begin(), chunk.begin() + n);
        }
    }

    tessera::BiPhaseMarkEncoder encoder(48000.0f, 0.5f, perBit);
    std::thread writer([&encoder, &frames] {
        for (auto const& bits : frames) {
            // Refused while the unread samples leave no room for the whole frame.
            while (!encoder.EncodeFrame(bits)) std::this_thread::yield();
        }
    });

    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> size(1, 1700);
    std::vector<float> actual;
    actual.reserve(expected.size());
    std::vector<float> chunk(1700);
    while (actual.size() < expected.size()) {
        std::uint32_t const n = std::min(size(random), encoder.GetDataLength());
        if (n == 0) {
            std::this_thread::yield();
            continue;
        }
        encoder.GetData(chunk.data(), n);
        actual.insert(actual.end(), chunk.begin(), chunk.begin() + n);
    }
    writer.join();
    EXPECT_EQ(encoder.GetDataLength(), 0u);
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected);
}

}  // namespace
