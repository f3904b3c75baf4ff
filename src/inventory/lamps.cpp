#include "inventory/lamps.h"

namespace quorvan {
namespace {

constexpr uint8_t kIdleChecksBeforeRest = 1;  // the lamps rest when the count exceeds this

}  // namespace

void LampLogic::Advance() {
    ++tick_;
    active_ = (tick_ & 1) != 0;
}

bool LampLogic::IdleCheck() {
    if (tick_ != seen_) {
        seen_ = tick_;
        return false;
    }
    if (++idle_ <= kIdleChecksBeforeRest) return false;
    idle_ = 0;
    const bool changed = active_;
    active_ = false;
    return changed;
}

}  // namespace quorvan
