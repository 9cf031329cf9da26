// The vector helpers the ring and the self-check suite rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <vantor/vantor.h>

namespace {

using namespace vantor::utility;

class VantorBufferSize : public testing::TestWithParam<std::uint32_t> {};

TEST_P(VantorBufferSize, BuffersAreAlignedAndHoldTheirCount) {
    std::uint32_t const n = GetParam();
    float* f = Malloc_Float(n);
    double* d = Malloc_Double(n);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f) % kBufferAlignment, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d) % kBufferAlignment, 0u);
    // Touch every element, so that a short buffer shows under AddressSanitizer.
    for (std::uint32_t i = 0; i < n; ++i) f[i] = static_cast<float>(i);
    for (std::uint32_t i = 0; i < n; ++i) d[i] = static_cast<double>(i);
    Free(f);
    Free(d);
}

// A count of zero must still give a non-null, aligned pointer that Free accepts. 15, 16 and 17 lie
// on both sides of a power of two: as floats they take 60, 64 and 68 bytes, so a size rounded the
// wrong way shows here.
INSTANTIATE_TEST_SUITE_P(Counts, VantorBufferSize, testing::Values(0u, 1u, 15u, 16u, 17u, 1681u, 100000u));

TEST(Vantor, FreeOfNullDoesNothing) { Free(nullptr); }

TEST(Vantor, CopyAndZeroTouchExactlyTheirCount) {
    std::vector<float> src{1, 2, 3, 4};
    std::vector<float> dst(6, -1.0f);
    // Three values land in indices 1 to 3; the -1 markers at 0, 4 and 5 must survive, which
    // exposes a write outside the range.
    Copy(3, src.data(), dst.data() + 1);
    EXPECT_EQ(dst, (std::vector<float>{-1, 1, 2, 3, -1, -1}));
    Copy(0, static_cast<float const*>(nullptr), static_cast<float*>(nullptr));  // touches nothing
    Zero(2, dst.data() + 2);
    EXPECT_EQ(dst, (std::vector<float>{-1, 1, 0, 0, -1, -1}));
    Zero(0, static_cast<float*>(nullptr));

    std::vector<double> dsrc{1.5, 2.5};
    std::vector<double> ddst(3, -1.0);
    Copy(2, dsrc.data(), ddst.data());
    Zero(1, ddst.data() + 1);
    EXPECT_EQ(ddst, (std::vector<double>{1.5, 0.0, -1.0}));
    Zero(0, static_cast<double*>(nullptr));
}

TEST(Vantor, AbsAndMax) {
    std::vector<float> v{-0.75f, 0.5f, -0.0f, 0.25f};
    std::vector<float> a(v.size());
    Abs(4, v.data(), a.data());
    EXPECT_EQ(a, (std::vector<float>{0.75f, 0.5f, 0.0f, 0.25f}));
    Abs(4, v.data(), v.data());  // in place
    EXPECT_EQ(v, a);
    EXPECT_EQ(Max(4, a.data()), 0.75f);
    // With only negative values the result is -2, so a maximum started from zero would fail here,
    // although an empty input does return zero.
    std::vector<float> negative{-3.0f, -2.0f};
    EXPECT_EQ(Max(2, negative.data()), -2.0f);
    EXPECT_EQ(Max(0, nullptr), 0.0f);
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // NaN is passed over when a number is present, even if the NaN comes first, so the result is
    // 2. The one-element call below sees just the leading NaN and must return it.
    std::vector<float> withNan{nan, 1.0f, nan, 2.0f};
    EXPECT_EQ(Max(4, withNan.data()), 2.0f);
    EXPECT_TRUE(std::isnan(Max(1, withNan.data())));
}

}  // namespace
