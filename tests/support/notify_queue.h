// A notify callback for tests: keeps the TCP link events in order until the test applies them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "kestavi/kestavi.h"
#include "support/loopback_port.h"

namespace quorvan::testing {

// Hands events from the thread that calls Callback to the test that blocks in Wait, oldest first.
// Callback receives no context argument, so the queue is static and shared by the whole process.
// Events left by one test therefore stay until Wait takes them or Clear drops them.
class NotifyQueue {
  public:
    static void Callback(NotifyInfo info) {
        std::lock_guard lock(mutex_);
        events_.push_back(info);
        arrived_.notify_all();
    }
    static std::optional<NotifyInfo> Wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, timeout, [] { return !events_.empty(); })) return std::nullopt;
        const NotifyInfo info = events_.front();
        events_.pop_front();
        return info;
    }
    static void Clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

  private:
    static inline std::mutex mutex_;
    static inline std::condition_variable arrived_;
    static inline std::deque<NotifyInfo> events_;
};

}  // namespace quorvan::testing
