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

// ISO 8601 local time with milliseconds and the offset from UTC, "2026-12-16T13:01:02.345+01:00".
std::string IsoLocalTime(int64_t msSinceEpoch);

// The whole file: one line of headings (kExportColumnCount of them), then one line per tag. A
// bar the tag never had is an empty field.
std::string TagListCsv(const std::vector<std::string>& headings,
                       const std::vector<TagSnapshot>& tags);

// Writes the text to path through a temporary file in the same folder that is renamed into
// place, so a failed write leaves whatever was there before. On failure returns false and sets
// *error to the reason (the system's text).
bool WriteFileReplacing(const std::string& path, std::string_view text, std::string* error);

}  // namespace quorvan
