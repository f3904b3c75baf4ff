// The language files as operators leave them: edited, saved by other editors, cut short, huge,
// linked, or not theirs to write. None of them may be overwritten, and the window always gets
// texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "language/language.h"
#include "test_files.h"

namespace quorvan {
namespace {

namespace fs = std::filesystem;
using Kind = LanguageNotice::Kind;
using testing::AsNobody;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

const std::string kBom = "\xEF\xBB\xBF";
const std::string kEnglishSetting = "[Setting]\r\nLanguage=English\r\n";
// The setting file holds the name in GBK, whatever encoding the language file itself was saved in.
const std::string kChineseSetting = "[Setting]\r\nLanguage=\xD6\xD0\x20\xCE\xC4\r\n";

std::string Default(int resource) {
    TempFolder folder;
    WriteDefaultFile(resource, folder / "file.ini");
    return ReadFile(folder / "file.ini");
}

// A default file with the Single Scan button's text edited by the operator.
std::string Edited(int resource, const std::string& singleScan) {
    // Only the first entry with this key changes, up to its line end, and the rest stays byte for
    // byte. The key has to be in the default file: replace throws when find has found nothing.
    std::string text = Default(resource);
    const size_t at = text.find("IDD102_1030=");
    const size_t end = text.find("\r\n", at);
    return text.replace(at, end - at, "IDD102_1030=" + singleScan);
}

// Text that differs from the built-in "Single Scan" shows in each test whether a text came from
// the operator's file or from the program.
const std::string kEditedEnglish = Edited(kEnglishLanguageResource, "Single Scan (mine)");
const std::string kEditedChinese = Edited(kChineseLanguageResource, "\xB5\xA5\xB4\xCE");  // 单次

// Googletest builds a new object of this class for each test, so each test gets its own folder_.
// The cases inside one test share it and have to clean up after themselves.
class LanguageFileCases : public ::testing::Test {
  public:  // the cases' changes reach the folder
    std::string Path(const std::string& name) const { return folder_ / name; }
    void Write(const std::string& name, const std::string& bytes) const {
        WriteFile(Path(name), bytes);
    }
    // The program folder as the operator left it: both default files edited.
    void Prepare(const std::string& setting) const {
        Write("setting.ini", setting);
        Write("Language/Multi_eng.ini", kEditedEnglish);
        Write("Language/Multi_ch.ini", kEditedChinese);
    }
    // Start gets the path of a program inside the folder, not the folder itself, and setting.ini
    // and Language are looked for beside it. The tests put no file at that path.
    void Start(LanguageFiles& files) const { files.Start(folder_.path() / "quorvan"); }

