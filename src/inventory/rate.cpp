/*
 * Counts reports between samples and turns each count into a rate.
 */
#include "inventory/rate.h"

#include "inventory/speed.h"

namespace quorvan {

uint32_t RateMeter::Sample(uint32_t elapsedMs) {
    // A start tick of 0 makes the difference elapsedMs itself: 50 pending over 2000 ms give 25.
    const uint32_t rate = SpeedFigure(static_cast<uint32_t>(pending_), 0, elapsedMs).value_or(0);
    pending_ = 0;
    history_.push_back(rate);
    while (history_.size() > kHistorySeconds)
        history_.pop_front();
    return rate;
}

void RateMeter::Reset() {
    pending_ = 0;
    history_.clear();
}

}  // namespace quorvan
