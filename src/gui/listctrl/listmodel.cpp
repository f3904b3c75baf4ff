/*
 * Keeps the rows and columns in step with what a Qt view has been told about them. rows_ holds the
 * current state and shownRows_ the count the view knows; between calls they differ only while an
 * open batch holds back appended rows. Column changes, sorts and inserts above the end call Flush
 * first, so the view is up to date before any index shifts, while RemoveAllRows resets everything
 * at once. Look-ups by item data go through rowOfData_, which is marked invalid when rows move and
 * rebuilt by FindRowByData.
 */
#include "gui/listctrl/listmodel.h"

#include <algorithm>

#include "gui/listctrl/listsort.h"

namespace ListCtrlEx {
namespace {

// A cell starts with its column's number as radio group: one made for column 2 begins in group 2.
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
    // A valid parent asks for the children of a cell. A table has none, and any other answer would
    // make it look like a tree.
    return parent.isValid() ? 0 : shownRows_;
}

int ListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    return role == Qt::DisplayRole ? QVariant(Text(index.row(), index.column())) : QVariant();
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || !HasColumn(section)) return {};
    if (role == Qt::DisplayRole) return columns_[section].heading;
    if (role == Qt::TextAlignmentRole) return ToQtAlignment(columns_[section].align);
    return {};
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
    // Cells are edited only through the control's own in-place editors, never the view's.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void ListModel::EndBatch() {
    // Only the step from 1 to 0 flushes: with two nested batches the inner end goes from 2 to 1
    // and tells nothing. An end without a begin has no effect.
    if (batchDepth_ > 0 && --batchDepth_ == 0) Flush();
}

void ListModel::Flush() {
    if (RowCount() > shownRows_) {
        // Qt ranges include both ends: with 10 rows shown and 13 held, rows 10 to 12 are
        // announced. shownRows_ must change before endInsertRows, because the view may then ask
        // rowCount().
        beginInsertRows({}, shownRows_, RowCount() - 1);
        shownRows_ = RowCount();
        endInsertRows();
    }
    if (dirtyTop_ >= 0) {
        const QModelIndex topLeft = index(dirtyTop_, dirtyLeft_);
        const QModelIndex bottomRight = index(dirtyBottom_, dirtyRight_);
        // Cleared before the signal, so that a slot changing a cell inside an open batch starts a
        // new rectangle instead of having its change wiped.
        dirtyTop_ = dirtyBottom_ = dirtyLeft_ = dirtyRight_ = -1;
        emit dataChanged(topLeft, bottomRight);
    }
}

int ListModel::InsertColumn(int column, Column properties) {
    // The pending rectangle is kept as column numbers, which the insertion would shift.
    Flush();
    column = std::min(column, columnCount());
    beginInsertColumns({}, column, column);
    columns_.insert(columns_.begin() + column, std::move(properties));
    for (Row& row : rows_) {
        row.texts.insert(row.texts.begin() + column, QString());
        // A row whose cells were never created stays empty here; Cell() later makes them for the
        // new column count.
        if (!row.cells.empty()) row.cells.insert(row.cells.begin() + column, DefaultCell(column));
    }
    endInsertColumns();
    return column;
}

// The column must exist, as it reaches erase unchecked; HasColumn tells.
void ListModel::RemoveColumn(int column) {
    Flush();
    beginRemoveColumns({}, column, column);
    columns_.erase(columns_.begin() + column);
    for (Row& row : rows_) {
        row.texts.erase(row.texts.begin() + column);
        if (!row.cells.empty()) row.cells.erase(row.cells.begin() + column);
    }
    endRemoveColumns();
}

