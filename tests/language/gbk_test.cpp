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
        EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk);
        EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8);
    }
}

TEST(Gbk, BrokenGbkStillConverts) {
    EXPECT_EQ(GbkToUtf8("a\xFF"
                        "b"),
              "a\xEF\xBF\xBD"
              "b")
        << "an invalid byte";
    EXPECT_EQ(GbkToUtf8("\xD6\xD0\xCE"), "中") << "a value cut after a lead byte";
}

TEST(Gbk, TextGbkCannotExpressIsRefused) {
    EXPECT_EQ(Utf8ToGbk("中\xF0\x9F\x98\x80"), std::nullopt) << "an emoji";
    EXPECT_EQ(Utf8ToGbk("a\xFF"), std::nullopt) << "invalid UTF-8";
}

}  // namespace
}  // namespace quorvan
