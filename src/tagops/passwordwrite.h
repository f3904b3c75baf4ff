// Where the Set Password dialog writes a password, and in which words.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace quorvan {

// Entries of the password type list.
enum PasswordType : int { kAccessPasswordType = 0, kKillPasswordType = 1 };

struct PasswordTarget {
    uint16_t bank;
    uint16_t wordPointer;
    uint8_t wordCount;
};

// The reserved-bank words of a password type (kill 0 and 1, access 2 and 3); nothing for an index
// outside the list.
std::optional<PasswordTarget> PasswordTargetOf(int passwordType);

// The password as two words, most significant first, so its bytes reach the tag in the order they
// are typed.
std::array<uint16_t, 2> PasswordWords(uint32_t password);

}  // namespace quorvan
