// Millisecond deadlines on the monotonic clock, for poll()-based waits.
#pragma once

#include <chrono>

namespace kestavi {

using Clock = std::chrono::steady_clock;

class Deadline {
  public:
    explicit Deadline(int milliseconds)
        : at_(Clock::now() + std::chrono::milliseconds(milliseconds)) {}
    static Deadline Never() { return Deadline(Clock::time_point::max()); }

    // Milliseconds left, rounded up so that a wait never ends just before the deadline; 0 once
    // it has passed; -1 (poll's "no limit") for Never().
    int RemainingMs() const {
        if (at_ == Clock::time_point::max()) return -1;
        auto left = at_ - Clock::now();
        if (left <= Clock::duration::zero()) return 0;
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    bool Passed() const { return Clock::now() >= at_; }
    static const Deadline& Earlier(const Deadline& a, const Deadline& b) {
        return a.at_ <= b.at_ ? a : b;
    }

  private:
    explicit Deadline(Clock::time_point at) : at_(at) {}
    Clock::time_point at_;
};

}  // namespace kestavi
