// The INI rules the setting and language files rely on, against real files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "language/ini.h"
#include "test_files.h"

namespace quorvan {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

TEST(IniRead, FollowsTheFileRules) {
    // Longer than the 999 bytes a read gives back when no limit is passed, so the cut shows.
    const std::string longValue(1200, 'x');
    struct Case {
        const char* name;
        std::string file;
        const char* section;
        const char* key;
        std::string expected;
    };
    // The fallback is for a key that is not found at all. A key with nothing after the equals sign
    // is found, and reads as the empty string. Entries count only under a matching section header,
    // and that section may be spread over several places in the file; the first match from the top
    // is taken.
    const Case cases[] = {
        {"names ignore letter case", "[setting]\r\nLANGUAGE=English\r\n", "Setting", "Language",
         "English"},
        {"blanks around key and value", "[String]\r\n  IDD175_Title \t=  Gen2 - Set EPC  \r\n",
         "String", "IDD175_Title", "Gen2 - Set EPC"},
        {"blanks inside a value stay", "[String]\r\nIDD102_1087=Total   Cnt\r\n", "String",
         "IDD102_1087", "Total   Cnt"},
        {"blanks around a section name", "[ String ]\r\nk=v\r\n", "String", "k", "v"},
        {"first entry wins", "[String]\r\nIDD102_1087=Total   Cnt\r\nIDD102_1087=Power\r\n",
         "String", "IDD102_1087", "Total   Cnt"},
        {"first entry wins across repeated sections", "[S]\r\nk=1\r\n[T]\r\nk=3\r\n[s]\r\nk=2\r\n",
         "S", "k", "1"},
        {"a later repeated section still counts", "[S]\r\na=1\r\n[T]\r\nk=3\r\n[S]\r\nk=2\r\n", "S",
         "k", "2"},
        {"other sections do not count", "[T]\r\nk=3\r\n", "S", "k", "fallback"},
        {"entries before any section do not count", "k=0\r\n[S]\r\n", "S", "k", "fallback"},
        {"a present empty value is not the fallback", "[S]\r\nk=\r\n", "S", "k", ""},
        {"an equals sign inside a value", "[S]\r\nk=a=b\r\n", "S", "k", "a=b"},
        {"line feeds alone", "[S]\nk=v\n", "S", "k", "v"},
        {"no line end at the end", "[S]\r\nk=v", "S", "k", "v"},
        {"a long value is cut at 999 bytes", "[S]\r\nk=" + longValue + "\r\n", "S", "k",
         longValue.substr(0, 999)},
        {"GBK bytes pass unchanged", "[Setting]\r\nLanguage=\xD6\xD0 \xCE\xC4\r\n", "Setting",
         "Language", "\xD6\xD0 \xCE\xC4"},
        // As editors save a file in UTF-8.
        {"a byte-order mark before the first section",
         "\xEF\xBB\xBF[Setting]\r\nLanguage=English\r\n", "Setting", "Language", "English"},
        {"a byte-order mark is no blank further on", "[S]\r\n\xEF\xBB\xBFk=v\r\n", "S", "k",
         "fallback"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same path is used for each case, so a read has to take the file as it is now;
        // contents remembered from the case before would give wrong values.
        const std::string path = folder / "test.ini";
        WriteFile(path, c.file);
        EXPECT_EQ(ReadIniString(path, c.section, c.key, "fallback"), c.expected);
    }
}

// The whole section at once, by the rules a single read follows.
TEST(IniParse, ASectionByTheReadRules) {
    const std::string text =
        "\xEF\xBB\xBF[String]\r\n  Key = first  \r\nKEY=second\r\n[Other]\r\nx=1\r\n[string]\r\n"
        "late=3\r\nlong=abcdef\r\nbare line\r\n";
    // Keys come back in lower case, so KEY meets Key and the first value stays. The limit of 4
    // cuts "first" to "firs" and "abcdef" to "abcd". The second [string] section adds to the
    // first, x belongs to another section, and the line without an equals sign gives no entry.
    const auto entries = ParseIniSection(text, "String", 4);
    EXPECT_EQ(entries, (std::unordered_map<std::string, std::string>{
                           {"key", "firs"}, {"late", "3"}, {"long", "abcd"}}));
    EXPECT_TRUE(ParseIniSection(text, "Missing").empty());
}

TEST(IniRead, MissingFileReadsAsEmpty) {
    TempFolder folder;
    EXPECT_EQ(ReadIniString(folder / "none.ini", "Setting", "Language", "English"), "English");
    // Reading must not create the file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(folder / "none.ini"));
}

// A folder where the file belongs reads like a missing file, and cannot be written.
TEST(IniRead, AFolderReadsAsEmpty) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "setting.ini");
    EXPECT_EQ(ReadIniString(folder / "setting.ini", "Setting", "Language", "English"), "English");
    // Cleared first, so that the value checked below can only come from this write.
    errno = 0;
    EXPECT_FALSE(WriteIniString(folder / "setting.ini", "Setting", "Language", "English"));
    EXPECT_EQ(errno, EISDIR);
}

