/*
 * Checks plinth's UTF-8 to UTF-16 conversion and its two allocation interfaces, the static
 * SmallBlockAllocator and the container-facing StdAllocator. The tests share no state; the block
 * test runs once per listed size.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <new>
#include <string>
#include <vector>

#include <plinth/plinth.h>

namespace {

TEST(Plinth, Utf8to16WidensAsciiCharacterForCharacter) {
    EXPECT_EQ(plinth::UTF8to16("1;2;3;4"), plinth::UTF16String(u"1;2;3;4"));
    EXPECT_TRUE(plinth::UTF8to16("").empty());
}

TEST(Plinth, Utf8to16DecodesMultiByteAndReplacesMalformed) {
    EXPECT_EQ(plinth::UTF8to16("\xC3\xA9\xF0\x9F\x8E\xAC"), plinth::UTF16String(u"\u00E9\U0001F3AC"));
    // The literal is split because a hex escape would swallow the b as another digit. The final
    // \xC3 is a lead byte without its continuation, so truncated input must also give U+FFFD.
    EXPECT_EQ(plinth::UTF8to16("a\xFF" "b\xC3"), plinth::UTF16String(u"a\uFFFDb\uFFFD"));
}

}  // namespace

namespace {

class SmallBlocks : public testing::TestWithParam<std::size_t> {};

// Blocks of every size class are usable over their whole length, aligned for any
// fundamental type, distinct while held, and go back with their byte count.
TEST_P(SmallBlocks, HoldTheirBytesAndReturnCleanly) {
    std::size_t const bytes = GetParam();
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 64; ++i) {
        auto* block = static_cast<unsigned char*>(plinth::SmallBlockAllocator::Allocate(bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
        std::memset(block, i, bytes);
        blocks.push_back(block);
    }
    // Checked only after all 64 fills, so a block overlapping an earlier one shows up as a changed
    // byte.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        for (std::size_t k = 0; k < bytes; ++k) ASSERT_EQ(blocks[i][k], static_cast<unsigned char>(i)) << i << " " << k;
    }
    for (auto* block : blocks) plinth::SmallBlockAllocator::Dispose(block, bytes);
    plinth::SmallBlockAllocator::Dispose(nullptr, bytes);
}

// Size 0 must still yield a non-null block; its fill and check loops touch nothing.
INSTANTIATE_TEST_SUITE_P(Sizes, SmallBlocks, testing::Values(0, 1, 7, 8, 15, 16, 17, 63, 64, 65, 255, 256, 1000, 4096, 100000));

TEST(StdAllocator, BacksStandardContainers) {
    std::vector<int, plinth::StdAllocator<int>> numbers;
    for (int i = 0; i < 10000; ++i) numbers.push_back(i);
    EXPECT_EQ(numbers[9999], 9999);
    std::list<std::string, plinth::StdAllocator<std::string>> texts(100, "a string too long for the short buffer");
    EXPECT_EQ(texts.back(), "a string too long for the short buffer");
    plinth::ByteString text(200, 'x');
    EXPECT_EQ(plinth::UTF8to16(text).size(), 200u);
    EXPECT_TRUE(plinth::StdAllocator<int>() == plinth::StdAllocator<double>());
}

TEST(StdAllocator, RefusesCountsBeyondTheAddressSpace) {
    plinth::StdAllocator<double> allocator;
    // With 64-bit size_t and 8-byte double the count is 2^61, whose byte size 2^64 would wrap to 0
    // if multiplied unchecked.
    EXPECT_THROW(allocator.allocate(static_cast<std::size_t>(-1) / sizeof(double) + 1), std::bad_array_new_length);
}

}  // namespace
