// Item data -> the first row that holds it, for finding a row after sorts have moved it. Small
// values (the tag list numbers its rows 0, 1, 2 ...) index an array, so neither a look-up nor
// the table's growth costs a hash; other values go to a hash map. Pure C++, no widgets.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ListCtrlEx {

class RowTable {
  public:
    void Clear();
    // row holds data; an earlier row holding the same value stays the one found.
    void Note(std::uintptr_t data, int row);
    // row held data and holds another value now. When row was the one found for data, another
    // row may hold data too: the table can no longer tell (Find gives none for it).
    void Forget(std::uintptr_t data, int row);
    // The row of data, -1 when no row holds it; empty when the table cannot tell and must be
    // rebuilt.
    std::optional<int> Find(std::uintptr_t data) const;
    // Whether any value has become doubtful since the last Clear.
    bool Doubtful() const { return !doubtful_.empty(); }

  private:
    static constexpr int kNone = -1;
    // Values below twice the rows noted plus this go to the array.
    static constexpr std::uintptr_t kDenseSlack = 4096;

    int* Slot(std::uintptr_t data);

    std::vector<int> dense_;  // index: item data; kNone where no row holds it
    std::unordered_map<std::uintptr_t, int> sparse_;
    std::unordered_set<std::uintptr_t> doubtful_;
    std::uintptr_t noted_ = 0;
};

}  // namespace ListCtrlEx