void ListModel::SetHeading(int column, const QString& heading) {
    if (columns_[column].heading == heading) return;
    columns_[column].heading = heading;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

int ListModel::InsertRows(int row, const QStringList& firstTexts, quintptr itemData) {
    row = std::min(row, RowCount());
    const int count = static_cast<int>(firstTexts.size());
    if (count == 0) return row;
    const bool append = row == RowCount();
    // Rows appended in a batch wait for its end; anything else is told at once, after what the
    // batch holds so far.
    const bool tell = !(append && InBatch());
    if (tell) {
        Flush();
        beginInsertRows({}, row, row + count - 1);
    }
    std::vector<Row> added(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        added[i].texts.resize(columns_.size());
        // Before the first column exists a row has no place for a text, and its first text is
        // dropped.
        if (!added[i].texts.empty()) added[i].texts[0] = firstTexts[i];
        added[i].itemData = itemData;
    }
    rows_.insert(rows_.begin() + row, std::make_move_iterator(added.begin()),
                 std::make_move_iterator(added.end()));
    if (append) {
        // The added rows share one item data value and the table wants the first holder, so noting
        // the first of them is enough.
        NoteRowOfData(itemData, row);
    } else {
        // The rows below have moved down by count, so the row numbers in the table no longer hold.
        rowOfDataValid_ = false;
    }
    if (tell) {
        shownRows_ = RowCount();
        endInsertRows();
    }
    return row;
}

void ListModel::RemoveAllRows() {
    beginResetModel();
    rows_ = {};  // releases the capacity too, not only the rows
    shownRows_ = 0;
    dirtyTop_ = dirtyBottom_ = dirtyLeft_ = dirtyRight_ = -1;
    rowOfData_.Clear();
    // An empty table is exact for a model without rows, so no rebuild is due.
    rowOfDataValid_ = true;
    endResetModel();
}

bool ListModel::SetText(int row, int column, const QString& text) {
    QString& cell = rows_[row].texts[column];
    if (cell == text) return false;
    cell = text;
    CellChanged(row, column);
    return true;
}

void ListModel::SetItemData(int row, quintptr data) {
    const quintptr old = rows_[row].itemData;
    if (old == data) return;
    rows_[row].itemData = data;
    // An invalid table is left alone, since its rebuild reads the new value from rows_.
    if (!rowOfDataValid_) return;
    // If rows 2 and 5 both hold 7 and row 2 changes, the table does not know that row 5 is next.
    // Forget marks 7 as doubtful, and the next look-up of 7 rebuilds.
    rowOfData_.Forget(old, row);
    NoteRowOfData(data, row);
}

void ListModel::NoteRowOfData(quintptr data, int row) const {
    if (rowOfDataValid_) rowOfData_.Note(data, row);
}

void ListModel::RebuildRowOfData() const {
    rowOfData_.Clear();
    for (int row = 0; row < RowCount(); ++row)
        rowOfData_.Note(rows_[row].itemData, row);
    rowOfDataValid_ = true;
}

int ListModel::FindRowByData(quintptr data) const {
    if (rowOfDataValid_) {
        // An empty result means the table cannot tell and leads to the rebuild; -1 is a definite
        // answer and is returned without a scan.
        if (const std::optional<int> row = rowOfData_.Find(data)) return *row;
    }
    RebuildRowOfData();
    return rowOfData_.Find(data).value_or(-1);
}

// Creates the cells of the whole row together, so that cells is either empty or has one entry per
// column; FindCell and the column methods rely on this. Inserting or removing a column can
// invalidate the returned reference.
CellData& ListModel::Cell(int row, int column) {
    std::vector<CellData>& cells = rows_[row].cells;
    if (cells.empty()) {
        cells.reserve(columns_.size());
        for (int c = 0; c < columnCount(); ++c)
            cells.push_back(DefaultCell(c));
    }
    return cells[column];
}

const CellData* ListModel::FindCell(int row, int column) const {
    const std::vector<CellData>& cells = rows_[row].cells;
    return cells.empty() ? nullptr : &cells[column];
}

void ListModel::CellChanged(int row, int column) {
    if (row >= shownRows_) return;  // drawn afresh when its rows are told
    if (!InBatch()) {
        const QModelIndex cell = index(row, column);
        emit dataChanged(cell, cell);
        return;
    }
    if (dirtyTop_ < 0) {
        dirtyTop_ = dirtyBottom_ = row;
        dirtyLeft_ = dirtyRight_ = column;
        return;
    }
    // Changes at row 2, column 1 and row 9, column 4 become rows 2 to 9, columns 1 to 4: more
    // cells than changed, but a single signal.
    dirtyTop_ = std::min(dirtyTop_, row);
    dirtyBottom_ = std::max(dirtyBottom_, row);
    dirtyLeft_ = std::min(dirtyLeft_, column);
    dirtyRight_ = std::max(dirtyRight_, column);
}

void ListModel::SortRows(int column, SortMethod method, bool ascending) {
    // From here the view knows every row, and no pending rectangle is left pointing at rows about
    // to move.
    Flush();
    // Keys side by side in one array: comparing them does not chase each row's storage.
    struct Entry {
        SortKey key;
        int row;
    };
    std::vector<Entry> order;
    order.reserve(rows_.size());
    for (int row = 0; row < RowCount(); ++row)
        order.push_back({MakeSortKey(Text(row, column), method), row});
    std::stable_sort(order.begin(), order.end(), [ascending](const Entry& a, const Entry& b) {
        const int result = CompareSortKeys(a.key, b.key);
        // Descending turns the test round instead of reversing the result, so rows with equal keys
        // keep their order both ways.
        return ascending ? result < 0 : result > 0;
    });

    // Views may create persistent indexes when this signal reaches them, so the list of those is
    // read only afterwards.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newRowOf(order.size());
    std::vector<Row> sorted;
    sorted.reserve(rows_.size());
    for (int i = 0; i < static_cast<int>(order.size()); ++i) {
        // The inverse of order: when order[0].row is 7, old row 7 becomes row 0. The persistent
        // indexes are moved by it below.
        newRowOf[order[i].row] = i;
        sorted.push_back(std::move(rows_[order[i].row]));
    }
    rows_ = std::move(sorted);
    rowOfDataValid_ = false;
    // Few persistent indexes exist (the current cell, a selected row, an open editor's cell):
    // the control allows one selected row.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before)
        after.push_back(index(newRowOf[old.row()], old.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace ListCtrlEx
