// The list control's operations, sorting and mouse behaviour on a real widget.
#include <QPaintEvent>

#include "listtestutil.h"

using namespace ListCtrlEx;
using namespace ListCtrlExTest;

namespace {

// Works a CListCtrlEx as a shown widget: tests call its operations directly or click at points
// taken from its own cell rectangles, then read back texts and cell data. The recorder turns the
// list's signals into strings in order of arrival, and each Take empties it, so a check sees only
// what came since the last one. CheckTest adds check and radio columns to this fixture, and
// PaintRecorder watches the viewport's paint events.
class ListTest : public testing::Test {
  protected:
    void SetUp() override {
        list.resize(600, 300);
        ShowAndActivate(list);
    }

    void AddRows(const QStringList& firstTexts) {
        for (const QString& text : firstTexts)
            list.InsertItem(list.GetItemCount(), text);
    }

    CListCtrlEx list;
    Recorder recorder{list};
};

TEST_F(ListTest, ColumnsKeepTypeAndSortSettingsThroughInsertAndDelete) {
    EXPECT_EQ(list.InsertColumn(0, "A", 80, CellType::CheckBox, ColumnAlign::Centre, SortByNumber),
              0);
    // InsertColumn returns the index the column really got: 5 becomes 1 here, while a negative
    // index is refused with -1 and adds nothing.
    EXPECT_EQ(list.InsertColumn(5, "B", 80, CellType::Progress), 1);  // beyond the end: appended
    EXPECT_EQ(list.InsertColumn(-1, "X", 80), -1);
    EXPECT_EQ(list.GetColumnCount(), 2);
    EXPECT_EQ(list.horizontalHeader()->sectionSize(0), 80);
    EXPECT_EQ(list.GetColumnType(1), CellType::Progress);
    EXPECT_EQ(list.GetColumnSortMethod(0), SortByNumber);
    EXPECT_TRUE(list.GetColumnSortAscending(0));
    EXPECT_EQ(list.GetColumnAlignment(0), ColumnAlign::Centre);
    // There is no column 7; asking for it gives centred rather than failing.
    EXPECT_EQ(list.GetColumnAlignment(7), ColumnAlign::Centre);

    // A column inserted in front moves the others' settings along with them.
    list.InsertColumn(0, "C", 50, CellType::EditBox);
    // "C" took index 0, so "A" moved from 0 to 1. Deleting "C" brings "A" back to 0 and leaves two
    // columns, which makes index 2 below invalid.
    EXPECT_EQ(list.GetColumnType(1), CellType::CheckBox);
    EXPECT_EQ(list.GetColumnSortMethod(1), SortByNumber);
    EXPECT_TRUE(list.DeleteColumn(0));
    EXPECT_FALSE(list.DeleteColumn(2));
    EXPECT_EQ(list.GetColumnType(0), CellType::CheckBox);

    list.SetColumnType(0, static_cast<CellType>(42));  // unknown types are kept, drawn as text
    EXPECT_EQ(list.GetColumnType(0), static_cast<CellType>(42));
    EXPECT_TRUE(list.SetColumnHeading(1, "Renamed"));
    EXPECT_EQ(list.model()->headerData(1, Qt::Horizontal).toString(), "Renamed");
}

TEST_F(ListTest, CellDataHasDefaultsAndGoesWithItsRowsAndColumns) {
    list.InsertColumn(0, "A", 80);
    list.InsertColumn(1, "B", 80, CellType::RadioBox);
    AddRows({"r0", "r1"});
    // An untouched cell is enabled, has no image and takes its column's index as radio group: 1
    // here, 0 in column 0. Radio cells of one column thus form a group without any setting.
    const CellData& fresh = list.GetCellData(1, 1);
    EXPECT_EQ(fresh.flags, CellData::kEnabled);
    EXPECT_EQ(fresh.image, -1);
    EXPECT_EQ(fresh.radioGroup, 1);
    EXPECT_EQ(fresh.progressValue, 0u);
    EXPECT_EQ(fresh.progressMax, 100u);
    EXPECT_EQ(list.GetCellRadioGroup(0, 0), 0);

    list.SetCellProgressValue(1, 1, 30);
    list.SetCellComboItems(1, 1, {"x"});
    list.AddCellComboItem(1, 1, "y");
    list.SetCellValidChars(1, 1, "01");
    list.SetCellImage(1, 1, 2);
    list.InsertColumn(0, "New", 40);
    // The new first column moves the cell from column 1 to 2. It is fetched again by its new
    // index, not read through the earlier reference.
    const CellData& moved = list.GetCellData(1, 2);
    EXPECT_EQ(moved.progressValue, 30u);
    EXPECT_EQ(moved.comboItems, QStringList({"x", "y"}));
    EXPECT_EQ(moved.validChars, "01");
    EXPECT_EQ(moved.image, 2);
    EXPECT_EQ(list.GetCellData(1, 0).radioGroup, 0);

    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
    list.InsertItem(0, "again");
    EXPECT_EQ(list.GetCellData(0, 2).progressValue, 0u);
}

TEST_F(ListTest, OperationsOutsideTheListLeaveItAlone) {
    list.InsertColumn(0, "A", 80, CellType::CheckBox);
    AddRows({"only"});
    EXPECT_FALSE(list.SetItemText(0, 4, "x"));  // the tag list writes a column it may not have
    EXPECT_FALSE(list.SetItemText(1, 0, "x"));
    EXPECT_EQ(list.GetItemText(3, 0), "");
    EXPECT_FALSE(list.SetItemData(1, 7));
    list.SetCellProgressValue(1, 0, 5);
    list.SetCellChecked(0, 3, true);
    // An invalid cell still yields a reference that can be written to.
    list.GetCellData(-1, 0).progressValue = 9;
    EXPECT_EQ(list.GetCellData(-1, 0).progressValue, 0u);  // scratch, not kept
    EXPECT_FALSE(list.GetCellRect(1, 0).has_value());
    // None of the refused calls sends a signal, not even SetCellChecked on the missing column.
    EXPECT_TRUE(recorder.Take().empty());
    EXPECT_EQ(list.GetItemCount(), 1);
}

// Each case sorts the same column twice by clicks on its heading.
TEST_F(ListTest, HeadingClicksSortDescendingFirstThenAscending) {
    struct Case {
        const char* name;
        SortMethod method;
        QStringList texts;
        QStringList descending;
        QStringList ascending;
    };
    // As text "10" comes before "9", because '1' is less than '9', and "-3" comes first of all. In
    // the last case 9 and 10 compare as numbers, but "9a" compares as text with both and is
    // greater than either, which gives 9, 10, 9a.
    const Case cases[] = {
        {"numbers", SortByNumber, {"10", "9", "-3"}, {"10", "9", "-3"}, {"-3", "9", "10"}},
        {"as text", SortByText, {"10", "9", "-3"}, {"9", "10", "-3"}, {"-3", "10", "9"}},
        // Integer parts equal: the rows keep their order either way.
        {"decimals",
         SortByNumber,
         {"1.9", "1.2", "1.5"},
         {"1.9", "1.2", "1.5"},
         {"1.9", "1.2", "1.5"}},
        // "9a" is no number, so it meets the numbers as text.
        {"digits and a letter",
         SortByNumber,
         {"10", "9a", "9"},
         {"9a", "10", "9"},
         {"9", "10", "9a"}},
    };
    list.SetSortOnHeaderClick(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new column, as the sort method and the direction are kept with the
        // column.
        while (list.GetColumnCount() > 0)
            list.DeleteColumn(0);
        list.DeleteAllItems();
        list.InsertColumn(0, "Value", 100, CellType::Normal, ColumnAlign::Centre, c.method);
        AddRows(c.texts);
        ClickHeading(list, 0);
        EXPECT_EQ(ColumnTexts(list, 0), c.descending);
        // A column starts out marked ascending, and the first click turns that round, which is why
        // descending comes first.
        EXPECT_FALSE(list.GetColumnSortAscending(0));
        ClickHeading(list, 0);
        EXPECT_EQ(ColumnTexts(list, 0), c.ascending);
    }
}

TEST_F(ListTest, AnotherColumnStartsDescendingAndSortingCanBeOff) {
    list.InsertColumn(0, "A", 100, CellType::Normal, ColumnAlign::Left, SortByNumber);
    list.InsertColumn(1, "B", 100, CellType::Normal, ColumnAlign::Left, SortByNumber);
    AddRows({"1", "2", "3"});
    // Column B holds 0, 1, 2 beside 1, 2, 3 in column A, so both run in the same direction.
    for (int row = 0; row < 3; ++row)
        list.SetItemText(row, 1, QString::number(row));
    ClickHeading(list, 0);
    EXPECT_EQ(ColumnTexts(list, 0), QStringList({"1", "2", "3"}));  // off by default

    list.SetSortOnHeaderClick(true);
    // Two clicks give 3, 2, 1 and then 1, 2, 3. Had the click made while sorting was off turned
    // the direction, the second one here would end at 3, 2, 1.
    ClickHeading(list, 0);
    ClickHeading(list, 0);
    EXPECT_EQ(ColumnTexts(list, 0), QStringList({"1", "2", "3"}));
    // Column B begins with its own descending order, although column A was last sorted ascending.
    ClickHeading(list, 1);
    EXPECT_EQ(ColumnTexts(list, 1), QStringList({"2", "1", "0"}));
}

TEST_F(ListTest, SortedRowsKeepTheirItemDataAndCellState) {
    list.InsertColumn(0, "Key", 80, CellType::Normal, ColumnAlign::Left, SortByNumber);
    list.InsertColumn(1, "Check", 80, CellType::CheckBox);
    list.InsertColumn(2, "Bar", 80, CellType::Progress);
    list.SetSortOnHeaderClick(true);
    AddRows({"2", "3", "1", "4"});
    // Data and progress are derived from the key, so a row can be recognised wherever sorting puts
    // it: key 3 gets item data 103 and progress 30.
    for (int row = 0; row < 4; ++row) {
        const int key = list.GetItemText(row, 0).toInt();
        list.SetItemData(row, 100 + key);
        list.SetCellProgressValue(row, 2, 10 * key);
    }
    list.SetCellChecked(1, 1, true);   // key 3
    list.SetCellEnabled(2, 1, false);  // key 1
    list.selectRow(1);                 // key 3
    // The first click sorts descending, the second ascending, so row n then holds key n + 1.
    ClickHeading(list, 0);
    ClickHeading(list, 0);

    ASSERT_EQ(ColumnTexts(list, 0), QStringList({"1", "2", "3", "4"}));
    for (int row = 0; row < 4; ++row) {
        const int key = row + 1;
        EXPECT_EQ(list.GetItemData(row), quintptr(100 + key)) << key;
        EXPECT_EQ(list.GetCellData(row, 2).progressValue, std::uint32_t(10 * key)) << key;
        EXPECT_EQ(list.IsCellChecked(row, 1), key == 3) << key;
        EXPECT_EQ(list.IsCellEnabled(row, 1), key != 1) << key;
    }
    // The selection moved with key 3 from row 1 to row 2. With nothing selected, value(0) gives an
    // invalid index whose row is -1, and the check fails.
    EXPECT_EQ(list.selectionModel()->selectedRows().value(0).row(), 2);
}

// Adds a text column, a check column and two radio columns with three rows to the shown list. The
// radio columns start as separate groups, 2 and 3, after their indexes. The base SetUp runs first,
// and the last Take drops whatever the preparation recorded.
class CheckTest : public ListTest {
  protected:
    void SetUp() override {
        ListTest::SetUp();
        list.InsertColumn(0, "Name", 80);
        list.InsertColumn(1, "Check", 120, CellType::CheckBox);
        list.InsertColumn(2, "Radio", 120, CellType::RadioBox);
        list.InsertColumn(3, "Radio too", 120, CellType::RadioBox);
        AddRows({"a", "b", "c"});
        recorder.Take();
    }

