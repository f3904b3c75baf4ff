// The tag list model's view of the list control: rows named by their item data (the tag's key),
// cells named by what they show, mapped onto the columns of the layout as built.
#pragma once

#include "gui/listctrl/listctrlex.h"
#include "taglist/layout.h"
#include "taglist/taglist.h"

namespace quorvan {

class ListTagView : public TagListView {
  public:
    explicit ListTagView(ListCtrlEx::CListCtrlEx& list) : list_(list) {}

    void SetColumns(const TagColumnMap& columns) { columns_ = columns; }
    const TagColumnMap& Columns() const { return columns_; }

    void AppendRow(uint32_t key, std::string_view number) override;
    void SetCellText(uint32_t key, TagColumn column, std::string_view text) override;
    void SetCellProgressMax(uint32_t key, TagColumn column, uint32_t maximum) override;
    void SetCellProgressValue(uint32_t key, TagColumn column, uint32_t value) override;
    void DeleteAllRows() override;

  private:
    // The row of key now, -1 when there is none. The last one found is checked first: one
    // report makes several calls for the same row.
    int RowOf(uint32_t key);

    ListCtrlEx::CListCtrlEx& list_;
    TagColumnMap columns_;
    int lastRow_ = -1;
};

}  // namespace quorvan
