// Choosing the language file and looking texts up, each case in a program folder of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "language/language.h"
#include "test_files.h"

namespace quorvan {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

const std::string kChineseName = "\xD6\xD0\x20\xCE\xC4";  // "中 文" in GBK
const std::string kEnglishSetting = "[Setting]\r\nLanguage=English\r\n";

// A language file with one text under IDD102_117 (the "Connected" work state).
std::string LanguageFileText(const std::string& displayName, const std::string& connected) {
    return "[Setting]\r\nLanguage=" + displayName + "\r\n\r\n[String]\r\nIDD102_117=" + connected +
           "\r\n";
}

class Language : public ::testing::Test {
  protected:
    void Start(LanguageFiles& files) const { files.Start(folder_.path() / "quorvan"); }
    std::string Path(const std::string& name) const { return folder_ / name; }
    std::string Setting() const { return ReadFile(Path("setting.ini")); }
    // Marks both default files as edited by the operator, keeping their display names.
    void EditDefaults() const {
        WriteFile(Path("Language/Multi_eng.ini"), LanguageFileText("English", "edited"));
        WriteFile(Path("Language/Multi_ch.ini"), LanguageFileText(kChineseName, "edited"));
    }
    bool DefaultsEdited() const {
        return ReadFile(Path("Language/Multi_eng.ini")) == LanguageFileText("English", "edited") &&
               ReadFile(Path("Language/Multi_ch.ini")) == LanguageFileText(kChineseName, "edited");
    }
    bool DefaultsRestored() const {
        TempFolder reference;
        WriteDefaultFile(kEnglishLanguageResource, reference / "eng.ini");
        WriteDefaultFile(kChineseLanguageResource, reference / "ch.ini");
        return ReadFile(Path("Language/Multi_eng.ini")) == ReadFile(reference / "eng.ini") &&
               ReadFile(Path("Language/Multi_ch.ini")) == ReadFile(reference / "ch.ini");
    }

