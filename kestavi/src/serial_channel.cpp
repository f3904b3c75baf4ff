#include "serial_channel.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>  // termios2: exact baud rates through BOTHER
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "deadline.h"
#include "wake_event.h"

// <sys/ioctl.h> drags in the libc termios types, which clash with termios2.
extern "C" int ioctl(int fd, unsigned long request, ...);

namespace kestavi::serial {
namespace {

// One open port. Its descriptor is closed only when the last thread using it lets go, so a read or
// the stop write of another thread never works on a number that was closed and handed out again
// meanwhile. Closing signals the wake event, which ends a wait in progress at once.
struct Port {
    Port(int descriptor, std::string devicePath) : fd(descriptor), path(std::move(devicePath)) {}
    ~Port() {
        // Linux keeps the exclusive flag on the terminal until its last holder closes it; while
        // anything else holds the line (a simulated reader, a getty) an ordinary user could not
        // open it again. The advisory lock, which the close releases, still keeps others out.
        ioctl(fd, TIOCNXCL);
        ::close(fd);
    }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    const int fd;
    const std::string path;  // the device node it was opened by
    WakeEvent closing;
};
using PortPtr = std::shared_ptr<Port>;

// The one port of the process, shared with the threads that use it.
struct SerialLink {
    std::mutex lock;
    PortPtr port;                     // under lock
    std::vector<PortPtr> superseded;  // under lock: opened again without a close, still held
    // Set (under lock) when the device of the current port turned out to be gone; cleared when
    // another port opens. Read without the lock.
    std::atomic<bool> lost{false};
};

SerialLink g_link;

PortPtr Current() {
    std::lock_guard guard(g_link.lock);
    return g_link.port;
}

PortPtr Replace(PortPtr next) {
    std::lock_guard guard(g_link.lock);
    return std::exchange(g_link.port, std::move(next));
}

// The device behind port is gone. A port that is no longer the current one says nothing about
// the link.
void MarkLost(const PortPtr& port) {
    std::lock_guard guard(g_link.lock);
    if (g_link.port == port) g_link.lost = true;
}

// What a terminal reports once its device is gone (an adapter pulled, a pseudo-terminal whose
// other side closed): I/O errors, and poll events that no read will ever clear.
bool IsLossError(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}
constexpr short kLossEvents = POLLERR | POLLHUP | POLLNVAL;

// A quiet line or a vanished device: the node the port was opened by is gone, or names another
// device now.
bool NodeVanished(const Port& port) {
    struct stat open {};
    struct stat now {};
    if (::fstat(port.fd, &open) != 0) return true;
    if (::stat(port.path.c_str(), &now) != 0)
        return errno == ENOENT || errno == ENOTDIR || errno == ENODEV || errno == ENXIO;
    return now.st_dev != open.st_dev || now.st_ino != open.st_ino;
}

constexpr int kReadMsPerByte = 10;
constexpr int kReadConstantMs = 50;
constexpr int kWriteMsPerByte = 10;
constexpr int kWriteConstantMs = 10;

bool ConfigureLine(int fd, int baud) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) return false;
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &=
        ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &tio) == 0;
}

std::vector<std::string> NumberedDevices(const std::string& prefix) {
    std::vector<std::pair<long, std::string>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string number = name.substr(prefix.size());
        if (number.find_first_not_of("0123456789") != std::string::npos) continue;
        found.emplace_back(std::stol(number), entry.path());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& f : found)
        paths.push_back(std::move(f.second));
    return paths;
}

}  // namespace

std::string ResolveDevice(int port) {
    std::string variable = "KESTAVI_COM" + std::to_string(port);
    if (const char* path = std::getenv(variable.c_str()); path != nullptr && *path != '\0')
        return path;
    if (port < 1) return {};
    std::vector<std::string> devices;
    for (const char* group : {"ttyUSB", "ttyACM", "ttyS"}) {
        auto more = NumberedDevices(group);
        devices.insert(devices.end(), more.begin(), more.end());
    }
    return static_cast<size_t>(port) <= devices.size() ? devices[port - 1] : std::string();
}

