// The rows and columns behind the extended list control. Each row carries its texts, its item
// data and its cells' state, so a cell update is a direct index, a sort moves everything of a
// row at once, and removing rows frees their state with them.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "celldata.h"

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

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    bool HasRow(int row) const { return row >= 0 && row < rowCount(); }
    bool HasColumn(int column) const { return column >= 0 && column < columnCount(); }
    bool HasCell(int row, int column) const { return HasRow(row) && HasColumn(column); }

    // Inserts at column, or at the end when column lies beyond it; returns the new index.
    int InsertColumn(int column, Column properties);
    void RemoveColumn(int column);
    Column& ColumnAt(int column) { return m_columns[column]; }
    const Column& ColumnAt(int column) const { return m_columns[column]; }
    void SetHeading(int column, const QString& heading);

    // Inserts at row, or at the end when row lies beyond it; returns the new index.
    int InsertRow(int row, const QString& firstText);
    void RemoveAllRows();

    const QString& Text(int row, int column) const { return m_rows[row].texts[column]; }
    void SetText(int row, int column, const QString& text);
    quintptr ItemData(int row) const { return m_rows[row].itemData; }
    void SetItemData(int row, quintptr data) { m_rows[row].itemData = data; }

    // A cell's state, created with its defaults on first use.
    CellData& Cell(int row, int column);
    // A cell's state when it has been created, else null; for readers that must not create it.
    const CellData* FindCell(int row, int column) const;
    // Tells the view that the cell's look changed; only that cell is repainted.
    void CellChanged(int row, int column);

    // Stable sort of the rows by the texts of one column.
    void SortRows(int column, SortMethod method, bool ascending);

  private:
    struct Row {
        std::vector<QString> texts;   // one per column
        std::vector<CellData> cells;  // empty until a cell of the row is first used
        quintptr itemData = 0;
    };

    std::vector<Column> m_columns;
    std::vector<Row> m_rows;
};

}  // namespace ListCtrlEx
