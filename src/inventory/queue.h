// The hand-over from the inventory thread to the user-interface thread: an ordered, bounded queue
// of what the worker and its callback produce (tag readings, a clear of the list, an idle check
// of the lamps). The interface thread takes entries in batches and applies them in order; the
// worker waits while the queue is full, and waits until everything it handed over has been
// applied before it goes on, so no report is applied after a later clear or after the next
// inventory call has begun.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "taglist/taglist.h"

namespace quorvan {

struct HandOver {
    enum class Kind : uint8_t { kReading, kClear, kIdleCheck };
    Kind kind = Kind::kReading;
    TagReading reading;  // kReading only
    // kReading: the chip type of the driver that read it, which scales its signal; the driver
    // selected when the reading is applied may be another.
    int32_t chipType = -1;
};

class InventoryQueue {
  public:
    // capacity: entries handed over and not yet applied, at most. wake: called on the handing
    // thread when entries arrive while the taker has not been told yet (the taker is told again
    // once it has taken everything).
    explicit InventoryQueue(size_t capacity, std::function<void()> wake = {});

    // --- the handing thread ---
    // Appends in order, waiting for room (once full, until half of it is free again); false (and
    // nothing more appended) once closed.
    bool Push(std::span<const HandOver> entries);
    bool Push(const HandOver& entry) { return Push(std::span(&entry, 1)); }
    // Waits until everything pushed has been applied or discarded, or the queue is closed.
    void WaitApplied();

    // --- the taking thread ---
    // Moves up to `most` entries, oldest first, into `out` (cleared first). Returns whether more
    // remain; when none do, the next Push wakes the taker again.
    bool Take(size_t most, std::vector<HandOver>& out);
    // The taker has applied `count` of the entries it took.
    void MarkApplied(size_t count);
    // Drops everything not yet taken, as if applied.
    void Discard();
    // Entries pushed and not yet applied.
    size_t Outstanding() const;

    // Wakes every waiter; later pushes fail and waits return at once.
    void Close();
    // Opens a closed queue again (empty).
    void Reopen();

  private:
    const size_t capacity_;
    const std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::condition_variable room_;     // outstanding fell, or closed
    std::condition_variable applied_;  // everything applied, or closed
    std::deque<HandOver> entries_;
    uint64_t pushed_ = 0;
    uint64_t appliedCount_ = 0;
    bool wakeSent_ = false;
    bool closed_ = false;
};

}  // namespace quorvan
