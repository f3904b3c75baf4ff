// What the first words of a tag's TID memory say: the mask designer (the chip maker) and the
// model number, and the maker's name and picture from the vendor table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvan {

// The TID words the Tag Access dialog reads: bank, first word and count.
inline constexpr uint16_t kTidBank = 2;
inline constexpr uint16_t kTidWordPointer = 0;
inline constexpr uint16_t kTidWordCount = 6;

struct TidInfo {
    uint16_t DesignerId = 0;   // 12 bits after the class byte; 0 when the TID gave none
    uint16_t ModelNumber = 0;  // the next 12 bits
};

// Decodes the first four TID bytes (class, then designer and model). Fewer than four bytes give
// a designer of 0. The class byte is not examined.
TidInfo DecodeTid(const uint8_t* data, size_t length);

struct Vendor {
    std::string_view Name;         // UTF-8, shown as it stands
    std::string_view PictureFile;  // file name in the vendor picture folder
};

// The vendor table row for a designer identifier; each maker is known under x and x + 0x800, and
// every identifier without a row (0 included) gives the "Unknown vender" row.
Vendor VendorFor(uint16_t designerId);

// "0x%03X", e.g. "0x105".
std::string FormatModelNumber(uint16_t modelNumber);

}  // namespace quorvan