    TempFolder folder_;
};

TEST_F(Language, FirstStartInAnEmptyFolderEndsInEnglish) {
    LanguageFiles files;
    Start(files);
    EXPECT_EQ(files.ProgramFolder(), folder_.path().string() + "/");
    EXPECT_EQ(files.SettingFilePath(), Path("setting.ini"));
    // The default setting names "Chinese", which no file carries: both files are written and
    // English is saved.
    EXPECT_TRUE(DefaultsRestored());
    EXPECT_EQ(Setting(), kEnglishSetting);
    EXPECT_EQ(files.CurrentLanguageFile(), Path("Language/Multi_eng.ini"));
    EXPECT_EQ(files.GetLanguageText("IDD102_1087"), "Total   Cnt");
}

// The operator has edited both default files and added a third language; each case starts the
// program with a setting file and may then choose a language. Whatever is chosen, the edited files
// stay as they are: a name that no file carries falls back to English without rewriting them.
TEST_F(Language, ChoosingALanguageFile) {
    struct Case {
        const char* name;
        std::string setting;   // the setting file at start
        std::string argument;  // of a later LoadLanguage; empty: none
        const char* file;      // the active file afterwards
        std::string connected;
        std::string saved;
    };
    const Case cases[] = {
        {"saved English", kEnglishSetting, "", "Multi_eng.ini", "edited", "English"},
        {"a setting without the entry", "[Setting]\r\n", "", "Multi_eng.ini", "edited", "English"},
        {"saved Chinese", "[Setting]\r\nLanguage=" + kChineseName + "\r\n", "", "Multi_ch.ini",
         "edited", kChineseName},
        {"Chinese chosen", kEnglishSetting, "中 文", "Multi_ch.ini", "edited", kChineseName},
        {"a third language", kEnglishSetting, "Deutsch", "Multi_de.ini", "Verbunden", "Deutsch"},
        // "Chinese" is not the display name of the Chinese file.
        {"the default setting", "[Setting]\r\nLanguage=Chinese\r\n", "", "Multi_eng.ini", "edited",
         "English"},
        {"an empty saved name", "[Setting]\r\nLanguage=\r\n", "", "Multi_eng.ini", "edited",
         "English"},
        {"letter case differs", kEnglishSetting, "english", "Multi_eng.ini", "edited", "English"},
        {"the name of no file", kEnglishSetting, "Klingon", "Multi_eng.ini", "edited", "English"},
        {"a name GBK cannot express", kEnglishSetting, "\xF0\x9F\x98\x80", "Multi_eng.ini",
         "edited", "English"},
    };
    WriteFile(Path("Language/Multi_de.ini"), LanguageFileText("Deutsch", "Verbunden"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditDefaults();
        WriteFile(Path("setting.ini"), c.setting);
        LanguageFiles files;
        Start(files);
        if (!c.argument.empty()) files.LoadLanguage(c.argument);
        EXPECT_EQ(files.CurrentLanguageFile(), Path("Language/") + c.file);
        EXPECT_EQ(files.GetLanguageText("IDD102_117"), c.connected);
        EXPECT_EQ(Setting(), "[Setting]\r\nLanguage=" + c.saved + "\r\n");
        EXPECT_TRUE(DefaultsEdited());
    }
}

TEST_F(Language, ChoiceOfChineseLastsToTheNextStart) {
    {
        LanguageFiles files;
        Start(files);
        files.LoadLanguage("中 文");
        EXPECT_EQ(files.GetLanguageText("IDD102_117"), "已连接");
        EXPECT_EQ(files.GetLanguageText("IDD102_156"),
                  "解锁标签：标签不论在“开”或是“安全”状态下，指定的存储区是可“写”的，"
                  "其与锁定标签相对应。");
    }
    LanguageFiles next;
    Start(next);
    EXPECT_EQ(next.CurrentLanguageFile(), Path("Language/Multi_ch.ini"));
    EXPECT_EQ(next.GetLanguageText("IDS_MENU_HELP"), "帮助");
}

TEST_F(Language, FilesAreListedByNameWithLetterCaseIgnored) {
    LanguageFiles files;
    Start(files);
    WriteFile(Path("Language/b.ini"), LanguageFileText("Same", "from b"));
    WriteFile(Path("Language/A.INI"), LanguageFileText("A", "from A"));
    WriteFile(Path("Language/a_same.ini"), LanguageFileText("Same", "from a_same"));
    WriteFile(Path("Language/notes.txt"), LanguageFileText("Text", "from notes"));
    WriteFile(Path("Language/folder.ini/inner.ini"), LanguageFileText("Inner", "from inner"));
    EXPECT_EQ(files.LanguageFileList(),
              (std::vector<std::string>{Path("Language/A.INI"), Path("Language/a_same.ini"),
                                        Path("Language/b.ini"), Path("Language/Multi_ch.ini"),
                                        Path("Language/Multi_eng.ini")}));
    // Two files with one display name: the first in that order wins ("b.ini" would come first
    // by bytes alone).
    files.LoadLanguage("Same");
    EXPECT_EQ(files.GetLanguageText("IDD102_117"), "from a_same");
}

TEST_F(Language, TheTwoLookups) {
    LanguageFiles files;
    Start(files);
    WriteFile(Path("Language/test.ini"),
              "[Setting]\r\nLanguage=Test\r\n[String]\r\nLines=a\\nb\r\nEmpty=\r\n"
              // A character whose second GBK byte is a backslash, followed by the letter n.
              "Trail=\x95\x5Cn\r\n");
    files.LoadLanguage("Test");
    struct Case {
        const char* key;
        std::string got;                   // GetLanguageText
        std::optional<std::string> found;  // LookupLanguageText; none: false
    };
    const Case cases[] = {
        {"Lines", "a\nb", "a\\nb"},
        {"LINES", "a\nb", "a\\nb"},
        {"Trail", "昞n", "昞n"},
        {"Empty", "", std::nullopt},
        {"Missing", "Not found", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(files.GetLanguageText(c.key), c.got);
        std::string text = "unchanged";
        EXPECT_EQ(files.LookupLanguageText(&text, c.key), c.found.has_value());
        EXPECT_EQ(text, c.found.value_or("unchanged"));
    }
    EXPECT_FALSE(files.LookupLanguageText(nullptr, "Lines"));
}

// Without any language file the built-in English texts stand in, and the operator learns why.
TEST_F(Language, BuiltInTextsWhenTheDefaultsCannotBeWritten) {
    WriteFile(Path("Language"), "a file where the folder belongs");
    LanguageFiles files;
    Start(files);
    EXPECT_EQ(files.CurrentLanguageFile(), Path("Language/Multi_eng.ini"));
    EXPECT_EQ(files.GetLanguageText("IDD102_117"), "Connected");
    std::string text = "built-in";
    EXPECT_TRUE(files.LookupLanguageText(&text, "IDD102_117"));
    EXPECT_EQ(text, "Connected");
    EXPECT_EQ(files.GetLanguageText("no such key"), "Not found");
    EXPECT_EQ(Setting(), kEnglishSetting);
    const auto notices = files.TakeNotices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].kind, LanguageNotice::Kind::kNotWritten);
    EXPECT_EQ(notices[0].file, Path("Language/Multi_eng.ini"));
    EXPECT_EQ(notices[0].error, ENOTDIR);
    EXPECT_EQ(notices[1].file, Path("Language/Multi_ch.ini"));
    EXPECT_EQ(files.NoticeText(notices[0]),
              Path("Language/Multi_eng.ini") + " could not be written (Not a directory).");
}

// Sets an environment variable for the life of the object (unset when value is null).
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(Language, ProgramInAFolderNobodyMayWriteKeepsItsFilesPerUser) {
    // Not even root may create files in /proc/self, so this holds whoever runs the tests.
    const char* const kProgram = "/proc/self/quorvan";
    const std::string config = Path("config");
    const std::string home = Path("home");
    struct Case {
        const char* name;
        const char* configHome;
        std::string folder;
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME", config.c_str(), config + "/quorvan/"},
        {"no XDG_CONFIG_HOME", nullptr, home + "/.config/quorvan/"},
        {"a relative XDG_CONFIG_HOME", "config", home + "/.config/quorvan/"},
    };
    ScopedEnv homeEnv("HOME", home.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv configEnv("XDG_CONFIG_HOME", c.configHome);
        LanguageFiles files;
        files.Start(kProgram);
        EXPECT_EQ(files.ProgramFolder(), c.folder);
        EXPECT_EQ(ReadFile(c.folder + "setting.ini"), kEnglishSetting);
        EXPECT_EQ(files.GetLanguageText("IDD102_117"), "Connected");
    }
}

// An installed program: <prefix>/<bindir>/quorvan beside <prefix>/<datadir>/quorvan/Language.
// Whoever runs it, even root who may write anywhere, it leaves the prefix as it is (a setting file
// left there by an older version included) and keeps the operator's files per user, where a file
// of the operator's hides the shipped one of its name.
TEST_F(Language, InstalledProgramKeepsItsFilesPerUserAndReadsTheShippedOnes) {
    const std::string prefix = Path("prefix");
    const std::string bin = prefix + "/" + QUORVAN_INSTALL_BINDIR;
    const std::string shipped = prefix + "/" + QUORVAN_INSTALL_DATADIR + "/quorvan/Language";
    const std::string user = Path("config") + "/quorvan/";
    WriteFile(bin + "/setting.ini", "[Setting]\r\nLanguage=Deutsch\r\n");
    WriteFile(shipped + "/Multi_eng.ini", LanguageFileText("English", "shipped"));
    WriteFile(shipped + "/Multi_ch.ini", LanguageFileText("中 文", "shipped 中"));
    WriteFile(shipped + "/Multi_de.ini", LanguageFileText("Deutsch", "shipped de"));
    ScopedEnv configEnv("XDG_CONFIG_HOME", Path("config").c_str());
    const auto prefixFiles = [&prefix] {
        std::vector<std::string> paths;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix))
            paths.push_back(entry.path().string() + " " +
                            (entry.is_regular_file() ? ReadFile(entry.path()) : "folder"));
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    const std::vector<std::string> before = prefixFiles();