    QPoint InCheckSquare(int row, int column) {
        // Clicks go to the centre of the square, since the rest of the cell does not toggle;
        // value() throws if there is no rectangle.
        return list.GetCheckRect(row, column).value().center();
    }
};

TEST_F(CheckTest, ClickInTheSquareTogglesAndNotifiesInOrder) {
    ClickAt(list, InCheckSquare(0, 1));
    EXPECT_TRUE(list.IsCellChecked(0, 1));
    // The new state is set and reported before the click is: first the change, then the click on
    // the square, then the click on the cell.
    EXPECT_EQ(recorder.Take(),
              (std::vector<std::string>{"CHECKCHANGED 0 1 1", "CHECKCLICKED 0 1 1", "CLICK 0 1"}));
    ClickAt(list, InCheckSquare(0, 1));
    EXPECT_FALSE(list.IsCellChecked(0, 1));
    EXPECT_EQ(recorder.Take(),
              (std::vector<std::string>{"CHECKCHANGED 0 1 0", "CHECKCLICKED 0 1 0", "CLICK 0 1"}));

    const QRect cell = list.GetCellRect(0, 1).value();
    // Five pixels inside the right edge is still the cell but no longer the square, so only CLICK
    // comes.
    ClickAt(list, QPoint(cell.right() - 5, cell.center().y()));
    EXPECT_FALSE(list.IsCellChecked(0, 1));
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"CLICK 0 1"});
}

