/*
 * Turns calls made by tag key and column meaning into row and column numbers of the list control,
 * keeping the last row found or added as a shortcut.
 */
#include "gui/scan/listtagview.h"

namespace quorvan {

int ListTagView::RowOf(uint32_t key) {
    // Rows can move, so the remembered index counts only while in range and still carrying this
    // key.
    if (lastRow_ >= 0 && lastRow_ < list_.GetItemCount() && list_.GetItemData(lastRow_) == key)
        return lastRow_;
    lastRow_ = list_.FindItemByData(key);
    return lastRow_;
}

void ListTagView::AppendRow(uint32_t key, std::string_view number) {
    const QString text = QString::fromLatin1(number.data(), static_cast<qsizetype>(number.size()));
    const int numberColumn = columns_[TagColumn::kNumber];
    lastRow_ = list_.InsertItems(list_.GetItemCount(), {numberColumn == 0 ? text : QString()}, key);
    // With the number in column 2, the row starts with an empty first cell and gets its text here;
    // at -1 the row exists without it.
    if (numberColumn > 0) list_.SetItemText(lastRow_, numberColumn, text);
}

void ListTagView::SetCellText(uint32_t key, TagColumn column, std::string_view text) {
    const int c = columns_[column];
    if (c < 0) return;
    list_.SetItemText(RowOf(key), c,
                      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void ListTagView::SetCellProgressMax(uint32_t key, TagColumn column, uint32_t maximum) {
    const int c = columns_[column];
    if (c >= 0) list_.SetCellProgressMax(RowOf(key), c, maximum);
}

void ListTagView::SetCellProgressValue(uint32_t key, TagColumn column, uint32_t value) {
    const int c = columns_[column];
    if (c >= 0) list_.SetCellProgressValue(RowOf(key), c, value);
}

void ListTagView::DeleteAllRows() {
    list_.DeleteAllItems();
    lastRow_ = -1;
}

}  // namespace quorvan
