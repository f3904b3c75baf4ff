// The extended list control: a report list whose cells are drawn by their column's cell type
// (text, check box, radio button, drop-down, edit box, progress bar), edited in place, sorted
// by a click on a heading, and reported to the parent through the LCXN_ signals.
#pragma once

#include <QList>
#include <QPixmap>
#include <QTableView>
#include <cstdint>
#include <optional>

#include "gui/listctrl/celldata.h"

namespace ListCtrlEx {

class ListModel;

struct CellPos {
    int row = -1;
    int column = -1;
};

class CListCtrlEx : public QTableView {
    Q_OBJECT
  public:
    explicit CListCtrlEx(QWidget* parent = nullptr);

    // Columns. InsertColumn places the column at index, or at the end when index lies beyond
    // it, and returns where it went (-1 for a negative index).
    int InsertColumn(int column, const QString& heading, int width,
                     CellType type = CellType::Normal, ColumnAlign align = ColumnAlign::Left,
                     SortMethod sortMethod = SortByText);
    bool DeleteColumn(int column);
    int GetColumnCount() const;
    bool SetColumnHeading(int column, const QString& heading);
    void SetColumnType(int column, CellType type);
    CellType GetColumnType(int column) const;
    void SetColumnSortMethod(int column, SortMethod method);
    SortMethod GetColumnSortMethod(int column) const;
    void SetColumnSortAscending(int column, bool ascending);
    bool GetColumnSortAscending(int column) const;
    ColumnAlign GetColumnAlignment(int column) const;  // Centre for a column that does not exist

    // Rows. InsertItem places a row with the column-0 text at row, or at the end when row lies
    // beyond it, and returns where it went (-1 for a negative row). InsertItems does the same
    // for one row per text, all with the same item data. A text outside the list reads empty and
    // cannot be written.
    int GetItemCount() const;
    int InsertItem(int row, const QString& text);
    int InsertItems(int row, const QStringList& texts, quintptr itemData = 0);
    // Room for this many rows without moving them again.
    void ReserveItems(int count);
    bool DeleteAllItems();
    QString GetItemText(int row, int column) const;
    // Writing the text a cell already holds changes nothing and repaints nothing.
    bool SetItemText(int row, int column, const QString& text);
    quintptr GetItemData(int row) const;
    bool SetItemData(int row, quintptr data);
    // The first row whose item data is data, wherever sorting has moved it; -1 when none.
    // Costs one look-up; the first after a sort rebuilds the table behind it.
    int FindItemByData(quintptr data) const;

    // Changes made between BeginBatch and the matching EndBatch reach the view at the end, as
    // one range of changed cells and one range of rows appended, instead of one notification per
    // cell and row. Batches nest. Rows appended in a batch count in GetItemCount at once.
    void BeginBatch();
    void EndBatch();
    class BatchUpdate {
      public:
        explicit BatchUpdate(CListCtrlEx& list) : list_(list) { list_.BeginBatch(); }
        ~BatchUpdate() { list_.EndBatch(); }
        BatchUpdate(const BatchUpdate&) = delete;
        BatchUpdate& operator=(const BatchUpdate&) = delete;

      private:
        CListCtrlEx& list_;
    };

    // Cell state. The setters report a cell outside the list as a programming error (a warning)
    // and leave the list alone; the getters give the defaults, GetCellData a scratch record.
    CellData& GetCellData(int row, int column);
    void SetCellEnabled(int row, int column, bool enabled);
    bool IsCellEnabled(int row, int column) const;
    // Check-box cells take the state; a radio cell is always checked and unchecks the other
    // cells of its group in every radio column; other cells ignore the call.
    void SetCellChecked(int row, int column, bool checked);
    bool IsCellChecked(int row, int column) const;
    void SetCellImage(int row, int column, int image);
    void SetCellRadioGroup(int row, int column, int group);
    int GetCellRadioGroup(int row, int column) const;
    void SetCellComboItems(int row, int column, const QStringList& items);
    void AddCellComboItem(int row, int column, const QString& item);
    void SetCellValidChars(int row, int column, const QString& validChars);
    // The progress setters repaint only when the value changes.
    void SetCellProgressMax(int row, int column, std::uint32_t maximum);
    void SetCellProgressValue(int row, int column, std::uint32_t value);

    // Geometry in viewport coordinates; empty when the cell or row is not in the list.
    std::optional<QRect> GetCellRect(int row, int column) const;
    std::optional<QRect> GetCheckRect(int row, int column) const;  // where a click toggles
    std::optional<QRect> GetRowRect(int row) const;
    CellPos HitTestCell(const QPoint& point) const;  // (-1, -1) when no cell is there

    void SetShowProgressPercent(bool on);
    bool IsShowProgressPercent() const;
    void SetSortOnHeaderClick(bool on);
    bool IsSortOnHeaderClick() const;
    // Pictures for SetCellImage's indices, drawn as squares of the row's height.
    void SetImageList(const QList<QPixmap>& images);

    // Row of the last double-click on any list of the process, -1 when it hit no cell; 0
    // before the first.
    static int LastDoubleClickedRow();

  signals:
    // Emitted while the control handles the event, except the two marked as queued.
    void LCXN_CLICK(int row, int column);     // left press without Shift or Ctrl
    void LCXN_DBLCLICK(int row, int column);  // queued
    void LCXN_RCLICK(int row, int column);    // queued
    void LCXN_CHECKCHANGED(int row, int column, bool checked);
    void LCXN_CHECKCLICKED(int row, int column, bool checked);
    void LCXN_ENABLECHANGED(int row, int column, bool enabled);
    void LCXN_ENDEDIT(int row, int column, const QString& text);
    // Before an in-place editor opens; the receiver may still change the cell's combo items
    // or valid characters.
    void LCXN_BEGINEDIT(int row, int column);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    class Delegate;
    friend class InPlaceSession;

    bool CheckColumn(int column, const char* operation) const;
    bool CheckCell(int row, int column, const char* operation) const;
    CellData CellOrDefault(int row, int column) const;
    void RedrawCell(int row, int column);
    void SetOption(std::uint32_t bit, bool on);
    void UncheckRadioGroup(int group);
    void OpenEditor(int row, int column);
    void OnEndEdit(int row, int column, const QString& text);
    void OnHeaderClicked(int column);
    void FitRowHeight();

    // Ends an open in-place editor of this list: committed into its own cell while that exists.
    void EndOpenEditor();

    ListModel* model_;
    std::uint32_t options_ = 0;
    QList<QPixmap> images_;
    CellData scratch_;  // handed out for a cell outside the list
    bool inDoubleClick_ = false;
};

}  // namespace ListCtrlEx
