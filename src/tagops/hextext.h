// The hexadecimal and password texts of the tag dialogs, and the tag ID text the tag list writes
// (the PC and EPC bytes as two-digit hexadecimal numbers joined by "-").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvan {

// The default text of every password field.
inline constexpr char kDefaultPasswordText[] = "00-00-00-00";

// The first `count` characters of text (fewer when it ends sooner) as a base-16 number: a leading
// "+" or "-" sets the sign, the first character that is not a hexadecimal digit ends the number.
// A count above 8 gives 0.
int ParseHexPair(std::string_view text, size_t count);

// True when each of the first `count` characters of text is a hexadecimal digit; false when the
// text is shorter.
bool IsHexText(std::string_view text, size_t count);

// A password written as four two-digit hexadecimal bytes joined by dashes, most significant byte
// first ("12-34-AB-cd"). Nothing for any other shape.
std::optional<uint32_t> ParsePasswordText(std::string_view text);

// The leading hexadecimal digits of text as a number (0 when there are none), saturating instead
// of wrapping, so an over-long text never reads as a small value.
uint32_t LeadingHexValue(std::string_view text);

// A numeric field's whole number: decimal digits only, blanks around them allowed. Nothing for an
// empty text, a sign, any other character, or a value above 2^32 - 1 (never wrapped or cut).
std::optional<uint32_t> WholeNumberField(std::string_view text);

// How many bytes a tag ID text of this length stands for: (length - 2) / 3 + 1, with the division
// truncating toward zero, so an empty or one-character text counts one byte.
size_t TagIdByteCount(size_t textLength);

// The first `count` bytes of a tag ID text: byte i from characters 3i and 3i + 1; the separators
// are not examined.
std::vector<uint8_t> TagIdBytes(std::string_view text, size_t count);

}  // namespace quorvan
