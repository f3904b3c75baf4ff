// The in-place editors, opened by clicks on a list inside a dialog with a default button.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "gui/listctrl/listctrlcellex.h"
#include "listtestutil.h"

using namespace ListCtrlEx;
using namespace ListCtrlExTest;

namespace {

using Events = std::vector<std::string>;

// Clicks cells of a two-row list to open their in-place editors, a line edit in column 0 and a
// drop-down in column 1, then types and checks the cell's text. Open finds the editor through the
// focus, so the dialog must be active. The recorder keeps the list's signals as strings in order,
// and Take empties it. The two spies on the dialog show whether a Return or Escape meant for an
// editor got through to it.
class EditorTest : public testing::Test {
  protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(list);
        layout->addWidget(elsewhere);
        layout->addWidget(okButton);
        // Return would click this button if an editor let the key through.
        okButton->setDefault(true);
        list->InsertColumn(0, "Edit", 150, CellType::EditBox);
        list->InsertColumn(1, "Choice", 150, CellType::ComboBox);
        list->InsertItem(0, "abc");
        list->InsertItem(1, "second");
        // Chosen for the drop-down's search: "beta" matches "Beta" apart from its case, while
        // "zzz" in the next row matches no choice.
        list->SetItemText(0, 1, "beta");
        list->SetItemText(1, 1, "zzz");
        for (int row = 0; row < 2; ++row)
            list->SetCellComboItems(row, 1, {"Alpha", "Beta", "Gamma"});
        dialog.resize(500, 300);
        ShowAndActivate(dialog);
    }

    // Clicks the cell and returns the editor that took the focus, if it is of type T.
    template <typename T>
    T* Open(int row, int column) {
        ClickAt(*list, CellCentre(*list, row, column));
        // Null if nothing has the focus or the widget is of another type, so callers check the
        // result before using it.
        return qobject_cast<T*>(QApplication::focusWidget());
    }

    // Lets the closed editor go; its window closes after the event that ended the edit.
    static void Settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    QDialog dialog;
    // The layout hands the three widgets to the dialog, which deletes them. The recorder and the
    // spies are declared after what they watch, so they are gone by then.
    CListCtrlEx* list = new CListCtrlEx;
    QLineEdit* elsewhere = new QLineEdit;
    QPushButton* okButton = new QPushButton("OK");
    Recorder recorder{*list};
    QSignalSpy okClicks{okButton, &QPushButton::clicked};
    QSignalSpy rejects{&dialog, &QDialog::rejected};
};

TEST_F(EditorTest, EscapeRestoresTheTextAndReturnCommits) {
    struct Case {
        Qt::Key key;
        const char* cell;
    };
    // The order matters: Escape leaves "abc" in the cell, which the second round needs to arrive
    // at "abcxyz".
    for (const Case& c : {Case{Qt::Key_Escape, "abc"}, Case{Qt::Key_Return, "abcxyz"}}) {
        auto* edit = Open<QLineEdit>(0, 0);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->property("controlId").toInt(), CInPlaceEdit::kControlId);
        EXPECT_EQ(edit->text(), list->GetItemText(0, 0));
        EXPECT_EQ(edit->selectedText(), edit->text());
        EXPECT_EQ(recorder.Take(), (Events{"BEGINEDIT 0 0", "CLICK 0 0"}));

        // Drops the selection and puts the cursor at the end; otherwise "xyz" would replace the
        // selected text.
        edit->end(false);
        QTest::keyClicks(edit, "xyz");
        QTest::keyClick(edit, c.key);
        EXPECT_EQ(list->GetItemText(0, 0), c.cell);
        // The end is reported after Escape too, then with the restored text.
        EXPECT_EQ(recorder.Take(), Events{"ENDEDIT 0 0 " + std::string(c.cell)});
        EXPECT_TRUE(list->hasFocus());
        Settle();
        EXPECT_TRUE(list->viewport()->findChildren<QLineEdit*>().isEmpty());
    }
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(okClicks.count(), 0);
    EXPECT_EQ(rejects.count(), 0);
}

TEST_F(EditorTest, LosingTheFocusCommits) {
    auto* edit = Open<QLineEdit>(0, 0);
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, "typed");
    // The click moves the focus to another widget of the dialog, and that alone commits the text.
    QTest::mouseClick(elsewhere, Qt::LeftButton);
    EXPECT_EQ(list->GetItemText(0, 0), "typed");

    // A click on another editable cell ends this edit and opens the next one there.
    recorder.Take();
    edit = Open<QLineEdit>(0, 0);
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, "first");
    auto* next = Open<QLineEdit>(1, 0);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, edit);
    EXPECT_EQ(next->text(), "second");
    EXPECT_EQ(list->GetItemText(0, 0), "first");
    // The first edit is committed and reported before the next one begins, so the two never
    // overlap in the signals.
    EXPECT_EQ(recorder.Take(), (Events{"BEGINEDIT 0 0", "CLICK 0 0", "ENDEDIT 0 0 first",
                                       "BEGINEDIT 1 0", "CLICK 1 0"}));
}

