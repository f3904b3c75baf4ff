// GBK conversion through the platform's converter.
#include <gtest/gtest.h>

#include <string>

#include "language/gbk.h"

namespace quorvan {
namespace {

TEST(Gbk, RoundTrips) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string gbk;
    };
    const Case cases[] = {
        {"ASCII", "Total   Cnt", "Total   Cnt"},
        {"the Chinese display name", "中 文", "\xD6\xD0\x20\xCE\xC4"},
        {"full-width punctuation", "解锁标签：“开”",
         "\xBD\xE2\xCB\xF8\xB1\xEA\xC7\xA9\xA3\xBA\xA1\xB0\xBF\xAA\xA1\xB1"},
        // The second byte of this character is a backslash in ASCII.
        {"a trail byte 0x5C", "昞n", "\x95\x5Cn"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both directions are checked, so a character that only one converter handles fails. A
        // refused conversion gives nullopt, which equals no string, not even the empty one.
        EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk);
        EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8);
    }
}

TEST(Gbk, BrokenGbkStillConverts) {
    // The literal is split because a hex escape takes in the hex digits that follow it, and b is
    // one. The byte FF becomes U+FFFD, EF BF BD in UTF-8, and the b after it is kept.
    EXPECT_EQ(GbkToUtf8("a\xFF"
                        "b"),
              "a\xEF\xBF\xBD"
              "b")
        << "an invalid byte";
    // CE has no second byte here and is dropped without a replacement character, unlike the FF
    // above.
    EXPECT_EQ(GbkToUtf8("\xD6\xD0\xCE"), "中") << "a value cut after a lead byte";
}

TEST(Gbk, TextGbkCannotExpressIsRefused) {
    EXPECT_EQ(Utf8ToGbk("中\xF0\x9F\x98\x80"), std::nullopt) << "an emoji";
    EXPECT_EQ(Utf8ToGbk("a\xFF"), std::nullopt) << "invalid UTF-8";
}

TEST(Gbk, StrictConversionRefusesWhatIsNoGbk) {
    EXPECT_EQ(GbkToUtf8Strict("\xD6\xD0\x20\xCE\xC4"), "中 文");
    EXPECT_EQ(GbkToUtf8Strict("a\xFF"), std::nullopt);
    EXPECT_EQ(GbkToUtf8Strict("\xD6\xD0\xCE"), std::nullopt) << "cut after a lead byte";
}

TEST(Utf8, WellFormedOrNot) {
    struct Case {
        const char* name;
        std::string text;
        bool utf8;
    };
    // The last four follow the bit pattern of UTF-8 but break its ranges: C0 AF and E0 80 AF both
    // spell 2F, the slash, ED A0 80 spells U+D800, and F4 90 80 80 spells U+110000, one past the
    // last code point.
    const Case cases[] = {
        {"ASCII", "English", true},
        {"Chinese and Japanese", "中 文 日本語", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"GBK Chinese", "\xD6\xD0\x20\xCE\xC4", false},
        {"a cut character", "\xE6\x97", false},
        {"a stray continuation byte", "a\x80", false},
        {"an overlong slash", "\xC0\xAF", false},
        {"an overlong three-byte form", "\xE0\x80\xAF", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsUtf8(c.text), c.utf8);
    }
}

TEST(Utf8, ACutTailIsDropped) {
    // E6 starts a three-byte character and F0 a four-byte one, so they go when fewer bytes follow;
    // with A5 the character is whole and stays.
    EXPECT_EQ(WithoutCutUtf8Tail("ab\xE6\x97"), "ab");
    EXPECT_EQ(WithoutCutUtf8Tail("ab\xE6"), "ab");
    EXPECT_EQ(WithoutCutUtf8Tail("ab\xE6\x97\xA5"), "ab\xE6\x97\xA5");
    EXPECT_EQ(WithoutCutUtf8Tail("\xF0\x9F\x98"), "");
    EXPECT_EQ(WithoutCutUtf8Tail(""), "");
}

}  // namespace
}  // namespace quorvan
