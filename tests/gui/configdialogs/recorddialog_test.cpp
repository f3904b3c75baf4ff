// The tag record dialog: its list and EPC field, and its buttons against the simulated AS3992
// reader on a serial pseudo-terminal.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "dialogtestutil.h"
#include "gui/configdialogs/recorddialog.h"
#include "gui/listctrl/listctrlex.h"
#include "readersim/as3992_reader.h"
#include "readersim/pty_line.h"

namespace quorvan {
namespace {

using ListCtrlEx::CListCtrlEx;
using testing::Control;
using Bytes = std::vector<uint8_t>;

// Drives the tag record dialog with real clicks and compares three things after each step: the
// result box, the list, and the records held by the simulated reader. The layout test needs only a
// dialog, while the button tests share a fixture that joins the reader to the serial driver
// through a pseudo-terminal. A click goes from the dialog through the driver in the window state
// to the reader, whose own record store then shows what arrived. The numbers here are the control
// ids by which the tests find the widgets.
enum Id {
    kEpc = 1037,
    kAdd = 1039,
    kList = 1180,
    kReadAll = 1035,
    kDelete = 1041,
    kClearAll = 1042,
    kResult = 1058,
};

constexpr int kSerialPort = 6;
// Text and bytes of one record, 14 bytes long; the two must be changed together, since the list is
// compared with the text and the reader with the bytes.
constexpr char kFirstEpc[] = "30-00-E2-00-68-0A-00-00-40-17-12-34-56-01";
const Bytes kFirstBytes = {0x30, 0x00, 0xE2, 0x00, 0x68, 0x0A, 0x00,
                           0x00, 0x40, 0x17, 0x12, 0x34, 0x56, 0x01};
constexpr char kSecondEpc[] = "30-00-11-22-33-44";
const Bytes kSecondBytes = {0x30, 0x00, 0x11, 0x22, 0x33, 0x44};

// Needs no reader: the dialog is built from the window state alone, and the expected texts are
// Chinese although the test chooses no language.
TEST(RecordDialogLayout, ColumnsAndEpcField) {
    MainWindowState state;
    state.SelectedEpc = kFirstEpc;
    CRecordDialog dialog(state, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "标签存储记录");
    EXPECT_EQ(Control<QLineEdit>(&dialog, kEpc)->text(), kFirstEpc);
    EXPECT_EQ(Control<QPushButton>(&dialog, kAdd)->text(), "添加");
    EXPECT_EQ(Control<QPushButton>(&dialog, kReadAll)->text(), "读取所有");
    EXPECT_EQ(Control<QPushButton>(&dialog, kDelete)->text(), "删除");
    EXPECT_EQ(Control<QPushButton>(&dialog, kClearAll)->text(), "清除所有");
    EXPECT_EQ(Control<QLineEdit>(&dialog, kResult)->text(), "");

    // A failed count ends the test here, because the loop below asks for columns 0 and 1.
    auto* list = Control<CListCtrlEx>(&dialog, kList);
    ASSERT_EQ(list->GetColumnCount(), 2);
    const struct {
        const char* heading;
        int width;
    } columns[] = {{"NO", 100}, {"EPC", 380}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(list->model()->headerData(i, Qt::Horizontal).toString(), columns[i].heading);
        EXPECT_EQ(list->columnWidth(i), columns[i].width);
        EXPECT_EQ(list->GetColumnType(i), ListCtrlEx::CellType::Normal);
        EXPECT_EQ(list->GetColumnAlignment(i), ListCtrlEx::ColumnAlign::Centre);
        EXPECT_EQ(list->GetColumnSortMethod(i), ListCtrlEx::SortByNumber);
    }
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_TRUE(list->IsShowProgressPercent());
    EXPECT_TRUE(list->IsSortOnHeaderClick());
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list->font().pixelSize(), 13);
    EXPECT_EQ(list->font().weight(), QFont::Normal);
    EXPECT_EQ(list->font().families().value(0), "宋体");

