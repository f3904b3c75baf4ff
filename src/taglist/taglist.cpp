/*
 * Turns tag readings into rows, bars and counts. Apply cuts a reading's data to the tag's own
 * bytes, looks those up in tags_, appends a row on a miss, then updates bars, read count and last
 * time through the view. The map owns the records, while byKey_ points at its entries by row key,
 * so the two must grow and be emptied together. Snapshot rebuilds the texts from the map's keys.
 */
#include "taglist/taglist.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "drivers/uhf.h"

namespace quorvan {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr uint32_t kAs3992RssiMax = 255;
constexpr uint32_t kR2000RssiMax = 100;
constexpr uint32_t kR2000ReflectedMax = 80;
constexpr int32_t kReflectedFull = 100;  // the bar value of an rssi of 0
constexpr int32_t kTenthsPerDb = 10;
constexpr int kPcBytes = 2;
constexpr int kBytesPerWord = 2;
constexpr int kPcLengthShift = 3;  // the EPC's length in words: the PC's top five bits

// How many bytes of data the tag ID text shows: at least the first, at most 64.
int TextBytes(int length) {
    return std::clamp(length, 1, kTagIdMaxBytes);
}

// The view points into the reading, so Apply copies it before using it as a map key. It shares
// TextBytes with TagIdText, so key and text cover the same bytes.
std::string_view KeyBytes(const TagReading& reading, int idLength) {
    return {reinterpret_cast<const char*>(reading.data.data()),
            static_cast<size_t>(TextBytes(idLength))};
}

std::string HexWithout(std::string_view bytes) {
    std::string text;
    text.reserve(2 * bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        text += kHexDigits[byte >> 4];
        text += kHexDigits[byte & 0xF];
    }
    return text;
}

// The largest uint32_t has 10 digits, so 16 characters suffice. std::to_chars writes no
// terminator; the end pointer delimits the text.
std::string Decimal(uint32_t value) {
    char buffer[16];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return {buffer, end};
}

}  // namespace

std::string TagIdText(const uint8_t* data, int length) {
    const int n = TextBytes(length);
    std::string text;
    text.reserve(3 * n);
    for (int i = 0; i < n; ++i) {
        if (i > 0) text += '-';
        text += kHexDigits[data[i] >> 4];
        text += kHexDigits[data[i] & 0xF];
    }
    return text;
}

int TagIdLength(const uint8_t* data, int length, int32_t chipType) {
    if (chipType != kChipR2000 || length < kPcBytes) return length;
    // A first byte of 0x30 announces 6 words, so 2 + 2 * 6 = 14 bytes: a 16-byte report loses its
    // last two. The minimum below keeps a report shorter than announced at its own length.
    const int announced = kPcBytes + kBytesPerWord * (data[0] >> kPcLengthShift);
    return std::min(length, announced);
}

TagReading ReadingOf(const TagReport& report, int64_t readTimeMs) {
    TagReading reading;
    reading.readTimeMs = readTimeMs;
    reading.rssi = report.rssi;
    reading.signal = static_cast<uint8_t>(report.signal & 0xFF);
    reading.length = report.length;
    // Copies the full 64 bytes whatever the length says, so report.data must hold at least that
    // many.
    std::memcpy(reading.data.data(), report.data, reading.data.size());
    return reading;
}

TagBars BarsFor(const TagReading& reading, int32_t chipType) {
    TagBars bars;
    if (chipType == kChipAS3992) {
        bars.rssiMax = kAs3992RssiMax;
    } else if (chipType == kChipR2000) {
        bars.rssiMax = kR2000RssiMax;
        bars.reflectedMax = kR2000ReflectedMax;
        if (reading.rssi != 0) {
            // Positive: 100 - rssi / 10 by integer division. Negative: 100 - rssi / 10.0 truncated
            // toward zero, which is (1000 - rssi) / 10 since the dividend is then positive.
            const int32_t rssi = reading.rssi;
            // An rssi of 305 gives 100 - 30 = 70; -305 gives 1305 / 10 = 130.
            const int32_t value = rssi > 0 ? kReflectedFull - rssi / kTenthsPerDb
                                           : (kReflectedFull * kTenthsPerDb - rssi) / kTenthsPerDb;
            // From an rssi of 1010 on the value is negative and would become a huge number as
            // unsigned, hence the floor of 0.
            bars.reflected = static_cast<uint32_t>(std::max(value, 0));
        }
    }
    if (reading.signal != 0) bars.rssi = reading.signal;
    return bars;
}

