/*
 * Keeps the texts of the memory grid in one flat vector and lets them be edited in place or copied
 * by dragging. An edit passes the delegate's check before setData stores it, while a drop goes
 * through DropPlacement, which checks the whole block first. Both end in SetCellText, which stores
 * the text and signals the view but does no text check itself. Model indexes count from 0 and
 * CellText and SetCellText from 1, so the model adds 1 when it calls the latter.
 */
#include "gui/tagdialogs/memorygrid.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>

#include "tagops/memoryaccess.h"

namespace quorvan {
namespace {

constexpr char kTextMime[] = "text/plain";
constexpr int kVisibleRows = 10;
constexpr int kLeastVisibleRows = 8;

// Row by row from 0-based positions: row 2, column 3 gives 2 * 16 + 3 = 35. Row kGridDataRows,
// column 0 is one past the last slot, 49 * 16 = 784, which the constructor uses as the vector's
// size.
size_t CellSlot(int row, int column) {
    return static_cast<size_t>(row) * kGridDataColumns + static_cast<size_t>(column);
}

}  // namespace

MemoryGridModel::MemoryGridModel(QObject* parent)
    : QAbstractTableModel(parent), cells_(CellSlot(kGridDataRows, 0)) {}

QString MemoryGridModel::CellText(int row, int column) const {
    // The range is checked in 1-based numbers before 1 is taken off, so row 49, column 16 reaches
    // the last slot, 48 * 16 + 15 = 783.
    if (row < 1 || row > kGridDataRows || column < 1 || column > kGridDataColumns) return {};
    return cells_[CellSlot(row - 1, column - 1)];
}

void MemoryGridModel::SetCellText(int row, int column, const QString& text) {
    if (row < 1 || row > kGridDataRows || column < 1 || column > kGridDataColumns) return;
    cells_[CellSlot(row - 1, column - 1)] = text;
    const QModelIndex at = index(row - 1, column - 1);
    emit dataChanged(at, at, {Qt::DisplayRole, Qt::EditRole});
}

void MemoryGridModel::ClearData() {
    for (QString& cell : cells_)
        cell.clear();
    // One signal spans the whole grid, in place of one for each cleared cell.
    emit dataChanged(index(0, 0), index(kGridDataRows - 1, kGridDataColumns - 1),
                     {Qt::DisplayRole, Qt::EditRole});
}

int MemoryGridModel::rowCount(const QModelIndex& parent) const {
    // Qt asks this for cells too; a table cell has no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : kGridDataRows;
}

int MemoryGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kGridDataColumns;
}

QVariant MemoryGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return cells_[CellSlot(index.row(), index.column())];
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        default:
            return {};
    }
}

bool MemoryGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    SetCellText(index.row() + 1, index.column() + 1, value.toString());
    return true;
}

QVariant MemoryGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::DisplayRole) {
        // Section 10 reads A across the top but 11 down the side.
        return orientation == Qt::Horizontal ? QString::number(section, 16).toUpper()
                                             : QString::number(section + 1);
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(orientation == Qt::Horizontal
                                       ? Qt::Alignment(Qt::AlignCenter)
                                       : Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    }
    return {};
}

Qt::ItemFlags MemoryGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
           Qt::ItemIsDropEnabled;
}

QStringList MemoryGridModel::mimeTypes() const {
    return {kTextMime};
}

QMimeData* MemoryGridModel::mimeData(const QModelIndexList& indexes) const {
    if (indexes.isEmpty()) return nullptr;
    // The start values lie beyond the opposite edges, so the first index replaces all four.
    int top = kGridDataRows, left = kGridDataColumns, bottom = -1, right = -1;
    for (const QModelIndex& i : indexes) {
        top = std::min(top, i.row());
        left = std::min(left, i.column());
        bottom = std::max(bottom, i.row());
        right = std::max(right, i.column());
    }
    // The block the dragged cells span; cells inside it that were not dragged travel empty.
    QStringList lines;
    // Dragging row 0, column 0 and row 1, column 2 spans two lines of three cells: text and two
    // tabs, then two tabs and text. Each text so keeps its offset within the block.
    for (int r = top; r <= bottom; ++r) {
        QStringList row;
        for (int c = left; c <= right; ++c) {
            const bool dragged = indexes.contains(index(r, c));
            row << (dragged ? cells_[CellSlot(r, c)] : QString());
        }
        lines << row.join('\t');
    }
    auto* mime = new QMimeData;
    mime->setText(lines.join('\n'));
    return mime;
}

