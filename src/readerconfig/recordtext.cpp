/*
 * Turns typed hexadecimal text into record bytes and back, and copies the reader's fixed record
 * slots into vectors of their own. Parsing is all or nothing: the first bad character ends it
 * without a value, so a caller never gets part of a record.
 */
#include "readerconfig/recordtext.h"

#include <algorithm>

namespace quorvan {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsSeparator(char c) {
    return c == '-' || c == ' ' || c == '\t';
}

}  // namespace

std::optional<std::vector<uint8_t>> ParseRecordBytes(std::string_view text) {
    std::vector<uint8_t> bytes;
    size_t i = 0;
    while (i < text.size()) {
        if (IsSeparator(text[i])) {
            ++i;
            continue;
        }
        // A last digit standing alone fails here, which also keeps text[i + 1] below inside the
        // text.
        if (i + 1 >= text.size()) return std::nullopt;
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        // A separator as the second character gives -1 too, so "3-0" is refused while "30-00"
        // gives 0x30 and 0x00.
        if (high < 0 || low < 0) return std::nullopt;
        // Checked before the push: the 58th byte is still taken, a 59th refuses the whole text.
        if (bytes.size() == kMaxRecordBytes) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
        i += 2;
    }
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

std::string FormatRecordBytes(const uint8_t* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += '-';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::vector<std::vector<uint8_t>> RecordsOf(const TagRecordList& list) {
    std::vector<std::vector<uint8_t>> records;
    records.reserve(list.count);
    for (size_t i = 0; i < list.count; ++i) {
        const TagRecordEntry& entry = list.entries[i];
        const size_t length = std::min<size_t>(entry.length, kRecordSlotBytes);
        records.emplace_back(entry.data, entry.data + length);
    }
    return records;
}

}  // namespace quorvan
