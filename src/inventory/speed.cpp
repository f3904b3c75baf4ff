/*
 * Works out whole reports per second from a wrapping millisecond tick.
 */
#include "inventory/speed.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace quorvan {
namespace {

constexpr uint64_t kMsPerSecond = 1000;

}  // namespace

uint32_t TickCount() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::optional<uint32_t> SpeedFigure(uint32_t count, uint32_t startTick, uint32_t nowTick) {
    // The difference holds across one wrap: from 4,294,967,290 to 10 it is 16 ms.
    const uint32_t elapsed = nowTick - startTick;
    if (elapsed == 0) return std::nullopt;
    const uint64_t figure = uint64_t{count} * kMsPerSecond / elapsed;
    // The quotient can exceed 32 bits, as 5,000,000 reports in 1 ms give 5,000,000,000, so it is
    // capped before the cast.
    return static_cast<uint32_t>(std::min<uint64_t>(figure, std::numeric_limits<uint32_t>::max()));
}

std::string SpeedText(uint32_t perSecond) {
    return std::to_string(perSecond) + "/s";
}

}  // namespace quorvan