TEST(IniRead, LimitCutsValueAndFallback) {
    TempFolder folder;
    const std::string path = folder / "test.ini";
    WriteFile(path, "[S]\r\nk=abcdef\r\n");
    EXPECT_EQ(ReadIniString(path, "S", "k", "", 3), "abc");
    // The limit holds for the fallback too: "fallback" comes back as its first three bytes.
    EXPECT_EQ(ReadIniString(path, "S", "missing", "fallback", 3), "fal");
}

TEST(IniWrite, ChangesOnlyTheEntryItWrites) {
    struct Case {
        const char* name;
        std::string before;  // empty: no file
        std::string after;
    };
    // A new line takes the line end the file already uses, and CR LF when it has none, as with
    // "[Setting]" alone. A replaced value leaves the bytes on either side of it in place, blanks
    // included. A missing key goes in after the last entry of its section, so the blank line
    // before the next header stays a separator.
    const Case cases[] = {
        {"the first entry is replaced, the rest kept",
         "; "
         "kept\r\n[Setting]\r\nLanguage=Chinese\r\nLanguage=Second\r\n\r\n[Other]\r\nx="
         "\xD6\xD0\r\n",
         "; "
         "kept\r\n[Setting]\r\nLanguage=English\r\nLanguage=Second\r\n\r\n[Other]\r\nx="
         "\xD6\xD0\r\n"},
        {"case-insensitive match keeps the entry's spelling and blanks",
         "[setting]\r\n  LANGUAGE = Chinese  \r\n", "[setting]\r\n  LANGUAGE = English  \r\n"},
        {"an empty value is replaced", "[Setting]\r\nLanguage=\r\n",
         "[Setting]\r\nLanguage=English\r\n"},
        {"a missing key joins its section before the blank lines",
         "[A]\r\nx=1\r\n\r\n[Setting]\r\nother=2\r\n\r\n[B]\r\ny=3\r\n",
         "[A]\r\nx=1\r\n\r\n[Setting]\r\nother=2\r\nLanguage=English\r\n\r\n[B]\r\ny=3\r\n"},
        {"a missing section is added at the end", "[A]\r\nx=1\r\n",
         "[A]\r\nx=1\r\n[Setting]\r\nLanguage=English\r\n"},
        {"a last line without line end gets one", "[Setting]\r\nother=2",
         "[Setting]\r\nother=2\r\nLanguage=English\r\n"},
        {"a section header as last line", "[Setting]", "[Setting]\r\nLanguage=English\r\n"},
        {"line feeds alone stay line feeds", "[A]\nx=1\n",
         "[A]\nx=1\n[Setting]\nLanguage=English\n"},
        {"a missing file is created", "", "[Setting]\r\nLanguage=English\r\n"},
        {"a byte-order mark stays", "\xEF\xBB\xBF[Setting]\r\nLanguage=Chinese\r\n",
         "\xEF\xBB\xBF[Setting]\r\nLanguage=English\r\n"},
        {"a file of the mark alone", "\xEF\xBB\xBF",
         "\xEF\xBB\xBF[Setting]\r\nLanguage=English\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder / "setting.ini";
        if (!c.before.empty()) WriteFile(path, c.before);
        EXPECT_TRUE(WriteIniString(path, "Setting", "Language", "English"));
        EXPECT_EQ(ReadFile(path), c.after);
        // Reading the value back checks that writer and reader agree on which of several entries
        // counts: both take the first.
        EXPECT_EQ(ReadIniString(path, "Setting", "Language", ""), "English");
    }
}

TEST(IniWrite, ReportsAFileItCannotWrite) {
    TempFolder folder;
    EXPECT_FALSE(WriteIniString(folder / "no/such/folder/setting.ini", "Setting", "Language", "x"));
}

// A write that cannot finish (here: the file size limit of a full disk) must leave the old file
// whole and no temporary file behind; the next start would otherwise find no language saved and
// overwrite the operator's language files.
TEST(IniWrite, AWriteCutShortLeavesTheOldFile) {
    TempFolder folder;
    const std::string path = folder / "setting.ini";
    const std::string before = "[Setting]\r\nLanguage=English\r\n";
    WriteFile(path, before);
    // The size limit is set in a child process, because it holds for the whole process and, with
    // the hard limit lowered as well, an ordinary user could not raise it again for the tests that
    // follow.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Going over the limit raises SIGXFSZ, which ends the process by default. When it is
        // ignored, the write call fails with an error instead, as it does on a full disk, and
        // WriteIniString gets to handle it.
        std::signal(SIGXFSZ, SIG_IGN);
        // 16 bytes are fewer than the 29 of the old file, and the new value alone has 4096, so the
        // new contents cannot be written in full.
        const rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The exit code turns the result round: 0 means the write reported failure, as it should.
        // _exit ends the child at once, without the exit handlers and buffered output it inherited
        // from the test program.
        _exit(WriteIniString(path, "Setting", "Language", std::string(4096, 'x')) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code, so this has to hold before the code is looked
    // at.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut write reported success";
    EXPECT_EQ(ReadFile(path), before);
    // Counts what is in the folder; setting.ini should be the only entry.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        ++files;
    }
    EXPECT_EQ(files, 1u) << "a temporary file was left behind";
}

// A file kept elsewhere and linked into place stays linked: its target is replaced, beside itself.
TEST(IniWrite, WritesThroughSymbolicLinks) {
    struct Case {
        const char* name;
        const char* link;    // in the folder
        const char* target;  // as the link holds it
        const char* file;    // the file written, in the folder
    };
    // A relative target counts from the folder the link is in, not from the working directory. In
    // the chain, setting.ini leads to store/link.ini, whose "real.ini" then means store/real.ini.
    const Case cases[] = {
        {"a relative link", "setting.ini", "store/real.ini", "store/real.ini"},
        {"a link to a file not yet there", "setting.ini", "store/new.ini", "store/new.ini"},
        {"a chain of links", "setting.ini", "store/link.ini", "store/real.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteFile(folder / "store/real.ini", "[Setting]\r\nLanguage=Chinese\r\n");
        std::filesystem::create_symlink("real.ini", folder / "store/link.ini");
        std::filesystem::create_symlink(c.target, folder / c.link);
        ASSERT_TRUE(WriteIniString(folder / c.link, "Setting", "Language", "English"));
        // Renaming a new file onto the link's own path would put a plain file in its place and
        // leave the target with the old text.
        EXPECT_TRUE(std::filesystem::is_symlink(folder / c.link));
        EXPECT_EQ(ReadFile(folder / c.file), "[Setting]\r\nLanguage=English\r\n");
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator(folder / "store")) {
            ++files;
        }
        // The store folder starts with real.ini and link.ini, which makes 2; the case that creates
        // new.ini makes 3. A temporary file beside the target would add one more.
        EXPECT_EQ(files, std::string(c.file).ends_with("new.ini") ? 3u : 2u)
            << "a temporary file was left behind";
    }
    TempFolder folder;
    // Two links that point at each other never reach a file. The write has to give up with ELOOP
    // instead of following them for ever.
    std::filesystem::create_symlink("b.ini", folder / "a.ini");
    std::filesystem::create_symlink("a.ini", folder / "b.ini");
    errno = 0;
    EXPECT_FALSE(WriteIniString(folder / "a.ini", "Setting", "Language", "English"));
    EXPECT_EQ(errno, ELOOP);
}

// Root may write any file; the operator may not write a read-only one, and is to be told so.
TEST(IniWrite, RefusesAReadOnlyFile) {
    if (geteuid() != 0) GTEST_SKIP() << "becoming nobody needs root";
    TempFolder folder;
    const std::string path = folder / "setting.ini";
    const std::string before = "[Setting]\r\nLanguage=English\r\n";
    WriteFile(path, before);
    // With the folder open to everyone, a new file could be created and renamed over setting.ini
    // in spite of its mode, since a rename asks for rights on the folder only. The refusal
    // therefore has to come from the mode of the file itself.
    ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const std::string seen = testing::AsNobody([&] {
        errno = 0;
        const bool written = WriteIniString(path, "Setting", "Language", "x");
        // The result and errno go back as one text because AsNobody hands back a string; "0" is
        // false.
        return std::to_string(written) + " " + std::to_string(errno);
    });
    EXPECT_EQ(seen, "0 " + std::to_string(EACCES));
    EXPECT_EQ(ReadFile(path), before);
}

TEST(IniWrite, KeepsTheFilePermissions) {
    TempFolder folder;
    const std::string path = folder / "setting.ini";
    WriteFile(path, "[Setting]\r\n");
    // 0640 is neither the usual 0644 of a new file nor the 0600 of a temporary one, so a
    // replacement that did not take over the old mode would show.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(WriteIniString(path, "Setting", "Language", "English"));
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace quorvan
