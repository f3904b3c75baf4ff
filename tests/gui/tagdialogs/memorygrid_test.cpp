// The memory grid as a widget: its shape, the check at the end of an in-place edit, and dragging
// cell texts onto other cells.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <memory>

#include "dialogtest.h"
#include "gui/tagdialogs/memorygrid.h"

namespace quorvan {
namespace {

class Grid : public ::testing::Test {
  protected:
    Grid() : view_([this] { ++refusals_; }, nullptr) { view_.show(); }

    // Types text into cell (row, column) in place and ends the edit with Enter.
    void TypeInto(int row, int column, const QString& text) {
        const QModelIndex index = model().index(row - 1, column - 1);
        view_.setCurrentIndex(index);
        view_.edit(index);
        auto* editor = qobject_cast<QLineEdit*>(view_.indexWidget(index));
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The editor closes and the refusal is told on later turns of the event loop; a timer
        // started on one turn is due on the next.
        for (int turn = 0; turn < 3; ++turn) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    MemoryGridModel& model() { return *view_.Grid(); }

    int refusals_ = 0;
    MemoryGridView view_;
};

TEST_F(Grid, FortyNineRowsOfSixteenBytesUnderHeaders) {
    EXPECT_EQ(model().rowCount(), 49);
    EXPECT_EQ(model().columnCount(), 16);
    EXPECT_EQ(model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "0");
    EXPECT_EQ(model().headerData(15, Qt::Horizontal, Qt::DisplayRole).toString(), "F");
    EXPECT_EQ(model().headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), "1");
    EXPECT_EQ(model().headerData(48, Qt::Vertical, Qt::DisplayRole).toString(), "49");
    EXPECT_EQ(view_.horizontalHeader()->sectionSize(7), 26);
    EXPECT_EQ(view_.verticalHeader()->sectionSize(30), 26);
    EXPECT_EQ(view_.horizontalHeader()->height(), 26);
    EXPECT_EQ(view_.verticalHeader()->width(), 26);
    EXPECT_EQ(model().CellText(0, 1), "");  // outside the data cells
    EXPECT_EQ(model().CellText(50, 1), "");
    EXPECT_TRUE(model().flags(model().index(3, 3)) & Qt::ItemIsEditable);
}

TEST_F(Grid, EditsAreCheckedWhenTheyEnd) {
    struct Case {
        const char* typed;
        bool accepted;
    };
    const Case cases[] = {{"0F", true},   {"ff", true},  {"F", false}, {"100", false},
                          {"0Fzz", true}, {"x1", false}, {"", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        model().SetCellText(2, 3, "AA");
        const int before = refusals_;
        TypeInto(2, 3, c.typed);
        EXPECT_EQ(model().CellText(2, 3), c.accepted ? QString(c.typed) : QString("AA"));
        EXPECT_EQ(refusals_ - before, c.accepted ? 0 : 1);
    }
}

TEST_F(Grid, DroppedTextsAreCopiedFromTheCellTheyLandOn) {
    model().SetCellText(1, 1, "12");
    model().SetCellText(1, 2, "34");
    model().SetCellText(2, 1, "56");
    std::unique_ptr<QMimeData> dragged(model().mimeData(
        {model().index(0, 0), model().index(0, 1), model().index(1, 0), model().index(1, 1)}));
    ASSERT_TRUE(dragged);
    EXPECT_EQ(dragged->text(), "12\t34\n56\t");
    ASSERT_TRUE(model().dropMimeData(dragged.get(), Qt::CopyAction, -1, -1, model().index(4, 15)));
    EXPECT_EQ(model().CellText(5, 16), "12");
    EXPECT_EQ(model().CellText(6, 16), "56");  // the second column fell off the grid's edge
    EXPECT_EQ(model().CellText(1, 1), "12");   // copied, not moved

    QMimeData bad;
    bad.setText("12\t345");
    EXPECT_FALSE(model().canDropMimeData(&bad, Qt::CopyAction, -1, -1, model().index(0, 0)));
    EXPECT_FALSE(model().dropMimeData(&bad, Qt::CopyAction, -1, -1, model().index(0, 0)));
    EXPECT_EQ(model().CellText(1, 2), "34");

    QMimeData copied;
    copied.setText("ab\n");  // a line copied elsewhere, with its end
    EXPECT_TRUE(model().dropMimeData(&copied, Qt::CopyAction, -1, -1, model().index(9, 0)));
    EXPECT_EQ(model().CellText(10, 1), "ab");
    EXPECT_EQ(model().CellText(11, 1), "");
}

}  // namespace
}  // namespace quorvan