TEST_F(CheckTest, ShiftCtrlAndDisabledCellsDoNotToggle) {
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        ClickAt(list, InCheckSquare(1, 1), modifiers);
        EXPECT_FALSE(list.IsCellChecked(1, 1));
        // With Shift or Ctrl held, not even CLICK is sent, unlike a click on a disabled cell
        // below.
        EXPECT_TRUE(recorder.Take().empty());
    }
    list.SetCellEnabled(1, 1, false);
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"ENABLECHANGED 1 1 0"});
    ClickAt(list, InCheckSquare(1, 1));
    EXPECT_FALSE(list.IsCellChecked(1, 1));
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"CLICK 1 1"});
}

TEST_F(CheckTest, RadioGroupsSpanColumns) {
    // Row 0 of the second radio column joins the first column's group.
    list.SetCellRadioGroup(0, 3, 2);
    ClickAt(list, InCheckSquare(0, 2));
    // Both cells are in group 2, so checking row 1 clears row 0.
    ClickAt(list, InCheckSquare(1, 2));
    EXPECT_FALSE(list.IsCellChecked(0, 2));
    EXPECT_TRUE(list.IsCellChecked(1, 2));
    recorder.Take();

    list.SetCellChecked(0, 3, false);  // a radio cell is checked whatever is asked
    // Only the cell that becomes checked is reported; the one cleared in row 1, column 2 sends no
    // signal.
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"CHECKCHANGED 0 3 1"});
    EXPECT_TRUE(list.IsCellChecked(0, 3));
    EXPECT_FALSE(list.IsCellChecked(1, 2));

    list.SetCellChecked(2, 3, true);  // group 3 is another group
    EXPECT_TRUE(list.IsCellChecked(0, 3));
    EXPECT_TRUE(list.IsCellChecked(2, 3));
    recorder.Take();

    ClickAt(list, InCheckSquare(0, 3));  // clicking a checked radio keeps it checked
    EXPECT_TRUE(list.IsCellChecked(0, 3));
    // The change is reported again although the cell was already checked, so a receiver cannot
    // take CHECKCHANGED as proof of a new state.
    EXPECT_EQ(recorder.Take(),
              (std::vector<std::string>{"CHECKCHANGED 0 3 1", "CHECKCLICKED 0 3 1", "CLICK 0 3"}));
}

