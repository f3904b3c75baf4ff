// The live rate of a continuous scan: reads per second, measured once a second, and the figures
// of the last minute for the rate graph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace quorvan {

class RateMeter {
  public:
    static constexpr size_t kHistorySeconds = 60;

    // Reports applied since the last sample.
    void Add(uint32_t reports) { pending_ += reports; }
    // Closes the interval of elapsedMs milliseconds that ends now: its rate (reports per second,
    // truncated) joins the history, the oldest beyond a minute leaves it. An empty interval gives
    // the rate 0.
    uint32_t Sample(uint32_t elapsedMs);
    // Forgets the history and what is pending (a new scan starts).
    void Reset();
    const std::deque<uint32_t>& History() const { return history_; }

  private:
    uint64_t pending_ = 0;
    std::deque<uint32_t> history_;
};

}  // namespace quorvan