// Used both to offer a drop and to carry it out, so the two follow the same rules. The target cell
// takes the block's top left text.
std::vector<MemoryGridModel::Placed> MemoryGridModel::DropPlacement(
    const QMimeData* data, const QModelIndex& target) const {
    if (data == nullptr || !data->hasText() || !target.isValid()) return {};
    std::vector<Placed> placed;
    QString text = data->text();
    // A text copied elsewhere usually ends its last line; that end is no further row.
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    const QStringList lines = text.split('\n');
    for (int r = 0; r < lines.size(); ++r) {
        const QStringList texts = lines[r].split('\t');
        for (int c = 0; c < texts.size(); ++c) {
            // Trimming also removes the carriage return that a line end of two characters leaves
            // on the last cell of a line.
            const QString cell = texts[c].trimmed();
            // One bad text refuses the whole block, even if its cell would lie past the edge,
            // because this check comes before the index test.
            if (!IsValidCellText(cell.toStdString())) return {};
            // Outside the grid index() returns an invalid index: two texts dropped on column 15,
            // the last, store only the first.
            const QModelIndex at = index(target.row() + r, target.column() + c);
            if (at.isValid()) placed.push_back({at, cell});  // past the grid's edge: cut off
        }
    }
    return placed;
}

bool MemoryGridModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                      const QModelIndex& parent) const {
    // The row and column arguments go unused: for a drop onto an item Qt passes that item as the
    // parent.
    return action == Qt::CopyAction && !DropPlacement(data, parent).empty();
}

bool MemoryGridModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                   const QModelIndex& parent) {
    if (action != Qt::CopyAction) return false;
    const std::vector<Placed> placed = DropPlacement(data, parent);
    // The placement is complete before the first write, so a refused block leaves the grid
    // unchanged.
    for (const Placed& p : placed)
        SetCellText(p.index.row() + 1, p.index.column() + 1, p.text);
    return !placed.empty();
}

Qt::DropActions MemoryGridModel::supportedDropActions() const {
    return Qt::CopyAction;
}

Qt::DropActions MemoryGridModel::supportedDragActions() const {
    // After a move the view would clear the dragged cells; offering copy alone keeps them.
    return Qt::CopyAction;
}

MemoryCellDelegate::MemoryCellDelegate(std::function<void()> refused, QObject* parent)
    : QStyledItemDelegate(parent), refused_(std::move(refused)) {}

// Returning before the base call is what leaves the model untouched. The delayed callback is tied
// to this delegate, so it is dropped if the delegate is destroyed first.
void MemoryCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                      const QModelIndex& index) const {
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (edit != nullptr && !IsValidCellText(edit->text().toStdString())) {
        // Told after the editor has closed: a message box opened while it commits would take its
        // focus and make it commit again.
        if (refused_) QTimer::singleShot(0, this, refused_);
        return;
    }
    // The base class reads the editor's text and hands it to the model's setData with the edit
    // role, the one role accepted there.
    QStyledItemDelegate::setModelData(editor, model, index);
}

MemoryGridView::MemoryGridView(std::function<void()> refused, QWidget* parent)
    : QTableView(parent), model_(new MemoryGridModel(this)) {
    setModel(model_);
    // Setting a model or delegate does not pass ownership in Qt; having the view as parent gets
    // both deleted with it.
    setItemDelegate(new MemoryCellDelegate(std::move(refused), this));
    // Fixed sections hold rows and columns to kGridCellPixels, which the size sums here and in
    // sizeHint depend on.
    for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
        header->setMinimumSectionSize(kGridCellPixels);
        header->setDefaultSectionSize(kGridCellPixels);
        header->setSectionResizeMode(QHeaderView::Fixed);
        header->setSectionsClickable(false);
        header->setHighlightSections(false);
    }
    horizontalHeader()->setFixedHeight(kGridCellPixels);
    verticalHeader()->setFixedWidth(kGridCellPixels);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Overwrite mode makes the view aim a drop at a cell and not between two, which gives the
    // model the valid parent it needs.
    setDragDropOverwriteMode(true);
    setDefaultDropAction(Qt::CopyAction);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The added 1 is the header row: (8 + 1) * 26 = 234 pixels, plus the frame on both sides.
    setMinimumHeight(kGridCellPixels * (kLeastVisibleRows + 1) + 2 * frameWidth());
    // With the horizontal scroll bar off, a narrower view would put the last columns out of its
    // reach.
    setMinimumWidth(sizeHint().width());
}

QSize MemoryGridView::sizeHint() const {
    const int frame = 2 * frameWidth();
    // One header column and 16 data columns take 17 * 26 = 442 pixels, and the scroll bar's width
    // is added because it is always on. The height is 11 * 26 = 286 for ten rows and the header.
    return {
        kGridCellPixels * (kGridDataColumns + 1) + verticalScrollBar()->sizeHint().width() + frame,
        kGridCellPixels * (kVisibleRows + 1) + frame};
}

}  // namespace quorvan
