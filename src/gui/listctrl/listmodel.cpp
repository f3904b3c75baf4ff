#include "listmodel.h"

#include <algorithm>

#include "listsort.h"

namespace ListCtrlEx {
namespace {

CellData DefaultCell(int column) {
    CellData cell;
    cell.radioGroup = column;
    return cell;
}

int ToQtAlignment(ColumnAlign align) {
    switch (align) {
        case ColumnAlign::Right:
            return Qt::AlignRight | Qt::AlignVCenter;
        case ColumnAlign::Centre:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        default:
            return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

}  // namespace

int ListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    return role == Qt::DisplayRole ? QVariant(Text(index.row(), index.column())) : QVariant();
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || !HasColumn(section)) return {};
    if (role == Qt::DisplayRole) return m_columns[section].heading;
    if (role == Qt::TextAlignmentRole) return ToQtAlignment(m_columns[section].align);
    return {};
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
    // Cells are edited only through the control's own in-place editors, never the view's.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

int ListModel::InsertColumn(int column, Column properties) {
    column = std::min(column, columnCount());
    beginInsertColumns({}, column, column);
    m_columns.insert(m_columns.begin() + column, std::move(properties));
    for (Row& row : m_rows) {
        row.texts.insert(row.texts.begin() + column, QString());
        if (!row.cells.empty()) row.cells.insert(row.cells.begin() + column, DefaultCell(column));
    }
    endInsertColumns();
    return column;
}

void ListModel::RemoveColumn(int column) {
    beginRemoveColumns({}, column, column);
    m_columns.erase(m_columns.begin() + column);
    for (Row& row : m_rows) {
        row.texts.erase(row.texts.begin() + column);
        if (!row.cells.empty()) row.cells.erase(row.cells.begin() + column);
    }
    endRemoveColumns();
}

void ListModel::SetHeading(int column, const QString& heading) {
    m_columns[column].heading = heading;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

int ListModel::InsertRow(int row, const QString& firstText) {
    row = std::min(row, rowCount());
    beginInsertRows({}, row, row);
    Row added;
    added.texts.resize(m_columns.size());
    if (!added.texts.empty()) added.texts[0] = firstText;
    m_rows.insert(m_rows.begin() + row, std::move(added));
    endInsertRows();
    return row;
}

void ListModel::RemoveAllRows() {
    beginResetModel();
    m_rows = {};  // releases the capacity too, not only the rows
    endResetModel();
}

void ListModel::SetText(int row, int column, const QString& text) {
    m_rows[row].texts[column] = text;
    CellChanged(row, column);
}

CellData& ListModel::Cell(int row, int column) {
    std::vector<CellData>& cells = m_rows[row].cells;
    if (cells.empty()) {
        cells.reserve(m_columns.size());
        for (int c = 0; c < columnCount(); ++c)
            cells.push_back(DefaultCell(c));
    }
    return cells[column];
}

const CellData* ListModel::FindCell(int row, int column) const {
    const std::vector<CellData>& cells = m_rows[row].cells;
    return cells.empty() ? nullptr : &cells[column];
}

void ListModel::CellChanged(int row, int column) {
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell);
}

void ListModel::SortRows(int column, SortMethod method, bool ascending) {
    // Keys side by side in one array: comparing them does not chase each row's storage.
    struct Entry {
        SortKey key;
        int row;
    };
    std::vector<Entry> order;
    order.reserve(m_rows.size());
    for (int row = 0; row < rowCount(); ++row)
        order.push_back({MakeSortKey(Text(row, column), method), row});
    std::stable_sort(order.begin(), order.end(), [ascending](const Entry& a, const Entry& b) {
        const int result = CompareSortKeys(a.key, b.key);
        return ascending ? result < 0 : result > 0;
    });

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newRowOf(order.size());
    std::vector<Row> sorted;
    sorted.reserve(m_rows.size());
    for (int i = 0; i < static_cast<int>(order.size()); ++i) {
        newRowOf[order[i].row] = i;
        sorted.push_back(std::move(m_rows[order[i].row]));
    }
    m_rows = std::move(sorted);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before)
        after.push_back(index(newRowOf[old.row()], old.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace ListCtrlEx
