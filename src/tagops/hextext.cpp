/*
 * Turns dialog and tag ID texts into numbers and bytes. ParseHexPair is lenient, taking a sign and
 * stopping at the first other character, so ParsePasswordText runs the strict IsHexText before it,
 * while TagIdBytes calls it directly and gets 0 for a pair with no digits. The two longer number
 * readers differ on overflow: LeadingHexValue saturates and WholeNumberField refuses.
 */
#include "tagops/hextext.h"

#include <limits>

namespace quorvan {
namespace {

constexpr size_t kMaxHexPairCount = 8;
constexpr size_t kPasswordTextLength = 11;
constexpr size_t kPasswordBytes = 4;
constexpr size_t kCharactersPerTagIdByte = 3;  // two digits and a separator
constexpr unsigned kHexBase = 16;
constexpr unsigned kDecimalBase = 10;

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int ParseHexPair(std::string_view text, size_t count) {
    if (count > kMaxHexPairCount) return 0;
    text = text.substr(0, count);
    size_t i = 0;
    bool negative = false;
    // The sign uses up one of the `count` characters: "-5" with a count of 2 is -5. FFFFFFFF with
    // a count of 8 comes out as -1.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Eight digits fill 32 bits; unsigned arithmetic keeps the wrap defined.
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0) break;
        value = value * kHexBase + static_cast<uint32_t>(digit);
    }
    return static_cast<int>(negative ? 0u - value : value);
}

bool IsHexText(std::string_view text, size_t count) {
    if (text.size() < count) return false;
    for (size_t i = 0; i < count; ++i)
        if (HexDigitValue(text[i]) < 0) return false;
    return true;
}

std::optional<uint32_t> ParsePasswordText(std::string_view text) {
    // The exact length keeps the offsets 0, 3, 6 and 9 inside the text. 12-34-AB-cd gives
    // 0x1234ABCD.
    if (text.size() != kPasswordTextLength) return std::nullopt;
    uint32_t value = 0;
    for (size_t b = 0; b < kPasswordBytes; ++b) {
        const size_t at = b * kCharactersPerTagIdByte;
        // The last byte has no separator; looking for one would read index 11, past the end.
        if (b + 1 < kPasswordBytes && text[at + 2] != '-') return std::nullopt;
        if (!IsHexText(text.substr(at), 2)) return std::nullopt;
        value = value << 8 | static_cast<uint32_t>(ParseHexPair(text.substr(at), 2));
    }
    return value;
}

uint32_t LeadingHexValue(std::string_view text) {
    constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
    uint32_t value = 0;
    for (char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0) break;
        // Compares before multiplying, so nothing wraps, and a value at the maximum stays there.
        // With 100000000 the ninth digit saturates: 0x10000000 is above 0x0FFFFFFF.
        value = value > (kMax - static_cast<uint32_t>(digit)) / kHexBase
                    ? kMax
                    : value * kHexBase + static_cast<uint32_t>(digit);
    }
    return value;
}

std::optional<uint32_t> WholeNumberField(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
    uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<uint32_t>(c - '0');
        // At the last digit of 4294967295 the limit is 429496729 and the value just passes; for
        // 4294967296 the limit is 429496728 and it is refused.
        if (value > (kMax - digit) / kDecimalBase) return std::nullopt;
        value = value * kDecimalBase + digit;
    }
    return value;
}

// 30-00 has 5 characters: (5 - 2) / 3 + 1 = 2 bytes. With 4 characters the unfinished second byte
// is not counted.
size_t TagIdByteCount(size_t textLength) {
    // (L - 2) / 3 truncates toward zero, so lengths 0 and 1 give 0 and the count is 1.
    return textLength < 2 ? 1 : (textLength - 2) / kCharactersPerTagIdByte + 1;
}

std::vector<uint8_t> TagIdBytes(std::string_view text, size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t at = i * kCharactersPerTagIdByte;
        // substr throws for a start past the end, so bytes beyond the text are set to 0 instead.
        bytes[i] = at < text.size() ? static_cast<uint8_t>(ParseHexPair(text.substr(at), 2)) : 0;
    }
    return bytes;
}

}  // namespace quorvan
