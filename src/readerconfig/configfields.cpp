/*
 * Turns drop-down indices and edit texts into the fields of a reader configuration record. The
 * Write functions each fill one group of fields in the caller's record and send nothing. Coded
 * drop-downs go through table lookups and edit texts through ParseDecimal. Bad input raises no
 * error: it falls back, is clamped or is cut to a byte.
 */
#include "readerconfig/configfields.h"

#include <algorithm>
#include <limits>

namespace quorvan {
namespace {

// Not the first entry's code, so CodingCode cannot fall back on front() as the other two lookups
// do.
constexpr uint8_t kCodingWithoutSelection = 1;

// Null for an index outside the table, kNoSelection included, so that each caller picks its own
// fallback.
template <size_t N>
const CodedEntry* EntryAt(const std::array<CodedEntry, N>& table, int index) {
    if (index < 0 || static_cast<size_t>(index) >= N) return nullptr;
    return &table[static_cast<size_t>(index)];
}

// Wraps instead of clamping: 300 becomes 44.
uint8_t Low8Bits(int32_t value) {
    return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFFu);
}

}  // namespace

const FrequencyProfile& ProfileAt(int index) {
    if (index < 0 || static_cast<size_t>(index) >= kFrequencyProfiles.size()) {
        return kFrequencyProfiles[kDefaultProfile];
    }
    return kFrequencyProfiles[static_cast<size_t>(index)];
}

uint8_t LinkFrequencyCode(int index) {
    const CodedEntry* entry = EntryAt(kLinkFrequencies, index);
    return entry != nullptr ? entry->code : kLinkFrequencies.front().code;
}

uint8_t CodingCode(int index) {
    const CodedEntry* entry = EntryAt(kCodings, index);
    return entry != nullptr ? entry->code : kCodingWithoutSelection;
}

uint8_t SessionCode(int index) {
    const CodedEntry* entry = EntryAt(kSessions, index);
    return entry != nullptr ? entry->code : kSessions.front().code;
}

int32_t ParseDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulated as a magnitude one past the largest positive value, so the most negative
    // value is reachable before the sign is applied.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // Clamping at each digit keeps the next multiplication far inside 64 bits, however long
        // the text is.
        if (magnitude > kLimit) magnitude = kLimit;
    }
    if (negative) return static_cast<int32_t>(-magnitude);
    // "2147483648" ends here as 2147483647, while with a minus sign it keeps its full magnitude.
    return static_cast<int32_t>(std::min(magnitude, kLimit - 1));
}

void WriteModeField(int modeIndex, ReaderConfig* config) {
    // No table and no fallback here: kNoSelection is stored as 255.
    config->mode = Low8Bits(modeIndex);
}

void WriteFrequencyFields(const FrequencyFields& fields, ReaderConfig* config) {
    // A negative text wraps in the unsigned field: "-1" is stored as 4294967295.
    config->startFreq = static_cast<uint32_t>(ParseDecimal(fields.startFreq));
    config->endFreq = static_cast<uint32_t>(ParseDecimal(fields.endFreq));
    config->increment = static_cast<uint32_t>(ParseDecimal(fields.increment));
    config->rssiThreshold = Low8Bits(ParseDecimal(fields.rssiThreshold));
}

void WriteGen2Fields(const Gen2Fields& fields, ReaderConfig* config) {
    // The position is not the code: index 2 stores 8.
    config->linkFreq = LinkFrequencyCode(fields.linkFrequencyIndex);
    config->coding = CodingCode(fields.codingIndex);
    config->session = SessionCode(fields.sessionIndex);
    config->qBegin = Low8Bits(ParseDecimal(fields.qBegin));
    config->gen2Value4 = 0;
    config->sensitivity = 0;
}

}  // namespace quorvan
