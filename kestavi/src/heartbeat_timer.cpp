/*
 * A worker thread sleeps in poll until the next beat is due or the eventfd wakes it, and calls the
 * beat outside the lock. The control methods change the deadline or the quit flag under the mutex,
 * which the thread reads afresh on each pass.
 */
#include "heartbeat_timer.h"

#include <poll.h>

namespace kestavi {

HeartbeatTimer::HeartbeatTimer(std::chrono::milliseconds period, void (*beat)())
    : period_(period), beat_(beat) {}

HeartbeatTimer::~HeartbeatTimer() {
    Stop();
}

void HeartbeatTimer::Start() {
    if (thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        quit_ = false;
        next_.reset();
    }
    thread_ = std::thread([this] { Run(); });
}

void HeartbeatTimer::Arm() {
    {
        std::lock_guard lock(mutex_);
        next_ = Deadline(static_cast<int>(period_.count()));
    }
    wake_.Signal();
}

// Needs no wake: the thread wakes at the old deadline, finds none set and then waits without
// limit.
void HeartbeatTimer::Disarm() {
    std::lock_guard lock(mutex_);
    next_.reset();
}

bool HeartbeatTimer::Stop() {
    if (!thread_.joinable()) return false;
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.Signal();
    thread_.join();
    // Takes a signal the thread may have left unread on quitting, so that none greets the next
    // one.
    wake_.Drain();
    return true;
}

void HeartbeatTimer::Run() {
    for (;;) {
        int waitMs = -1;
        bool due = false;
        {
            std::lock_guard lock(mutex_);
            if (quit_) return;
            if (next_ && next_->Passed()) {
                due = true;
                next_ = Deadline(static_cast<int>(period_.count()));
            } else if (next_) {
                waitMs = next_->RemainingMs();
            }
        }
        // Outside the lock: the beat may disarm the timer.
        if (due) {
            beat_();
            continue;
        }
        pollfd p{wake_.fd(), POLLIN, 0};
        if (::poll(&p, 1, waitMs) > 0) wake_.Drain();
    }
}

}  // namespace kestavi
