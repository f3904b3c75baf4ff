// The Tag Access dialog against simulated readers: the TID read through the select, reads and
// writes through the grid, and the buttons that open the other tag dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>

#include "dialogtest.h"
#include "gui/tagdialogs/killtagdialog.h"
#include "gui/tagdialogs/locktagdialog.h"
#include "gui/tagdialogs/memorygrid.h"
#include "gui/tagdialogs/setepcdialog.h"
#include "gui/tagdialogs/setpwddialog.h"
#include "gui/tagdialogs/tagdialog.h"
#include "tagops/epcuri.h"
#include "tagops/memoryaccess.h"

namespace quorvan {
namespace {

using testing::Click;
using testing::FieldText;
using testing::SetField;

// Building a Tag Access dialog already talks to the reader: with a tag text in the state it
// selects that tag, reads its TID and fills the maker and model fields. The tests then set bank,
// address, length and password, press Read or Write, and compare the result field, the grid, the
// simulated tag's banks and the number of requests. Addresses count 16-bit words while lengths
// count bytes, and an odd length is rounded up to a whole word. The state must therefore be
// prepared before the dialog is built, and requests are counted after it when only the buttons
// matter.
void ChooseBank(CTagDialog& dialog, int bank) {
    dialog.findChild<QComboBox*>("bankCombo")->setCurrentIndex(bank);
}

// The bytes of grid row 1 up to the first empty cell, and how many cells hold text.
QStringList FilledCells(const MemoryGridModel& grid) {
    // Goes through the whole grid row by row and skips empty cells instead of stopping at one, so
    // a text left behind in a later row shows up in the list as well.
    QStringList texts;
    // Rows and columns start at 1 and include the last one, as CellText counts them.
    for (int row = 1; row <= kGridDataRows; ++row)
        for (int column = 1; column <= kGridDataColumns; ++column)
            if (!grid.CellText(row, column).isEmpty()) texts << grid.CellText(row, column);
    return texts;
}

class TagAccessAs3992 : public testing::As3992Fixture {};

TEST_F(TagAccessAs3992, ShowsMakerAndModelReadThroughTheSelect) {
    CTagDialog dialog(state_);
    // Maker and model are twelve bits each in a Gen2 TID: one that begins E2 80 11 05 gives 801
    // and 105.
    EXPECT_EQ(dialog.GetDesignerId(), 0x801);
    EXPECT_EQ(FieldText(dialog, "epcEdit").toStdString(), state_.SelectedEpc);
    EXPECT_EQ(FieldText(dialog, "manufacturerEdit"), "Impinj");
    EXPECT_EQ(FieldText(dialog, "modelEdit"), "0x105");
    EXPECT_EQ(FieldText(dialog, "serialEdit"), "--");
    EXPECT_EQ(FieldText(dialog, "userSizeEdit"), "--");
    EXPECT_EQ(FieldText(dialog, "epcUriEdit").toStdString(), *EpcUriOfTagId(state_.SelectedEpc));

    // The reader was sent the tag's EPC (without its PC) to select.
    const auto epc = Tag(0).Epc();
    bool selected = false;
    for (const auto& frame : reader_.Requests()) {
        // More than five bytes are needed for the range below: with six, begin + 5 equals end - 1
        // and the range is empty, not reversed. The last byte is not part of the EPC. Each
        // matching frame overwrites the result, so the last one decides.
        if (frame.size() > 5 && frame[3] == 0x06) {
            selected = std::vector<uint8_t>(frame.begin() + 5, frame.end() - 1) == epc;
        }
    }
    EXPECT_TRUE(selected);

    auto* picture = dialog.findChild<QLabel*>("vendorPicture");
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->pixmap().isNull());
    // The label takes the picture's own size, so nothing is cut off or left blank around it.
    EXPECT_EQ(picture->size(), picture->pixmap().size());
}

TEST_F(TagAccessAs3992, SecondTagNamesItsOwnMaker) {
    // Must come before the dialog, which reads the tag text while it is being built.
    state_.SelectedEpc = testing::TagIdText(Tag(1).PcEpc());
    CTagDialog dialog(state_);
    EXPECT_EQ(FieldText(dialog, "manufacturerEdit"), "NXP Semiconductors");
    EXPECT_EQ(FieldText(dialog, "modelEdit"), "0x893");
}

TEST_F(TagAccessAs3992, WithoutATagTextNothingIsSelected) {
    state_.SelectedEpc.clear();
    // Counted before the dialog is built, unlike in most tests here, because it is the building
    // itself that must send nothing.
    const size_t sent = reader_.Requests().size();
    CTagDialog dialog(state_);
    EXPECT_EQ(reader_.Requests().size(), sent);
    EXPECT_EQ(FieldText(dialog, "epcEdit"), "");
    EXPECT_EQ(FieldText(dialog, "manufacturerEdit"), "");
    EXPECT_EQ(dialog.GetDesignerId(), 0);
    // The Unknown picture stands in until a TID names a maker.
    EXPECT_FALSE(dialog.findChild<QLabel*>("vendorPicture")->pixmap().isNull());
}

TEST_F(TagAccessAs3992, WriteThenReadTheUserBank) {
    CTagDialog dialog(state_);
    // The model stays with the dialog's grid, so this reference is good as long as the dialog
    // lives.
    MemoryGridModel& grid = *dialog.GetMemoryGrid()->Grid();
    const QStringList bytes{"12", "34", "ab", "CD", "05"};
    for (int i = 0; i < bytes.size(); ++i)
        grid.SetCellText(1, i + 1, bytes[i]);
    // Word 2 is byte 4 of the bank. Five bytes become three words, so bytes 4 to 9 are written,
    // the last one as 00 from the empty sixth cell.
    SetField(dialog, "addressEdit", "2");
    SetField(dialog, "lengthEdit", "5");  // odd: six bytes go out
    Click(dialog, "writeButton");
    EXPECT_EQ(FieldText(dialog, "resultEdit"), "Write success");
    const auto user = Tag(0).banks[readersim::kUser];
    EXPECT_EQ(std::vector<uint8_t>(user.begin() + 4, user.begin() + 10),
              (std::vector<uint8_t>{0x12, 0x34, 0xAB, 0xCD, 0x05, 0x00}));

    Click(dialog, "readButton");
    EXPECT_EQ(FieldText(dialog, "resultEdit"), "Read success");
    // The read rounds 5 up to six bytes too, and shows them in capitals: the ab typed above comes
    // back as AB.
    EXPECT_EQ(FilledCells(grid), (QStringList{"12", "34", "AB", "CD", "05", "00"}));

    // Ten bytes fill row 1, columns 1 to 10, and nothing else.
    SetField(dialog, "addressEdit", "0");
    SetField(dialog, "lengthEdit", "10");
    Click(dialog, "readButton");
    EXPECT_EQ(FilledCells(grid).size(), 10);
    // Column 7 is byte 6 of the bank: the earlier write began at byte 4 with 12 and 34, so AB is
    // its third byte.
    EXPECT_EQ(grid.CellText(1, 7), "AB");
    EXPECT_EQ(grid.CellText(1, 11), "");
}

TEST_F(TagAccessAs3992, EpcBankWriteLeavesOutTheFirstWord) {
    CTagDialog dialog(state_);
    MemoryGridModel& grid = *dialog.GetMemoryGrid()->Grid();
    // A copy from before the write, needed to show that the PC did not change.
    const auto before = Tag(0).banks[readersim::kEpc];
    for (int i = 0; i < 8; ++i)
        grid.SetCellText(1, i + 1, QString("%1").arg(0xA0 + i, 2, 16).toUpper());
    ChooseBank(dialog, kEpcBank);
    // Asks for words 1 to 4. Word 1 would take A0 and A1 but is left out, so what is written
    // starts at word 2, byte 4 of the bank, with A2.
    SetField(dialog, "addressEdit", "1");
    SetField(dialog, "lengthEdit", "8");
    Click(dialog, "writeButton");
    EXPECT_EQ(FieldText(dialog, "resultEdit"), "Write success");
    const auto after = Tag(0).banks[readersim::kEpc];
    // Words 2 to 4 take grid bytes 2 to 7; the PC (word 1) stays.
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 2, after.begin() + 4),
              std::vector<uint8_t>(before.begin() + 2, before.begin() + 4));
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 4, after.begin() + 10),
              (std::vector<uint8_t>{0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}));
}

