// A reader that dials a host's TCP service on 127.0.0.1, as readers set up to report to a
// server do: it calls until the service answers, stays while the link lasts, and calls again a
// moment after the service lets it go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "readersim/line.h"
#include "readersim/tcp_line.h"

namespace readersim {

class TcpDialer {
  public:
    // Starts dialling 127.0.0.1:port at once, then every `redial` while nobody answers.
    TcpDialer(Device& device, uint16_t port,
              std::chrono::milliseconds redial = std::chrono::milliseconds(1000));
    ~TcpDialer();  // hangs up and stops promptly
    TcpDialer(const TcpDialer&) = delete;
    TcpDialer& operator=(const TcpDialer&) = delete;

    // Paces what the reader sends on every link from the next call on (0: unpaced).
    void SetByteRate(double bytesPerSecond);
    // The reader goes away for `downFor`: the link is reset now and the reader calls again only
    // after that time (with no link up, it just stops calling for that long). Its tags and settings
    // stay as they were.
    void DropFor(std::chrono::milliseconds downFor);
    // Goes away on its own: `after` a link came up it is reset, and the reader calls again after
    // `downFor`.
    void SetOutages(const OutagePlan& plan);

    bool Linked() const;
    // Waits until a link is up (with linked false: until none is); false on time-out.
    bool WaitLinked(std::chrono::milliseconds timeout, bool linked = true) const;
    size_t Links() const;  // links made so far
    // The reader's own port of the link that is up (as the service sees it); 0 when none.
    uint16_t LocalPort() const;

  private:
    void Loop();

    Device& device_;
    const uint16_t port_;
    const std::chrono::milliseconds redial_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::unique_ptr<TcpLine> line_;  // replaced only by the loop thread, under mutex_
    double bytesPerSecond_ = 0;
    bool stopping_ = false;
    bool dropRequested_ = false;
    std::chrono::milliseconds downFor_{0};
    OutagePlan plan_;
    size_t links_ = 0;
    std::thread loop_;
};

}  // namespace readersim
