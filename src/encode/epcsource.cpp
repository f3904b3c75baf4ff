/*
 * Builds the EPCs of an encoding job and answers two opposite lookups, index to EPC and EPC to
 * index. A CSV source keeps a list plus a map back to the positions; an SGTIN source keeps the
 * first tag's fields and a count, and computes an EPC when asked. Whether sgtin_ is set decides
 * which kind a source is, and both lookups branch on it. The factories do the checking up front
 * and return either a complete source or nothing with the error text filled in.
 */
#include "encode/epcsource.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace quorvan {
namespace {

constexpr size_t kMaxEpcWords = 31;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kSgtinBytes = 12;
constexpr unsigned kSgtinSerialBits = 38;

// True for an empty text as well, so callers check the length too. Without the cast, a negative
// char would be undefined behaviour in isdigit.
bool AllDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// Which field keeps the fields from forming an SGTIN-96; empty when none does.
std::string SgtinFieldError(const SgtinFields& fields) {
    if (fields.filter > 7) return "the filter must be 0 to 7";
    const size_t prefixDigits = fields.companyPrefix.size();
    if (prefixDigits < 6 || prefixDigits > 12 || !AllDigits(fields.companyPrefix))
        return "the company prefix must be 6 to 12 digits";
    // Prefix and item reference share 13 digits: a 7-digit prefix needs 6 more, a 12-digit one
    // needs 1. The subtraction cannot wrap, because the check above has already limited
    // prefixDigits to 12.
    if (fields.itemReference.size() != 13 - prefixDigits || !AllDigits(fields.itemReference))
        return "the item reference must be " + std::to_string(13 - prefixDigits) +
               " digits with a company prefix of " + std::to_string(prefixDigits);
    if (fields.serial > kSgtin96MaxSerial)
        return "serial runs past " + std::to_string(kSgtin96MaxSerial);
    return {};
}

// The hexadecimal digits of a field, or nothing when it holds anything but digits, blanks and
// dashes, or an odd number of digits.
std::optional<Bytes> ParseHexField(const std::string& field) {
    // Quotes, tabs and carriage returns are dropped too, so a quoted field or a line ending in CR
    // LF reads like a plain one.
    std::string digits;
    for (char c : field) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
        else if (c != ' ' && c != '-' && c != '\t' && c != '\r' && c != '"')
            return std::nullopt;
    }
    if (digits.empty() || digits.size() % 2 != 0) return std::nullopt;
    Bytes bytes;
    // Two digits make one byte, so "30-74" becomes 0x30 0x74. stoi cannot throw here, since only
    // hexadecimal digits were collected.
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace

std::string HexText(const Bytes& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    return text;
}

std::optional<EpcSource> EpcSource::FromCsv(const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot open " + path;
        return std::nullopt;
    }
    EpcSource source;
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
        // A list saved with a byte-order mark: the mark is no part of the first line's text.
        if (number == 1 && line.rfind(kByteOrderMark, 0) == 0) line.erase(0, 3);
        // Without a comma, find gives npos and substr takes the whole line.
        const std::string field = line.substr(0, line.find(','));
        // The blank test comes first and also covers the empty line. A '#' marks a comment only in
        // the very first column.
        if (field.find_first_not_of(" \t\r") == std::string::npos || line[0] == '#') continue;
        const auto epc = ParseHexField(field);
        if (!epc) {
            // True when the field has nothing but hexadecimal digits and separators. Such a first
            // line is a damaged EPC and not a heading: "30745" stops the load for its odd digit,
            // while "EPC" is skipped because of its P.
            const bool words =
                field.find_first_not_of("0123456789abcdefABCDEF -\t\r\"") == std::string::npos;
            if (number == 1 && !words) continue;  // a heading
            *error = "line " + std::to_string(number) + ": not a hexadecimal EPC";
            return std::nullopt;
        }
        if (epc->size() % 2 != 0 || epc->size() / 2 > kMaxEpcWords) {
            *error = "line " + std::to_string(number) + ": not 1 to 31 whole words";
            return std::nullopt;
        }
        // The size before the push below is the position this EPC is about to get, so map and list
        // stay in step. emplace refuses a key it already holds, which is how a repeat shows.
        if (!source.index_.emplace(*epc, source.list_.size()).second) {
            *error = "line " + std::to_string(number) + ": EPC " + HexText(*epc) + " repeated";
            return std::nullopt;
        }
        source.list_.push_back(*epc);
    }
    if (source.list_.empty()) {
        *error = "no EPC in " + path;
        return std::nullopt;
    }
    source.count_ = source.list_.size();
    // FNV-1a over the EPCs: the same list gives the same key wherever the file lies.
    uint64_t hash = 14695981039346656037ull;
    for (const Bytes& epc : source.list_) {
        for (uint8_t b : epc)
            hash = (hash ^ b) * 1099511628211ull;
        // 0x100 lies outside the range of a byte and marks the end of an EPC, so 3000 followed by
        // 3001 is not hashed like the single EPC 30003001.
        hash = (hash ^ 0x100) * 1099511628211ull;
    }
    // Job files store this text, so a change to the hash or the format keeps jobs already begun
    // from matching their source.
    source.key_ = "csv " + std::to_string(source.count_) + " " + std::to_string(hash);
    return source;
}