TEST_F(TagAccessAs3992, MalformedPasswordOrZeroLengthSendsNothing) {
    CTagDialog dialog(state_);
    MemoryGridModel& grid = *dialog.GetMemoryGrid()->Grid();
    // Far from the cells a short read fills, so only a cleared grid can empty it.
    grid.SetCellText(3, 3, "77");
    const size_t sent = reader_.Requests().size();

    SetField(dialog, "lengthEdit", "0");
    Click(dialog, "writeButton");
    SetField(dialog, "lengthEdit", "4");
    // One digit short. It stays in the field for both presses below, so Write and Read are each
    // tried with it.
    SetField(dialog, "passwordEdit", "00-00-00-0");
    Click(dialog, "writeButton");
    Click(dialog, "readButton");
    // One comparison covers all three presses.
    EXPECT_EQ(reader_.Requests().size(), sent);
    EXPECT_EQ(FieldText(dialog, "resultEdit"), "");
    // The read still cleared the grid first.
    EXPECT_EQ(grid.CellText(3, 3), "");
}

// Addresses and lengths the AS3992's commands cannot carry are refused with the range, before
// anything is sent: no wrapped pointer or count reaches the tag, and no earlier result stays.
TEST_F(TagAccessAs3992, AddressesAndLengthsPastTheChipAreRefusedUnsent) {
    // Room for word 44, where pointer 300 landed when it was cut to 8 bits.
    ChangeTag(0, [](readersim::Tag& tag) { tag.banks[readersim::kUser].assign(128, 0); });
    CTagDialog dialog(state_);
    MemoryGridModel& grid = *dialog.GetMemoryGrid()->Grid();
    grid.SetCellText(1, 1, "AB");
    grid.SetCellText(1, 2, "CD");
    // The limits are given in bytes but follow from words: 249 bytes round up to 125 words, one
    // more than a read may have. A read may have length 0, a write may not.
    const struct {
        const char* name;
        const char* button;
        const char* address;
        const char* length;
        const char* shown;
    } cases[] = {
        {"write to pointer 300", "writeButton", "300", "2",
         "Not sent: Addr must be a whole number from 0 to 255 for this chip and bank"},
        {"write to pointer 256", "writeButton", "256", "2",
         "Not sent: Addr must be a whole number from 0 to 255 for this chip and bank"},
        {"write of 255 bytes", "writeButton", "0", "255",
         "Not sent: Length must be a whole number from 1 to 242 bytes for this chip and bank"},
        {"write of 300 bytes", "writeButton", "0", "300",
         "Not sent: Length must be a whole number from 1 to 242 bytes for this chip and bank"},
        {"write of no length", "writeButton", "0", "",
         "Not sent: Length must be a whole number from 1 to 242 bytes for this chip and bank"},
        {"write of length abc", "writeButton", "0", "abc",
         "Not sent: Length must be a whole number from 1 to 242 bytes for this chip and bank"},
        {"read from pointer 300", "readButton", "300", "2",
         "Not sent: Addr must be a whole number from 0 to 255 for this chip and bank"},
        {"read of 125 words", "readButton", "0", "249",
         "Not sent: Length must be a whole number from 0 to 248 bytes for this chip and bank"},
        {"read of 300 bytes", "readButton", "0", "300",
         "Not sent: Length must be a whole number from 0 to 248 bytes for this chip and bank"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A result from a write that did go out comes first.
        SetField(dialog, "addressEdit", "0");
        SetField(dialog, "lengthEdit", "2");
        Click(dialog, "writeButton");
        ASSERT_EQ(FieldText(dialog, "resultEdit"), "Write success");
        // A Read in the case before may have cleared the grid, so the two bytes are put back for
        // each case.
        grid.SetCellText(1, 1, "AB");
        grid.SetCellText(1, 2, "CD");
        // Zeros again after the good write. 128 bytes are words 0 to 63, so a pointer of 300 cut
        // to 300 - 256 = 44 would change bytes 88 and 89 and be seen in the comparison.
        ChangeTag(0, [](readersim::Tag& tag) { tag.banks[readersim::kUser].assign(128, 0); });

        // Counted after the good write, so that only the refused press is measured.
        const size_t sent = reader_.Requests().size();
        SetField(dialog, "addressEdit", c.address);
        SetField(dialog, "lengthEdit", c.length);
        Click(dialog, c.button);
        EXPECT_EQ(reader_.Requests().size(), sent);
        EXPECT_EQ(FieldText(dialog, "resultEdit"), c.shown);
        EXPECT_EQ(Tag(0).banks[readersim::kUser], std::vector<uint8_t>(128, 0));
    }
}

// The longest read and write one AS3992 command carries go out whole.
TEST_F(TagAccessAs3992, TheLongestCommandsGoOut) {
    // 124 words, exactly what the longest read asks for.
    ChangeTag(0, [](readersim::Tag& tag) { tag.banks[readersim::kUser].assign(2 * 124, 0x11); });
    CTagDialog dialog(state_);
    SetField(dialog, "lengthEdit", "248");
    Click(dialog, "readButton");
    EXPECT_EQ(FieldText(dialog, "resultEdit"), "Read success");
    // 248 cells are fifteen full rows and eight cells of the sixteenth.
    EXPECT_EQ(FilledCells(*dialog.GetMemoryGrid()->Grid()).size(), 248);

    // The write ends exactly at the bank's end: 3 + 121 = 124 words. Its 242 bytes come from the
    // cells the read has just filled.
    SetField(dialog, "addressEdit", "3");
    SetField(dialog, "lengthEdit", "242");
    Click(dialog, "writeButton");
    EXPECT_EQ(FieldText(dialog, "resultEdit"), "Write success");
    const auto frame = reader_.Requests().back();
    // 2 * 121 + 12 is 254, which still fits one byte; one more word would make it 256. This is
    // where the limit of 242 bytes comes from.
    EXPECT_EQ(frame[2], 2 * 121 + 12);  // the length byte
    EXPECT_EQ(frame[5], 3);             // the word pointer
    EXPECT_EQ(frame[10], 121);          // the word count
}

TEST_F(TagAccessAs3992, LockedMemoryShowsTheReadersCode) {
    ChangeTag(0, [](readersim::Tag& tag) {
        tag.locks[readersim::kKillPassword] = readersim::kNeverAccessible;
    });
    CTagDialog dialog(state_);
    ChooseBank(dialog, kReservedBank);
    // The first four bytes of the reserved bank are the kill password, the part locked above.
    SetField(dialog, "lengthEdit", "4");
    Click(dialog, "readButton");
    EXPECT_EQ(FieldText(dialog, "resultEdit"), "Read lock error");
    EXPECT_TRUE(FilledCells(*dialog.GetMemoryGrid()->Grid()).isEmpty());
}

TEST_F(TagAccessAs3992, ButtonsOpenTheirDialogs) {
    CTagDialog dialog(state_);
    struct Case {
        const char* button;
        const char* dialogClass;
    };
    const Case cases[] = {{"setEpcButton", "quorvan::CSetEpcDialog"},
                          {"setPasswordButton", "quorvan::CSetPwdDialog"},
                          {"lockButton", "quorvan::CLockTagDialog"},
                          {"killButton", "quorvan::CKillTagDialog"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // New for each button, so a dialog that fails to open leaves it empty instead of keeping
        // the name from the button before.
        QString opened;
        // The sub-dialog runs modally; close it as soon as it is up.
        QTimer::singleShot(0, [&opened] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                opened = modal->metaObject()->className();
                // Ends the sub-dialog's event loop; only then does the Click below return.
                qobject_cast<QDialog*>(modal)->reject();
            }
        });
        Click(dialog, c.button);
        EXPECT_EQ(opened, c.dialogClass);
    }
    EXPECT_FALSE(dialog.findChild<QPushButton*>("nxpButton")->isEnabled());
}

