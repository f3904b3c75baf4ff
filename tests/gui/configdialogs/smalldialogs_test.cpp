// The Indy configuration dialog, the Read Memory Bank dialog, the About box and the user guide.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <cstdio>
#include <fstream>

#include "dialogtestutil.h"
#include "gui/configdialogs/aboutdlg.h"
#include "gui/configdialogs/indydialog.h"
#include "gui/configdialogs/readbankdialog.h"
#include "gui/configdialogs/userguide.h"

namespace quorvan {
namespace {

using testing::CatchMessageBoxes;
using testing::Control;

// A click on the button's round indicator, which lies at its left end.
void ClickIndicator(QRadioButton* radio) {
    // Half the height serves for both coordinates: a button 20 pixels high is clicked at (10, 10),
    // however wide it is. The middle of a wide button could lie beyond its text, where a radio
    // button does not react.
    const int middle = radio->height() / 2;
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(middle, middle));
}

// The language is shared by the whole process, so it is set to English before each test and put
// back afterwards, even when a test has switched it or failed halfway.
class SmallDialogs : public ::testing::Test {
  protected:
    void SetUp() override { testing::UseLanguage(testing::kEnglish); }
    void TearDown() override { testing::UseLanguage(testing::kEnglish); }
    MainWindowState state_;
};

TEST_F(SmallDialogs, IndyRadioButtonsNameThemselvesOnEveryClick) {
    testing::UseLanguage(testing::kChinese);  // the dialog keeps its built-in texts
    CIndyDialog dialog(state_, nullptr);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Indy Configuration");
    auto* radio1 = Control<QRadioButton>(&dialog, 1173);
    auto* radio2 = Control<QRadioButton>(&dialog, 1174);
    // Both buttons carry the same label, while their messages below differ, so the message cannot
    // be taken from the label.
    EXPECT_EQ(radio1->text(), "单选1");
    EXPECT_EQ(radio2->text(), "单选1");
    EXPECT_FALSE(radio1->isChecked());
    EXPECT_FALSE(radio2->isChecked());
    EXPECT_EQ(Control<QPushButton>(&dialog, 1)->text(), "确定");
    EXPECT_EQ(Control<QPushButton>(&dialog, 2)->text(), "取消");

    // The click runs inside CatchMessageBoxes, which hands back the boxes it met; the count is
    // asserted before the first one is read.
    auto boxes = CatchMessageBoxes([&] { ClickIndicator(radio1); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Radio1");
    EXPECT_EQ(boxes[0].caption, QApplication::applicationDisplayName());
    EXPECT_TRUE(radio1->isChecked());

    boxes = CatchMessageBoxes([&] { ClickIndicator(radio2); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Radio2");
    EXPECT_TRUE(radio2->isChecked());
    // The two buttons exclude each other: checking the second clears the first.
    EXPECT_FALSE(radio1->isChecked());

    // Clicking a checked radio button changes no state but still counts as a click. The message
    // therefore has to hang on the click; tied to the change of state, it would not appear here.
    boxes = CatchMessageBoxes([&] { ClickIndicator(radio2); });
    ASSERT_EQ(boxes.size(), 1u) << "the checked button shows its message again";
    EXPECT_EQ(boxes[0].text, "Radio2");
    EXPECT_TRUE(radio2->isChecked());

    // Ids 1 and 2 are the OK and Cancel buttons. The dialog is shown again in between, because
    // Cancel has hidden it.
    QTest::mouseClick(Control<QPushButton>(&dialog, 2), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    dialog.show();
    QTest::mouseClick(Control<QPushButton>(&dialog, 1), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Checks the starting values, then that pressing Read neither closes the dialog nor fills its
// field 1038, and that Cancel hides it.
TEST_F(SmallDialogs, ReadBankStartsOnUserWithFourWordsAndReadsNothing) {
    CReadBankDialog dialog(state_, nullptr);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Read Memory Bank");
    auto* banks = Control<QComboBox>(&dialog, 1103);
    QStringList entries;
    for (int i = 0; i < banks->count(); ++i)
        entries << banks->itemText(i);
    // The order matters as well as the names, since the lists are compared entry by entry.
    EXPECT_EQ(entries, (QStringList{"EPC", "Reserved", "TID", "USER"}));
    EXPECT_EQ(banks->currentText(), "USER");
    EXPECT_EQ(Control<QLineEdit>(&dialog, 1039)->text(), "4");
    EXPECT_EQ(Control<QLineEdit>(&dialog, 1037)->text(), "");
    EXPECT_EQ(Control<QLineEdit>(&dialog, 1038)->text(), "");

    QTest::mouseClick(Control<QPushButton>(&dialog, 1179), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible()) << "Read does nothing";
    EXPECT_EQ(Control<QLineEdit>(&dialog, 1038)->text(), "");
    QTest::mouseClick(Control<QPushButton>(&dialog, 2), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(SmallDialogs, AboutShowsTheTextsOfTheLanguageAndTheIcon) {
    // One row per language; the name and version line is the same in both and is therefore checked
    // outside the table.
    struct Case {
        const char* language;
        const char* caption;
        const char* notice;
        const char* ok;
    } cases[] = {
        {testing::kEnglish, "About", "Quorvan UHF RFID reader evaluation tool", "OK"},
        {testing::kChinese, "关于", "Quorvan 超高频RFID读写器评估工具", "确定"},
    };
    for (const Case& c : cases) {
        // The dialog is built after the switch, once per row, so each pass sees texts chosen at
        // construction.
        testing::UseLanguage(c.language);
        CAboutDlg dialog(nullptr);
        EXPECT_EQ(dialog.windowTitle(), c.caption);
        EXPECT_EQ(Control<QLabel>(&dialog, 1002)->text(), "Quorvan v1.0");
        EXPECT_EQ(Control<QLabel>(&dialog, 1003)->text(), c.notice);
        // Only the presence of these two texts is checked, not their wording.
        EXPECT_FALSE(Control<QLabel>(&dialog, 1004)->text().isEmpty());
        EXPECT_FALSE(Control<QLabel>(&dialog, 1005)->text().isEmpty()) << "built in";
        EXPECT_EQ(Control<QPushButton>(&dialog, 1)->text(), c.ok);
        bool hasIcon = false;
        // Labels that hold only text have a null pixmap, so one label with a picture is enough to
        // turn the flag true, wherever it sits in the dialog.
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            hasIcon = hasIcon || !label->pixmap().isNull();
        }
        EXPECT_TRUE(hasIcon);
    }
}

TEST_F(SmallDialogs, AboutClosesWithEnterAndEscape) {
    // A new dialog for each key keeps the result of Return from being mistaken for that of Escape.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        CAboutDlg dialog(nullptr);
        dialog.show();
        // Makes the dialog the active window before the key is sent, as it would be for a user at
        // the keyboard.
        QApplication::setActiveWindow(&dialog);
        QTest::keyClick(&dialog, key);
        EXPECT_FALSE(dialog.isVisible()) << key;
        EXPECT_EQ(dialog.result(), key == Qt::Key_Return ? QDialog::Accepted : QDialog::Rejected);
    }
}

// For guides opened through ShowUserGuide, which gives the test no pointer to own: they are found
// among the application's top-level windows instead, both to inspect them and to delete them after
// each test.
class UserGuide : public ::testing::Test {
  protected:
    void TearDown() override {
        // topLevelWidgets returns a list of its own, so deleting windows inside the loop does not
        // disturb the iteration. Guides that a test keeps on its stack are already destroyed by
        // now and are not met here.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<CUserGuide*>(window) != nullptr) delete window;
        }
        testing::UseLanguage(testing::kEnglish);
    }
    static std::vector<CUserGuide*> OpenGuides() {
        std::vector<CUserGuide*> guides;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* guide = qobject_cast<CUserGuide*>(window);
            // Hidden guides are left out, so the tests count what a user would see.
            if (guide != nullptr && guide->isVisible()) guides.push_back(guide);
        }
        return guides;
    }
};

TEST_F(UserGuide, FollowsTheActiveLanguage) {
    testing::UseLanguage(testing::kEnglish);
    EXPECT_EQ(ActiveGuideLanguage(), GuideLanguage::kEnglish);
    ShowUserGuide(nullptr);
    ASSERT_EQ(OpenGuides().size(), 1u);
    CUserGuide* english = OpenGuides()[0];
    EXPECT_EQ(english->windowTitle(), "Quorvan User Guide");
    EXPECT_EQ(english->Contents()->item(0)->text(), "Quorvan user guide");
    EXPECT_EQ(english->Contents()->item(1)->text(), "Before you start");

    ShowUserGuide(nullptr);
    EXPECT_EQ(OpenGuides().size(), 1u) << "a second Help brings the same window forward";
    // The same pointer proves that the window was reused, not closed and replaced by an equal one.
    EXPECT_EQ(OpenGuides()[0], english);

    testing::UseLanguage(testing::kChinese);
    EXPECT_EQ(ActiveGuideLanguage(), GuideLanguage::kChinese);
    ShowUserGuide(nullptr);
    // Still one visible guide after the change of language: the Chinese one has taken the place of
    // the English one. The earlier pointer is not used from here on, since the old window may be
    // gone.
    ASSERT_EQ(OpenGuides().size(), 1u);
    CUserGuide* chinese = OpenGuides()[0];
    EXPECT_EQ(chinese->Language(), GuideLanguage::kChinese);
    EXPECT_EQ(chinese->windowTitle(), "Quorvan 使用指南");
    EXPECT_EQ(chinese->Contents()->item(1)->text(), "开始之前");
}

// Files saved as UTF-8: their names are read as such, so a French name is no Chinese one.
TEST_F(UserGuide, FollowsFilesInUtf8) {
    // The path is joined without a separator, so ProgramFolder has to end with one.
    const std::string path = AppLanguage().ProgramFolder() + "Language/Utf8.ini";
    // The language name decides the guide: the Chinese name selects the Chinese guide, and a name
    // with no guide of its own, such as French, gets the English one.
    for (const auto& [name, language] : {std::pair{"简体中文", GuideLanguage::kChinese},
                                         std::pair{"Français", GuideLanguage::kEnglish}}) {
        {
            // The inner block closes the stream, so the file is completely written before
            // UseLanguage looks for it. Truncating lets the second name replace the first in the
            // same file.
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            file << "[Setting]\r\nLanguage=" << name << "\r\n[String]\r\n";
        }
        testing::UseLanguage(name);
        // Shows that the name was found in this file, so the guide checked next really follows
        // from a name read as UTF-8.
        EXPECT_EQ(AppLanguage().CurrentLanguageFile(), path) << name;
        EXPECT_EQ(ActiveGuideLanguage(), language) << name;
    }
    // Leaves the test language before its file is deleted, so the current language does not rest
    // on a missing file.
    testing::UseLanguage(testing::kEnglish);
    std::remove(path.c_str());
}

TEST_F(UserGuide, CoversWhatAFirstSessionNeeds) {
    for (GuideLanguage language : {GuideLanguage::kEnglish, GuideLanguage::kChinese}) {
        CUserGuide guide(language, nullptr);
        // Plain text leaves out the markup, so a topic is found even where formatting surrounds
        // it.
        const QString text = guide.Browser()->toPlainText();
        // Commands, paths, addresses and ports read the same in both languages, so one list serves
        // both guides.
        for (const char* topic : {"/dev/ttyUSB0", "KESTAVI_COM", "dialout", "quorvan --demo",
                                  "127.0.0.1", "4001", "6001", "CSV", "00-00-00-00"}) {
            EXPECT_TRUE(text.contains(topic))
                << topic << " in guide " << static_cast<int>(language);
        }
        EXPECT_GE(guide.Contents()->count(), 10);
        for (int i = 0; i < guide.Contents()->count(); ++i) {
            // Each entry carries the target of its section under UserRole; an entry without one
            // would have nowhere to lead.
            EXPECT_FALSE(guide.Contents()->item(i)->data(Qt::UserRole).toString().isEmpty()) << i;
        }
    }
}

TEST_F(UserGuide, ContentsEntriesScrollToTheirSection) {
    CUserGuide guide(GuideLanguage::kEnglish, nullptr);
    guide.show();
    // The text must be laid out in a visible window first; until then the scroll bar may have no
    // range, and its value would stay at 0.
    QApplication::processEvents();
    QScrollBar* scroll = guide.Browser()->verticalScrollBar();
    const int last = guide.Contents()->count() - 1;
    // Choosing the row from code has to scroll just as a click would. With 10 entries the last row
    // is 9.
    guide.Contents()->setCurrentRow(last);
    EXPECT_GT(scroll->value(), 0);
    // Row 0 is a real change because the last row was current, so the browser has to move back.
    guide.Contents()->setCurrentRow(0);
    EXPECT_EQ(scroll->value(), 0) << "the title leads back to the top";
}

}  // namespace
}  // namespace quorvan