TEST_F(CheckTest, CheckingATextCellDoesNothing) {
    list.SetCellChecked(0, 0, true);
    EXPECT_FALSE(list.IsCellChecked(0, 0));
    EXPECT_TRUE(recorder.Take().empty());
}

TEST_F(CheckTest, DoubleAndRightClicksArriveQueued) {
    // Twenty pixels below the last row there is no cell, and clicks there are reported with row
    // and column -1.
    const QPoint below(10, list.GetRowRect(2).value().bottom() + 20);
    struct Case {
        QPoint point;
        int row;
        int column;
    };
    const Case cases[] = {{CellCentre(list, 1, 0), 1, 0}, {below, -1, -1}};
    for (const Case& c : cases) {
        const std::string where = std::to_string(c.row) + " " + std::to_string(c.column);
        ClickAt(list, c.point);
        // A single click arrives at once, without events being processed, unlike the double-click
        // and the right click below.
        EXPECT_EQ(recorder.Take(), std::vector<std::string>{"CLICK " + where});
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, c.point);
        // The row is already set before the queued signal is delivered, so a receiver can ask for
        // it.
        EXPECT_EQ(CListCtrlEx::LastDoubleClickedRow(), c.row);
        EXPECT_TRUE(recorder.Take().empty());  // no second click, and the double-click waits
        QCoreApplication::processEvents();
        EXPECT_EQ(recorder.Take(), std::vector<std::string>{"DBLCLICK " + where});

        // The press alone causes the right click's signal; the release at the end only leaves the
        // button up for the next case.
        QTest::mousePress(list.viewport(), Qt::RightButton, {}, c.point);
        EXPECT_TRUE(recorder.Take().empty());
        QCoreApplication::processEvents();
        EXPECT_EQ(recorder.Take(), std::vector<std::string>{"RCLICK " + where});
        QTest::mouseRelease(list.viewport(), Qt::RightButton, {}, c.point);
    }
}

