// The identity a 96-bit EPC carries, as a pure-identity EPC URI of the GS1 EPC Tag Data Standard.
#pragma once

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

}  // namespace quorvan
