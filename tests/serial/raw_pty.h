// A pseudo-terminal whose reader side the test drives byte by byte, for faults the simulated
// reader does not make: a peer that never reads, or one that never stops sending.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class RawPty {
  public:
    RawPty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::grantpt(master_);
        ::unlockpt(master_);
        path_ = ::ptsname(master_);
        // Held open, as a reader's line or a getty holds a real port.
        holder_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~RawPty() {
        ::close(holder_);
        if (master_ >= 0) ::close(master_);
    }
    RawPty(const RawPty&) = delete;
    RawPty& operator=(const RawPty&) = delete;

    const std::string& path() const { return path_; }
    int master() const { return master_; }

    // Everything the host has written so far, waiting up to timeout for the first byte.
    std::vector<uint8_t> Take(std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) {
        std::vector<uint8_t> got;
        uint8_t chunk[4096];
        int waitMs = static_cast<int>(timeout.count());
        for (;;) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, waitMs) <= 0 || !(p.revents & POLLIN)) break;
            ssize_t n = ::read(master_, chunk, sizeof chunk);
            if (n <= 0) break;
            got.insert(got.end(), chunk, chunk + n);
            waitMs = 0;
        }
        return got;
    }
    // Reads exactly n bytes the host wrote.
    std::vector<uint8_t> TakeExactly(size_t n) {
        std::vector<uint8_t> got(n);
        size_t have = 0;
        while (have < n) {
            ssize_t r = ::read(master_, got.data() + have, n - have);
            if (r <= 0) break;
            have += static_cast<size_t>(r);
        }
        got.resize(have);
        return got;
    }
    // The reader's side goes away, as an adapter pulled from its socket: the host's descriptor
    // hangs up and the device node disappears.
    void Vanish() {
        ::close(master_);
        master_ = -1;
    }
    bool Send(const std::vector<uint8_t>& bytes) {
        return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

  private:
    int master_ = -1;
    int holder_ = -1;
    std::string path_;
};
