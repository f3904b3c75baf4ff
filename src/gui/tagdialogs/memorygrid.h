// The memory grid of the Tag Access dialog: 49 rows of 16 byte cells under a header row (0 to F)
// and beside a header column (1 to 49), every row and column 26 pixels. Data cells are edited in
// place, checked when an edit ends, and their texts can be dragged onto other cells.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>
#include <vector>

namespace quorvan {

class MemoryGridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit MemoryGridModel(QObject* parent = nullptr);

    // Cells by the grid's own numbering: data rows 1 to 49, data columns 1 to 16. Outside the
    // data cells the text is empty and setting one does nothing.
    QString CellText(int row, int column) const;
    void SetCellText(int row, int column, const QString& text);
    void ClearData();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Dragging carries the texts of the dragged cells as plain text, one line per row with the
    // cells of a row separated by tabs; a drop writes them from the cell it lands on, as long as
    // each passes the cell check. Texts are copied, never moved.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;

  private:
    // The cells a drop would write: each text with its place; empty when it cannot be dropped.
    struct Placed {
        QModelIndex index;
        QString text;
    };
    std::vector<Placed> DropPlacement(const QMimeData* data, const QModelIndex& target) const;

    std::vector<QString> cells_;
};

// Ends an in-place edit: the new text is stored only when it passes the cell check; otherwise
// `refused` runs after the editor has closed and the cell keeps its text.
class MemoryCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    MemoryCellDelegate(std::function<void()> refused, QObject* parent);
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

  private:
    std::function<void()> refused_;
};

class MemoryGridView : public QTableView {
    Q_OBJECT
  public:
    // `refused` runs when an edited text fails the cell check.
    MemoryGridView(std::function<void()> refused, QWidget* parent);
    MemoryGridModel* Grid() const { return model_; }
    QSize sizeHint() const override;

  private:
    MemoryGridModel* model_;
};

}  // namespace quorvan
