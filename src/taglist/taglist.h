// The tag list model: every tag report goes through here. It turns the report's PC and EPC into
// the tag ID text, counts it, and adds a row for a new tag or updates the row of a known one
// (signal bar, reflected power bar, read count). The rows themselves live in a list the window
// shows; the model reaches it through TagListView and names rows by a key of their own (the row's
// item data), so sorting the list by a heading never sends a report to another tag's row.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kestavi/kestavi.h"
#include "taglist/layout.h"

namespace quorvan {

// The tag ID text is built from at most this many bytes of a report.
inline constexpr int kTagIdMaxBytes = 64;

// The PC and EPC bytes as two-digit upper-case hexadecimal numbers joined by "-". A length of 0
// still shows the first byte; a length above 64 shows the first 64 bytes.
std::string TagIdText(const uint8_t* data, int length);

// How many bytes of a report's data, as the chip of the driver reports them, are the tag's PC and
// EPC. The R2000 reports the CRC the tag sends behind its EPC; the CRC is no part of the tag's
// identity and would make the tag ID useless for a select or a new EPC, so the PC's length field
// ends the ID there. Other chips' reports are taken as they come.
int TagIdLength(const uint8_t* data, int length, int32_t chipType);

// One report as it is handed from the inventory thread to the tag list: what the list uses of a
// TagReport, plus the time it was read.
struct TagReading {
    int64_t readTimeMs = 0;  // wall clock, milliseconds since 1970-01-01 UTC
    int16_t rssi = 0;        // R2000: tenths of dB; 0 = none
    uint8_t signal = 0;      // low byte of the report's signal; 0 = none
    uint8_t length = 0;      // as reported
    std::array<uint8_t, kTagIdMaxBytes> data{};
};

TagReading ReadingOf(const TagReport& report, int64_t readTimeMs);

// The bar values a report sets, by the chip of the driver that read it.
struct TagBars {
    std::optional<uint32_t> rssiMax, reflectedMax;  // maxima set with every report
    std::optional<uint32_t> rssi, reflected;        // values; none leaves the bar as it is
};
// AS3992: RSSI out of 255. R2000: RSSI out of 100, reflected power out of 80 at 100 - rssi / 10
// (integer division for a positive rssi, truncated toward zero for a negative one; a result below
// 0 gives 0). Other chips set no maxima. A signal or rssi of 0 sets no value.
TagBars BarsFor(const TagReading& reading, int32_t chipType);

// The list the model fills. Rows are named by their key, the value the model gave the row when
// it appended it.
class TagListView {
  public:
    virtual ~TagListView() = default;
    // A new row at the end; its number cell reads `number`.
    virtual void AppendRow(uint32_t key, std::string_view number) = 0;
    virtual void SetCellText(uint32_t key, TagColumn column, std::string_view text) = 0;
    virtual void SetCellProgressMax(uint32_t key, TagColumn column, uint32_t maximum) = 0;
    virtual void SetCellProgressValue(uint32_t key, TagColumn column, uint32_t value) = 0;
    virtual void DeleteAllRows() = 0;
};

// What the list knows of one tag beyond its row: kept small, since a list holds 100,000 of them.
struct TagRecord {
    uint32_t key = 0;  // item data of the tag's row; the row's number is key + 1
    uint32_t readCount = 0;
    int64_t firstSeenMs = 0;
    int64_t lastSeenMs = 0;
    std::optional<uint32_t> rssi;  // last bar values, as the list shows them
    std::optional<uint32_t> reflected;
};

// One tag as an export writes it.
struct TagSnapshot {
    uint32_t number = 0;
    std::string tagId;
    std::string epcHex;  // the bytes after the PC word, hexadecimal without separators
    TagRecord record;
};

class TagListModel {
  public:
    explicit TagListModel(TagListView& view) : view_(view) {}

    // Applies one report; the chip type is that of the driver that read it.
    void Apply(const TagReading& reading, int32_t chipType);

    // Empties the list and the tag map and sets the unique count to 0; the total stays.
    void Clear();

    uint32_t TotalCount() const { return total_; }
    uint32_t UniqueCount() const { return static_cast<uint32_t>(byKey_.size()); }
    uint32_t SpeedCount() const { return speed_; }
    void SetTotalCount(uint32_t value) { total_ = value; }
    void SetSpeedCount(uint32_t value) { speed_ = value; }

    // The tag of a row key; null when there is none.
    const TagRecord* Find(uint32_t key) const;
    // The tags of the given row keys, in that order; keys without a tag are left out.
    std::vector<TagSnapshot> Snapshot(const std::vector<uint32_t>& keys) const;

  private:
    // Keyed by the bytes the tag ID text is made of (one to one with the text): a known tag's
    // report is found without formatting its text. The key of a 96-bit EPC fits in the string
    // itself, so a look-up allocates nothing; the map keeps each key's hash, so growing it does
    // not hash every key again.
    using TagMap = std::unordered_map<std::string, TagRecord>;

    void UpdateBars(TagRecord& tag, const TagReading& reading, int32_t chipType);

    TagListView& view_;
    TagMap tags_;
    std::vector<TagMap::const_pointer> byKey_;  // index: row key
    uint32_t total_ = 0;
    uint32_t speed_ = 0;
};

}  // namespace quorvan
