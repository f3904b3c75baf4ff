// The language keys of the texts that read, write, lock and kill results are shown with.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvan {

// Every operation shows a driver without a reader (kResultNotSupported) with this text.
inline constexpr std::string_view kNotSupportedKey = "IDS_TAGOP_NOT_SUPPORTED";

// Read: 0 "Read success", -1 length, -2 CRC, -3 time out, -4 unknown, -5 lock, -6 select; any
// other code "Read unknown error".
std::string_view ReadResultKey(int32_t result);
// Write: 0 success, -1 other, -2 CRC, -3 not end, -4 select, -5 password; any other "other".
std::string_view WriteResultKey(int32_t result);
// Lock: 0 success, -1 read, -2 CRC, -3 unknown, -4 failed, -5 password; any other "unknown".
std::string_view LockResultKey(int32_t result);
// Kill: 0 success, -1 read, -2 CRC; any other "Kill failed".
std::string_view KillResultKey(int32_t result);

}  // namespace quorvan
