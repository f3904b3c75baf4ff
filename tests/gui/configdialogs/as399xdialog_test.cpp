// The AS399x configuration dialog with a driver that records what it is asked to send.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <tuple>

#include "dialogtestutil.h"
#include "gui/configdialogs/as399xdialog.h"
#include "gui/configdialogs/spinedit.h"

namespace quorvan {
namespace {

using testing::Control;
using testing::PressArrow;
using testing::RecordingDriver;

// Opens the dialog on a MainWindowState whose driver is a RecordingDriver, works its controls with
// the mouse or by text, and checks both what was sent and what the dialog shows. Controls are
// found by the numbers below, through the Control helper. A press on a Set button ends in a Config
// call, which the driver stores as a copy with its type: 9 for the mode, 0 for the frequencies, 8
// for Gen2. The settings record in state_ outlives each dialog and carries values from one set to
// the next.
enum Id {
    kModeBox = 1104,
    kSetMode = 1116,
    kProfileBox = 1100,
    kStart = 1044,
    kEnd = 1045,
    kIncrement = 1043,
    kRssi = 1046,
    kListen = 1047,
    kIdle = 1048,
    kAllocation = 1049,
    kSetFrequencies = 1036,
    kLinkFreqBox = 1107,
    kCodingBox = 1106,
    kSessionBox = 1075,
    kQBegin = 1050,
    kPilotTone = 1101,
    kSetGen2 = 1042,
    kResult = 1058,
};

// Compares field by field through tuples, so a field counts as compared only when it is listed
// here.
bool SameFields(const ReaderConfig& a, const ReaderConfig& b) {
    auto fields = [](const ReaderConfig& c) {
        return std::tuple(c.mode, c.startFreq, c.endFreq, c.rssiThreshold, c.increment, c.linkFreq,
                          c.coding, c.session, c.gen2Value4, c.qBegin, c.sensitivity, c.rfPower,
                          c.errorCode);
    };
    return fields(a) == fields(b);
}

class As399xDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::UseLanguage(testing::kEnglish);
        state_.Driver = &driver_;
        // Neither value is zero, so the tests can tell a set that keeps these fields from one that
        // clears them.
        state_.ReaderSettings.rfPower = 0x13;
        state_.ReaderSettings.sensitivity = 0x0A;
    }
    // The active language is shared by the whole test program, and some tests leave Chinese
    // behind.
    void TearDown() override { testing::UseLanguage(testing::kEnglish); }

    // The dialog, opened the way the main window opens it.
    std::unique_ptr<CAS399xDialog> Open() {
        auto dialog = std::make_unique<CAS399xDialog>(state_, nullptr);
        dialog->show();
        return dialog;
    }
    // Tries the spin control first, then the plain edit, then the combo box. Any other control
    // yields a null QString, which compares equal to "".
    QString Text(QWidget* dialog, int id) {
        QWidget* control = Control(dialog, id);
        if (auto* spin = qobject_cast<CSpinEdit*>(control)) return spin->text();
        if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
        if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText();
        return {};
    }
    void Select(QWidget* dialog, int id, const QString& text) {
        auto* box = Control<QComboBox>(dialog, id);
        // The match is exact, blanks included: the list has "40  KHz" with two blanks but "320
        // KHz" with one.
        const int index = box->findText(text);
        // A failed assertion leaves only this helper; the calling test carries on with the old
        // selection.
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
    }
    void SetText(QWidget* dialog, int id, const QString& text) {
        Control<CSpinEdit>(dialog, id)->SetText(text);
    }
    void Press(QWidget* dialog, int id) {
        QTest::mouseClick(Control<QPushButton>(dialog, id), Qt::LeftButton);
    }

    RecordingDriver driver_;
    MainWindowState state_;
};

