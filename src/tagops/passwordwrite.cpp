/*
 * Gives the reserved-bank location for each password type and splits a 32-bit password into the
 * two words stored there.
 */
#include "tagops/passwordwrite.h"

#include "tagops/memoryaccess.h"

namespace quorvan {
namespace {

constexpr uint16_t kKillPasswordWord = 0;
// Follows the two words of the kill password, so the ranges do not overlap.
constexpr uint16_t kAccessPasswordWord = 2;
constexpr uint8_t kPasswordWords = 2;

}  // namespace

std::optional<PasswordTarget> PasswordTargetOf(int passwordType) {
    switch (passwordType) {
        case kAccessPasswordType:
            return PasswordTarget{kReservedBank, kAccessPasswordWord, kPasswordWords};
        case kKillPasswordType:
            return PasswordTarget{kReservedBank, kKillPasswordWord, kPasswordWords};
        default:
            return std::nullopt;
    }
}

// 0x1234ABCD becomes 0x1234, 0xABCD.
std::array<uint16_t, 2> PasswordWords(uint32_t password) {
    return {static_cast<uint16_t>(password >> 16), static_cast<uint16_t>(password & 0xFFFF)};
}

}  // namespace quorvan