class TagAccessR2000 : public testing::R2000Fixture {};

TEST_F(TagAccessR2000, PointersPastSixteenBitsAreRefusedUnsent) {
    CTagDialog dialog(state_);
    // Both refusals below are measured against this one count.
    const size_t sent = reader_.Requests().size();
    SetField(dialog, "addressEdit", "65536");  // was cut to pointer 0
    SetField(dialog, "lengthEdit", "2");
    Click(dialog, "writeButton");
    EXPECT_EQ(FieldText(dialog, "resultEdit"),
              "Not sent: Addr must be a whole number from 0 to 65535 for this chip and bank");
    SetField(dialog, "addressEdit", "0");
    SetField(dialog, "lengthEdit", "256");  // 128 words: more than a record carries
    Click(dialog, "readButton");
    EXPECT_EQ(FieldText(dialog, "resultEdit"),
              "Not sent: Length must be a whole number from 0 to 254 bytes for this chip and bank");
    EXPECT_EQ(reader_.Requests().size(), sent);
}

// Chips without a working driver: every tag operation says so instead of "success".
TEST(TagAccessPlaceholders, OperationsAreNotSupported) {
    // These drivers are shared by the whole process, so the chip type set in the loop stays set
    // after the test.
    DriverSet& d = Drivers();
    const struct {
        const char* name;
        UHF* driver;
        int32_t chip;
    } cases[] = {{"AS3991", &d.as3991, kChipAS3991},
                 {"AS3993", &d.as3993, kChipAS3993},
                 {"R500", &d.r500Com, kChipR500}};
    // Must outlive the loop: without it the kill warning would be a real box, and the click would
    // wait for an operator.
    testing::OperatorAnswers operatorAnswers;  // confirms the kill
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.driver->SetChipType(c.chip);
        MainWindowState state;
        state.Driver = c.driver;
        CTagDialog access(state);
        SetField(access, "lengthEdit", "2");
        Click(access, "readButton");
        EXPECT_EQ(FieldText(access, "resultEdit"), "Not supported by this chip");
        // Emptied so that the next comparison sees the write's answer and not the read's, which
        // has the same text.
        access.findChild<QLineEdit*>("resultEdit")->clear();
        Click(access, "writeButton");
        EXPECT_EQ(FieldText(access, "resultEdit"), "Not supported by this chip");

        CLockTagDialog lock(state);
        Click(lock, "lockButton");
        EXPECT_EQ(FieldText(lock, "resultEdit"), "Not supported by this chip");
        CKillTagDialog kill(state);
        Click(kill, "killButton");
        EXPECT_EQ(FieldText(kill, "resultEdit"), "Not supported by this chip");
        CSetPwdDialog password(state);
        Click(password, "setButton");
        EXPECT_EQ(FieldText(password, "resultEdit"), "Not supported by this chip");
        CSetEpcDialog epc(state);
        // No tag is selected, so a valid text must be typed, or the refusal of the text would come
        // first. A PC and one word is the shortest one accepted.
        SetField(epc, "newEpcEdit", "30-00-E2-00");
        Click(epc, "setButton");
        EXPECT_EQ(FieldText(epc, "resultEdit"), "Not supported by this chip");
    }
}

