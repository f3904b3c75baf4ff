// The select the Tag Access dialog sends before it reads a tag's TID.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "kestavi/kestavi.h"

namespace quorvan {

// Builds the select for the tag whose tag ID text (PC then EPC, "30-00-E2-00-...") is given, for
// a reader of chip type `chipType`. Nothing for an empty text.
//
// Readers that take the select's Gen2 fields as they stand (the R2000) compare the mask with the
// EPC bank from the bit pointer on, as tags do. Bits 16 to 31 of that bank hold the PC and the
// EPC starts at bit 32, so they get the EPC bytes alone at bit 32. The AS3992 drivers' library
// takes the PC and EPC in the mask and sends the reader the EPC alone, so they get both, the mask
// length counting the PC.
std::optional<SelectParams> BuildTagSelect(std::string_view tagIdText, int32_t chipType);

}  // namespace quorvan