TEST_F(EditorTest, ValidCharactersLimitTypingAndPasting) {
    list->SetCellValidChars(0, 0, "0123456789ABCDEF");
    auto* edit = Open<QLineEdit>(0, 0);
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, "1F");  // replaces the selected "abc"
    // All three characters are refused: "G" and the space are not in the set, and "a" is not there
    // in lower case.
    QTest::keyClicks(edit, "G a");
    EXPECT_EQ(edit->text(), "1F");
    // Deleting is not limited by the valid characters.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "1");

    QApplication::clipboard()->setText("AB CD");
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    // One bad character, here the space, refuses the whole paste; it is not filtered down to
    // "ABCD".
    EXPECT_EQ(edit->text(), "1");
    QApplication::clipboard()->setText("ABCD");
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "1ABCD");

    // The context menu offers to paste only what would be taken.
    for (const auto& [clipboard, enabled] : {std::pair{"12", true}, std::pair{"1 2", false}}) {
        QApplication::clipboard()->setText(clipboard);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(2, 2),
                                    edit->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(edit, &menuEvent);
        // Showing the menu must not block: it is looked up right after the event was sent.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        const QList<QAction*> actions = menu->actions();
        // Compares only the start, since Qt may append the shortcut to the action's text.
        const auto paste = std::find_if(actions.begin(), actions.end(), [](QAction* action) {
            return action->text().startsWith(QLineEdit::tr("&Paste"));
        });
        ASSERT_NE(paste, actions.end());
        EXPECT_EQ((*paste)->isEnabled(), enabled) << clipboard;
        menu->close();
    }
    EXPECT_EQ(QApplication::focusWidget(), edit);  // the menu did not end the edit
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(list->GetItemText(0, 0), "1ABCD");

    // Without valid characters everything goes in.
    edit = Open<QLineEdit>(1, 0);
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, "G a");
    QApplication::clipboard()->setText("x y");
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    // "G a" replaced the selected "second", and the paste was added at the cursor.
    EXPECT_EQ(edit->text(), "G ax y");
}

TEST_F(EditorTest, DisabledCellsDoNotOpenAnEditor) {
    list->SetCellEnabled(0, 0, false);
    list->SetCellEnabled(0, 1, false);
    // Drops the signals sent by disabling the cells.
    recorder.Take();
    for (int column = 0; column < 2; ++column) {
        ClickAt(*list, CellCentre(*list, 0, column));
        EXPECT_TRUE(list->hasFocus());
        // The click itself is still reported, but no BEGINEDIT comes before it.
        EXPECT_EQ(recorder.Take(), Events{"CLICK 0 " + std::to_string(column)});
    }
}

TEST_F(EditorTest, DropDownSelectsByPrefixAndEndsWithItsText) {
    struct Case {
        int row;
        Qt::Key key;
        const char* shown;  // the drop-down's text when it opens
        const char* cell;   // the cell's text after the key
    };
    // The last two cases share one cell: Escape has to leave "zzz" there before Return, with
    // nothing selected, overwrites it with an empty text.
    const Case cases[] = {
        {0, Qt::Key_Return, "Beta", "Beta"},  // "beta" finds "Beta"
        {1, Qt::Key_Escape, "", "zzz"},       // no match: nothing selected
        {1, Qt::Key_Return, "", ""},
    };
    for (const Case& c : cases) {
        auto* combo = Open<QComboBox>(c.row, 1);
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->property("controlId").toInt(), CInPlaceCombo::kControlId);
        EXPECT_EQ(combo->currentText(), c.shown);
        QTest::keyClick(combo, c.key);
        EXPECT_EQ(list->GetItemText(c.row, 1), c.cell);
        EXPECT_TRUE(list->hasFocus());
        Settle();
    }
    EXPECT_EQ(okClicks.count(), 0);
    EXPECT_EQ(rejects.count(), 0);
}

TEST_F(EditorTest, AChoiceInTheOpenListCommitsAtOnce) {
    struct Case {
        Qt::Key key;
        const char* cell;
    };
    for (const Case& c : {Case{Qt::Key_Return, "Gamma"}, Case{Qt::Key_Escape, "beta"}}) {
        ShowAndActivate(dialog);
        // The first round leaves "Gamma" in the cell, so each round sets its start again.
        list->SetItemText(0, 1, "beta");
        auto* combo = Open<QComboBox>(0, 1);
        ASSERT_NE(combo, nullptr);
        combo->showPopup();
        QAbstractItemView* popup = combo->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }));
        // Drops the signals of the opening, so that only the end of the edit is waited for.
        recorder.Take();
        // The list opens on "Beta" and Down moves to "Gamma". Return takes that; Escape keeps the
        // cell's own "beta", not the "Beta" it had matched.
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, c.key);
        Events events;
        // The end may need a few rounds of events. Take empties the recorder, so its result is
        // kept in events for the check below.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            events = recorder.Take();
            return !events.empty();
        }));
        EXPECT_EQ(events, Events{"ENDEDIT 0 1 " + std::string(c.cell)});
        EXPECT_EQ(list->GetItemText(0, 1), c.cell);
        Settle();
    }
    EXPECT_EQ(rejects.count(), 0);
}

TEST_F(EditorTest, BeginEditMayChangeTheChoices) {
    // The handler runs before the drop-down is filled, so the editor shows the new choices. The
    // match needs a choice that begins with the cell's text, not the other way round.
    QObject::connect(list, &CListCtrlEx::LCXN_BEGINEDIT, list, [this](int row, int column) {
        list->SetCellComboItems(row, column, {"one", "two", "bet"});
    });
    auto* combo = Open<QComboBox>(0, 1);
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), "one");
    EXPECT_EQ(combo->currentText(), "");  // "beta" is no prefix of "bet"
}

TEST_F(EditorTest, DestroyingTheListWithAnOpenEditor) {
    ASSERT_NE(Open<QLineEdit>(0, 0), nullptr);
    QTest::keyClicks(QApplication::focusWidget(), "gone");
    // Deleting the list also takes it out of the dialog, which therefore does not delete it a
    // second time.
    delete list;
    // Runs the deletions still pending after the list is gone; the test passes if nothing crashes.
    Settle();
    SUCCEED();
}

}  // namespace