TEST_F(TagAccessR2000, SelectsByTheEpcAtItsBitsAndShowsReadBytes) {
    CTagDialog dialog(state_);
    EXPECT_EQ(FieldText(dialog, "manufacturerEdit"), "Impinj");
    EXPECT_EQ(FieldText(dialog, "modelEdit"), "0x105");
    EXPECT_EQ(reader_.Register(0x0802), 1u);   // EPC bank
    // The EPC bank begins with 16 bits of CRC and 16 bits of PC, so the EPC starts at bit 32; its
    // six words make the 96 bits checked next.
    EXPECT_EQ(reader_.Register(0x0803), 32u);  // where the EPC starts
    EXPECT_EQ(reader_.Register(0x0804), 96u);  // the EPC alone

    // Byte 1 of the bank belongs in the second cell, so the read below also shows that the two
    // bytes of a word are not swapped.
    ChangeTag(0, [](readersim::Tag& tag) { tag.banks[readersim::kUser][1] = 0x5A; });
    SetField(dialog, "lengthEdit", "4");
    Click(dialog, "readButton");
    EXPECT_EQ(FieldText(dialog, "resultEdit"), "Read success");
    EXPECT_EQ(FilledCells(*dialog.GetMemoryGrid()->Grid()), (QStringList{"00", "5A", "00", "00"}));
}

TEST_F(TagAccessR2000, AnAbsentTagIsTriedThreeTimes) {
    // An EPC that no simulated tag has; it must be in the state before the dialog is built.
    state_.SelectedEpc = "30-00-01-02-03-04-05-06-07-08-09-0A-0B-0C";
    CTagDialog dialog(state_);
    EXPECT_EQ(FieldText(dialog, "manufacturerEdit"), "");
    EXPECT_EQ(dialog.GetDesignerId(), 0);
    size_t reads = 0;
    // The dialog sends other packets as well, such as those that set up the select, so only
    // packets with these three bytes are counted as reads.
    for (const auto& packet : reader_.Requests())
        if (packet[2] == 0x00 && packet[3] == 0xF0 && packet[4] == 0x10) ++reads;
    EXPECT_EQ(reads, 3u);
}

}  // namespace
}  // namespace quorvan