    LanguageFiles files;
    files.Start(bin + "/quorvan");
    EXPECT_EQ(files.ProgramFolder(), user);
    EXPECT_EQ(files.ShippedLanguageFolder(), shipped);
    // The shipped files stand for the defaults: none is written to the user's folder.
    EXPECT_EQ(files.CurrentLanguageFile(), shipped + "/Multi_eng.ini");
    EXPECT_EQ(files.GetLanguageText("IDD102_117"), "shipped");
    EXPECT_EQ(ReadFile(user + "setting.ini"), kEnglishSetting);
    EXPECT_FALSE(std::filesystem::exists(user + "Language/Multi_eng.ini"));

    // The shipped files are UTF-8, the setting file keeps the name in GBK.
    files.LoadLanguage("中 文");
    EXPECT_EQ(files.GetLanguageText("IDD102_117"), "shipped 中");
    EXPECT_EQ(ReadFile(user + "setting.ini"), "[Setting]\r\nLanguage=" + kChineseName + "\r\n");
    LanguageFiles next;
    next.Start(bin + "/quorvan");
    EXPECT_EQ(next.CurrentLanguageFile(), shipped + "/Multi_ch.ini");

    WriteFile(user + "Language/multi_ENG.ini", LanguageFileText("English", "mine"));
    WriteFile(user + "Language/Multi_jp.ini", LanguageFileText("Japanese", "mine jp"));
    EXPECT_EQ(files.LanguageFileList(),
              (std::vector<std::string>{shipped + "/Multi_ch.ini", shipped + "/Multi_de.ini",
                                        user + "Language/multi_ENG.ini",
                                        user + "Language/Multi_jp.ini"}));
    files.LoadLanguage("English");
    EXPECT_EQ(files.GetLanguageText("IDD102_117"), "mine");
    files.LoadLanguage("Deutsch");
    EXPECT_EQ(files.GetLanguageText("IDD102_117"), "shipped de");
    EXPECT_EQ(prefixFiles(), before);
}

