// Helpers of the TCP and configuration tests: recorders for the library's callbacks, loopback
// ports, and a tap between a simulated reader and its line.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "kestavi/kestavi.h"
#include "readersim/line.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

inline long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Values the library's plain-function callbacks hand over, kept for the test thread to wait on.
template <typename T>
class Recorder {
  public:
    void Add(const T* items, size_t count) {
        std::lock_guard lock(mutex_);
        items_.insert(items_.end(), items, items + count);
        ++calls_;
        changed_.notify_all();
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        items_.clear();
        calls_ = 0;
    }
    bool WaitForCalls(size_t n, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return calls_ >= n; });
    }
    std::vector<T> Items() {
        std::lock_guard lock(mutex_);
        return items_;
    }
    size_t Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> items_;
    size_t calls_ = 0;
};

inline Recorder<NotifyInfo> g_notes;
inline Recorder<TagReport> g_tags;

inline void RecordNote(NotifyInfo info) {
    g_notes.Add(&info, 1);
}

inline int32_t RecordTags(TagReport* reports, int32_t count) {
    g_tags.Add(reports, static_cast<size_t>(count & 0xFFFF));
    return 0;
}

inline sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A loopback port nobody listens on (free when asked; tests use it at once).
inline uint16_t FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

inline bool Refuses(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(port);
    bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    ::close(fd);
    return refused;
}

// Sits between a simulated reader and its line: records the raw bytes the host sends (heartbeats
// included, which the reader skips) and can rewrite the reader's answers on their way out.
class ReaderTap : public readersim::Device, public readersim::Line {
  public:
    explicit ReaderTap(readersim::Device& reader) : reader_(reader) {}

    // Each answer frame passes through rewrite, which returns the bytes to send instead.
    void SetRewrite(std::function<Bytes(Bytes)> rewrite) {
        std::lock_guard lock(mutex_);
        rewrite_ = std::move(rewrite);
    }
    Bytes Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Waits until the host has sent the byte `count` times.
    bool WaitForByte(uint8_t byte, size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            return static_cast<size_t>(std::count(received_.begin(), received_.end(), byte)) >=
                   count;
        });
    }

    void Attach(readersim::Line* line) override {
        {
            std::lock_guard lock(mutex_);
            line_ = line;
        }
        reader_.Attach(this);
    }
    void Detach() override { reader_.Detach(); }
    void OnBytes(const uint8_t* bytes, size_t count) override {
        {
            std::lock_guard lock(mutex_);
            received_.insert(received_.end(), bytes, bytes + count);
            changed_.notify_all();
        }
        reader_.OnBytes(bytes, count);
    }
    bool Write(const uint8_t* bytes, size_t count) override {
        Bytes frame(bytes, bytes + count);
        readersim::Line* line;
        {
            std::lock_guard lock(mutex_);
            if (rewrite_) frame = rewrite_(frame);
            line = line_;
        }
        return line->Write(frame.data(), frame.size());
    }
    void Drop() override {
        std::lock_guard lock(mutex_);
        line_->Drop();
    }

  private:
    readersim::Device& reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    readersim::Line* line_ = nullptr;
    Bytes received_;
    std::function<Bytes(Bytes)> rewrite_;
};
