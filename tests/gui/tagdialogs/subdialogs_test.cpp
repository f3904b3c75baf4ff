// Set EPC, Set Password, Lock Tag and Kill Tag against simulated readers: what reaches the tag,
// what the operator is asked and told.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <set>

#include "dialogtest.h"
#include "gui/tagdialogs/killtagdialog.h"
#include "gui/tagdialogs/locktagdialog.h"
#include "gui/tagdialogs/memorygrid.h"
#include "gui/tagdialogs/setepcdialog.h"
#include "gui/tagdialogs/setpwddialog.h"
#include "gui/tagdialogs/tagdialog.h"
#include "language/language.h"

namespace quorvan {
namespace {

using testing::Click;
using testing::FieldText;
using testing::SetField;

// Each test fills a dialog's child widgets by object name, presses its button and compares three
// things: the result field, the number of requests the simulated reader received, and the tag's
// own memory and locks. An unchanged request count is the proof that a refusal happened before
// sending. The fixtures first open and close a Tag Access dialog, because the sub-dialogs work on
// the tag it selected. Questions and messages go to operator_, which records them and gives the
// answer set beforehand. The two tests at the end use real message boxes instead and answer them
// from a timer.
void Choose(QWidget& dialog, const char* combo, int index) {
    auto* box = dialog.findChild<QComboBox*>(combo);
    ASSERT_NE(box, nullptr) << combo;
    box->setCurrentIndex(index);
}

// The tag is selected as the Tag Access dialog leaves it when the operator opens a sub-dialog.
class TagSettingsAs3992 : public testing::As3992Fixture {
  protected:
    void SetUp() override {
        As3992Fixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so it has to be asked
        // about here before the reader is used.
        if (HasFatalFailure()) return;
        CTagDialog selecting(state_);
        // The maker number can only come from a TID that was read, so this shows the select
        // reached the tag. If it fails, the test body does not run.
        ASSERT_EQ(selecting.GetDesignerId(), 0x801);
    }

    // Sets a password of the tag through the Set Password dialog.
    void SetPassword(int type, const char* current, const char* chosen) {
        CSetPwdDialog dialog(state_);
        // Position 0 is the access password and position 1 the kill password, as the first test
        // below reads back from the tag.
        Choose(dialog, "typeCombo", type);
        // The tests give the tag's access password here, also when it is the kill password that
        // changes.
        SetField(dialog, "currentEdit", current);
        SetField(dialog, "newEdit", chosen);
        Click(dialog, "setButton");
        // Fatal for this helper only: the calling test goes on to its own checks.
        ASSERT_EQ(FieldText(dialog, "resultEdit"), "Write success");
    }

