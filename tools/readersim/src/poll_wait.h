// The wait a poll() takes until a moment on the steady clock.
#pragma once

#include <algorithm>
#include <chrono>

namespace readersim {

// Milliseconds from now until `when`, rounded up so that a poll never wakes before it; 0 when
// `when` has passed.
inline int MillisecondsUntil(std::chrono::steady_clock::time_point when) {
    const auto left = when - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, 24LL * 3600 * 1000));
}

}  // namespace readersim
