// A timer thread that calls a function once per period while armed. Arming and stopping wake it
// through an eventfd, so neither waits out a period.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "deadline.h"
#include "wake_event.h"

namespace kestavi {

class HeartbeatTimer {
  public:
    HeartbeatTimer(std::chrono::milliseconds period, void (*beat)());
    ~HeartbeatTimer();
    HeartbeatTimer(const HeartbeatTimer&) = delete;
    HeartbeatTimer& operator=(const HeartbeatTimer&) = delete;

    // Starts the thread unless it runs. A new thread stays disarmed until Arm.
    void Start();
    // The next beat comes one period from now, then one every period. Any thread.
    void Arm();
    // No beats until the next Arm. Any thread, the beat function included.
    void Disarm();
    // Ends and joins the thread; false when none ran. Never from the beat function.
    bool Stop();

  private:
    void Run();

    const std::chrono::milliseconds period_;
    void (*const beat_)();
    std::mutex mutex_;
    std::optional<Deadline> next_;  // under mutex_
    bool quit_ = false;             // under mutex_
    WakeEvent wake_;
    std::thread thread_;  // started and joined by the link's control exports only
};

}  // namespace kestavi