TEST_F(CheckTest, ClickBesideTheCellsHitsNothing) {
    ClickAt(list, QPoint(10, list.GetRowRect(2).value().bottom() + 20));
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"CLICK -1 -1"});
    // Five pixels to the right of the last column, at the height of row 0: the height alone does
    // not make a hit.
    EXPECT_EQ(list.HitTestCell(QPoint(list.GetRowRect(0)->right() + 5, 2)).row, -1);
}

// Counts what the viewport repaints.
class PaintRecorder : public QObject {
  public:
    explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
    QRegion painted;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Adds up the regions of all paint events until a test clears them.
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        // False lets the event go on to the widget, so the list paints as usual.
        return false;
    }
};

TEST_F(ListTest, ACellChangeRepaintsOnlyThatCell) {
    list.InsertColumn(0, "No", 60);
    list.InsertColumn(1, "Bar", 120, CellType::Progress);
    list.InsertColumn(2, "Count", 60);
    for (int row = 0; row < 8; ++row)
        list.InsertItem(row, QString::number(row));
    PaintRecorder paints(list.viewport());
    // Laying out the new rows takes a few rounds of events and repaints everything.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Cleared in every round: the list has settled once a whole round of events brings no more
        // painting.
        paints.painted = {};
        QCoreApplication::processEvents();
        return paints.painted.isEmpty();
    }));

    const auto repaintedBy = [&](auto change) {
        paints.painted = {};
        change();
        // A change only schedules its repaint; without this the region would still be empty.
        QCoreApplication::processEvents();
        return paints.painted;
    };
    // Compared for equality, so a repaint of the whole row or of a neighbouring cell fails as well
    // as a missing one.
    EXPECT_EQ(repaintedBy([&] { list.SetCellProgressValue(5, 1, 30); }),
              QRegion(list.GetCellRect(5, 1).value()));
    EXPECT_EQ(repaintedBy([&] { list.SetCellProgressMax(3, 1, 200); }),
              QRegion(list.GetCellRect(3, 1).value()));
    EXPECT_EQ(repaintedBy([&] { list.SetItemText(6, 2, "7"); }),
              QRegion(list.GetCellRect(6, 2).value()));
}

}  // namespace
