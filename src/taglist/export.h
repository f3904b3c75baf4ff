// The tag list as CSV (RFC 4180: fields separated by commas, quoted where they hold a comma, a
// quote or a line break, quotes doubled, lines ended by CR LF), UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "taglist/taglist.h"

namespace quorvan {

// The export's columns, in order: NO, Tag ID, EPC, RSSI, Reflected Power, Recv Count, First
// Seen, Last Seen.
inline constexpr int kExportColumnCount = 8;

// A field as CSV writes it.
std::string CsvField(std::string_view text);

// A text cell a spreadsheet must not take for a formula: one that starts with =, +, -, @ (or the
// apostrophe itself) gets a leading apostrophe, the spreadsheet's mark for text. Reading the file
// back, one leading apostrophe is dropped from every field that has one.
std::string SpreadsheetTextField(std::string_view text);

// A tag ID or EPC cell, always marked as text with a leading apostrophe so that a spreadsheet
// keeps "1E10" or "0001234" as they are instead of turning them into numbers. Empty stays empty.
std::string IdentifierTextField(std::string_view text);

// ISO 8601 local time with milliseconds and the offset from UTC, "2026-12-16T13:01:02.345+01:00".
std::string IsoLocalTime(int64_t msSinceEpoch);

// The whole file: one line of headings (kExportColumnCount of them), then one line per tag. A
// bar the tag never had is an empty field. Headings go through SpreadsheetTextField, the tag ID
// and EPC through IdentifierTextField.
std::string TagListCsv(const std::vector<std::string>& headings,
                       const std::vector<TagSnapshot>& tags);

// Writes the text to path through a temporary file (a short name of its own) in the same folder
// that is renamed into place, so a failed write leaves whatever was there before. A symbolic link
// is followed and its target replaced; a file replaced keeps its mode; a file the user may not
// write is refused as writing into it would be. On failure returns false and sets *error to the
// path and the reason (the system's text).
bool WriteFileReplacing(const std::string& path, std::string_view text, std::string* error);

}  // namespace quorvan
