/*
 * Remembers the lowest row noted for a value, in an array or a hash map. A value is never in both,
 * because Slot moves map entries over when the array grows to cover them. Forget can make a value
 * doubtful, and only Clear ends that, after which the rows have to be noted anew.
 */
#include "gui/listctrl/rowtable.h"

#include <algorithm>

namespace ListCtrlEx {

void RowTable::Clear() {
    dense_ = {};
    sparse_ = {};
    doubtful_ = {};
    noted_ = 0;
}

int* RowTable::Slot(std::uintptr_t data) {
    if (data < dense_.size()) return &dense_[data];
    // After 10 notes the limit is 2 * 10 + 4096 = 4116, so 4115 still goes to the array. The limit
    // keeps a single huge value from dictating the array's size.
    if (data < 2 * noted_ + kDenseSlack) {
        // Grow the array geometrically and bring in the values it now covers.
        const size_t size = std::max<size_t>(data + 1, 2 * dense_.size());
        dense_.resize(size, kNone);
        for (auto entry = sparse_.begin(); entry != sparse_.end();) {
            if (entry->first < size) {
                dense_[entry->first] = entry->second;
                entry = sparse_.erase(entry);
            } else {
                ++entry;
            }
        }
        return &dense_[data];
    }
    return &sparse_.try_emplace(data, kNone).first->second;
}

void RowTable::Note(std::uintptr_t data, int row) {
    ++noted_;
    int* slot = Slot(data);
    if (*slot == kNone || *slot > row) *slot = row;
}

void RowTable::Forget(std::uintptr_t data, int row) {
    int* slot = nullptr;
    if (data < dense_.size()) {
        slot = &dense_[data];
    } else if (const auto found = sparse_.find(data); found != sparse_.end()) {
        slot = &found->second;
    }
    if (slot == nullptr || *slot != row) return;
    *slot = kNone;
    doubtful_.insert(data);
}

std::optional<int> RowTable::Find(std::uintptr_t data) const {
    if (doubtful_.count(data) != 0) return std::nullopt;
    if (data < dense_.size()) return dense_[data];
    const auto found = sparse_.find(data);
    return found == sparse_.end() ? kNone : found->second;
}

}  // namespace ListCtrlEx
