// The tag list's column layouts as data: which columns exist, in which order, how wide, and what
// each one shows. The window inserts the columns; the tag list model names cells by what they
// show, so one model serves both layouts.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace quorvan {

// What a column of the tag list shows.
enum class TagColumn : int {
    kNumber,          // row number, counting from 1 in order of first sight
    kTagId,           // tag ID text
    kRssi,            // signal strength bar
    kReflectedPower,  // R2000 reflected power bar
    kReadCount,       // reads of the tag
    kTid,             // TID column of the TID layout (nothing fills it during an inventory)
};
inline constexpr int kTagColumnCount = 6;

struct TagColumnSpec {
    std::string_view headingKey;  // language file key of the heading
    int width;                    // pixels
    bool progress;                // drawn as a bar
    TagColumn shows;
};

// The layout set up when the window opens: NO, Tag ID, RSSI, Reflected Power, Recv Count.
std::span<const TagColumnSpec> NormalTagLayout();
// The layout after "TID" is clicked: NO, Tag ID, TID, Recv Count. The read count goes to its Recv
// Count column; there are no bars.
std::span<const TagColumnSpec> TidTagLayout();

// Where each kind of cell sits in the list as built, -1 where it has no column (a layout without
// it, or a heading whose key the language file lacks).
class TagColumnMap {
  public:
    TagColumnMap() { columns_.fill(-1); }
    void Set(TagColumn shows, int column) { columns_[static_cast<int>(shows)] = column; }
    int operator[](TagColumn shows) const { return columns_[static_cast<int>(shows)]; }

  private:
    std::array<int, kTagColumnCount> columns_;
};

}  // namespace quorvan
