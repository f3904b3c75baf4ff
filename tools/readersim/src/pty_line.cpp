/*
 * Runs a simulated device behind a pseudo-terminal that can hang up, vanish and come back. One
 * thread polls the master, passes bytes to device_ and carries out vanishes; Write may come from
 * other threads. mutex_ guards the descriptors, flags and outage plan, and writeMutex_ is taken
 * before it. VanishFor and SetOutages only record what is wanted and wake the loop, so the loop's
 * own thread closes and reopens the pair and never polls a number closed under it.
 */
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

#include "poll_wait.h"

namespace readersim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWriteTimeoutMs = 2000;
// Paced writes leave in pieces this large, so a frame trickles in as it would down a wire.
constexpr size_t kPacedPieceBytes = 16;
constexpr auto kReopenRetry = std::chrono::milliseconds(100);
// Negative, because zero is a real request: gone and straight back.
constexpr std::chrono::milliseconds kNoRequest{-1};

}  // namespace

PtyLine::PtyLine(Device& device) : device_(device) {
    {
        std::lock_guard lock(mutex_);
        Open();
    }
    // The eventfd has to exist before the thread that polls it, and the device is attached before
    // any byte can reach it.
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    device_.Attach(this);
    reader_ = std::thread([this] { ReadLoop(); });
}

PtyLine::~PtyLine() {
    {
        std::lock_guard lock(mutex_);
        // The loop may be asleep in poll or inside Vanish: the eventfd ends the first wait,
        // changed_ with this flag the second.
        stopping_ = true;
        changed_.notify_all();
    }
    Wake();
    reader_.join();
    device_.Detach();
    // A vanish cut short by stopping leaves both descriptors at -1.
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    ::close(wake_);
    if (!linkPath_.empty()) {
        ::unlink(linkPath_.c_str());
        ::rmdir(linkFolder_.c_str());
    }
}

// Called with mutex_ held. The members change only after the checked steps have succeeded, so
// Vanish can catch a failure and simply try again.
void PtyLine::Open() {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        if (master >= 0) ::close(master);
        throw std::runtime_error("cannot create a pseudo-terminal");
    }
    std::string path = ::ptsname(master);
    int slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slave < 0 || ::tcgetattr(slave, &tio) != 0) {
        ::close(master);
        if (slave >= 0) ::close(slave);
        throw std::runtime_error("cannot open " + path);
    }
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    master_ = master;
    // Kept open although nothing reads it: on Linux a master read fails with EIO once the last
    // slave descriptor closes, and ReadLoop would call the line broken whenever a host left.
    slave_ = slave;
    path_ = std::move(path);
}

void PtyLine::Relink() {
    if (linkPath_.empty()) return;
    // A new link renamed over the old one: a host never finds the name missing or half made.
    const std::string fresh = linkPath_ + ".new";
    ::unlink(fresh.c_str());
    if (::symlink(path_.c_str(), fresh.c_str()) == 0) ::rename(fresh.c_str(), linkPath_.c_str());
}

std::string PtyLine::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

std::string PtyLine::StablePath() {
    std::lock_guard lock(mutex_);
    if (linkPath_.empty()) {
        char folder[] = "/tmp/readersim-XXXXXX";
        if (::mkdtemp(folder) == nullptr) throw std::runtime_error("cannot make a folder in /tmp");
        linkFolder_ = folder;
        linkPath_ = linkFolder_ + "/tty";
        // While vanished there is no terminal to point at; Vanish makes the link when the new pair
        // is open.
        if (!vanished_) Relink();
    }
    return linkPath_;
}

// writeMutex_ spans the whole frame, so two callers' pieces never mix, while mutex_ is taken anew
// for each piece, so a drop can cut in between. A paced frame of 40 bytes leaves as 16, 16 and 8.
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
    std::lock_guard lock(mutex_);
    if (dropped_ || vanished_) return false;
    size_t sent = 0;
    // mutex_ stays held while waiting, so master_ cannot be replaced halfway. The timeout bounds
    // each stall, not the whole write, and false may come after some bytes have already gone out.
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
    std::lock_guard lock(mutex_);
    if (dropped_ || vanished_) return;
    // Stays set until a vanish opens a new pair.
    dropped_ = true;
    // Releasing the master hangs up the host's descriptor. The number is kept (now naming
    // /dev/null) so that the read loop never polls a number the process may hand out again.
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2(null, master_);
    ::close(null);
    // A poll already under way still watches the old master; waking it makes the loop build its
    // set again without that entry.
    Wake();
}

