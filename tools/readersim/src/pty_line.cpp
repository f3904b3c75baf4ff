#include "readersim/pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace readersim {
namespace {

constexpr int kWriteTimeoutMs = 2000;
// Paced writes leave in pieces this large, so a frame trickles in as it would down a wire.
constexpr size_t kPacedPieceBytes = 16;

}  // namespace

PtyLine::PtyLine(Device& device) : device_(device) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        throw std::runtime_error("cannot create a pseudo-terminal");
    path_ = ::ptsname(master_);
    slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slave_ < 0 || ::tcgetattr(slave_, &tio) != 0)
        throw std::runtime_error("cannot open " + path_);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_, TCSANOW, &tio);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    device_.Attach(this);
    reader_ = std::thread([this] { ReadLoop(); });
}

PtyLine::~PtyLine() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
    reader_.join();
    device_.Detach();
    ::close(master_);
    ::close(slave_);
    ::close(wake_);
}

bool PtyLine::Write(const uint8_t* bytes, size_t count) {
    std::lock_guard lock(writeMutex_);
    if (pacer_.ByteRate() <= 0) return WriteNow(bytes, count);
    for (size_t at = 0; at < count; at += kPacedPieceBytes) {
        const size_t piece = std::min(kPacedPieceBytes, count - at);
        pacer_.Take(piece);
        if (!WriteNow(bytes + at, piece)) return false;
    }
    return true;
}

bool PtyLine::WriteNow(const uint8_t* bytes, size_t count) {
    std::lock_guard lock(dropMutex_);
    if (dropped_) return false;
    size_t sent = 0;
    while (sent < count) {
        ssize_t n = ::write(master_, bytes + sent, count - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd p{master_, POLLOUT, 0};
        // A host that stopped reading: the bytes are lost, as on a wire nobody listens to.
        if (::poll(&p, 1, kWriteTimeoutMs) <= 0) return false;
    }
    return true;
}

void PtyLine::Drop() {
    std::lock_guard lock(dropMutex_);
    if (dropped_.exchange(true)) return;
    // Releasing the master hangs up the host's descriptor. The number is kept (now naming
    // /dev/null) so that the read loop never polls a number the process may hand out again.
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2(null, master_);
    ::close(null);
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
}

void PtyLine::ReadLoop() {
    uint8_t buffer[4096];
    while (!dropped_) {
        pollfd p[2] = {{master_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (p[1].revents != 0 || dropped_) return;
        ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            device_.OnBytes(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        }
    }
}

}  // namespace readersim
