// Helpers of the list control's widget tests: a shown list, clicks on cells and a record of
// the notifications in the order they arrive.
#pragma once

#include <gtest/gtest.h>
#include <QHeaderView>
#include <QTest>
#include <string>
#include <vector>

#include "gui/listctrl/listctrlex.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace ListCtrlExTest {

using ListCtrlEx::CListCtrlEx;

// Notifications as lines such as "CHECKCLICKED 0 1 1", in order of arrival.
class Recorder : public QObject {
  public:
    // The recorder is the context object of every connection, so the connections end with it and
    // no lambda is left with a dangling this. ENDEDIT is connected by itself because it also
    // carries a text.
    explicit Recorder(CListCtrlEx& list) {
        Listen(list, &CListCtrlEx::LCXN_CLICK, "CLICK");
        Listen(list, &CListCtrlEx::LCXN_DBLCLICK, "DBLCLICK");
        Listen(list, &CListCtrlEx::LCXN_RCLICK, "RCLICK");
        Listen(list, &CListCtrlEx::LCXN_BEGINEDIT, "BEGINEDIT");
        Listen(list, &CListCtrlEx::LCXN_CHECKCHANGED, "CHECKCHANGED");
        Listen(list, &CListCtrlEx::LCXN_CHECKCLICKED, "CHECKCLICKED");
        Listen(list, &CListCtrlEx::LCXN_ENABLECHANGED, "ENABLECHANGED");
        connect(&list, &CListCtrlEx::LCXN_ENDEDIT, this,
                [this](int row, int column, const QString& text) {
                    Add("ENDEDIT", row, column, " " + text.toStdString());
                });
    }

    // Everything recorded since the last call.
    std::vector<std::string> Take() { return std::exchange(m_events, {}); }

  private:
    // Takes any signal that begins with a row and a column. Qt lets a slot take fewer arguments
    // than the signal has, so further ones would be dropped silently.
    template <typename Signal>
    void Listen(CListCtrlEx& list, Signal signal, const char* name) {
        connect(&list, signal, this, [this, name](int row, int column) { Add(name, row, column); });
    }
    // For a signal with exactly these parameters this overload is preferred to the template.
    // Without it the state would be lost from the recorded line.
    void Listen(CListCtrlEx& list, void (CListCtrlEx::*signal)(int, int, bool), const char* name) {
        connect(&list, signal, this, [this, name](int row, int column, bool state) {
            Add(name, row, column, state ? " 1" : " 0");
        });
    }
    // The extra part brings its own leading space: "CHECKCLICKED", 0, 1 and " 1" become
    // "CHECKCLICKED 0 1 1".
    void Add(const char* name, int row, int column, const std::string& more = {}) {
        m_events.push_back(std::string(name) + " " + std::to_string(row) + " " +
                           std::to_string(column) + more);
    }

    std::vector<std::string> m_events;
};

inline void ShowAndActivate(QWidget& window) {
    window.show();
    window.activateWindow();
    // A failure here returns only from this helper. The test is marked as failed, but its body
    // still runs on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

inline QPoint CellCentre(const CListCtrlEx& list, int row, int column) {
    return list.GetCellRect(row, column).value().center();
}

// Clicks go to the viewport, which receives the mouse events of an item view; the point is in its
// coordinates, as CellCentre gives it.
inline void ClickAt(CListCtrlEx& list, QPoint point, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers, point);
}

inline void ClickHeading(CListCtrlEx& list, int column) {
    QHeaderView* header = list.horizontalHeader();
    // The position allows for horizontal scrolling. The middle of the section keeps the click off
    // its edges, where a header starts resizing instead of sorting.
    const QPoint point(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                       header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, point);
}

// Reads the rows from top to bottom as they stand now, so one comparison checks both the order and
// the contents after a sort.
inline QStringList ColumnTexts(const CListCtrlEx& list, int column) {
    QStringList texts;
    for (int row = 0; row < list.GetItemCount(); ++row)
        texts << list.GetItemText(row, column);
    return texts;
}

}  // namespace ListCtrlExTest
