#include "serial_channel.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>  // termios2: exact baud rates through BOTHER
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "deadline.h"

// <sys/ioctl.h> drags in the libc termios types, which clash with termios2.
extern "C" int ioctl(int fd, unsigned long request, ...);

namespace kestavi::serial {
namespace {

// The one port of the process. Atomic because a stop frame is written from another thread while
// the inventory thread reads.
std::atomic<int> g_fd{-1};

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
    g_fd.store(fd);
    return ConfigureLine(fd, baud);
}

bool Write(const uint8_t* bytes, size_t count) {
    int fd = g_fd.load();
    if (fd < 0) return false;
    Deadline deadline(static_cast<int>(kWriteMsPerByte * count + kWriteConstantMs));
    size_t sent = 0;
    while (sent < count) {
        ssize_t n = ::write(fd, bytes + sent, count - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        pollfd p{fd, POLLOUT, 0};
        int r = ::poll(&p, 1, deadline.RemainingMs());
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return sent > 0;
    }
    return true;
}

size_t Read(uint8_t* buffer, size_t count, int intervalMs) {
    int fd = g_fd.load();
    if (fd < 0 || count == 0) return 0;
    const Deadline total(static_cast<int>(kReadMsPerByte * count + kReadConstantMs));
    Deadline interval = Deadline::Never();  // starts with the first byte received
    size_t got = 0;
    while (got < count) {
        int wait = Deadline::Earlier(total, interval).RemainingMs();
        if (wait == 0) break;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        ssize_t n = ::read(fd, buffer + got, count - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
            interval = Deadline(intervalMs);
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        break;  // hang-up or error: the line is gone, report what arrived
    }
    return got;
}

void DiscardInput() {
    int fd = g_fd.load();
    if (fd >= 0) ioctl(fd, TCFLSH, TCIFLUSH);
}

bool Close() {
    int fd = g_fd.exchange(-1);
    return fd >= 0 && ::close(fd) == 0;
}

}  // namespace kestavi::serial
