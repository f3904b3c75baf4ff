// The list's column header and the in-place editors that edit its cells.
#pragma once

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>

class QFocusEvent;
class QKeyEvent;

namespace ListCtrlEx {

class CListCtrlEx;

// Ends the open in-place editors of list, as if they had lost the focus.
void EndInPlaceEditors(const CListCtrlEx* list);

// Column header of the list: clickable headings that look plain, without a sort arrow.
class CListCtrlExSortHead : public QHeaderView {
    Q_OBJECT
  public:
    explicit CListCtrlExSortHead(QWidget* parent = nullptr);
};

// What an open in-place editor knows of its edit, and how the edit ends. An edit ends once,
// when the editor loses the focus: the list receives the row, the column and the text (the
// initial one after Escape), and the editor's window closes after the current event. The edit
// follows its cell when rows move; when the cell is gone (the list was cleared) nothing is
// written.
class InPlaceSession {
  public:
    void Begin(CListCtrlEx* list, int row, int column, const QString& initialText);
    // Return and Escape hand the focus back to the list, which ends the edit; Escape also
    // restores the initial text. The key is taken, so a dialog's default or cancel button
    // never sees it. Returns whether the key was one of them.
    bool TakeKey(QKeyEvent* event);
    void SetEscape() { escape_ = true; }
    void ReturnFocus() const;
    // Whether losing the focus this way ends the edit: not while a popup (the drop-down's
    // list, a context menu) has it for a moment.
    static bool EndsEdit(const QFocusEvent* event);
    void End(QWidget* window, const QString& currentText);
    const CListCtrlEx* List() const { return list_; }

  private:
    QPointer<CListCtrlEx> list_;
    QPersistentModelIndex cell_;
    QString initialText_;
    bool escape_ = false;
    bool ended_ = false;
};

// The process's one edit box over a cell of an EditBox column.
class CInPlaceEdit : public QLineEdit {
    Q_OBJECT
  public:
    static constexpr int kControlId = 1000001;

    // Ends the edit of an edit box still open, then opens a new one over rect (in the list's
    // viewport) with text selected and the focus. A non-empty validChars limits what typing
    // and pasting may insert.
    static void Open(CListCtrlEx* list, const QRect& rect, int row, int column,
                     const QString& validChars, const QString& text);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    friend void EndInPlaceEditors(const CListCtrlEx* list);
    explicit CInPlaceEdit(QWidget* parent);
    bool Accepts(const QString& pasted) const;

    InPlaceSession session_;
    QString validChars_;
};

// The process's one drop-down list over a cell of a ComboBox column.
class CInPlaceCombo : public QComboBox {
    Q_OBJECT
  public:
    static constexpr int kControlId = 1000002;

    // Ends the edit of a drop-down still open, then opens a new one over rect with the items,
    // the one found for text by prefix selected, and the focus.
    static void Open(CListCtrlEx* list, const QRect& rect, int row, int column,
                     const QStringList& items, const QString& text);

    void hidePopup() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend void EndInPlaceEditors(const CListCtrlEx* list);
    explicit CInPlaceCombo(QWidget* parent);

    InPlaceSession session_;
};

}  // namespace ListCtrlEx
