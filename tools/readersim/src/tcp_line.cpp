#include "readersim/tcp_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>

#include "poll_wait.h"

namespace readersim {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kNoRequest{-1};
constexpr auto kListenRetry = std::chrono::milliseconds(50);

constexpr int kWriteTimeoutMs = 2000;
constexpr int kBacklog = 4;
// Paced writes leave in pieces this large, so a frame trickles in as it would down a wire.
constexpr size_t kPacedPieceBytes = 16;

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

uint16_t LocalPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

int TcpSocket() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("cannot create a socket");
    return fd;
}

// A socket listening on 127.0.0.1:port, or -1.
int ListeningSocket(uint16_t port) {
    int fd = TcpSocket();
    // A reader restarted at once takes its port back while old connections linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = Loopback(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, kBacklog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::unique_ptr<TcpLine> TcpLine::Listen(Device& device, uint16_t port) {
    const int fd = ListeningSocket(port);
    if (fd < 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    return std::unique_ptr<TcpLine>(new TcpLine(device, fd, -1));
}

std::unique_ptr<TcpLine> TcpLine::Dial(Device& device, uint16_t port) {
    int fd = TcpSocket();
    sockaddr_in address = Loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<TcpLine>(new TcpLine(device, -1, fd));
}

TcpLine::TcpLine(Device& device, int listenFd, int connection)
    : device_(device), listening_(listenFd >= 0), listen_(listenFd) {
    port_ = LocalPort(listenFd >= 0 ? listenFd : connection);
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    device_.Attach(this);
    if (connection >= 0) Serve(connection);
    loop_ = std::thread([this] { Loop(); });
}

TcpLine::~TcpLine() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    Wake();
    loop_.join();
    device_.Detach();
    if (connection_ >= 0) ::close(connection_);
    if (listen_ >= 0) ::close(listen_);
    ::close(wake_);
}

bool TcpLine::WaitConnected(std::chrono::milliseconds timeout, bool connected) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return live_ == connected; });
}

bool TcpLine::Write(const uint8_t* bytes, size_t count) {
    std::lock_guard lock(writeMutex_);
    if (pacer_.ByteRate() <= 0) return WriteNow(bytes, count);
    for (size_t at = 0; at < count; at += kPacedPieceBytes) {
        const size_t piece = std::min(kPacedPieceBytes, count - at);
        pacer_.Take(piece);
        if (!WriteNow(bytes + at, piece)) return false;
    }
    return true;
}

void TcpLine::HalfOpen() {
    std::lock_guard lock(mutex_);
    if (!live_) return;
    halfOpen_ = true;
    Wake();  // the loop stops watching the connection
}

bool TcpLine::WriteNow(const uint8_t* bytes, size_t count) {
    std::lock_guard lock(mutex_);
    // Whatever a switched-off reader "sends" never reaches the wire.
    if (halfOpen_) return live_;
    size_t sent = 0;
    while (live_ && sent < count) {
        ssize_t n = ::send(connection_, bytes + sent, count - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd p{connection_, POLLOUT, 0};
        // A host that stopped reading: the bytes are lost, as on a wire nobody listens to.
        if (::poll(&p, 1, kWriteTimeoutMs) <= 0) return false;
    }
    return live_;
}

void TcpLine::Drop() {
    std::lock_guard lock(mutex_);
    if (!live_) return;
    live_ = false;
    changed_.notify_all();
    // Closing with a zero linger time resets the connection instead of ending it in order.
    linger reset{1, 0};
    ::setsockopt(connection_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2(null, connection_);
    ::close(null);
    // The loop's poll still holds the socket, which closes only when that poll returns.
    Wake();
}

void TcpLine::DropFor(std::chrono::milliseconds downFor) {
    if (!listening_) {
        Drop();
        return;
    }
    std::lock_guard lock(mutex_);
    if (away_) return;
    awayRequest_ = std::max(downFor, std::chrono::milliseconds(0));
    Wake();
}

void TcpLine::SetOutages(const OutagePlan& plan) {
    std::lock_guard lock(mutex_);
    plan_ = plan;
    nextOutage_ = Clock::now() + plan.after;
    Wake();
}

bool TcpLine::WaitReachable(std::chrono::milliseconds timeout, bool reachable) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return away_ != reachable; });
}