bool Open(int port, int baud, int* fdOut) {
    std::string path = ResolveDevice(port);
    int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // No sharing: a port another program (or an earlier open) holds is refused, as the reader can
    // only talk to one host.
    if (fd >= 0 && (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0)) {
        ::close(fd);
        fd = -1;
    }
    *fdOut = fd;
    if (fd < 0) {
        std::printf("CreateFile feiled\r\n");
        std::fflush(stdout);
        return false;
    }
    {
        std::lock_guard guard(g_link.lock);
        // An earlier port that was not closed stays open; the library just stops using it.
        if (PortPtr earlier = std::exchange(g_link.port, std::make_shared<Port>(fd, path)))
            g_link.superseded.push_back(std::move(earlier));
        g_link.lost = false;
    }
    if (ConfigureLine(fd, baud)) return true;
    if (IsLossError(errno)) MarkLost(Current());
    return false;
}

bool Write(const uint8_t* bytes, size_t count) {
    const PortPtr port = Current();
    if (port == nullptr) return false;
    const int fd = port->fd;
    Deadline deadline(static_cast<int>(kWriteMsPerByte * count + kWriteConstantMs));
    size_t sent = 0;
    while (sent < count) {
        ssize_t n = ::write(fd, bytes + sent, count - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            if (IsLossError(errno)) MarkLost(port);
            return false;
        }
        pollfd p[2] = {{fd, POLLOUT, 0}, {port->closing.fd(), POLLIN, 0}};
        int r = ::poll(p, 2, deadline.RemainingMs());
        if (r < 0 && errno == EINTR) continue;
        if (r > 0 && p[1].revents == 0 && (p[0].revents & kLossEvents) != 0) MarkLost(port);
        // A write cut short is a failed write: the reader got a frame it cannot use.
        if (r <= 0 || p[1].revents != 0 || (p[0].revents & kLossEvents) != 0) return false;
    }
    return true;
}

size_t Read(uint8_t* buffer, size_t count, int intervalMs) {
    const PortPtr port = Current();
    if (port == nullptr || count == 0) return 0;
    const int fd = port->fd;
    const Deadline total(static_cast<int>(kReadMsPerByte * count + kReadConstantMs));
    Deadline interval = Deadline::Never();  // starts with the first byte received
    size_t got = 0;
    while (got < count) {
        int wait = Deadline::Earlier(total, interval).RemainingMs();
        if (wait == 0) break;
        pollfd p[2] = {{fd, POLLIN, 0}, {port->closing.fd(), POLLIN, 0}};
        int r = ::poll(p, 2, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || p[1].revents != 0) break;
        if (r == 0) {
            // Silence is what a vanished device looks like when it leaves no hang-up behind.
            if (got == 0 && NodeVanished(*port)) MarkLost(port);
            break;
        }
        ssize_t n = ::read(fd, buffer + got, count - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
            interval = Deadline(intervalMs);
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN) && (p[0].revents & kLossEvents) == 0)
            continue;
        // End of file on a terminal is its hang-up; report what arrived.
        if (n == 0 || (p[0].revents & kLossEvents) != 0 || IsLossError(errno)) MarkLost(port);
        break;
    }
    return got;
}

bool LinkLost() {
    return g_link.lost;
}

bool LookForLoss() {
    if (g_link.lost) return true;
    const PortPtr port = Current();
    if (port == nullptr) return false;
    // No events asked for: poll reports only what a hang-up or a dead descriptor leaves, and takes
    // no byte from a reader that may be talking.
    pollfd p{port->fd, 0, 0};
    const bool hungUp = ::poll(&p, 1, 0) > 0 && (p.revents & kLossEvents) != 0;
    if (hungUp || NodeVanished(*port)) MarkLost(port);
    return g_link.lost;
}

void DiscardInput() {
    if (const PortPtr port = Current()) ioctl(port->fd, TCFLSH, TCIFLUSH);
}

bool Close() {
    PortPtr port = Replace(nullptr);
    if (port == nullptr) return false;
    port->closing.Signal();
    return true;
}

}  // namespace kestavi::serial
