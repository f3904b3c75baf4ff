// What the spin buttons beside the configuration dialog's edits do to the number in the edit.
#pragma once

#include <cstdint>

namespace quorvan {

enum class SpinRule {
    // Frequencies, increment and Q: up adds one; down subtracts one, but 0 stays 0.
    kDownStopsAtZero,
    // RSSI threshold, a negative number of dBm: up subtracts one (a stricter threshold), down adds
    // one, but 0 stays 0.
    kInverted,
    // Listen, idle and max allocation times: no change either way.
    kFixed,
};

enum class SpinArrow { kUp, kDown };

// The value after one press of the arrow. Values at the ends of the 32-bit range stay there.
int32_t SpinStep(SpinRule rule, SpinArrow arrow, int32_t value);

}  // namespace quorvan