TEST_F(As399xDialogTest, StartValues) {
    // The mode must be in the record before Open, since the box takes its selection from there;
    // index 2 is "Auto Power + UniqueEPC".
    state_.ReaderSettings.mode = 2;
    auto dialog = Open();
    EXPECT_EQ(dialog->windowTitle(), "AS399x Configuration");
    EXPECT_EQ(Text(dialog.get(), kModeBox), "Auto Power + UniqueEPC");
    EXPECT_EQ(Text(dialog.get(), kProfileBox), "China.920");
    EXPECT_EQ(Text(dialog.get(), kStart), "920625");
    EXPECT_EQ(Text(dialog.get(), kEnd), "924375");
    EXPECT_EQ(Text(dialog.get(), kIncrement), "210");
    EXPECT_EQ(Text(dialog.get(), kRssi), "-40");
    EXPECT_EQ(Text(dialog.get(), kQBegin), "2");
    EXPECT_EQ(Text(dialog.get(), kLinkFreqBox), "40  KHz");
    EXPECT_EQ(Text(dialog.get(), kCodingBox), "FM0");
    EXPECT_EQ(Text(dialog.get(), kSessionBox), "S0");
    for (int timing : {kListen, kIdle, kAllocation}) {
        EXPECT_EQ(Text(dialog.get(), timing), "0");
        EXPECT_FALSE(Control(dialog.get(), timing)->isEnabled());
    }
    EXPECT_FALSE(Control<QCheckBox>(dialog.get(), kPilotTone)->isChecked());
    EXPECT_EQ(Text(dialog.get(), kResult), "");
    EXPECT_TRUE(Control<QLineEdit>(dialog.get(), kResult)->isReadOnly());
    EXPECT_TRUE(Control<QPushButton>(dialog.get(), kSetMode)->isDefault());
    EXPECT_TRUE(driver_.calls.empty()) << "opening sends nothing";
}

TEST_F(As399xDialogTest, OnlyTheModeComesFromTheMainWindow) {
    auto dialog = Open();
    Select(dialog.get(), kProfileBox, "USA");
    SetText(dialog.get(), kIncrement, "500");
    Select(dialog.get(), kModeBox, "Normal + RepeatEPC");
    Press(dialog.get(), kSetMode);
    // The first dialog is destroyed, so whatever the second one shows comes from state_ or from
    // its own start values.
    dialog.reset();

    dialog = Open();
    EXPECT_EQ(Text(dialog.get(), kModeBox), "Normal + RepeatEPC");
    EXPECT_EQ(Text(dialog.get(), kProfileBox), "China.920");
    EXPECT_EQ(Text(dialog.get(), kStart), "920625");
    EXPECT_EQ(Text(dialog.get(), kIncrement), "210");
}

TEST_F(As399xDialogTest, TextsOfTheLanguageFile) {
    testing::UseLanguage(testing::kChinese);
    auto dialog = Open();
    EXPECT_EQ(dialog->windowTitle(), "AS399x 配置");
    EXPECT_EQ(Control<QGroupBox>(dialog.get(), 1129)->title(), "模式设置");
    EXPECT_EQ(Control<QLabel>(dialog.get(), 1133)->text(), "起始频率:");
    EXPECT_EQ(Control<QPushButton>(dialog.get(), kSetGen2)->text(), "设置");
    EXPECT_EQ(Text(dialog.get(), kStart), "920625") << "the start values come after the texts";
}

TEST_F(As399xDialogTest, ProfileFillsStartAndEndOnly) {
    auto dialog = Open();
    // 250 differs from the start value 210, so a profile that reset the increment would be
    // noticed.
    SetText(dialog.get(), kIncrement, "250");
    Select(dialog.get(), kProfileBox, "Japan");
    EXPECT_EQ(Text(dialog.get(), kStart), "952400");
    EXPECT_EQ(Text(dialog.get(), kEnd), "953600");
    EXPECT_EQ(Text(dialog.get(), kIncrement), "250");
    Select(dialog.get(), kProfileBox, "Europe");
    EXPECT_EQ(Text(dialog.get(), kStart), "865700");
    EXPECT_EQ(Text(dialog.get(), kEnd), "867500");
    EXPECT_TRUE(driver_.calls.empty());
}

