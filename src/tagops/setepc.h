// The write that gives a tag a new PC and EPC from an edited tag ID text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvan {

// Where the PC word sits in the EPC bank.
inline constexpr uint16_t kPcWordPointer = 1;

// The language key of the text that refuses a new tag ID text.
inline constexpr std::string_view kEpcTextRefusedKey = "IDS_TAGOP_EPC_TEXT";

// The words to write at the PC word for a new tag ID text, the first one the PC with its length
// field set to the EPC words that follow it (its other bits stay). The text is hexadecimal bytes,
// two digits each, separated by "-", a blank or nothing (blanks around the text are allowed): an
// even number of bytes, the PC and 1 to 31 EPC words (what the PC's length field counts).
// Nothing for any other text: a write from it would leave the tag an EPC nobody typed.
std::optional<std::vector<uint16_t>> BuildEpcWrite(std::string_view newTagIdText);

}  // namespace quorvan
