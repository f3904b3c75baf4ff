// The list control under a live list: batches, setters that skip unchanged values, range inserts,
// one selected row, rows found by item data after sorts, and the in-place editor while rows move.
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QSignalSpy>

#include "gui/listctrl/listctrlcellex.h"
#include "listtestutil.h"

using namespace ListCtrlEx;
using namespace ListCtrlExTest;

namespace {

class LiveListTest : public testing::Test {
  protected:
    void SetUp() override {
        list.InsertColumn(0, "NO", 80, CellType::Normal, ColumnAlign::Centre, SortByNumber);
        list.InsertColumn(1, "Text", 120, CellType::EditBox);
        list.InsertColumn(2, "Bar", 100, CellType::Progress);
        list.SetSortOnHeaderClick(true);
        list.resize(500, 300);
        ShowAndActivate(list);
    }

    // Rows numbered 1..count, item data 100 + their index.
    void Fill(int count) {
        for (int i = 0; i < count; ++i) {
            const int row = list.InsertItems(list.GetItemCount(), {QString::number(i + 1)},
                                             static_cast<quintptr>(100 + i));
            list.SetItemText(row, 1, QStringLiteral("t%1").arg(i + 1));
        }
    }

    CListCtrlEx list;
    QSignalSpy changes{list.model(), &QAbstractItemModel::dataChanged};
    QSignalSpy inserts{list.model(), &QAbstractItemModel::rowsInserted};
};

TEST_F(LiveListTest, ABatchTellsTheViewOnceAtItsEnd) {
    Fill(5);
    changes.clear();
    inserts.clear();
    {
        CListCtrlEx::BatchUpdate batch(list);
        for (int i = 0; i < 3; ++i) {
            list.SetCellProgressValue(i, 2, 10 + i);
            list.SetItemText(4, 1, QStringLiteral("x%1").arg(i));
        }
        {
            CListCtrlEx::BatchUpdate nested(list);
            list.InsertItems(list.GetItemCount(), {"6", "7"});
            list.InsertItem(list.GetItemCount(), "8");
            list.SetItemText(6, 1, "new row");  // rows appended in the batch are writable at once
        }
        EXPECT_EQ(list.GetItemCount(), 8);
        EXPECT_EQ(list.model()->rowCount(), 5) << "the view learns of new rows at the end";
        EXPECT_EQ(changes.count(), 0);
        EXPECT_EQ(inserts.count(), 0);
    }
    ASSERT_EQ(inserts.count(), 1) << "one range for the rows appended";
    EXPECT_EQ(inserts[0][1].toInt(), 5);
    EXPECT_EQ(inserts[0][2].toInt(), 7);
    ASSERT_EQ(changes.count(), 1) << "one range for the cells changed";
    const auto topLeft = changes[0][0].value<QModelIndex>();
    const auto bottomRight = changes[0][1].value<QModelIndex>();
    EXPECT_EQ(QRect(QPoint(topLeft.column(), topLeft.row()),
                    QPoint(bottomRight.column(), bottomRight.row())),
              QRect(QPoint(1, 0), QPoint(2, 4)));
    EXPECT_EQ(list.GetItemText(6, 1), "new row");
    EXPECT_EQ(list.model()->rowCount(), 8);

    // Outside a batch each change is told by itself, and a row inserted in front at once.
    changes.clear();
    list.SetItemText(0, 1, "one");
    list.SetCellProgressValue(1, 2, 99);
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(LiveListTest, SettersSkipValuesThatDoNotChange) {
    Fill(2);
    list.SetCellProgressMax(0, 2, 255);
    list.SetCellProgressValue(0, 2, 51);
    changes.clear();
    for (int i = 0; i < 3; ++i) {
        list.SetCellProgressMax(0, 2, 255);  // the callback sets the same maximum every report
        list.SetCellProgressValue(0, 2, 51);
        EXPECT_TRUE(list.SetItemText(0, 1, "t1"));
    }
    EXPECT_EQ(changes.count(), 0);
    list.SetCellProgressValue(0, 2, 52);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(list.GetCellData(0, 2).progressValue, 52u);
}

TEST_F(LiveListTest, RangeInsertWithItemDataAndReserve) {
    list.ReserveItems(1000);
    Fill(1);
    inserts.clear();
    EXPECT_EQ(list.InsertItems(0, {"a", "b", "c"}, 7), 0);
    ASSERT_EQ(inserts.count(), 1);
    EXPECT_EQ(inserts[0][2].toInt(), 2);
    EXPECT_EQ(ColumnTexts(list, 0), QStringList({"a", "b", "c", "1"}));
    EXPECT_EQ(list.GetItemData(2), 7u);
    EXPECT_EQ(list.GetItemData(3), 100u);
    EXPECT_EQ(list.InsertItems(-1, {"x"}), -1);
    EXPECT_EQ(list.InsertItems(99, {}), 4) << "nothing to insert";
}

TEST_F(LiveListTest, OneSelectedRowAtATime) {
    Fill(4);
    ClickAt(list, CellCentre(list, 1, 0));
    ClickAt(list, CellCentre(list, 3, 0), Qt::ControlModifier);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ShiftModifier, CellCentre(list, 0, 0));
    EXPECT_EQ(list.selectionModel()->selectedRows().size(), 1);
}

// Rows are found by their item data wherever sorts move them, also rows appended after a sort
// and rows whose item data changes.
TEST_F(LiveListTest, RowsFoundByItemDataAfterSorts) {
    Fill(50);
    EXPECT_EQ(list.FindItemByData(107), 7);
    ClickHeading(list, 0);  // descending by number
    EXPECT_EQ(list.GetItemText(0, 0), "50");
    for (int i = 0; i < 50; i += 7) {
        const int row = list.FindItemByData(static_cast<quintptr>(100 + i));
        EXPECT_EQ(list.GetItemText(row, 0), QString::number(i + 1));
    }
    Fill(1);  // item data 100 again, appended after the sort: the first holder is found
    EXPECT_EQ(list.GetItemText(list.FindItemByData(100), 0), "1");
    EXPECT_EQ(list.FindItemByData(100), 49);
    list.SetItemData(49, 999);
    EXPECT_EQ(list.FindItemByData(100), 50) << "the other holder of 100 takes its place";
    EXPECT_EQ(list.FindItemByData(999), 49);
    EXPECT_EQ(list.FindItemByData(12345), -1);
    list.DeleteAllItems();
    EXPECT_EQ(list.FindItemByData(999), -1);
}

// A sort while an edit is open ends the edit into its own row; the rows then move.
TEST_F(LiveListTest, SortWhileEditingCommitsIntoTheEditedRow) {
    Fill(3);
    Recorder recorder(list);
    ClickAt(list, CellCentre(list, 0, 1));  // row "1", text "t1"
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(edit, nullptr);
    edit->setText("edited");
    recorder.Take();
    ClickHeading(list, 0);  // descending: row "1" moves to the bottom
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"ENDEDIT 0 1 edited"});
    EXPECT_EQ(ColumnTexts(list, 0), QStringList({"3", "2", "1"}));
    EXPECT_EQ(ColumnTexts(list, 1), QStringList({"t3", "t2", "edited"}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(list.viewport()->findChild<QLineEdit*>(), nullptr) << "the editor has closed";
}

// A clear while an edit is open: the edit ends without writing into whatever row comes next.
TEST_F(LiveListTest, ClearWhileEditingWritesNothing) {
    Fill(3);
    Recorder recorder(list);
    ClickAt(list, CellCentre(list, 1, 1));
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(edit, nullptr);
    edit->setText("stale");
    recorder.Take();
    list.DeleteAllItems();
    Fill(3);
    list.setFocus();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{});
    EXPECT_EQ(ColumnTexts(list, 1), QStringList({"t1", "t2", "t3"}));
}

// Text an input method commits goes through the same rule as typed and pasted text.
TEST_F(LiveListTest, InputMethodTextMeetsTheValidCharacters) {
    Fill(1);
    list.SetItemText(0, 1, "AB");
    list.SetCellValidChars(0, 1, "0123456789ABCDEF");
    ClickAt(list, CellCentre(list, 0, 1));
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(edit, nullptr);
    edit->end(false);
    auto commit = [edit](const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(edit, &event);
    };
    commit("xyz");
    EXPECT_EQ(edit->text(), "AB");
    commit("C3");
    EXPECT_EQ(edit->text(), "ABC3");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(list.GetItemText(0, 1), "ABC3");
}

}  // namespace