    TempFolder folder_;
};

// Each case changes the prepared folder, starts, may choose a language, and then finds the
// active file, a text, the notices and every language file as it left them.
TEST_F(LanguageFileCases, NoFileIsOverwrittenAndTheWindowKeepsItsTexts) {
    // The file is complete and has 10 << 20, or 10,485,760, further bytes in a comment line at its
    // end. Its size is thus the only reason to turn it down, and the expected text is then the
    // built-in one, without "(mine)".
    const std::string hugeEnglish = kEditedEnglish + "; " + std::string(10 << 20, 'x') + "\r\n";
    // The halves still hold the early key IDD102_1030 but no longer IDD178_1148, so one text comes
    // from the file and the other from the program.
    const std::string half = kEditedEnglish.substr(0, kEditedEnglish.size() / 2);
    const std::string halfChinese = kEditedChinese.substr(0, kEditedChinese.size() / 2);
    struct Case {
        const char* name;
        std::string setting;
        std::function<void(LanguageFileCases&)> change;
        std::string choose;  // the argument of a LoadLanguage after start; empty: none
        const char* active;
        std::string singleScan;  // IDD102_1030
        std::string killQuit;    // IDD178_1148, near the end of the files
        std::vector<Kind> notices;
    };
    // The two texts are read together: singleScan shows whether the file was used, killQuit what
    // fills a gap. Gaps in Multi_ch.ini are filled in Chinese, those in the other files in
    // English, so the Japanese file gives "Quit". A missing default file is no reason for a
    // notice, as it is simply written again.
    const Case cases[] = {
        {"a byte-order mark",
         kEnglishSetting,
         [&](auto& t) { t.Write("Language/Multi_eng.ini", kBom + kEditedEnglish); },
         "",
         "Multi_eng.ini",
         "Single Scan (mine)",
         "Quit",
         {}},
        {"a Chinese file saved as UTF-8 with a mark",
         kChineseSetting,
         [&](auto& t) {
             // The file is UTF-8 here while the saved name is in GBK, so the two can only match
             // once both are converted. Its single entry leaves the other texts to the built-in
             // Chinese ones.
             t.Write("Language/Multi_ch.ini",
                     kBom + "[Setting]\r\nLanguage=中 文\r\n[String]\r\nIDD102_1030=单次\r\n");
         },
         "",
         "Multi_ch.ini",
         "单次",
         "退出",
         {Kind::kIncomplete}},
        {"an empty saved name",
         "[Setting]\r\nLanguage=\r\n",
         nullptr,
         "",
         "Multi_eng.ini",
         "Single Scan (mine)",
         "Quit",
         {}},
        {"a UTF-8 display name",
         kEnglishSetting,
         [&](auto& t) {
             t.Write("Language/Multi_jp.ini",
                     "[Setting]\r\nLanguage=日本語\r\n[String]\r\nIDD102_1030=一回\r\n");
         },
         "日本語",
         "Multi_jp.ini",
         "一回",
         "Quit",
         {Kind::kIncomplete}},
        {"a display name that is no text, chosen by file name",
         kEnglishSetting,
         [&](auto& t) {
             // FF FF is valid neither as UTF-8 nor as GBK, so there is no name to show and the
             // file is chosen by its file name.
             t.Write("Language/Multi_xx.ini",
                     "[Setting]\r\nLanguage=\xFF\xFF\r\n[String]\r\nIDD102_1030=xx\r\n");
         },
         "Multi_xx.ini",
         "Multi_xx.ini",
         "xx",
         "Quit",
         {Kind::kNameNotText, Kind::kIncomplete}},
        {"a 10 MB file",
         kEnglishSetting,
         [&](auto& t) { t.Write("Language/Multi_eng.ini", hugeEnglish); },
         "",
         "Multi_eng.ini",
         "Single Scan",
         "Quit",
         {Kind::kTooLarge}},
        {"a truncated file",
         kEnglishSetting,
         [&](auto& t) { t.Write("Language/Multi_eng.ini", half); },
         "",
         "Multi_eng.ini",
         "Single Scan (mine)",
         "Quit",
         {Kind::kIncomplete}},
        {"a truncated Chinese file",
         kChineseSetting,
         [&](auto& t) { t.Write("Language/Multi_ch.ini", halfChinese); },
         "",
         "Multi_ch.ini",
         "单次",
         "退出",
         {Kind::kIncomplete}},
        {"an empty Chinese file, chosen by file name",
         kEnglishSetting,
         [&](auto& t) { t.Write("Language/Multi_ch.ini", ""); },
         "Multi_ch.ini",
         "Multi_ch.ini",
         "单次盘点",
         "退出",
         {Kind::kNoName, Kind::kIncomplete}},
        {"the English file missing",
         kEnglishSetting,
         [&](auto& t) { fs::remove(t.Path("Language/Multi_eng.ini")); },
         "",
         "Multi_eng.ini",
         "Single Scan",
         "Quit",
         {}},
        {"the English file a symbolic link",
         kEnglishSetting,
         [&](auto& t) {
             t.Write("mine/eng.ini", kEditedEnglish);
             // The prepared file has to go first, since a link cannot be created where a file
             // already is. The link's target counts from the Language folder, hence the "..".
             fs::remove(t.Path("Language/Multi_eng.ini"));
             fs::create_symlink("../mine/eng.ini", t.Path("Language/Multi_eng.ini"));
         },
         "",
         "Multi_eng.ini",
         "Single Scan (mine)",
         "Quit",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes setting.ini afresh as well, which undoes a choice that the case before may have
        // saved.
        Prepare(c.setting);
        if (c.change) c.change(*this);
        // Taken after the case's change and before the start, so it holds what the operator left.
        // A default file that Start adds is not in it and is checked for separately below.
        std::vector<std::pair<std::string, std::string>> before;
        for (const auto& entry : fs::directory_iterator(Path("Language"))) {
            before.emplace_back(entry.path(), ReadFile(entry.path()));
        }
        LanguageFiles files;
        Start(files);
        if (!c.choose.empty()) files.LoadLanguage(c.choose);
        EXPECT_EQ(files.CurrentLanguageFile(), Path("Language/") + c.active);
        EXPECT_EQ(files.GetLanguageText("IDD102_1030"), c.singleScan);
        EXPECT_EQ(files.GetLanguageText("IDD178_1148"), c.killQuit);
        std::vector<Kind> notices;
        for (const LanguageNotice& notice : files.TakeNotices()) {
            notices.push_back(notice.kind);
            EXPECT_TRUE(fs::exists(notice.file)) << notice.file;
        }
        // The order counts too: what is wrong with the name is reported before the missing texts.
        EXPECT_EQ(notices, c.notices);
        for (const auto& [path, bytes] : before)
            EXPECT_EQ(ReadFile(path), bytes) << path;
        // The comparison above reads through the link and would also pass if a plain copy had
        // taken its place, so the file behind the link is checked as well.
        if (fs::is_symlink(Path("Language/Multi_eng.ini"))) {
            EXPECT_EQ(ReadFile(Path("mine/eng.ini")), kEditedEnglish);
        }
        if (!fs::exists(Path("Language/Multi_eng.ini"))) ADD_FAILURE() << "no English file";
        // Files such as Multi_jp.ini would otherwise stay and turn up in the next case. Removing a
        // link leaves its target alone.
        fs::remove_all(Path("Language"));
    }
}

TEST_F(LanguageFileCases, TheMissingDefaultIsWrittenAndTheOtherKept) {
    Prepare(kEnglishSetting);
    fs::remove(Path("Language/Multi_eng.ini"));
    LanguageFiles files;
    Start(files);
    EXPECT_EQ(ReadFile(Path("Language/Multi_eng.ini")), Default(kEnglishLanguageResource));
    EXPECT_EQ(ReadFile(Path("Language/Multi_ch.ini")), kEditedChinese);
}

// The list shows each readable file by what the operator can recognise, and a choice lasts.
TEST_F(LanguageFileCases, ListedNamesAndTheChoiceOfThem) {
    Prepare(kEnglishSetting);
    Write("Language/Multi_jp.ini",
          "[Setting]\r\nLanguage=日本語\r\n[String]\r\nIDD102_1030=一回\r\n");
    Write("Language/Multi_xx.ini", "[Setting]\r\nLanguage=\xFF\r\n");
    Write("Language/Multi_zz.ini", "; nothing\r\n");
    // One byte over the limit is enough to keep the file out of the list.
    Write("Language/Multi_big.ini", std::string(kLanguageFileLimit + 1, ';'));
    LanguageFiles files;
    Start(files);
    std::vector<std::string> labels;
    for (const LanguageChoice& choice : files.LanguageChoices()) {
        labels.push_back(choice.label + (choice.active ? " *" : ""));
    }
    // The labels follow the order of the file names: ch, eng, jp, xx, zz. The last two files have
    // no usable name, one because FF is no text and one because it has no entry, so their file
    // names stand in.
    EXPECT_EQ(labels, (std::vector<std::string>{"中 文", "English *", "日本語", "Multi_xx.ini",
                                                "Multi_zz.ini"}));
    for (const char* label : {"日本語", "Multi_xx.ini"}) {
        SCOPED_TRACE(label);
        files.LoadLanguage(label);
        // A second object started on the same folder plays the next program start; it can know the
        // choice only from what the first one saved.
        LanguageFiles next;
        Start(next);
        // 2 and 3 are the places of the two labels in the list above. One side is made a
        // std::string so that the texts are compared and not two pointers.
        EXPECT_EQ(next.LanguageChoices().at(label == std::string("日本語") ? 2 : 3).active, true);
    }
    EXPECT_EQ(ReadFile(Path("Language/Multi_eng.ini")), kEditedEnglish);
}

// Texts are read when a file becomes active, not at each lookup.
TEST_F(LanguageFileCases, LookupsReadTheFileLoadedNotTheDisk) {
    Prepare(kEnglishSetting);
    LanguageFiles files;
    Start(files);
    Write("Language/Multi_eng.ini", Edited(kEnglishLanguageResource, "changed on disk"));
    EXPECT_EQ(files.GetLanguageText("IDD102_1030"), "Single Scan (mine)");
    // Choosing the language that is already active reads its file again, which is how an edit gets
    // in without a restart.
    files.LoadLanguage("English");
    EXPECT_EQ(files.GetLanguageText("IDD102_1030"), "changed on disk");
}

TEST_F(LanguageFileCases, AnIncompleteFileIsReportedOnce) {
    Prepare(kEnglishSetting);
    Write("Language/Multi_eng.ini", kEditedEnglish.substr(0, kEditedEnglish.size() / 2));
    LanguageFiles files;
    Start(files);
    const auto notices = files.TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].file, Path("Language/Multi_eng.ini"));
    // Only a lower bound, so that adding texts to the program does not break the test; the message
    // below is built from the count actually reported.
    EXPECT_GT(notices[0].missing, 50u);
    EXPECT_EQ(files.NoticeText(notices[0]),
              Path("Language/Multi_eng.ini") + " is missing " + std::to_string(notices[0].missing) +
                  " of the program's texts; the built-in ones are shown in their place. Delete the file to have "
                  "the complete default written at the next start.");
    // Going to Chinese and back loads the same incomplete file a second time. The first notice was
    // already taken, so an empty list means that no new one was made.
    files.LoadLanguage("中 文");
    files.LoadLanguage("English");
    EXPECT_TRUE(files.TakeNotices().empty());
}

TEST_F(LanguageFileCases, ASettingFileThatIsALinkStaysOne) {
    Prepare(kEnglishSetting);
    Write("mine/setting.ini", kEnglishSetting);
    fs::remove(Path("setting.ini"));
    fs::create_symlink(Path("mine/setting.ini"), Path("setting.ini"));
    LanguageFiles files;
    Start(files);
    files.LoadLanguage("中 文");
    EXPECT_TRUE(fs::is_symlink(Path("setting.ini")));
    // The name was passed in as UTF-8 and has to arrive in the linked file as GBK.
    EXPECT_EQ(ReadFile(Path("mine/setting.ini")), kChineseSetting);
    EXPECT_TRUE(files.TakeNotices().empty());
}

// What the notices say, one line each: kind, file name, error.
std::string Summary(const std::vector<LanguageNotice>& notices) {
    // Puts the notices into one string, the form in which AsNobody hands back a result.
    std::string text;
    for (const LanguageNotice& notice : notices) {
        text += std::to_string(static_cast<int>(notice.kind)) + " " +
                fs::path(notice.file).filename().string() + " " + std::to_string(notice.error) +
                "\n";
    }
    return text;
}

TEST_F(LanguageFileCases, AReadOnlySettingFileIsReportedOnce) {
    if (geteuid() != 0) GTEST_SKIP() << "becoming nobody needs root";
    Prepare(kEnglishSetting);
    // The folder itself is writable for everyone, so only the mode of setting.ini stands in the
    // way of saving.
    ASSERT_EQ(chmod(folder_.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(Path("setting.ini").c_str(), 0444), 0);
    // Notices are taken three times. The start adds none, the first choice adds the one expected
    // below, and the two later choices add none. The Chinese text at the end shows that the
    // language still changes when the choice cannot be saved.
    const std::string seen = AsNobody([this] {
        LanguageFiles files;
        Start(files);
        std::string text = Summary(files.TakeNotices());
        files.LoadLanguage("中 文");
        text += Summary(files.TakeNotices());
        files.LoadLanguage("English");
        files.LoadLanguage("中 文");
        text += Summary(files.TakeNotices());
        return text + files.GetLanguageText("IDD102_1030");
    });
    EXPECT_EQ(seen, std::to_string(static_cast<int>(Kind::kSettingNotSaved)) + " setting.ini " +
                        std::to_string(EACCES) + "\n单次");
    EXPECT_EQ(ReadFile(Path("setting.ini")), kEnglishSetting);
}

TEST_F(LanguageFileCases, AnUnreadableFileGivesTheBuiltInTexts) {
    if (geteuid() != 0) GTEST_SKIP() << "becoming nobody needs root";
    Prepare(kEnglishSetting);
    ASSERT_EQ(chmod(folder_.path().c_str(), 0777), 0);
    // Mode 0 does not keep root from reading, so the start has to run as nobody to meet the error.
    ASSERT_EQ(chmod(Path("Language/Multi_eng.ini").c_str(), 0), 0);
    const std::string seen = AsNobody([this] {
        LanguageFiles files;
        Start(files);
        return Summary(files.TakeNotices()) + files.GetLanguageText("IDD102_1030");
    });
    // The text comes without "(mine)", so it is the built-in one. The last check reads the file as
    // root again and finds that the start did not write the default over it.
    EXPECT_EQ(seen, std::to_string(static_cast<int>(Kind::kUnreadable)) + " Multi_eng.ini " +
                        std::to_string(EACCES) + "\nSingle Scan");
    EXPECT_EQ(ReadFile(Path("Language/Multi_eng.ini")), kEditedEnglish);
}

}  // namespace
}  // namespace quorvan