// Each case sets a text, steps once and compares. The threshold's arrows run backwards: up turns
// -40 into -41 and down gives -39, with 0 as its upper end. The frequencies and Q stop at 0 going
// down. Text that is no number counts as 0, so "abc" stepped up becomes "1".
TEST_F(As399xDialogTest, SpinArrows) {
    auto dialog = Open();
    struct Case {
        int edit;
        const char* before;
        bool up;
        const char* after;
    } cases[] = {
        {kRssi, "-40", true, "-41"}, {kRssi, "-40", false, "-39"},
        {kRssi, "0", false, "0"},    {kStart, "0", false, "0"},
        {kStart, "1", false, "0"},   {kStart, "920625", true, "920626"},
        {kEnd, "0", false, "0"},     {kIncrement, "210", false, "209"},
        {kQBegin, "0", false, "0"},  {kQBegin, "2", true, "3"},
        {kQBegin, "abc", true, "1"}, {kListen, "0", true, "0"},
    };
    for (const Case& c : cases) {
        auto* spin = Control<CSpinEdit>(dialog.get(), c.edit);
        // The timing fields are disabled; their arrows would do nothing even if pressed.
        if (!spin->isEnabled()) {
            spin->SetText(c.before);
            // A mouse click would not reach a disabled control, so the step is called directly;
            // the text must still stay "0".
            spin->stepBy(c.up ? 1 : -1);
        } else {
            spin->SetText(c.before);
            PressArrow(spin, c.up);
        }
        EXPECT_EQ(spin->text(), c.after) << c.edit << ' ' << c.before << (c.up ? " up" : " down");
    }
    EXPECT_TRUE(driver_.calls.empty());
}

TEST_F(As399xDialogTest, SetModeSendsTheIndexAsType9) {
    // A value the dialog doesn't show: its start field reads 920625. Finding 1234 in the sent copy
    // proves that the mode set begins from the record and not from the other fields.
    state_.ReaderSettings.startFreq = 1234;
    auto dialog = Open();
    Select(dialog.get(), kModeBox, "Auto Power + RepeatEPC");
    Press(dialog.get(), kSetMode);
    ASSERT_EQ(driver_.calls.size(), 1u);
    EXPECT_EQ(driver_.calls[0].type, 9);
    EXPECT_EQ(driver_.calls[0].config.mode, 3);
    EXPECT_EQ(driver_.calls[0].config.startFreq, 1234u) << "other groups stay as they were";
    EXPECT_EQ(state_.ReaderSettings.mode, 3);
    EXPECT_EQ(Text(dialog.get(), kResult), "Set mode success");

    // The driver reports 1 for success; 0 makes the same press show the failure text.
    driver_.result = 0;
    Press(dialog.get(), kSetMode);
    EXPECT_EQ(Text(dialog.get(), kResult), "Set mode failed");
}

TEST_F(As399xDialogTest, SetFrequenciesTruncatesTheThresholdTo8Bits) {
    auto dialog = Open();
    Select(dialog.get(), kProfileBox, "Korea");
    SetText(dialog.get(), kIncrement, "300");
    Press(dialog.get(), kSetFrequencies);
    ASSERT_EQ(driver_.calls.size(), 1u);
    const ReaderConfig& sent = driver_.calls[0].config;
    EXPECT_EQ(driver_.calls[0].type, 0);
    EXPECT_EQ(sent.startFreq, 917300u);
    EXPECT_EQ(sent.endFreq, 920300u);
    EXPECT_EQ(sent.increment, 300u);
    // The threshold field still holds -40, and 256 - 40 = 216 = 0xD8.
    EXPECT_EQ(sent.rssiThreshold, 0xD8);
    EXPECT_EQ(sent.rfPower, 0x13);
    EXPECT_EQ(sent.sensitivity, 0x0A) << "the frequency plan leaves the sensitivity alone";
    EXPECT_EQ(Text(dialog.get(), kResult), "Set frequncy success");

    driver_.result = 0;
    SetText(dialog.get(), kStart, "");
    Press(dialog.get(), kSetFrequencies);
    EXPECT_EQ(driver_.calls.back().config.startFreq, 0u) << "an empty field reads 0";
    EXPECT_EQ(Text(dialog.get(), kResult), "Set frequncy failed");
}