    // The EPCs one inventory round reports.
    std::set<std::vector<uint8_t>> TagsInTheField() {
        // The callback is a lambda without captures, passed as a plain function, so it reaches the
        // result through this static pointer. The pointer must be set before the round starts and
        // is good only until this method returns.
        static std::set<std::vector<uint8_t>>* seen;
        std::set<std::vector<uint8_t>> result;
        seen = &result;
        driver_.InventoryOnce(0, [](TagReport* reports, int32_t count) -> int32_t {
            // Only the low 16 bits of count are the number of reports: 0x10002 would mean two. A
            // report's data starts with the two PC bytes and its length includes them, so skipping
            // two leaves the bare EPC, comparable with Tag::Epc().
            for (int32_t i = 0; i < (count & 0xFFFF); ++i)
                seen->insert(
                    std::vector<uint8_t>(reports[i].data + 2, reports[i].data + reports[i].length));
            return 0;
        });
        return result;
    }
};

TEST_F(TagSettingsAs3992, SetPasswordWritesBothWordsInTypedOrder) {
    // The first byte typed ends up highest in the number, and small hex letters are accepted:
    // 12-34-AB-cd becomes 0x1234ABCD.
    SetPassword(0, "00-00-00-00", "12-34-AB-cd");
    EXPECT_EQ(Tag(0).AccessPassword(), 0x1234ABCDu);
    // Depends on the step above: the current password given here is the one just set.
    SetPassword(1, "12-34-AB-CD", "01-02-03-04");
    EXPECT_EQ(Tag(0).KillPassword(), 0x01020304u);
    // The kill password has words of its own, so writing it must leave the access password as it
    // was.
    EXPECT_EQ(Tag(0).AccessPassword(), 0x1234ABCDu);
}

TEST_F(TagSettingsAs3992, SetPasswordRefusesMalformedTexts) {
    CSetPwdDialog dialog(state_);
    EXPECT_EQ(FieldText(dialog, "epcEdit").toStdString(), state_.SelectedEpc);
    // Counted after the dialog is built, so that only the presses of Set are measured.
    const size_t sent = reader_.Requests().size();
    // The first pair has a new password of three bytes, the second a current one with a G in it;
    // either fault alone is enough for a refusal.
    const char* cases[][2] = {{"00-00-00-00", "11-22-33"}, {"00-00-0G-00", "11-22-33-44"}};
    for (const auto& c : cases) {
        SetField(dialog, "currentEdit", c[0]);
        SetField(dialog, "newEdit", c[1]);
        Click(dialog, "setButton");
    }
    EXPECT_EQ(reader_.Requests().size(), sent);
    // One message for each press. Fatal, because the entries are read by position below.
    ASSERT_EQ(operator_.shown.size(), 2u);
    EXPECT_EQ(operator_.shown[0].Text, "Invalide password");
    EXPECT_EQ(operator_.shown[0].Caption, "Quorvan");
}

TEST_F(TagSettingsAs3992, WrongAccessPasswordIsRefusedByTheTag) {
    SetPassword(0, "00-00-00-00", "11-22-33-44");
    CTagDialog dialog(state_);
    dialog.GetMemoryGrid()->Grid()->SetCellText(1, 1, "99");
    // Two bytes are one word: 99 from the first cell and 00 for the empty second cell.
    SetField(dialog, "lengthEdit", "2");
    SetField(dialog, "passwordEdit", "55-66-77-88");
    Click(dialog, "writeButton");
    EXPECT_EQ(FieldText(dialog, "resultEdit"), "Write password error");
    // The simulated bank still holds its old byte, so the refusal came before anything was stored.
    EXPECT_EQ(Tag(0).banks[readersim::kUser][0], 0);
    // Only the password changes; grid, address and length are still in place after the refused
    // write.
    SetField(dialog, "passwordEdit", "11-22-33-44");
    Click(dialog, "writeButton");
    EXPECT_EQ(FieldText(dialog, "resultEdit"), "Write success");
    EXPECT_EQ(Tag(0).banks[readersim::kUser][0], 0x99);
}

TEST_F(TagSettingsAs3992, LockedUserMemoryRefusesWrites) {
    CLockTagDialog lock(state_);
    // Area 4 is the user memory and action 3 the lock that can never be undone; the tag's lock
    // state below confirms both.
    Choose(lock, "areaCombo", 4);
    Choose(lock, "actionCombo", 3);
    // Set before the click, since the question is asked and answered while Click runs.
    operator_.answer = QMessageBox::Yes;  // to the question a permanent lock asks
    Click(lock, "lockButton");
    EXPECT_EQ(FieldText(lock, "resultEdit"), "Lock success");
    EXPECT_EQ(Tag(0).locks[readersim::kUserMemory], readersim::kNeverAccessible);
    // The reader got the list positions themselves: area 4, action 3.
    const auto frame = reader_.Requests().back();
    EXPECT_EQ(frame[4], 4);
    EXPECT_EQ(frame[5], 3);

    CTagDialog dialog(state_);
    dialog.GetMemoryGrid()->Grid()->SetCellText(1, 1, "99");
    SetField(dialog, "lengthEdit", "2");
    Click(dialog, "writeButton");
    // A locked bank gives another text than a wrong password does, which reads "Write password
    // error".
    EXPECT_EQ(FieldText(dialog, "resultEdit"), "Write other error");
    EXPECT_EQ(Tag(0).banks[readersim::kUser][0], 0);
}

TEST_F(TagSettingsAs3992, LockDescriptionFollowsTheLists) {
    CLockTagDialog dialog(state_);
    auto* description = dialog.findChild<QLabel*>("descriptionLabel");
    ASSERT_NE(description, nullptr);
    // The label is already filled when the dialog opens, before either list is touched.
    EXPECT_EQ(description->text(),
              "Associated password location is readable and writeable from the secured state but "
              "not from the open state.");
    // Area 2 is a memory bank, so the sentence changes its subject from "password location" to
    // "memory bank". The text between the two choices is not checked.
    Choose(dialog, "areaCombo", 2);
    Choose(dialog, "actionCombo", 3);
    EXPECT_EQ(description->text(), "Associated memory bank is not writeable from any state.");
}

TEST_F(TagSettingsAs3992, MalformedLockPasswordEndsSilently) {
    CLockTagDialog dialog(state_);
    const size_t sent = reader_.Requests().size();
    SetField(dialog, "passwordEdit", "zz-00-00-00");
    Click(dialog, "lockButton");
    EXPECT_EQ(reader_.Requests().size(), sent);
    // Set Password and Kill Tag show a message for a malformed password; this dialog shows none
    // and leaves the result field empty.
    EXPECT_TRUE(operator_.shown.empty());
    EXPECT_EQ(FieldText(dialog, "resultEdit"), "");
}

// "Always Accessible" and "Always Not Accessible" can never be undone: they are sent only after
// the operator answers Yes to a question whose default is No. The others are sent at once.
TEST_F(TagSettingsAs3992, PermanentLocksAskFirst) {
    // One dialog and one tag serve all four cases, so their order matters. The permanent action 1
    // is answered No and leaves the area changeable, which lets action 2 succeed after it. Action
    // 3 comes last, because the Yes after the loop makes it final.
    CLockTagDialog dialog(state_);
    Choose(dialog, "areaCombo", 4);
    const struct {
        const char* name;
        int action;
        bool asks;
    } cases[] = {{"accessible", 0, false},
                 {"always accessible", 1, true},
                 {"secured accessible", 2, false},
                 {"always not accessible", 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Choose(dialog, "actionCombo", c.action);
        operator_.shown.clear();
        // No is set for the actions that do not ask as well, which shows that their sending hangs
        // on no answer.
        operator_.answer = QMessageBox::No;
        const size_t sent = reader_.Requests().size();
        const auto before = Tag(0).locks[readersim::kUserMemory];
        // An earlier case may have left "Lock success" here: after action 0 it still stands while
        // action 1 is asked about, and No must not change it.
        const QString shown = FieldText(dialog, "resultEdit");
        Click(dialog, "lockButton");
        // Fatal, because the first entry is read below for the actions that ask.
        ASSERT_EQ(operator_.shown.size(), c.asks ? 1u : 0u);
        if (!c.asks) {
            EXPECT_EQ(reader_.Requests().size(), sent + 1);
            EXPECT_EQ(FieldText(dialog, "resultEdit"), "Lock success");
            continue;
        }
        const OperatorMessage& question = operator_.shown[0];
        EXPECT_EQ(question.Caption, "Lock Tag Warning");
        EXPECT_EQ(question.Text,
                  "This lock is permanent: the tag can never change this area's "
                  "lock state again. Send it?");
        EXPECT_EQ(question.Buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(question.DefaultButton, QMessageBox::No);
        EXPECT_EQ(reader_.Requests().size(), sent) << "No sends nothing";
        EXPECT_EQ(FieldText(dialog, "resultEdit"), shown) << "as a cancelled kill";
        EXPECT_EQ(Tag(0).locks[readersim::kUserMemory], before);
    }
    // The action list still stands at 3 from the last case, so the same press now goes through.
    operator_.answer = QMessageBox::Yes;
    Click(dialog, "lockButton");  // always not accessible
    EXPECT_EQ(FieldText(dialog, "resultEdit"), "Lock success");
    EXPECT_EQ(Tag(0).locks[readersim::kUserMemory], readersim::kNeverAccessible);
}

// Enter in the password field no longer presses Lock.
TEST_F(TagSettingsAs3992, EnterInAFieldSendsNoLock) {
    CLockTagDialog dialog(state_);
    // QDialog passes Enter on only to a default button that is visible, so without show() the test
    // would pass whatever the button's settings were.
    dialog.show();
    auto* password = dialog.findChild<QLineEdit*>("passwordEdit");
    ASSERT_NE(password, nullptr);
    password->setFocus();
    const size_t sent = reader_.Requests().size();
    // Return is the main key and Enter the one on the number pad; QDialog treats both as a press
    // of the default button.
    QTest::keyClick(password, Qt::Key_Return);
    QTest::keyClick(password, Qt::Key_Enter);
    EXPECT_EQ(reader_.Requests().size(), sent);
    // Push buttons in a QDialog are candidates for the default unless told otherwise, and showing
    // the dialog can make one of them the default. This checks that Lock was not chosen.
    EXPECT_FALSE(dialog.findChild<QPushButton*>("lockButton")->isDefault());
    EXPECT_EQ(FieldText(dialog, "resultEdit"), "");
}

TEST_F(TagSettingsAs3992, KillAfterTheWarningTakesTheTagOutOfTheField) {
    // The tag needs a kill password other than zero first; a Gen2 tag does not carry out a kill
    // with a zero one.
    SetPassword(1, "00-00-00-00", "0A-0B-0C-0D");
    // A copy taken before the kill, for looking the tag up in both rounds.
    const auto epc = Tag(0).Epc();
    // The tag must answer before the kill, or its absence at the end would prove nothing.
    ASSERT_TRUE(TagsInTheField().count(epc));

    CKillTagDialog dialog(state_);
    EXPECT_EQ(FieldText(dialog, "passwordEdit"), "00-00-00-00");
    SetField(dialog, "passwordEdit", "0A-0B-0C-0D");
    Click(dialog, "killButton");
    // The operator's preset answer was not changed here, and it lets the kill go on.
    ASSERT_EQ(operator_.shown.size(), 1u);
    EXPECT_EQ(operator_.shown[0].Caption, "Kill Tag Warning");
    EXPECT_EQ(operator_.shown[0].Buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(FieldText(dialog, "resultEdit"), "Kill success");
    EXPECT_TRUE(Tag(0).killed);
    EXPECT_FALSE(TagsInTheField().count(epc));
}

TEST_F(TagSettingsAs3992, KillCancelledOrRefusedSendsNothing) {
    CKillTagDialog dialog(state_);
    const size_t sent = reader_.Requests().size();
    operator_.answer = QMessageBox::Cancel;
    Click(dialog, "killButton");
    EXPECT_EQ(operator_.shown.size(), 1u);  // the warning, answered Cancel

    // Eight digits without dashes: refused before any warning.
    SetField(dialog, "passwordEdit", "0A0B0C0D");
    Click(dialog, "killButton");
    ASSERT_EQ(operator_.shown.size(), 2u);
    // Had the warning come first, it would be the second entry instead of this refusal.
    EXPECT_EQ(operator_.shown[1].Text, "Invalid kill password");
    EXPECT_EQ(reader_.Requests().size(), sent);
    EXPECT_EQ(FieldText(dialog, "resultEdit"), "");
    EXPECT_FALSE(Tag(0).killed);
}

TEST_F(TagSettingsAs3992, KillWithTheWrongPasswordFails) {
    SetPassword(1, "00-00-00-00", "0A-0B-0C-0D");
    CKillTagDialog dialog(state_);
    // This request is sent and refused by the tag, so unlike a cancelled kill it leaves a text in
    // the result field.
    Click(dialog, "killButton");  // with 00-00-00-00
    EXPECT_EQ(FieldText(dialog, "resultEdit"), "Kill failed");
    EXPECT_FALSE(Tag(0).killed);
}

TEST_F(TagSettingsAs3992, SetEpcFixesThePcAndUsesTheAccessPassword) {
    CSetEpcDialog dialog(state_);
    EXPECT_EQ(FieldText(dialog, "oldEpcEdit").toStdString(), state_.SelectedEpc);
    // The new EPC starts as a copy of the old one, PC included, so the operator changes it in
    // place.
    EXPECT_EQ(FieldText(dialog, "newEpcEdit").toStdString(), state_.SelectedEpc);
    EXPECT_EQ(FieldText(dialog, "passwordEdit"), "00-00-00-00");

    // A two-word EPC under a PC that claimed six: the length field becomes 2.
    SetField(dialog, "newEpcEdit", "30-00-E2-00-34-12");
    Click(dialog, "setButton");
    // The top five bits of the PC count the EPC's words: 0x3000 >> 11 is 6. Two words were typed,
    // and 2 << 11 is 0x1000, hence 10-00 in the tag; the other PC bits stay as typed.
    EXPECT_EQ(FieldText(dialog, "resultEdit"), "Write success");
    // Bytes 0 and 1 of the EPC bank are the tag's CRC, so the comparison starts with the PC at
    // byte 2.
    const auto epcBank = Tag(0).banks[readersim::kEpc];
    EXPECT_EQ(std::vector<uint8_t>(epcBank.begin() + 2, epcBank.begin() + 8),
              (std::vector<uint8_t>{0x10, 0x00, 0xE2, 0x00, 0x34, 0x12}));
}

// The new EPC is taken as whole hexadecimal bytes; any other text is refused with a message and
// sends nothing, and the result of an earlier write does not stay.
TEST_F(TagSettingsAs3992, SetEpcTakesOnlyWholeWordsOfHexBytes) {
    CSetEpcDialog dialog(state_);
    // Without separators: wrote PC 080E and EPC 0041 before.
    SetField(dialog, "newEpcEdit", "3000E2003412");
    Click(dialog, "setButton");
    EXPECT_EQ(FieldText(dialog, "resultEdit"), "Write success");
    auto epcBank = Tag(0).banks[readersim::kEpc];
    EXPECT_EQ(std::vector<uint8_t>(epcBank.begin() + 2, epcBank.begin() + 8),
              (std::vector<uint8_t>{0x10, 0x00, 0xE2, 0x00, 0x34, 0x12}));

    // In turn: half a word at the end, a PC without any EPC, a single digit at the end, colons as
    // separators, no text, and letters that are not hex.
    for (const char* text :
         {"30-00-E2", "30-00", "30-00-E2-00-3", "30:00:E2:00", "", "zz-00-11-22"}) {
        SCOPED_TRACE(text);
        // A write that went out comes first.
        SetField(dialog, "newEpcEdit", "30 00 E2 00 34 12");
        // Spaces are accepted as separators, so this write succeeds. It puts "Write success" into
        // the result field, where a refusal that forgot to replace it would be noticed.
        Click(dialog, "setButton");
        ASSERT_EQ(FieldText(dialog, "resultEdit"), "Write success");
        // Taken after the good write, so the comparison at the end sees only what the refused text
        // did.
        epcBank = Tag(0).banks[readersim::kEpc];

        SetField(dialog, "newEpcEdit", text);
        const size_t sent = reader_.Requests().size();
        Click(dialog, "setButton");
        EXPECT_EQ(reader_.Requests().size(), sent);
        // 31 is the largest number the five length bits of the PC can hold.
        EXPECT_EQ(FieldText(dialog, "resultEdit"),
                  "Not sent: New EPC must be hex bytes, the PC and 1 to 31 EPC words");
        EXPECT_EQ(Tag(0).banks[readersim::kEpc], epcBank);
    }
}

TEST_F(TagSettingsAs3992, ProtectedEpcNeedsTheAccessPassword) {
    SetPassword(0, "00-00-00-00", "11-22-33-44");
    // Changes the simulated tag directly, so no lock request is needed to protect the EPC bank.
    ChangeTag(0, [](readersim::Tag& tag) {
        tag.locks[readersim::kEpcMemory] = readersim::kSecuredAccessible;
    });
    CSetEpcDialog dialog(state_);
    SetField(dialog, "newEpcEdit", "30-00-E2-00-34-12");
    Click(dialog, "setButton");
    // The password field still holds 00-00-00-00, so the tag gets no valid password and refuses
    // the write.
    EXPECT_EQ(FieldText(dialog, "resultEdit"), "Write other error");

    SetField(dialog, "passwordEdit", "11-22-33-4");
    const size_t sent = reader_.Requests().size();
    Click(dialog, "setButton");
    // The failed write above was told in the result field only, so the malformed password, one
    // digit short, is the first message.
    ASSERT_EQ(operator_.shown.size(), 1u);
    EXPECT_EQ(operator_.shown[0].Text, "Invalide password");
    EXPECT_EQ(reader_.Requests().size(), sent);

    SetField(dialog, "passwordEdit", "11-22-33-44");
    Click(dialog, "setButton");
    EXPECT_EQ(FieldText(dialog, "resultEdit"), "Write success");
}

class TagSettingsR2000 : public testing::R2000Fixture {
  protected:
    void SetUp() override {
        R2000Fixture::SetUp();
        if (HasFatalFailure()) return;
        CTagDialog selecting(state_);
        // As with the AS3992, the sub-dialogs need the tag selected first, and a wrong number here
        // stops the test before its body.
        ASSERT_EQ(selecting.GetDesignerId(), 0x801);
    }
};

TEST_F(TagSettingsR2000, RefusedLockIsReportedAsAFailure) {
    CLockTagDialog dialog(state_);
    Choose(dialog, "areaCombo", 4);
    // Area 4 with action 3 becomes 0x300 | 0x300 << 10, which is 0xC0300, in the register read
    // below. The AS3992 was sent the two list positions instead.
    Choose(dialog, "actionCombo", 3);
    operator_.answer = QMessageBox::Yes;  // to the question a permanent lock asks
    Click(dialog, "lockButton");
    EXPECT_EQ(FieldText(dialog, "resultEdit"), "Lock success");
    // Action 0x300 and mask 0x300, placed by the library in the lock register.
    EXPECT_EQ(reader_.Register(0x0A05), 0x300u | 0x300u << 10);
    EXPECT_EQ(Tag(0).locks[readersim::kUserMemory], readersim::kNeverAccessible);

    // A permanent lock cannot be undone: the tag refuses and the dialog says so.
    Choose(dialog, "actionCombo", 0);
    // Action 0 is not permanent, so this press asks nothing and goes straight to the tag, which is
    // already locked for good.
    Click(dialog, "lockButton");
    EXPECT_EQ(FieldText(dialog, "resultEdit"), "Lock failed");
    EXPECT_EQ(Tag(0).locks[readersim::kUserMemory], readersim::kNeverAccessible);
}

TEST_F(TagSettingsR2000, KillWithoutAKillPasswordFails) {
    CKillTagDialog dialog(state_);
    Click(dialog, "killButton");
    // Only success is ruled out; which failure text appears is left open.
    EXPECT_NE(FieldText(dialog, "resultEdit"), "Kill success");
    EXPECT_FALSE(Tag(0).killed);
}

}  // namespace
}  // namespace quorvan

namespace quorvan {
namespace {

// Without a test's answers the operator sees a real message box.
TEST(KillWarning, IsARealMessageBoxWithOkAndCancel) {
    MainWindowState state;
    state.Driver = &Drivers().uhf;  // its kill touches no reader
    CKillTagDialog dialog(state);
    // Cancel has to come first: the dialog is shared by both rounds, and the result field is
    // expected empty only until Ok has filled it.
    for (auto choice : {QMessageBox::Cancel, QMessageBox::Ok}) {
        QString caption, text;
        // Queued before the click, which blocks until the box is closed. If no box came up,
        // caption and text would stay empty and the comparisons below would fail.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            text = box->text();
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
            box->button(choice)->click();
        });
        dialog.findChild<QPushButton*>("killButton")->click();
        EXPECT_EQ(caption, "Kill Tag Warning");
        EXPECT_EQ(text,
                  "The tag would not working for ever if you do\nthis successful, are you sure?");
        // Ok reaches the driver, which answers that it cannot kill; Cancel ends before the driver
        // is asked.
        EXPECT_EQ(testing::FieldText(dialog, "resultEdit"),
                  choice == QMessageBox::Ok ? "Not supported by this chip" : "");
    }
}

// The permanent lock's question is a real message box whose default is No: Enter at it sends
// nothing; Yes sends the lock.
TEST(PermanentLockQuestion, IsARealMessageBoxThatEnterAnswersNo) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(1));
    // Declared after the reader it serves, so it is destroyed before the reader is.
    readersim::PtyLine line(reader);
    // Port 23 is led to the simulated line by this variable, so it has to be set before Connect.
    setenv("KESTAVI_COM23", line.path().c_str(), 1);
    UHF& driver = Drivers().as3992Com;
    driver.SetChipType(kChipAS3992);
    ReaderInfo info{};
    info.portNumber = 23;
    info.baudRate = 115200;
    ASSERT_EQ(driver.Connect(&info), 1);
    MainWindowState state;
    state.Driver = &driver;
    // No fixture prepares the state here, so the tag's text, PC and EPC together, is built from
    // the population itself.
    state.SelectedEpc = testing::TagIdText(
        reader.WithTags([](readersim::TagPopulation& tags) { return tags.tags()[0].PcEpc(); }));
    {
        // Built for its effect alone: it selects the tag that the lock is meant for.
        CTagDialog selecting(state);
        ASSERT_NE(selecting.GetDesignerId(), 0);
    }
    // Reads the lock state anew at each call; a value kept from before the click would not show
    // the change.
    auto locks = [&] {
        return reader.WithTags([](readersim::TagPopulation& tags) {
            return tags.tags()[0].locks[readersim::kEpcMemory];
        });
    };
    CLockTagDialog dialog(state);
    dialog.findChild<QComboBox*>("areaCombo")->setCurrentIndex(2);
    dialog.findChild<QComboBox*>("actionCombo")->setCurrentIndex(3);
    // Enter goes first, since the lock sent after Yes is permanent and the empty result field can
    // be expected only while nothing was sent.
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "Enter");
        QString caption;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
            if (yes) {
                box->button(QMessageBox::Yes)->click();
            } else {
                // The key goes to the box itself, which presses its default button.
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        const size_t sent = reader.Requests().size();
        dialog.findChild<QPushButton*>("lockButton")->click();
        EXPECT_EQ(caption, "Lock Tag Warning");
        EXPECT_EQ(reader.Requests().size(), yes ? sent + 1 : sent);
        EXPECT_EQ(testing::FieldText(dialog, "resultEdit"), yes ? "Lock success" : "");
        EXPECT_EQ(locks(), yes ? readersim::kNeverAccessible : readersim::kAccessible);
    }
    // The driver belongs to the shared set and outlives this test, while the line and the reader
    // end with it.
    driver.Disconnect(nullptr);
}

}  // namespace
}  // namespace quorvan
