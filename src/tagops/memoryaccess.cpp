/*
 * Converts between the grid's bytes and cell texts and the 16-bit words of a tag's memory.
 */
#include "tagops/memoryaccess.h"

#include "tagops/hextext.h"

namespace quorvan {
namespace {

constexpr uint32_t kLargestByte = 0xFF;
constexpr size_t kHexDigitsPerByte = 2;

}  // namespace

// Adding the remainder avoids the overflow that (n + 1) / 2 has at the largest count; 5 bytes give
// 3 words.
uint32_t ReadWordCount(uint32_t lengthBytes) {
    return lengthBytes / 2 + lengthBytes % 2;
}

std::optional<WriteRequest> BuildGridWrite(uint16_t bank, uint32_t address, uint32_t lengthBytes,
                                           const std::vector<uint8_t>& gridBytes) {
    const uint32_t wordCount = ReadWordCount(lengthBytes);
    if (wordCount == 0) return std::nullopt;
    std::vector<uint16_t> words(wordCount);
    for (size_t i = 0; i < words.size(); ++i) {
        // Bytes the grid does not hold are written as 0.
        const uint8_t high = 2 * i < gridBytes.size() ? gridBytes[2 * i] : 0;
        const uint8_t low = 2 * i + 1 < gridBytes.size() ? gridBytes[2 * i + 1] : 0;
        words[i] = static_cast<uint16_t>(high << 8 | low);
    }
    WriteRequest request;
    if (bank == kEpcBank) {
        // Bytes 30 00 11 22 at address 1 become the single word 0x1122 at address 2. The erase
        // needs a first word, which the zero-count return above guarantees.
        request.wordPointer = address + 1;
        words.erase(words.begin());
    } else {
        request.wordPointer = address;
    }
    request.words = std::move(words);
    return request;
}

uint8_t CellByte(std::string_view text) {
    return static_cast<uint8_t>(LeadingHexValue(text));
}

bool IsValidCellText(std::string_view text) {
    if (text.empty()) return true;
    // "1F" passes, "5" lacks a digit, and "1FF" exceeds 0xFF.
    return IsHexText(text, kHexDigitsPerByte) && LeadingHexValue(text) <= kLargestByte;
}

// Offset 17 is row 2, column 2.
GridCell CellOfByte(size_t offset) {
    return {static_cast<int>(offset / kGridDataColumns) + 1,
            static_cast<int>(offset % kGridDataColumns) + 1};
}

}  // namespace quorvan
