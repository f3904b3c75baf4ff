/*
 * Computes the next value of a number edit from its rule, the arrow and the old value alone;
 * nothing is kept between presses.
 */
#include "readerconfig/spinrules.h"

#include <algorithm>
#include <limits>

namespace quorvan {
namespace {

int32_t AddClamped(int32_t value, int32_t delta) {
    // Added in 64 bits because signed 32-bit overflow is undefined: 2147483647 plus 1 gives
    // 2147483648, which is clamped back to 2147483647.
    const int64_t sum = int64_t{value} + delta;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

int32_t SpinStep(SpinRule rule, SpinArrow arrow, int32_t value) {
    switch (rule) {
        case SpinRule::kDownStopsAtZero:
            if (arrow == SpinArrow::kUp) return AddClamped(value, 1);
            return value == 0 ? 0 : AddClamped(value, -1);
        case SpinRule::kInverted:
            if (arrow == SpinArrow::kUp) return AddClamped(value, -1);
            // From -1 this reaches 0 and then stays, so presses never carry a negative threshold
            // above zero.
            return value == 0 ? 0 : AddClamped(value, 1);
        case SpinRule::kFixed:
            break;
    }
    return value;
}

}  // namespace quorvan
