// The rows and columns behind the extended list control. Each row carries its texts, its item
// data and its cells' state, so a cell update is a direct index, a sort moves everything of a
// row at once, and removing rows frees their state with them.
//
// Built for a live list: inside a batch, cell changes and rows appended at the end reach the view
// as one range each when the batch closes, instead of one notification per cell or row; setters
// skip values that do not change; and the row of an item data value is found through a table
// that is rebuilt only when rows move.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "gui/listctrl/celldata.h"
#include "gui/listctrl/rowtable.h"

namespace ListCtrlEx {

class ListModel : public QAbstractTableModel {
  public:
    struct Column {
        QString heading;
        ColumnAlign align = ColumnAlign::Left;
        CellType type = CellType::Normal;
        ColumnSort sort;
    };

    using QAbstractTableModel::QAbstractTableModel;

    // What the view sees: rows appended in an open batch count only once it closes.
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // What the control works on: every row, including those appended in an open batch.
    int RowCount() const { return static_cast<int>(rows_.size()); }
    bool HasRow(int row) const { return row >= 0 && row < RowCount(); }
    bool HasColumn(int column) const { return column >= 0 && column < columnCount(); }
    bool HasCell(int row, int column) const { return HasRow(row) && HasColumn(column); }

    // Batches nest; the outermost end tells the view.
    void BeginBatch() { ++batchDepth_; }
    void EndBatch();
    bool InBatch() const { return batchDepth_ > 0; }

    // Inserts at column, or at the end when column lies beyond it; returns the new index.
    int InsertColumn(int column, Column properties);
    void RemoveColumn(int column);
    Column& ColumnAt(int column) { return columns_[column]; }
    const Column& ColumnAt(int column) const { return columns_[column]; }
    void SetHeading(int column, const QString& heading);

    // Inserts rows with these column-0 texts and item data at row, or at the end when row lies
    // beyond it; returns the index of the first.
    int InsertRows(int row, const QStringList& firstTexts, quintptr itemData = 0);
    int InsertRow(int row, const QString& firstText, quintptr itemData = 0) {
        return InsertRows(row, {firstText}, itemData);
    }
    void ReserveRows(int count) { rows_.reserve(static_cast<size_t>(count)); }
    void RemoveAllRows();

    const QString& Text(int row, int column) const { return rows_[row].texts[column]; }
    // False (and nothing told to the view) when the cell already holds the text.
    bool SetText(int row, int column, const QString& text);
    quintptr ItemData(int row) const { return rows_[row].itemData; }
    void SetItemData(int row, quintptr data);
    // The first row whose item data is data; -1 when none has it.
    int FindRowByData(quintptr data) const;

    // A cell's state, created with its defaults on first use.
    CellData& Cell(int row, int column);
    // A cell's state when it has been created, else null; for readers that must not create it.
    const CellData* FindCell(int row, int column) const;
    // Tells the view that the cell's look changed; only that cell is repainted (in a batch, the
    // range of all changed cells once at its end).
    void CellChanged(int row, int column);

    // Stable sort of the rows by the texts of one column.
    void SortRows(int column, SortMethod method, bool ascending);

  private:
    struct Row {
        std::vector<QString> texts;   // one per column
        std::vector<CellData> cells;  // empty until a cell of the row is first used
        quintptr itemData = 0;
    };

    // Tells the view of rows appended and cells changed in the batch so far.
    void Flush();
    void NoteRowOfData(quintptr data, int row) const;
    void RebuildRowOfData() const;

    std::vector<Column> columns_;
    std::vector<Row> rows_;
    int shownRows_ = 0;  // rows the view has been told of
    int batchDepth_ = 0;
    // Changed cells of the batch not yet told: a rectangle of shown rows and columns.
    int dirtyTop_ = -1, dirtyBottom_ = -1, dirtyLeft_ = -1, dirtyRight_ = -1;

    // Item data -> first row holding it. Kept as rows are appended; dropped when rows move and
    // rebuilt at the next look-up, as it is when a value's first holder changed its data (another
    // row may hold the value too).
    mutable RowTable rowOfData_;
    mutable bool rowOfDataValid_ = true;
};

}  // namespace ListCtrlEx