// Without the shipped folder a program in a folder named like the installed one is a portable
// copy, and keeps its files beside itself.
TEST_F(Language, PortableCopyInABinFolderKeepsItsFilesBesideItself) {
    const std::string bin = Path(std::string("copy/") + QUORVAN_INSTALL_BINDIR);
    std::filesystem::create_directories(bin);
    ScopedEnv configEnv("XDG_CONFIG_HOME", Path("config").c_str());
    LanguageFiles files;
    files.Start(bin + "/quorvan");
    EXPECT_EQ(files.ProgramFolder(), bin + "/");
    EXPECT_EQ(files.ShippedLanguageFolder(), "");
    EXPECT_EQ(files.CurrentLanguageFile(), bin + "/Language/Multi_eng.ini");
    EXPECT_TRUE(std::filesystem::exists(bin + "/setting.ini"));
}

// Lookups from event threads overlap language switches: each reads the old or the new file.
TEST_F(Language, LookupsDuringLanguageSwitches) {
    LanguageFiles files;
    Start(files);
    std::thread switcher([&] {
        for (int i = 0; i < 100; ++i)
            files.LoadLanguage(i % 2 == 0 ? "中 文" : "English");
    });
    int torn = 0;
    for (int i = 0; i < 300; ++i) {
        const std::string text = files.GetLanguageText("IDD102_117");
        if (text != "Connected" && text != "已连接") ++torn;
    }
    switcher.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace quorvan
