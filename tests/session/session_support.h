// What the session's tests share: an applier standing in for the user-interface thread, a
// scripted driver, and a waiter for conditions that threads bring about.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "drivers/uhf.h"
#include "inventory/queue.h"
#include "session/session.h"

namespace quorvan::testing {

using namespace std::chrono_literals;

// True once check holds, polling every few milliseconds; false after timeout.
inline bool Eventually(const std::function<bool()>& check, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Takes the worker's hand-over as the user-interface thread would and counts the readings.
class Applier {
  public:
    explicit Applier(InventoryQueue& queue) : queue_(queue), thread_([this] { Loop(); }) {}
    ~Applier() {
        stop_ = true;
        thread_.join();
    }
    size_t Readings() const { return readings_.load(); }
    std::vector<int32_t> ChipTypes() {
        std::lock_guard lock(mutex_);
        return chips_;
    }

  private:
    void Loop() {
        std::vector<HandOver> batch;
        while (!stop_) {
            queue_.Take(64, batch);
            for (const HandOver& entry : batch) {
                if (entry.kind != HandOver::Kind::kReading) continue;
                readings_.fetch_add(1);
                std::lock_guard lock(mutex_);
                chips_.push_back(entry.chipType);
            }
            queue_.MarkApplied(batch.size());
            if (batch.empty()) std::this_thread::sleep_for(200us);
        }
    }
    InventoryQueue& queue_;
    std::atomic<size_t> readings_{0};
    std::mutex mutex_;
    std::vector<int32_t> chips_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Session events kept in order until the test applies them.
class EventQueue {
  public:
    void Push(const SessionEvent& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        arrived_.notify_all();
    }
    std::optional<SessionEvent> Wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, timeout, [&] { return !events_.empty(); })) return {};
        const SessionEvent event = events_.front();
        events_.pop_front();
        return event;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<SessionEvent> events_;
};

}  // namespace quorvan::testing
