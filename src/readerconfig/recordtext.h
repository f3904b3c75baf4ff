// Texts of the reader's tag record store: the bytes a record is added or deleted with, read from
// the record dialog's EPC field, and the text a record shows in the record list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestavi/kestavi.h"

namespace quorvan {

// The most data bytes an add or delete request carries.
inline constexpr size_t kMaxRecordBytes = 58;
// The most data bytes a read reports of one record.
inline constexpr size_t kRecordSlotBytes = sizeof(TagRecordEntry::data);

// The bytes of a text of two-digit hexadecimal numbers ("30-00-E2-00", "3000 E200", "3000E200"):
// dashes and blanks may stand between the pairs, never inside one. Empty when the text holds no
// byte, a character of any other kind, an odd digit, or more than kMaxRecordBytes bytes.
std::optional<std::vector<uint8_t>> ParseRecordBytes(std::string_view text);

// Upper-case two-digit numbers joined by dashes, as the tag list writes a tag ID.
std::string FormatRecordBytes(const uint8_t* bytes, size_t count);

// The records a read filled in, each with the data bytes the slot holds: a record the reader
// reported longer than its slot comes back cut to the slot.
std::vector<std::vector<uint8_t>> RecordsOf(const TagRecordList& list);

}  // namespace quorvan
