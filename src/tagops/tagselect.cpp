/*
 * Builds the select parameters that pick out one tag by its ID text, with a mask that depends on
 * the chip type.
 */
#include "tagops/tagselect.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "drivers/uhf.h"
#include "tagops/hextext.h"

namespace quorvan {
namespace {

constexpr int32_t kEpcBank = 1;
constexpr int32_t kEpcStartBit = 32;  // after the CRC and PC words
constexpr size_t kPcBytes = 2;
constexpr int32_t kBitsPerByte = 8;
// Gen2 select target "SL flag", action "assert SL, else deassert".
constexpr int32_t kTargetSelectedFlag = 4;
constexpr int32_t kActionAssertSelected = 0;

}  // namespace

std::optional<SelectParams> BuildTagSelect(std::string_view tagIdText, int32_t chipType) {
    if (tagIdText.empty()) return std::nullopt;
    SelectParams params{};
    // Limited to the mask's size, so the copy below cannot overrun it.
    const size_t count = std::min(TagIdByteCount(tagIdText.size()), sizeof params.mask);
    std::vector<uint8_t> bytes = TagIdBytes(tagIdText, count);
    if (chipType != kChipAS3992) {
        // The AS3992 mask keeps the PC bytes in front; for other chips they are removed. The inner
        // minimum covers a text of one byte, which leaves an empty mask.
        bytes.erase(bytes.begin(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(std::min(kPcBytes, bytes.size())));
    }
    params.bank = kEpcBank;
    params.bitPointer = kEpcStartBit;
    // Counted in bits after the removal: 12 remaining EPC bytes give 96.
    params.maskLength = static_cast<int32_t>(bytes.size()) * kBitsPerByte;
    std::memcpy(params.mask, bytes.data(), bytes.size());
    params.target = kTargetSelectedFlag;
    params.action = kActionAssertSelected;
    params.truncate = 0;
    return params;
}

}  // namespace quorvan
