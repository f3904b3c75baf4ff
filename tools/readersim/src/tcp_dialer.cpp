/*
 * Keeps an outgoing link to a port alive from a thread of its own: dial, watch the line, drop it
 * when asked or when the plan says so, wait and dial again. mutex_ guards the shared state, and
 * changed_ announces both requests to the loop and link changes to waiting callers. Only Loop sets
 * or clears line_, and it releases the lock for dialling, watching and destroying, so callers are
 * not held up by them.
 */
#include "readersim/tcp_dialer.h"

#include <stdexcept>

namespace readersim {
namespace {

using Clock = std::chrono::steady_clock;
// How often the dialler looks whether its link still stands; a drop it is asked for is at once.
constexpr auto kLinkCheck = std::chrono::milliseconds(50);

}  // namespace

TcpDialer::TcpDialer(Device& device, uint16_t port, std::chrono::milliseconds redial)
    : device_(device), port_(port), redial_(redial) {
    loop_ = std::thread([this] { Loop(); });
}

TcpDialer::~TcpDialer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    loop_.join();
}

void TcpDialer::SetByteRate(double bytesPerSecond) {
    std::lock_guard lock(mutex_);
    // Taken up by the next link; the standing one keeps its rate.
    bytesPerSecond_ = bytesPerSecond;
}

void TcpDialer::DropFor(std::chrono::milliseconds downFor) {
    std::lock_guard lock(mutex_);
    // The flag ends a redial wait at once, and dropping the line ends the watch.
    dropRequested_ = true;
    downFor_ = downFor;
    if (line_) line_->Drop();
    changed_.notify_all();
}

void TcpDialer::SetOutages(const OutagePlan& plan) {
    std::lock_guard lock(mutex_);
    plan_ = plan;
    changed_.notify_all();
}

bool TcpDialer::Linked() const {
    std::lock_guard lock(mutex_);
    return line_ != nullptr;
}

bool TcpDialer::WaitLinked(std::chrono::milliseconds timeout, bool linked) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return (line_ != nullptr) == linked; });
}

size_t TcpDialer::Links() const {
    std::lock_guard lock(mutex_);
    return links_;
}

uint16_t TcpDialer::LocalPort() const {
    std::lock_guard lock(mutex_);
    return line_ ? line_->port() : 0;
}

void TcpDialer::Loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (dropRequested_) {
            // Away: no calls until the time is up.
            dropRequested_ = false;
            const auto back = Clock::now() + downFor_;
            // Only stopping ends this wait early. A DropFor made meanwhile keeps its flag set, so
            // another absence follows this one.
            changed_.wait_until(lock, back, [&] { return stopping_; });
            continue;
        }
        lock.unlock();
        std::unique_ptr<TcpLine> line;
        try {
            line = TcpLine::Dial(device_, port_);
        } catch (const std::runtime_error&) {
            // Nobody listens yet.
        }
        lock.lock();
        if (!line) {
            changed_.wait_for(lock, redial_, [&] { return stopping_ || dropRequested_; });
            continue;
        }
        // Set before the line is published in line_, where other threads can see it.
        line->SetByteRate(bytesPerSecond_);
        line_ = std::move(line);
        ++links_;
        const auto linkedAt = Clock::now();
        changed_.notify_all();
        for (;;) {
            // Tested before the first watch too, because a drop may have been requested while the
            // lock was free for dialling.
            if (stopping_ || dropRequested_) break;
            // Measured from this link's start and looked at about every 50 ms, so the drop can
            // come that much late. It leaves the same request as DropFor, and the outer loop does
            // the waiting.
            if (plan_.after.count() > 0 && Clock::now() - linkedAt >= plan_.after) {
                dropRequested_ = true;
                downFor_ = plan_.downFor;
                line_->Drop();
                break;
            }
            lock.unlock();
            // Only this thread replaces the line, so it may watch it without the lock.
            const bool gone = line_->WaitConnected(kLinkCheck, false);
            lock.lock();
            if (gone) break;
        }
        // Taken out and announced first, so WaitLinked sees the loss without waiting for the
        // line's destruction, which runs unlocked.
        std::unique_ptr<TcpLine> ended = std::move(line_);
        changed_.notify_all();
        lock.unlock();
        ended.reset();  // detaches the reader
        lock.lock();
        // A requested drop skips this pause, since its own absence is served at the top of the
        // loop.
        if (!dropRequested_ && !stopping_)
            changed_.wait_for(lock, redial_, [&] { return stopping_ || dropRequested_; });
    }
    std::unique_ptr<TcpLine> ended = std::move(line_);
    lock.unlock();
}

}  // namespace readersim
