// What one read or write of the Tag Access dialog may ask of the chosen chip. Each chip's command
// carries the word pointer and the word count in fields of fixed size; a value past them would
// wrap and land on other words, so the dialog refuses it before anything is sent.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "tagops/memoryaccess.h"

namespace quorvan {

// The largest word pointer and word counts one command of a chip carries.
//  - AS3992 (serial and TCP): the pointer and the count are single bytes of the request; the
//    read answer (6 header bytes, the words, a checksum) is collected with an 8-bit byte count,
//    so 2 x 124 + 7 = 255 is the longest; the write request's 8-bit length byte counts 2 x count
//    + 12, so 2 x 121 + 12 = 254 is the longest.
//  - R2000: the link library takes a 16-bit pointer; a read's record carries at most 255 data
//    bytes (127 whole words); a write's count is a byte of the driver's Write.
//  - Any other chip: what the driver interface carries (its drivers send nothing anyway).
struct ChipAccessLimits {
    uint32_t maxWordPointer;
    uint32_t maxReadWords;
    uint32_t maxWriteWords;
};
ChipAccessLimits AccessLimitsOf(int32_t chipType);

// The bytes the memory grid holds: the longest length the dialog can show or take.
inline constexpr uint32_t kGridBytes = kGridDataRows * kGridDataColumns;

// Why a read or write is refused before sending: the language key of the text, which names the
// range [low, high] a field must lie in (its %1 and %2).
struct AccessRefusal {
    std::string_view key;
    uint32_t low;
    uint32_t high;
    friend bool operator==(const AccessRefusal&, const AccessRefusal&) = default;
};
inline constexpr std::string_view kAddressRangeKey = "IDS_TAGOP_ADDR_RANGE";
inline constexpr std::string_view kLengthRangeKey = "IDS_TAGOP_LENGTH_RANGE";

struct ReadPlan {
    uint16_t wordPointer;
    uint16_t wordCount;
};

// A read of the Addr and Length texts (decimal word address, byte count; an odd count reads one
// more byte). A Length of 0 reads 0 words.
std::variant<ReadPlan, AccessRefusal> PlanRead(int32_t chipType, std::string_view addressText,
                                               std::string_view lengthText);

// A write of the grid's bytes for the Addr and Length texts: BuildGridWrite within the chip's
// limits, with at least one word to send.
std::variant<WriteRequest, AccessRefusal> PlanWrite(int32_t chipType, uint16_t bank,
                                                    std::string_view addressText,
                                                    std::string_view lengthText,
                                                    const std::vector<uint8_t>& gridBytes);

}  // namespace quorvan