size_t TcpLine::Outages() {
    std::lock_guard lock(mutex_);
    return outages_;
}

void TcpLine::GoAway(std::chrono::milliseconds downFor) {
    std::unique_lock lock(mutex_);
    if (connection_ >= 0) {
        // A zero linger time resets the connection, as a reader that loses power never ends it
        // in order.
        linger reset{1, 0};
        ::setsockopt(connection_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(connection_);
        connection_ = -1;
    }
    // Without a listening socket the kernel refuses connections to the port.
    ::close(listen_);
    listen_ = -1;
    live_ = false;
    halfOpen_ = false;
    away_ = true;
    awayRequest_ = kNoRequest;
    backAt_ = Clock::now() + downFor;
    ++outages_;
    changed_.notify_all();
    lock.unlock();
    // Switched off: a streaming reader stops; what it writes meanwhile goes nowhere.
    device_.Detach();
}

bool TcpLine::ListenAgain() {
    const int fd = ListeningSocket(port_);
    if (fd < 0) {
        // Someone else holds the port for the moment.
        std::lock_guard lock(mutex_);
        backAt_ = Clock::now() + kListenRetry;
        return false;
    }
    listen_ = fd;
    // Attached before it is reachable, so a host that connects at once is answered. Not under
    // mutex_: a reader writes to the line under its own lock.
    device_.Attach(this);
    std::lock_guard lock(mutex_);
    nextOutage_ = Clock::now() + plan_.after;
    away_ = false;
    changed_.notify_all();
    return true;
}

void TcpLine::Wake() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
}

void TcpLine::Serve(int connection) {
    std::lock_guard lock(mutex_);
    if (connection_ >= 0) ::close(connection_);
    connection_ = connection;
    live_ = true;
    halfOpen_ = false;
    changed_.notify_all();
}

void TcpLine::Hangup() {
    std::lock_guard lock(mutex_);
    ::close(connection_);
    connection_ = -1;
    live_ = false;
    halfOpen_ = false;
    changed_.notify_all();
}

void TcpLine::Loop() {
    uint8_t buffer[4096];
    for (;;) {
        // poll skips the negative numbers of a connection or listener that is not there, and of
        // a connection left half open.
        int watched = -1;
        int timeout = -1;
        std::chrono::milliseconds away = kNoRequest;
        bool back = false;
        {
            std::lock_guard lock(mutex_);
            if (!halfOpen_) watched = connection_;
            if (away_) {
                timeout = MillisecondsUntil(backAt_);
                back = timeout == 0;
            } else if (awayRequest_ >= std::chrono::milliseconds(0)) {
                away = awayRequest_;
            } else if (listening_ && plan_.after.count() > 0) {
                timeout = MillisecondsUntil(nextOutage_);
                if (timeout == 0) away = plan_.downFor;
            }
        }
        if (away >= std::chrono::milliseconds(0)) {
            GoAway(away);
            continue;
        }
        if (back) {
            ListenAgain();
            continue;
        }
        pollfd p[3] = {{wake_, POLLIN, 0}, {watched, POLLIN, 0}, {listen_, POLLIN, 0}};
        if (::poll(p, 3, timeout) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (p[0].revents != 0) {
            uint64_t count;
            [[maybe_unused]] ssize_t n = ::read(wake_, &count, sizeof count);
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            continue;
        }
        if (p[1].revents != 0) {
            ssize_t n = ::read(watched, buffer, sizeof buffer);
            if (n > 0)
                device_.OnBytes(buffer, static_cast<size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                Hangup();
        }
        if (p[2].revents != 0) {
            int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) Serve(fd);
        }
    }
}

}  // namespace readersim
