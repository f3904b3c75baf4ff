// A tag list without widgets: what the model wrote, by row key.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "taglist/taglist.h"

namespace quorvan::testing {

// Stands in for the real view by storing what the model sends through TagListView, so that a test
// can compare it. Texts, maxima and values have maps of their own, and a missing entry means the
// cell was never written, which differs from a written 0.
struct FakeRow {
    std::map<TagColumn, std::string> texts;
    std::map<TagColumn, uint32_t> maxima;
    std::map<TagColumn, uint32_t> values;
};

class FakeTagList : public TagListView {
  public:
    void AppendRow(uint32_t key, std::string_view number) override {
        order.push_back(key);
        rows[key].texts[TagColumn::kNumber] = std::string(number);
    }
    void SetCellText(uint32_t key, TagColumn column, std::string_view text) override {
        // at() throws for a key that was not appended or was cleared since, so a write to a
        // missing row cannot go unnoticed.
        rows.at(key).texts[column] = std::string(text);
    }
    void SetCellProgressMax(uint32_t key, TagColumn column, uint32_t maximum) override {
        rows.at(key).maxima[column] = maximum;
    }
    void SetCellProgressValue(uint32_t key, TagColumn column, uint32_t value) override {
        rows.at(key).values[column] = value;
    }
    void DeleteAllRows() override {
        rows.clear();
        order.clear();
        ++clears;
    }

    // The row shown at position i (in order of appending).
    FakeRow& At(size_t i) { return rows.at(order.at(i)); }

    std::map<uint32_t, FakeRow> rows;
    std::vector<uint32_t> order;
    int clears = 0;
};

// A reading of PC+EPC bytes.
inline TagReading Reading(std::vector<uint8_t> bytes, uint8_t signal = 0, int16_t rssi = 0,
                          int64_t timeMs = 0) {
    TagReading reading;
    // The length keeps the full size although only the first 64 bytes are copied: 80 bytes give
    // length 80.
    reading.length = static_cast<uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64),
              reading.data.begin());
    reading.signal = signal;
    reading.rssi = rssi;
    reading.readTimeMs = timeMs;
    return reading;
}

}  // namespace quorvan::testing
