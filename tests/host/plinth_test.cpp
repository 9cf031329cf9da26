#include <gtest/gtest.h>

#include <plinth/plinth.h>

namespace {

TEST(Plinth, Utf8to16WidensAsciiCharacterForCharacter) {
    EXPECT_EQ(plinth::UTF8to16("1;2;3;4"), plinth::UTF16String(u"1;2;3;4"));
    EXPECT_TRUE(plinth::UTF8to16("").empty());
}

TEST(Plinth, Utf8to16DecodesMultiByteAndReplacesMalformed) {
    EXPECT_EQ(plinth::UTF8to16("\xC3\xA9\xF0\x9F\x8E\xAC"), plinth::UTF16String(u"\u00E9\U0001F3AC"));
    EXPECT_EQ(plinth::UTF8to16("a\xFF" "b\xC3"), plinth::UTF16String(u"a\uFFFDb\uFFFD"));
}

}  // namespace
