// The scan speed figure: reports per second between a start tick and now, on a 32-bit millisecond
// tick that wraps (about every 49.7 days), so the elapsed time is the unsigned difference.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvan {

// Milliseconds of a monotonic clock, truncated to 32 bits.
uint32_t TickCount();

// count * 1000 / elapsed with the quotient truncated; none when no time has passed. The product
// is formed in 64 bits: in 32 bits it would wrap after 4,294,967 reports, about seven minutes
// at 10,000 reports a second.
std::optional<uint32_t> SpeedFigure(uint32_t count, uint32_t startTick, uint32_t nowTick);

// "25/s".
std::string SpeedText(uint32_t perSecond);

}  // namespace quorvan
