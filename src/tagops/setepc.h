// The write that gives a tag a new PC and EPC from an edited tag ID text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvan {

// Where the PC word sits in the EPC bank.
inline constexpr uint16_t kPcWordPointer = 1;

// The words to write at the PC word for a new tag ID text: w = bytes / 2 words (an odd last byte
// is dropped), the first one the PC with its length field set to the w - 1 EPC words that follow
// it (its other bits stay). Nothing when the text holds more words than the PC's length field can
// count (the PC and 31 EPC words): a longer write would leave the tag a PC that miscounts its EPC.
// A text of less than two bytes gives no words.
std::optional<std::vector<uint16_t>> BuildEpcWrite(std::string_view newTagIdText);

}  // namespace quorvan
