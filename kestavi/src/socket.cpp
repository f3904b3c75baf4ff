// The TCP channel and its control exports: the client connect (whose export, in as3992_tcp.cpp,
// adds the reader's side), disconnect, the service with its accept thread, the heartbeat, and the
// notifications of link events.
#include "socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "deadline.h"
#include "heartbeat_timer.h"
#include "kestavi/kestavi.h"
#include "wake_event.h"

namespace kestavi::tcp {
namespace {

constexpr int32_t kModeService = 0;
constexpr int32_t kModeClient = 1;
constexpr int kConnectWaitMs = 1500;
constexpr int kSendWaitMs = 2000;
constexpr int kListenBacklog = 5;
constexpr auto kHeartbeatPeriod = std::chrono::milliseconds(5000);
constexpr auto kClosePause = std::chrono::milliseconds(800);
constexpr uint8_t kCmdTest = 0xA1;
// A reader powered off or unplugged never acknowledges the heartbeat: the kernel then gives up on
// the connection after this long, and the next send or receive reports the loss.
constexpr unsigned kUnacknowledgedLimitMs = 15000;
// A listener out of descriptors or memory tries again after this pause.
constexpr int kAcceptRetryMs = 100;

// One data socket. Its number is closed only when the last thread using it lets go, so a send or
// receive never works on a number that was closed and handed out again meanwhile.
struct Connection {
    explicit Connection(int socket) : fd(socket) {}
    ~Connection() { ::close(fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    const int fd;
};
using ConnectionPtr = std::shared_ptr<Connection>;

void SendHeartbeat();

// The link state of the process. The data socket and the link-up flag change together under
// transitionLock. Every change of the link takes eventLock first and keeps it until its
// notification has been delivered, so that the program hears of the changes in the order they
// happened. The send and receive locks live as long as the library: nothing destroys a lock that
// another thread may hold.
struct TcpLink {
    // Recursive: a callback that runs a command may find that link lost on its own thread.
    std::recursive_mutex eventLock;
    std::mutex transitionLock;
    ConnectionPtr data;  // under transitionLock
    std::atomic<bool> linkUp{false};
    std::atomic<int32_t> linkMode{kModeService};
    std::atomic<NotifyCallback> callback{nullptr};
    std::mutex sendLock;
    std::mutex receiveLock;
    HeartbeatTimer heartbeat{kHeartbeatPeriod, SendHeartbeat};
    // The service; touched only by the start and stop exports, which the caller serialises.
    int listenSocket = -1;
    std::thread acceptThread;
    WakeEvent acceptWake;

    // Ends the accept thread and closes the listening socket; false when no service ran.
    bool StopAccepting();
    ~TcpLink();
};

TcpLink g_link;

bool TcpLink::StopAccepting() {
    if (!acceptThread.joinable()) return false;
    // Closing a listening socket does not wake a thread blocked on it: the wake event does.
    acceptWake.Signal();
    acceptThread.join();
    acceptWake.Drain();
    ::close(std::exchange(listenSocket, -1));
    return true;
}

TcpLink::~TcpLink() {
    StopAccepting();
    heartbeat.Stop();
}

ConnectionPtr Current() {
    std::lock_guard lock(g_link.transitionLock);
    return g_link.data;
}

// Makes next the data socket (none when null) with the link-up flag to match; no heartbeats while
// there is none. An earlier socket is shut down, which wakes any thread waiting on it; it closes
// when its last user lets go.
void SetConnection(ConnectionPtr next) {
    ConnectionPtr earlier;
    {
        std::lock_guard lock(g_link.transitionLock);
        earlier = std::exchange(g_link.data, next);
        g_link.linkUp = next != nullptr;
        if (next == nullptr) g_link.heartbeat.Disarm();
    }
    if (earlier != nullptr) ::shutdown(earlier->fd, SHUT_RDWR);
}

NotifyInfo ClearedInfo() {
    NotifyInfo info;
    std::memset(&info, 0, sizeof info);
    info.linkMode = g_link.linkMode;
    return info;
}

void Notify(const NotifyInfo& info) {
    if (NotifyCallback callback = g_link.callback.load(); callback != nullptr) callback(info);
}

// A client link pauses after a loss as a disconnect does; outside the event lock.
void PauseAfterLoss(int32_t mode) {
    if (mode == kModeClient) std::this_thread::sleep_for(kClosePause);
}

// A send or receive on lost failed. Only the first thread to notice reports the loss (both
// connected fields 0); a socket that was already replaced or closed on purpose is no loss of the
// link.
void ConnectionLost(const ConnectionPtr& lost) {
    int32_t mode;
    {
        std::lock_guard events(g_link.eventLock);
        {
            std::lock_guard lock(g_link.transitionLock);
            if (g_link.data != lost) return;
            g_link.data.reset();
            g_link.linkUp = false;
            // Under the lock: a reader accepted right after this loss arms the timer again.
            g_link.heartbeat.Disarm();
        }
        ::shutdown(lost->fd, SHUT_RDWR);
        mode = g_link.linkMode;
        Notify(ClearedInfo());
    }
    PauseAfterLoss(mode);
}

void SendHeartbeat() {
    if (g_link.linkUp) SocketSend(&kCmdTest, 1);
}

// Waits until fd is ready for events, or reports an error or hang-up (which the following send or
// receive turns into a failure). False on time-out.
bool WaitReady(int fd, short events, int timeoutMs) {
    const Deadline deadline(timeoutMs);
    for (;;) {
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, deadline.RemainingMs());
        if (r > 0) return true;
        if (r == 0 || errno != EINTR) return false;
    }
}

// Options of every data socket: no send coalescing, and a bound on unacknowledged data.
bool SetDataOptions(int fd) {
    int one = 1;
    unsigned limit = kUnacknowledgedLimitMs;
    return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &limit, sizeof limit) == 0;
}

bool SetNonBlocking(int fd, bool on) {
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

bool ParseEndpoint(const TcpEndpoint* endpoint, sockaddr_in* address) {
    if (endpoint == nullptr || endpoint->address == nullptr) return false;
    *address = {};
    address->sin_family = AF_INET;
    address->sin_port = htons(static_cast<uint16_t>(endpoint->port));
    return ::inet_aton(endpoint->address, &address->sin_addr) != 0;
}

// A new socket connected to the endpoint within 1.5 s, blocking again; -1 on any failure.
int ConnectSocket(const TcpEndpoint* endpoint) {
    sockaddr_in address;
    if (!ParseEndpoint(endpoint, &address)) return -1;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int error = 0;
    socklen_t length = sizeof error;
    bool linked =
        SetDataOptions(fd) && SetNonBlocking(fd, true) &&
        (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
         errno == EINPROGRESS) &&
        WaitReady(fd, POLLOUT, kConnectWaitMs) &&
        // A refused connect makes the socket writable at once; only its error tells.
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 &&
        SetNonBlocking(fd, false);
    if (!linked) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int ListenSocket(const TcpEndpoint* endpoint) {
    sockaddr_in address;
    if (!ParseEndpoint(endpoint, &address)) return -1;
    // Non-blocking: a connection that goes away between the wait and the accept must not leave the
    // accept thread blocked where a stop cannot wake it.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    int one = 1;
    // Connections of an earlier service may still hold the port in TIME_WAIT; a restart must bind.
    bool listening = ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
                     ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(fd, kListenBacklog) == 0;
    if (!listening) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Errors of a connection that failed before it was accepted: the service goes on accepting.
bool IsPendingConnectionError(int error) {
    switch (error) {
        case EINTR:
        case EAGAIN:
        case ECONNABORTED:
        case EPROTO:
        case ENETDOWN:
        case ENETUNREACH:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENONET:
        case ENOPROTOOPT:
        case EOPNOTSUPP:
            return true;
        default:
            return false;
    }
}

// Out of descriptors or memory: the pending connection waits in the queue until some are free.
bool IsShortageError(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS;
}

void Accepted(int fd, const sockaddr_in& peer) {
    std::lock_guard events(g_link.eventLock);
    // The newest reader becomes the link; an earlier one is closed.
    SetConnection(std::make_shared<Connection>(fd));
    g_link.heartbeat.Arm();
    NotifyInfo info = ClearedInfo();
    info.serverConnected = 1;
    ::inet_ntop(AF_INET, &peer.sin_addr, info.peerAddress, sizeof info.peerAddress);
    info.peerPort = ntohs(peer.sin_port);
    Notify(info);
}

// One send or receive on the data socket under its lock, once the socket is ready for it: the
// count moved (> 0), 0 when it did not become ready in time, -1 when there is no data socket or
// the transfer failed (the link is then lost).
template <typename Io>
int Transfer(std::mutex& lock, short events, int timeoutMs, Io io) {
    ConnectionPtr link;
    ssize_t moved = 0;
    {
        std::lock_guard guard(lock);
        link = Current();
        if (link == nullptr) return -1;
        if (!WaitReady(link->fd, events, timeoutMs)) return 0;
        do {
            moved = io(link->fd);
        } while (moved < 0 && errno == EINTR);
    }
    if (moved <= 0) {
        ConnectionLost(link);
        return -1;
    }
    return static_cast<int>(moved);
}

void AcceptLoop(int listenFd) {
    bool shortage = false;
    for (;;) {
        // After a shortage the listener stays readable: the pause waits on the stop alone.
        pollfd p[2] = {{g_link.acceptWake.fd(), POLLIN, 0}, {listenFd, POLLIN, 0}};
        if (::poll(p, shortage ? 1 : 2, shortage ? kAcceptRetryMs : -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (p[0].revents != 0) return;
        shortage = false;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            if (IsPendingConnectionError(errno)) continue;
            if (IsShortageError(errno)) {
                shortage = true;
                continue;
            }
            return;
        }
        if (!SetDataOptions(fd)) {
            ::close(fd);
            continue;
        }
        Accepted(fd, peer);
    }
}

// Closes the data socket on purpose (no notification), stops the heartbeat and pauses.
void CloseLink() {
    {
        std::lock_guard events(g_link.eventLock);
        SetConnection(nullptr);
    }
    g_link.heartbeat.Stop();
    std::this_thread::sleep_for(kClosePause);
}

}  // namespace

bool LinkUp() {
    return g_link.linkUp;
}

int SocketSend(const uint8_t* bytes, size_t count) {
    return Transfer(g_link.sendLock, POLLOUT, kSendWaitMs,
                    [&](int fd) { return ::send(fd, bytes, count, MSG_NOSIGNAL); });
}

int SocketReceive(uint8_t* buffer, size_t size, int timeoutMs) {
    return Transfer(g_link.receiveLock, POLLIN, timeoutMs,
                    [&](int fd) { return ::recv(fd, buffer, size, 0); });
}

bool ConnectClient(const TcpEndpoint* endpoint) {
    // A client link replaces a service: its next reader would otherwise take over the link.
    g_link.StopAccepting();
    int fd = ConnectSocket(endpoint);
    {
        std::lock_guard events(g_link.eventLock);
        g_link.linkMode = kModeClient;
        SetConnection(fd < 0 ? nullptr : std::make_shared<Connection>(fd));
        if (fd < 0) {
            Notify(ClearedInfo());
        } else {
            g_link.heartbeat.Start();
            g_link.heartbeat.Arm();
        }
    }
    if (fd >= 0) return true;
    g_link.heartbeat.Stop();
    PauseAfterLoss(kModeClient);
    return false;
}

}  // namespace kestavi::tcp

using namespace kestavi::tcp;

extern "C" {

int32_t as3992Tcp_disConnect(void) {
    // Whichever role ran ends: a service left accepting would serve its next reader without a
    // heartbeat.
    g_link.StopAccepting();
    CloseLink();
    return 1;
}

int32_t as3992Tcp_StartService(const TcpEndpoint* endpoint) {
    // An earlier service gives up its port first, so that a restart on the same port can bind.
    g_link.StopAccepting();
    int fd = ListenSocket(endpoint);
    // A failed start leaves a client link as it was.
    if (fd < 0) return 0;
    {
        std::lock_guard events(g_link.eventLock);
        g_link.linkMode = kModeService;
        // The link is down until a reader connects; a client link ends here.
        SetConnection(nullptr);
    }
    g_link.listenSocket = fd;
    g_link.acceptThread = std::thread(AcceptLoop, fd);
    g_link.heartbeat.Start();
    return 1;
}

int32_t as3992Tcp_StopService(void) {
    const bool serving = g_link.StopAccepting();
    CloseLink();
    return serving ? 1 : 0;
}

NotifyCallback as3992Tcp_SetNotifyCallBack(NotifyCallback callback) {
    g_link.callback = callback;
    return callback;
}

}  // extern "C"
