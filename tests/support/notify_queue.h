// A notify callback for tests: keeps the TCP link events in order until the test applies them.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "kestavi/kestavi.h"

namespace quorvan::testing {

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

// A loopback port nobody listens on (it was free a moment ago).
inline uint16_t ClosedLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

}  // namespace quorvan::testing