std::optional<EpcSource> EpcSource::FromSgtin(const SgtinFields& first, size_t count,
                                              std::string* error) {
    std::string wrong = SgtinFieldError(first);
    // At dereferences the encoder's result without a test, so fields that do not encode have to be
    // stopped here.
    if (wrong.empty() && !EncodeSgtin96(first)) wrong = "SGTIN fields do not form an SGTIN-96";
    // Must come before the range check, where a count of 0 would wrap in count - 1. At the largest
    // serial, a count of 1 still passes and 2 fails.
    if (wrong.empty() && count == 0) wrong = "the count must be at least 1";
    // Compared without a sum, which a count near 2^64 wraps.
    if (wrong.empty() && count - 1 > kSgtin96MaxSerial - first.serial)
        wrong = "serial runs past " + std::to_string(kSgtin96MaxSerial) + ": " +
                std::to_string(count) + " tags from serial " + std::to_string(first.serial);
    if (!wrong.empty()) {
        *error = wrong;
        return std::nullopt;
    }
    EpcSource source;
    source.sgtin_ = first;
    source.count_ = count;
    source.key_ = "sgtin " + std::to_string(first.filter) + " " + first.companyPrefix + " " +
                  first.itemReference + " " + std::to_string(first.serial) + " " +
                  std::to_string(count);
    return source;
}

std::optional<size_t> EpcSource::IndexOf(const Bytes& epc) const {
    if (!sgtin_) {
        const auto found = index_.find(epc);
        return found == index_.end() ? std::nullopt : std::optional(found->second);
    }
    if (epc.size() != kSgtinBytes) return std::nullopt;
    uint64_t serial = 0;
    // The last five bytes hold 40 bits, of which the serial is the low 38; the mask drops the two
    // that belong to the item reference. An EPC ending in 40 00 00 1A 85 gives 0x4000001A85, and
    // masked 0x1A85, serial 6789.
    for (size_t i = kSgtinBytes - 5; i < kSgtinBytes; ++i)
        serial = serial << 8 | epc[i];
    serial &= (uint64_t{1} << kSgtinSerialBits) - 1;
    if (serial < sgtin_->serial || serial - sgtin_->serial >= count_) return std::nullopt;
    const size_t index = serial - sgtin_->serial;
    // So far only the serial has been compared. Encoding the EPC of that index again also checks
    // the header, filter, prefix and item reference.
    return At(index) == epc ? std::optional(index) : std::nullopt;
}

Bytes EpcSource::At(size_t index) const {
    // An index past the end gives an empty EPC, not an error.
    if (index >= count_) return {};
    if (!sgtin_) return list_[index];
    SgtinFields fields = *sgtin_;
    fields.serial += index;
    const auto epc = EncodeSgtin96(fields);
    return Bytes(epc->begin(), epc->end());
}

}  // namespace quorvan
