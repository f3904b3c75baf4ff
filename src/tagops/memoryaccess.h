// The arithmetic of the Tag Access dialog's memory section: how a byte count becomes words to
// read, how the grid's bytes become the words of a write, where a byte sits in the grid, and which
// cell texts the grid accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvan {

// The memory grid: data rows and columns (the header row and column come on top).
inline constexpr int kGridDataRows = 49;
inline constexpr int kGridDataColumns = 16;
inline constexpr int kGridCellPixels = 26;

inline constexpr uint16_t kReservedBank = 0;
inline constexpr uint16_t kEpcBank = 1;
inline constexpr uint16_t kUserBank = 3;

// Words to read for a byte count: odd counts round up.
uint32_t ReadWordCount(uint32_t lengthBytes);

struct WriteRequest {
    uint32_t wordPointer = 0;
    std::vector<uint16_t> words;  // most significant byte first, as the grid shows them
};

// The write for a byte count of the grid's bytes (grid order, which is the order on the air). An
// odd count grows by one; a count of 0 writes nothing. The EPC bank's write leaves out the grid's
// first word: it goes to address + 1 with the words after it (so it may hold no word at all).
std::optional<WriteRequest> BuildGridWrite(uint16_t bank, uint32_t address, uint32_t lengthBytes,
                                           const std::vector<uint8_t>& gridBytes);

// The byte a grid cell's text stands for: its leading hexadecimal digits, cut to 8 bits (an empty
// cell gives 0).
uint8_t CellByte(std::string_view text);

// Whether an edited cell may keep its new text: empty, or two hexadecimal digits first and a value
// read as a base-16 number of at most 0xFF (text after the digits is ignored).
bool IsValidCellText(std::string_view text);

struct GridCell {
    int row;     // 1-based data row
    int column;  // 1-based data column
};

// Where byte `offset` of a read or write is shown.
GridCell CellOfByte(size_t offset);

}  // namespace quorvan