// Values go to the record and the view together, so a snapshot carries what the bars were last
// given. An absent value leaves both untouched.
void TagListModel::UpdateBars(TagRecord& tag, const TagReading& reading, int32_t chipType) {
    const TagBars bars = BarsFor(reading, chipType);
    if (bars.rssiMax) view_.SetCellProgressMax(tag.key, TagColumn::kRssi, *bars.rssiMax);
    if (bars.reflectedMax)
        view_.SetCellProgressMax(tag.key, TagColumn::kReflectedPower, *bars.reflectedMax);
    if (bars.reflected) {
        tag.reflected = bars.reflected;
        view_.SetCellProgressValue(tag.key, TagColumn::kReflectedPower, *bars.reflected);
    }
    if (bars.rssi) {
        tag.rssi = bars.rssi;
        view_.SetCellProgressValue(tag.key, TagColumn::kRssi, *bars.rssi);
    }
}

void TagListModel::Apply(const TagReading& reading, int32_t chipType) {
    ++total_;
    ++speed_;
    const int idLength = TagIdLength(reading.data.data(), reading.length, chipType);
    const std::string bytes(KeyBytes(reading, idLength));
    auto found = tags_.find(bytes);
    if (found == tags_.end()) {
        // Taken before the push_back below, the size is the index the new entry will get, so
        // byKey_[key] leads back to this tag.
        const auto key = static_cast<uint32_t>(byKey_.size());
        TagRecord added;
        added.key = key;
        added.firstSeenMs = reading.readTimeMs;
        found = tags_.emplace(bytes, added).first;
        // Growing an unordered_map moves no elements, so this pointer holds until the entry is
        // erased, which only Clear does.
        byKey_.push_back(&*found);
        view_.AppendRow(key, Decimal(key + 1));
        view_.SetCellText(key, TagColumn::kTagId, TagIdText(reading.data.data(), idLength));
    }
    // New and known tags share the path from here, so a new tag's first report brings its count
    // from 0 to 1.
    TagRecord& tag = found->second;
    UpdateBars(tag, reading, chipType);
    ++tag.readCount;
    tag.lastSeenMs = reading.readTimeMs;
    view_.SetCellText(tag.key, TagColumn::kReadCount, Decimal(tag.readCount));
}

void TagListModel::Clear() {
    view_.DeleteAllRows();
    // Keys start again at 0 after this, so the old rows have to be gone first. The pointers go
    // before the entries they point to.
    byKey_ = {};
    tags_ = {};  // gives the memory of a large list back, not only its entries
}

// The pointer leads into the map, so it must not be kept across Clear.
const TagRecord* TagListModel::Find(uint32_t key) const {
    return key < byKey_.size() ? &byKey_[key]->second : nullptr;
}

std::vector<TagSnapshot> TagListModel::Snapshot(const std::vector<uint32_t>& keys) const {
    std::vector<TagSnapshot> tags;
    tags.reserve(keys.size());
    for (const uint32_t key : keys) {
        if (key >= byKey_.size()) continue;
        const auto& [bytes, record] = *byKey_[key];
        TagSnapshot tag;
        tag.number = key + 1;
        tag.tagId = TagIdText(reinterpret_cast<const uint8_t*>(bytes.data()),
                              static_cast<int>(bytes.size()));
        // Also guards substr, which throws when the start lies past the end, as with a one-byte
        // key. A 14-byte key gives 24 digits; one of two bytes or fewer leaves epcHex empty.
        if (bytes.size() > kPcBytes)
            tag.epcHex = HexWithout(std::string_view(bytes).substr(kPcBytes));
        tag.record = record;
        tags.push_back(std::move(tag));
    }
    return tags;
}

}  // namespace quorvan
