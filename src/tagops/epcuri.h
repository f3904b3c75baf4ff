// The identity a 96-bit EPC carries, as a pure-identity EPC URI of the GS1 EPC Tag Data Standard.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvan {

// The URI of a 12-byte EPC in one of the schemes SGTIN-96, SSCC-96, SGLN-96, GRAI-96, GIAI-96 and
// GID-96, e.g. "urn:epc:id:sgtin:0614141.812345.6789". Nothing for any other length or header, a
// partition value outside the table, or a field too large for its digits: an EPC that breaks the
// scheme's rules is not decoded rather than shown with a wrong number.
std::optional<std::string> DecodeEpcUri(const uint8_t* epc, size_t length);

// The same for a tag ID text (PC then EPC): decodes the EPC when the PC marks it as an EPC (the
// numbering-system toggle clear) and it is 96 bits long.
std::optional<std::string> EpcUriOfTagId(std::string_view tagIdText);

// The fields of an SGTIN-96, as the operator writes them: digits, with the company prefix's
// length (6 to 12 digits) choosing the partition and the item reference taking the 13 - length
// digits left of the GTIN (indicator digit first). Leading zeros count.
struct SgtinFields {
    unsigned filter = 0;  // 0..7
    std::string companyPrefix;
    std::string itemReference;
    uint64_t serial = 0;  // below 2^38
};

// The largest serial number an SGTIN-96 carries.
inline constexpr uint64_t kSgtin96MaxSerial = (uint64_t{1} << 38) - 1;

// The 12 EPC bytes of an SGTIN-96, the inverse of DecodeEpcUri for that scheme. Nothing when a
// field breaks the scheme: a filter above 7, a prefix that is not 6 to 12 digits, an item
// reference of other than 13 - prefix digits, a non-digit anywhere, or a serial above
// kSgtin96MaxSerial.
std::optional<std::array<uint8_t, 12>> EncodeSgtin96(const SgtinFields& fields);

}  // namespace quorvan