TEST_F(As399xDialogTest, SetGen2SendsTheCodesAndClearsTheLastPairs) {
    // Seeded with 7 so that the clearing to 0 checked below can be seen.
    state_.ReaderSettings.gen2Value4 = 7;
    auto dialog = Open();
    Select(dialog.get(), kLinkFreqBox, "320 KHz");
    Select(dialog.get(), kCodingBox, "Miller 4");
    Select(dialog.get(), kSessionBox, "S1");
    SetText(dialog.get(), kQBegin, "4");
    Press(dialog.get(), kSetGen2);
    ASSERT_EQ(driver_.calls.size(), 1u);
    const ReaderConfig& sent = driver_.calls[0].config;
    EXPECT_EQ(driver_.calls[0].type, 8);
    // The reader's code for 320 KHz is sent; likewise "Miller 4" goes out as 2 and "S1" as 1.
    EXPECT_EQ(sent.linkFreq, 12);
    EXPECT_EQ(sent.coding, 2);
    EXPECT_EQ(sent.session, 1);
    EXPECT_EQ(sent.qBegin, 4);
    EXPECT_EQ(sent.gen2Value4, 0);
    // SetUp put 0x0A here, so the Gen2 set has cleared it, while rfPower keeps its 0x13.
    EXPECT_EQ(sent.sensitivity, 0);
    EXPECT_EQ(sent.rfPower, 0x13);
    EXPECT_EQ(state_.ReaderSettings.sensitivity, 0) << "the record of the main window holds it";
    EXPECT_EQ(Text(dialog.get(), kResult), "Set gen2 success");

    // The dialog was opened in English and stays open, so a Chinese result shows that the text is
    // fetched at the press.
    testing::UseLanguage(testing::kChinese);
    driver_.result = 0;
    Press(dialog.get(), kSetGen2);
    EXPECT_EQ(Text(dialog.get(), kResult), "设置GEN2失败")
        << "result texts are looked up when shown";
}

// Presses the three buttons in three rounds, nine calls in all. Calls 0 to 2 fill the record, 3 to
// 5 are sent with the box clear and 6 to 8 with it ticked. Call i is then compared with call i +
// 3, which is the same button one round later.
TEST_F(As399xDialogTest, PilotToneChangesNothingThatIsSent) {
    auto dialog = Open();
    auto pressAll = [&] {
        for (int button : {kSetGen2, kSetFrequencies, kSetMode})
            Press(dialog.get(), button);
    };
    // Without this round the comparison would be uneven: the first Gen2 call goes out before the
    // frequencies have been stored in the record.
    pressAll();  // the record now holds every group
    pressAll();
    Control<QCheckBox>(dialog.get(), kPilotTone)->click();
    ASSERT_TRUE(Control<QCheckBox>(dialog.get(), kPilotTone)->isChecked());
    pressAll();
    ASSERT_EQ(driver_.calls.size(), 9u);
    for (size_t i = 3; i < 6; ++i) {
        EXPECT_EQ(driver_.calls[i].type, driver_.calls[i + 3].type);
        EXPECT_TRUE(SameFields(driver_.calls[i].config, driver_.calls[i + 3].config)) << i;
    }
}

TEST_F(As399xDialogTest, WithoutADriverTheSetFails) {
    // Set before Open, so the dialog never has a driver; the press must end in the failure text.
    state_.Driver = nullptr;
    auto dialog = Open();
    Press(dialog.get(), kSetMode);
    EXPECT_EQ(Text(dialog.get(), kResult), "Set mode failed");
}

}  // namespace
}  // namespace quorvan
