// An eventfd beside a poll() wait, so that another thread can end the wait at once.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace kestavi {

class WakeEvent {
  public:
    WakeEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~WakeEvent() { ::close(fd_); }
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // Poll this for POLLIN.
    int fd() const { return fd_; }
    // Wakes the waiter, now or at its next wait.
    void Signal() {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
    }
    // Clears signals already seen, before the waiter looks at its state again.
    void Drain() {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t n = ::read(fd_, &count, sizeof count);
    }

  private:
    int fd_;
};

}  // namespace kestavi
