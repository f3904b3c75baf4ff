// What the operator is told about the language and setting files: the start-up message box and
// the note after a language switch.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/languagenotices.h"
#include "window_fixture.h"

namespace quorvan::testing {
namespace {

constexpr int kLanguageList = 1001;

TEST_F(MainWindow, StartUpNoticesShowInOneMessageBox) {
    const std::string english = (folder_.path() / "Language/Multi_eng.ini").string();
    const std::string chinese = (folder_.path() / "Language/Multi_ch.ini").string();
    const std::vector<LanguageNotice> notices = {
        {LanguageNotice::Kind::kTooLarge, english},
        {LanguageNotice::Kind::kUnreadable, chinese, EACCES},
    };
    const auto box = AnswerMessageBox([&] { ShowLanguageNoticesBox(window_.get(), notices); });
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->title, "Language files");
    EXPECT_EQ(box->text.toStdString(),
              english +
                  " is larger than 1 MiB and was not read; the built-in texts are shown instead."
                  "\n\n" +
                  chinese +
                  " cannot be read (Permission denied); the built-in texts are shown instead.");
    EXPECT_FALSE(AnswerMessageBox([&] { ShowLanguageNoticesBox(window_.get(), {}); }));
}

// The setting file cannot be replaced (a folder stands in its place, which stops root too): the
// switch still happens, and the note says the choice is not saved, once.
TEST_F(MainWindow, ASwitchThatCannotBeSavedSaysSoOnce) {
    const std::filesystem::path setting = folder_.path() / "setting.ini";
    std::filesystem::remove(setting);
    std::filesystem::create_directory(setting);
    auto* languages = Control<QComboBox>(kLanguageList);
    languages->setCurrentIndex(0);
    EXPECT_EQ(window_->windowTitle(), "超高频集成演示软件评估版 V1.5");
    EXPECT_EQ(Pane(kPaneNote).toStdString(),
              "操作提示:无法写入 " + setting.string() + "（Is a directory）；语言选择未被保存。");
    languages->setCurrentIndex(1);
    EXPECT_EQ(Pane(kPaneNote), "Note:");
}

}  // namespace
}  // namespace quorvan::testing
