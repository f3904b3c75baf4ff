/*
 * Passes entries between two threads through a deque under one mutex. Two running totals, pushed
 * and applied, give the number outstanding, and that difference is what the capacity limits.
 * Taking an entry therefore frees no room by itself: the taker must follow Take with MarkApplied,
 * or a full queue keeps Push waiting until it is closed.
 */
#include "inventory/queue.h"

#include <algorithm>
#include <utility>

namespace quorvan {

// A capacity of 0 would leave Push waiting for room that can never come, so it is raised to 1.
InventoryQueue::InventoryQueue(size_t capacity, std::function<void()> wake)
    : capacity_(std::max<size_t>(capacity, 1)), wake_(std::move(wake)) {}

bool InventoryQueue::Push(std::span<const HandOver> entries) {
    while (!entries.empty()) {
        bool wake = false;
        {
            std::unique_lock lock(mutex_);
            room_.wait(lock, [&] { return closed_ || pushed_ - appliedCount_ < capacity_; });
            if (closed_) return false;
            // A long run is appended in pieces: with capacity 100 and 90 outstanding, a push of 25
            // appends 10 now and the other 15 after another wait.
            const size_t room = capacity_ - static_cast<size_t>(pushed_ - appliedCount_);
            const size_t count = std::min(room, entries.size());
            entries_.insert(entries_.end(), entries.begin(), entries.begin() + count);
            pushed_ += count;
            entries = entries.subspan(count);
            wake = !std::exchange(wakeSent_, true);
        }
        // Outside the lock: the taker may take at once.
        if (wake && wake_) wake_();
    }
    return true;
}

void InventoryQueue::WaitApplied() {
    std::unique_lock lock(mutex_);
    applied_.wait(lock, [&] { return closed_ || appliedCount_ == pushed_; });
}

bool InventoryQueue::Take(size_t most, std::vector<HandOver>& out) {
    out.clear();
    std::lock_guard lock(mutex_);
    const size_t count = std::min(most, entries_.size());
    out.insert(out.end(), std::make_move_iterator(entries_.begin()),
               std::make_move_iterator(entries_.begin() + count));
    entries_.erase(entries_.begin(), entries_.begin() + count);
    if (entries_.empty()) wakeSent_ = false;
    return !entries_.empty();
}

void InventoryQueue::MarkApplied(size_t count) {
    bool room = false, all = false;
    {
        std::lock_guard lock(mutex_);
        // The cap matters when a batch taken before Reopen is marked after it: without it the
        // applied total would pass pushed_ and the unsigned difference would wrap.
        appliedCount_ = std::min(appliedCount_ + count, pushed_);
        const uint64_t outstanding = pushed_ - appliedCount_;
        // A waiting producer is woken once half the queue is free, not for every piece taken:
        // it then hands over in long runs, and the two threads trade places less often.
        room = outstanding <= capacity_ / 2;
        all = outstanding == 0;
    }
    if (room) room_.notify_all();
    if (all) applied_.notify_all();
}

void InventoryQueue::Discard() {
    size_t dropped = 0;
    {
        std::lock_guard lock(mutex_);
        dropped = entries_.size();
        entries_.clear();
        wakeSent_ = false;
    }
    // MarkApplied locks the mutex itself, so the lock above must be released first.
    MarkApplied(dropped);
}

size_t InventoryQueue::Outstanding() const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(pushed_ - appliedCount_);
}

void InventoryQueue::Close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    room_.notify_all();
    applied_.notify_all();
}

void InventoryQueue::Reopen() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    appliedCount_ = pushed_;
    wakeSent_ = false;
    closed_ = false;
}

}  // namespace quorvan
