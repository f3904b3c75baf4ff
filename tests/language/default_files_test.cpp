// The default files built into the program, as written to disk.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "language/gbk.h"
#include "language/language.h"
#include "test_files.h"

namespace quorvan {
namespace {

using testing::ReadFile;
using testing::StringEntries;
using testing::TempFolder;

// Returns the bytes that WriteDefaultFile puts on disk for one resource number. EXPECT_TRUE does
// not stop the test, so after a failed write the callers go on with whatever ReadFile gives.
std::string Written(int resource) {
    TempFolder folder;
    EXPECT_TRUE(WriteDefaultFile(resource, folder / "out.ini"));
    return ReadFile(folder / "out.ini");
}

// The repository keeps the files as UTF-8 with whatever line ends the checkout gives.
std::string SourceWithCrLf(const std::string& name) {
    std::string text = ReadFile(std::string(QUORVAN_DEFAULTS_DIR) + "/" + name);
    std::string crlf;
    for (char c : text) {
        // Dropping each carriage return first makes both kinds of checkout end alike: "a\n" and
        // "a\r\n" both become "a\r\n". Without this the second would come out as "a\r\r\n".
        if (c == '\r') continue;
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return crlf;
}

TEST(DefaultFiles, SettingFileIsTheTwoLines) {
    const std::string setting = Written(kSettingResource);
    EXPECT_EQ(setting, "[Setting]\r\nLanguage=Chinese\r\n");
    EXPECT_EQ(setting.size(), 29u);
}

TEST(DefaultFiles, EveryLineEndsInCrLf) {
    for (int resource : {kChineseLanguageResource, kEnglishLanguageResource, kSettingResource}) {
        SCOPED_TRACE(resource);
        const std::string text = Written(resource);
        // An empty text has to end the test here, since size() - 2 would wrap round and substr
        // would throw.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
            ASSERT_EQ(text[at - 1], '\r') << "at byte " << at;
        }
    }
}

TEST(DefaultFiles, ChineseFileIsTheSourceInGbk) {
    const std::string written = Written(kChineseLanguageResource);
    // The raw bytes pin the encoding of the name itself; the comparison after it covers the whole
    // file, converted back to UTF-8.
    EXPECT_NE(written.find("[Setting]\r\nLanguage=\xD6\xD0\x20\xCE\xC4\r\n"), std::string::npos);
    EXPECT_EQ(GbkToUtf8(written), SourceWithCrLf("Multi_ch.ini"));
}

TEST(DefaultFiles, EnglishFileHoldsEveryEntryOnce) {
    const std::string written = Written(kEnglishLanguageResource);
    EXPECT_EQ(written, SourceWithCrLf("Multi_eng.ini")) << "ASCII: the same bytes in GBK";
    EXPECT_NE(written.find("[Setting]\r\nLanguage=English\r\n"), std::string::npos);
    const auto entries = StringEntries(written);
    ASSERT_EQ(entries.size(), 319u);
    std::set<std::string> keys;
    for (const auto& [key, value] : entries) {
        keys.insert(key);
        EXPECT_FALSE(value.empty()) << key;
    }
    EXPECT_EQ(keys.size(), 318u) << "only IDD102_1087 occurs twice";
    EXPECT_EQ(entries.front().first, "IDS_MENU_CONTROL");
}

// Same keys in the same order, except the language list's entry and the Set Password result box.
TEST(DefaultFiles, ChineseFileHasTheEnglishKeys) {
    std::vector<std::string> expected;
    for (const auto& [key, value] : StringEntries(Written(kEnglishLanguageResource))) {
        // The English file alone has this key. The next line swaps the one key that differs, at
        // its place in the list, so the comparison at the end can still check order and repeats.
        if (key == "IDD102_1001") continue;
        expected.push_back(key == "IDD176_1145" ? "IDD176_1150" : key);
    }
    std::vector<std::string> chinese;
    for (const auto& [key, value] : StringEntries(Written(kChineseLanguageResource))) {
        chinese.push_back(key);
        EXPECT_FALSE(value.empty()) << key;
    }
    EXPECT_EQ(chinese, expected);
}

TEST(DefaultFiles, UnknownResourceWritesNothing) {
    TempFolder folder;
    // 136 names none of the default files, so the call has to fail without leaving a file.
    EXPECT_FALSE(WriteDefaultFile(136, folder / "out.ini"));
    EXPECT_FALSE(std::filesystem::exists(folder / "out.ini"));
}

TEST(DefaultFiles, WriteReportsAPathItCannotCreate) {
    TempFolder folder;
    // The parent folder "missing" was not created, so no file can be made in it.
    EXPECT_FALSE(WriteDefaultFile(kSettingResource, folder / "missing/setting.ini"));
}

}  // namespace
}  // namespace quorvan