    // A state with no EPC chosen must give an empty field, not one left over from the first
    // dialog, which is still alive here.
    MainWindowState empty;
    CRecordDialog second(empty, nullptr);
    EXPECT_EQ(Control<QLineEdit>(&second, kEpc)->text(), "") << "no tag chosen";
}

// Joins the simulated reader, its line and the serial driver for every button test. The line is
// built on the reader, so the reader is declared first and destroyed last.
class RecordButtons : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::UseLanguage(testing::kEnglish);
        pty_ = std::make_unique<readersim::PtyLine>(reader_);
        // Port 6 gives the variable KESTAVI_COM6, which holds the path of the pseudo-terminal. It
        // has to be set before Connect, so that opening port 6 leads to the simulated reader; the
        // last argument replaces a value left by an earlier test.
        setenv(("KESTAVI_COM" + std::to_string(kSerialPort)).c_str(), pty_->path().c_str(), 1);
        ReaderInfo info{};
        info.portNumber = kSerialPort;
        info.baudRate = 115200;
        // A fatal failure in SetUp makes gtest leave out the test body, but TearDown still runs.
        ASSERT_EQ(Drivers().as3992Com.Connect(&info), 1);
        state_.Driver = &Drivers().as3992Com;
        state_.SelectedEpc = kFirstEpc;
    }
    void TearDown() override {
        // Disconnects while the line and the reader still exist; the fixture's members are
        // destroyed only after TearDown.
        Drivers().as3992Com.Disconnect(nullptr);
        testing::UseLanguage(testing::kEnglish);
    }

    // Each call builds a new dialog over the same state, so dialogs opened in one test share the
    // driver and the chosen EPC but not the list contents.
    std::unique_ptr<CRecordDialog> Open() {
        auto dialog = std::make_unique<CRecordDialog>(state_, nullptr);
        dialog->show();
        return dialog;
    }
    // Reads the result box as soon as the click returns, so it relies on the button's work being
    // finished within the click.
    QString Press(CRecordDialog* dialog, int id) {
        QTest::mouseClick(Control<QPushButton>(dialog, id), Qt::LeftButton);
        return Control<QLineEdit>(dialog, kResult)->text();
    }
    // Gives each row as number, blank and EPC, in the order in which the list shows them at the
    // moment, sorted or not.
    QStringList Rows(CRecordDialog* dialog) {
        auto* list = Control<CListCtrlEx>(dialog, kList);
        QStringList rows;
        for (int i = 0; i < list->GetItemCount(); ++i) {
            rows << list->GetItemText(i, 0) + " " + list->GetItemText(i, 1);
        }
        return rows;
    }
    void SelectRow(CRecordDialog* dialog, int row) {
        auto* list = Control<CListCtrlEx>(dialog, kList);
        // Item views take mouse events on their viewport, so the click goes there and not to the
        // list itself. The row must exist.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->GetRowRect(row)->center());
    }
    // Compared before and after a step, this shows whether anything reached the reader at all.
    size_t RequestCount() const { return reader_.Requests().size(); }

    readersim::As3992Reader reader_;
    std::unique_ptr<readersim::PtyLine> pty_;
    MainWindowState state_;
};

TEST_F(RecordButtons, AddReadDeleteAndClearReachTheReader) {
    auto dialog = Open();
    EXPECT_EQ(Press(dialog.get(), kAdd), "Record added");
    EXPECT_EQ(reader_.TagRecords(), std::vector<Bytes>{kFirstBytes});
    EXPECT_EQ(Rows(dialog.get()), QStringList{QString("1 ") + kFirstEpc}) << "refreshed";

    // Other grouping of the same digits: "3000 1122 3344" arrives as the six bytes 30 00 11 22 33
    // 44 and is listed with dashes.
    Control<QLineEdit>(dialog.get(), kEpc)->setText("3000 1122 3344");
    EXPECT_EQ(Press(dialog.get(), kAdd), "Record added");
    EXPECT_EQ(reader_.TagRecords(), (std::vector<Bytes>{kFirstBytes, kSecondBytes}));
    EXPECT_EQ(Rows(dialog.get()),
              (QStringList{QString("1 ") + kFirstEpc, QString("2 ") + kSecondEpc}));

    // The field still holds the second EPC, so this Add offers a duplicate; the reader's code 0x01
    // appears in the message.
    EXPECT_EQ(Press(dialog.get(), kAdd), "Add record failed (0x01)") << "the reader has it";

    SelectRow(dialog.get(), 0);
    EXPECT_EQ(Press(dialog.get(), kDelete), "Record deleted");
    EXPECT_EQ(reader_.TagRecords(), std::vector<Bytes>{kSecondBytes});
    // The remaining record moves up and is numbered 1, where it was 2 before the deletion.
    EXPECT_EQ(Rows(dialog.get()), QStringList{QString("1 ") + kSecondEpc});

    EXPECT_EQ(Press(dialog.get(), kClearAll), "All records cleared");
    EXPECT_TRUE(reader_.TagRecords().empty());
    EXPECT_TRUE(Rows(dialog.get()).isEmpty());

    // An empty store counts as a successful read of 0 records, not as a failure.
    EXPECT_EQ(Press(dialog.get(), kReadAll), "Records read: 0");
}