void PtyLine::VanishFor(std::chrono::milliseconds downFor) {
    std::lock_guard lock(mutex_);
    if (vanished_) return;
    vanishRequest_ = std::max(downFor, std::chrono::milliseconds(0));
    Wake();
}

void PtyLine::SetOutages(const OutagePlan& plan) {
    std::lock_guard lock(mutex_);
    plan_ = plan;
    nextOutage_ = Clock::now() + plan.after;
    // The loop may be sleeping on a timeout worked out from the former plan, or on none.
    Wake();
}

bool PtyLine::WaitPresent(std::chrono::milliseconds timeout, bool present) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return vanished_ != present; });
}

size_t PtyLine::Vanishes() const {
    std::lock_guard lock(mutex_);
    return vanishes_;
}

void PtyLine::Wake() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
}

void PtyLine::Vanish(std::chrono::milliseconds downFor) {
    const auto back = Clock::now() + downFor;
    {
        std::lock_guard lock(mutex_);
        vanished_ = true;
        ++vanishes_;
        ::close(master_);
        ::close(slave_);
        master_ = slave_ = -1;
        if (!linkPath_.empty()) ::unlink(linkPath_.c_str());
        changed_.notify_all();
    }
    // Writes fail from here on, so a streaming reader stops at once.
    device_.Detach();
    std::unique_lock lock(mutex_);
    for (;;) {
        // Only stopping cuts the absence short; other notifications leave the deadline as it is.
        changed_.wait_until(lock, back, [&] { return stopping_; });
        if (stopping_) return;
        try {
            Open();
            break;
        } catch (const std::runtime_error&) {
            // Out of pseudo-terminals for the moment.
            changed_.wait_for(lock, kReopenRetry, [&] { return stopping_; });
        }
    }
    Relink();
    vanished_ = false;
    dropped_ = false;
    // Left in place, the served request would make the loop vanish again on its next turn.
    vanishRequest_ = kNoRequest;
    // Counted from the return: with 5 s up and 1 s down, outages start about 6 s apart.
    nextOutage_ = Clock::now() + plan_.after;
    changed_.notify_all();
    lock.unlock();
    device_.Attach(this);
}

void PtyLine::ReadLoop() {
    uint8_t buffer[4096];
    bool broken = false;  // the master failed: nothing more to read until a vanish renews it
    for (;;) {
        int fd = -1;
        int timeout = -1;
        std::chrono::milliseconds vanish = kNoRequest;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            if (vanishRequest_ >= std::chrono::milliseconds(0)) {
                vanish = vanishRequest_;
            } else if (plan_.after.count() > 0) {
                timeout = MillisecondsUntil(nextOutage_);
                if (timeout == 0) vanish = plan_.downFor;
            }
            // Otherwise fd stays -1, which poll ignores, so a dropped or broken line waits on the
            // eventfd alone instead of spinning on a hang-up that is reported at once each time.
            if (!dropped_ && !broken) fd = master_;
        }
        if (vanish >= std::chrono::milliseconds(0)) {
            Vanish(vanish);
            broken = false;
            continue;
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(p, 2, timeout) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (p[1].revents != 0) {
            uint64_t count;
            [[maybe_unused]] ssize_t n = ::read(wake_, &count, sizeof count);
            continue;
        }
        // A timeout ends here too; the next turn finds the outage due and vanishes.
        if (p[0].revents == 0) continue;
        // Needs no lock: only this thread closes the number while the loop runs, and after a Drop
        // it names /dev/null, whose 0 bytes are passed over.
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            device_.OnBytes(buffer, static_cast<size_t>(n));
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            broken = true;
    }
}

}  // namespace readersim
