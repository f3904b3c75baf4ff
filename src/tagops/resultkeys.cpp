/*
 * Translates driver result codes into language keys through one table per operation, all read by
 * KeyOf.
 */
#include "tagops/resultkeys.h"

#include <array>
#include <cstddef>

#include "drivers/uhf.h"

namespace quorvan {
namespace {

// Keys by -result for the codes 0, -1, -2, ...; anything past the table takes the fallback.
template <size_t N>
std::string_view KeyOf(const std::array<std::string_view, N>& keys, std::string_view fallback,
                       int32_t result) {
    // Comes first so that this code gets its own text whatever its number, ahead of both table and
    // fallback.
    if (result == kResultNotSupported) return kNotSupportedKey;
    // Widened to 64 bits because negating the smallest int32_t would overflow. The test also keeps
    // the negation below in range.
    if (result > 0 || static_cast<size_t>(-static_cast<int64_t>(result)) >= N) return fallback;
    return keys[static_cast<size_t>(-result)];
}

// Position is the negated code: -2 takes the third key. The fallback for reads equals the entry
// for -4.
constexpr std::array<std::string_view, 7> kReadKeys{"IDD102_122", "IDD102_123", "IDD102_124",
                                                    "IDD102_125", "IDD102_126", "IDD102_127",
                                                    "IDD102_128"};
constexpr std::array<std::string_view, 6> kWriteKeys{"IDD102_129", "IDD102_130", "IDD102_131",
                                                     "IDD102_132", "IDD102_133", "IDD102_134"};
// The keys are not in numeric order, and sorting them would mix up the texts: -1 is IDD102_135, -4
// is IDD102_139.
constexpr std::array<std::string_view, 6> kLockKeys{"IDD102_138", "IDD102_135", "IDD102_136",
                                                    "IDD102_140", "IDD102_139", "IDD102_137"};
// The last entry, for -3, is the same key as the fallback.
constexpr std::array<std::string_view, 4> kKillKeys{"IDD102_144", "IDD102_141", "IDD102_142",
                                                    "IDD102_143"};

}  // namespace

std::string_view ReadResultKey(int32_t result) {
    return KeyOf(kReadKeys, "IDD102_126", result);
}
std::string_view WriteResultKey(int32_t result) {
    return KeyOf(kWriteKeys, "IDD102_130", result);
}
std::string_view LockResultKey(int32_t result) {
    return KeyOf(kLockKeys, "IDD102_140", result);
}
std::string_view KillResultKey(int32_t result) {
    return KeyOf(kKillKeys, "IDD102_143", result);
}

}  // namespace quorvan