TEST_F(RecordButtons, ReadAllFillsTheListInTheReadersOrder) {
    auto dialog = Open();
    Press(dialog.get(), kAdd);
    Control<QLineEdit>(dialog.get(), kEpc)->setText(kSecondEpc);
    Press(dialog.get(), kAdd);

    // The reader already holds two records here, yet a new dialog shows none until Read All is
    // pressed.
    auto second = Open();
    EXPECT_TRUE(Rows(second.get()).isEmpty()) << "the list starts empty";
    EXPECT_EQ(Press(second.get(), kReadAll), "Records read: 2");
    EXPECT_EQ(Rows(second.get()),
              (QStringList{QString("1 ") + kFirstEpc, QString("2 ") + kSecondEpc}));
}

TEST_F(RecordButtons, DeleteTakesTheRecordOfTheSelectedRowAfterASort) {
    auto dialog = Open();
    Press(dialog.get(), kAdd);
    Control<QLineEdit>(dialog.get(), kEpc)->setText(kSecondEpc);
    Press(dialog.get(), kAdd);
    auto* list = Control<CListCtrlEx>(dialog.get(), kList);
    // The first click on a heading sorts descending: record 2 moves to the top.
    QTest::mouseClick(list->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(list->horizontalHeader()->sectionViewportPosition(0) + 10, 5));
    // Makes sure the sort took place; without it the deletion below would prove nothing about
    // sorted rows.
    ASSERT_EQ(list->GetItemText(0, 1), kSecondEpc);
    SelectRow(dialog.get(), 0);
    EXPECT_EQ(Press(dialog.get(), kDelete), "Record deleted");
    // Row 0 now shows record 2. Had the row index been taken as the record's place, the first
    // record would have gone and the second stayed.
    EXPECT_EQ(reader_.TagRecords(), std::vector<Bytes>{kFirstBytes});
}

TEST_F(RecordButtons, FieldAndSelectionAreCheckedBeforeAnythingIsSent) {
    auto dialog = Open();
    const size_t before = RequestCount();
    // Three ways to be no byte string: no digits at all, three digits that leave half a byte, and
    // letters outside the hexadecimal range.
    for (const char* text : {"", "30-0", "not hex"}) {
        Control<QLineEdit>(dialog.get(), kEpc)->setText(text);
        EXPECT_EQ(Press(dialog.get(), kAdd), "The EPC field must hold 1 to 58 hexadecimal bytes")
            << text;
    }
    EXPECT_EQ(Press(dialog.get(), kDelete), "Select a record in the list first");
    EXPECT_EQ(RequestCount(), before);

    // The language changes while the dialog is open, and the next message already follows it, so
    // message texts are looked up at the click and not kept from construction.
    testing::UseLanguage(testing::kChinese);
    EXPECT_EQ(Press(dialog.get(), kDelete), "请先在列表中选择一条记录");
}

TEST_F(RecordButtons, SilentReaderReportsNoAnswer) {
    auto dialog = Open();
    // The fault is set after SetUp has connected, so only the requests of the buttons go
    // unanswered.
    readersim::As3992Faults faults;
    faults.silent = true;
    reader_.SetFaults(faults);
    // With no answer there is no reader code to show, so the message carries -1 instead of a
    // hexadecimal code such as 0x01.
    EXPECT_EQ(Press(dialog.get(), kAdd), "Add record failed (-1)");
    EXPECT_EQ(Press(dialog.get(), kClearAll), "Clear records failed (-1)");
}

TEST_F(RecordButtons, OtherDriversLeaveTheButtonsWithoutAction) {
    // The casts give the three drivers, which have different types, the one pointer type that a
    // braced list in a range loop needs.
    for (UHF* driver :
         {static_cast<UHF*>(&Drivers().r2000Com), static_cast<UHF*>(&Drivers().as3992Tcp),
          static_cast<UHF*>(&Drivers().as3993)}) {
        state_.Driver = driver;
        // A new dialog for each driver starts with an empty result box, so an empty text after the
        // click means that the button wrote nothing.
        auto dialog = Open();
        const size_t before = RequestCount();
        for (int button : {kAdd, kReadAll, kDelete, kClearAll}) {
            EXPECT_EQ(Press(dialog.get(), button), "") << button;
        }
        EXPECT_EQ(RequestCount(), before);
        EXPECT_TRUE(reader_.TagRecords().empty());
    }
}

}  // namespace
}  // namespace quorvan
