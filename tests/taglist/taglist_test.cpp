// The tag list model without widgets: tag ID texts, new and known tags, the bars per chip, the
// counters and the clear.
#include <gtest/gtest.h>

#include <numeric>

#include "drivers/uhf.h"
#include "fake_view.h"
#include "taglist/taglist.h"

namespace quorvan {
namespace {

using testing::FakeRow;
using testing::FakeTagList;
using testing::Reading;

TEST(TagIdText, FormatsTheValidBytes) {
    std::vector<uint8_t> data(512, 0);
    const uint8_t example[] = {0x30, 0x00, 0xE2, 0x00, 0x34, 0x12, 0xDD,
                               0xD9, 0x01, 0x40, 0x00, 0x00, 0x00, 0x01};
    std::copy(std::begin(example), std::end(example), data.begin());
    for (size_t i = 14; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    std::string sixtyFour;
    for (int i = 0; i < 64; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : "-%02X", data[i]);
        sixtyFour += byte;
    }
    const struct {
        int length;
        std::string expected;
    } cases[] = {
        {14, "30-00-E2-00-34-12-DD-D9-01-40-00-00-00-01"},
        {1, "30"},
        {0, "30"},  // the first byte all the same
        {64, sixtyFour},
        {65, sixtyFour},  // at most the first 64 bytes
        {255, sixtyFour},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TagIdText(data.data(), c.length), c.expected) << "length " << c.length;
}

TEST(TagListModel, FirstAndSecondReportOfATag) {
    FakeTagList list;
    TagListModel model(list);
    const auto tag = Reading({0x30, 0x00, 0xE2, 0x00}, 0, 0, 1000);
    model.Apply(tag, kChipAS3992);
    ASSERT_EQ(list.order.size(), 1u);
    EXPECT_EQ(list.At(0).texts[TagColumn::kNumber], "1");
    EXPECT_EQ(list.At(0).texts[TagColumn::kTagId], "30-00-E2-00");
    EXPECT_EQ(list.At(0).texts[TagColumn::kReadCount], "1");
    EXPECT_EQ(model.UniqueCount(), 1u);
    EXPECT_EQ(model.TotalCount(), 1u);

    auto again = tag;
    again.readTimeMs = 2500;
    model.Apply(again, kChipAS3992);
    EXPECT_EQ(list.order.size(), 1u);
    EXPECT_EQ(list.At(0).texts[TagColumn::kReadCount], "2");
    EXPECT_EQ(model.UniqueCount(), 1u);
    EXPECT_EQ(model.TotalCount(), 2u);
    EXPECT_EQ(model.SpeedCount(), 2u);
    const TagRecord* record = model.Find(list.order[0]);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->readCount, 2u);
    EXPECT_EQ(record->firstSeenMs, 1000);
    EXPECT_EQ(record->lastSeenMs, 2500);
}

// Texts decide identity: a report of length 0 is the tag of its first byte, and bytes beyond the
// 64th do not make another tag.
TEST(TagListModel, TagsAreTheirIdTexts) {
    FakeTagList list;
    TagListModel model(list);
    model.Apply(Reading({0x30}), kChipAS3992);
    auto empty = Reading({0x30});
    empty.length = 0;
    model.Apply(empty, kChipAS3992);
    std::vector<uint8_t> long1(64, 0xAB), long2(64, 0xAB);
    model.Apply(Reading(long1), kChipAS3992);
    auto longer = Reading(long2);
    longer.length = 80;
    model.Apply(longer, kChipAS3992);
    EXPECT_EQ(model.UniqueCount(), 2u);
    EXPECT_EQ(list.At(0).texts[TagColumn::kReadCount], "2");
    EXPECT_EQ(list.At(1).texts[TagColumn::kReadCount], "2");
}

TEST(TagListModel, BarsByChip) {
    const struct {
        const char* name;
        int32_t chip;
        uint8_t signal;
        int16_t rssi;
        std::optional<uint32_t> rssiMax, rssiValue, reflectedMax, reflectedValue;
    } cases[] = {
        {"AS3992 signal 51", kChipAS3992, 51, 0, 255, 51, {}, {}},
        {"AS3992 no signal", kChipAS3992, 0, 0, 255, {}, {}, {}},
        {"R2000 rssi 300", kChipR2000, 0, 300, 100, {}, 80, 70},
        {"R2000 rssi 305", kChipR2000, 0, 305, 100, {}, 80, 70},
        {"R2000 rssi -450", kChipR2000, 0, -450, 100, {}, 80, 145},
        {"R2000 rssi -455", kChipR2000, 0, -455, 100, {}, 80, 145},
        {"R2000 rssi 0 leaves the bar", kChipR2000, 0, 0, 100, {}, 80, {}},
        {"R2000 signal and rssi", kChipR2000, 60, -600, 100, 60, 80, 160},
        // Beyond 100 dB the bar would wrap to full; it stays empty instead.
        {"R2000 rssi 2000", kChipR2000, 0, 2000, 100, {}, 80, 0},
        {"other chip: values only", kChipR500, 9, -450, {}, 9, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTagList list;
        TagListModel model(list);
        model.Apply(Reading({0x30, 0x00, 0x01, 0x02}, c.signal, c.rssi), c.chip);
        FakeRow& row = list.At(0);
        auto get = [](const std::map<TagColumn, uint32_t>& m, TagColumn column) {
            const auto found = m.find(column);
            return found == m.end() ? std::optional<uint32_t>() : found->second;
        };
        EXPECT_EQ(get(row.maxima, TagColumn::kRssi), c.rssiMax);
        EXPECT_EQ(get(row.values, TagColumn::kRssi), c.rssiValue);
        EXPECT_EQ(get(row.maxima, TagColumn::kReflectedPower), c.reflectedMax);
        EXPECT_EQ(get(row.values, TagColumn::kReflectedPower), c.reflectedValue);
    }
}

// A later report without a value leaves the bar of the earlier one.
TEST(TagListModel, KnownTagKeepsItsBarWithoutANewValue) {
    FakeTagList list;
    TagListModel model(list);
    model.Apply(Reading({0x30, 0x00}, 0, -450), kChipR2000);
    model.Apply(Reading({0x30, 0x00}, 0, 0), kChipR2000);
    EXPECT_EQ(list.At(0).values[TagColumn::kReflectedPower], 145u);
    EXPECT_EQ(model.Find(list.order[0])->reflected, 145u);
}

TEST(TagListModel, ClearRestartsNumberingAndKeepsTheTotal) {
    FakeTagList list;
    TagListModel model(list);
    for (uint8_t i = 0; i < 3; ++i)
        model.Apply(Reading({0x30, 0x00, i}), kChipAS3992);
    model.Clear();
    EXPECT_EQ(list.clears, 1);
    EXPECT_EQ(model.UniqueCount(), 0u);
    EXPECT_EQ(model.TotalCount(), 3u);
    EXPECT_EQ(model.Find(0), nullptr);
    model.Apply(Reading({0x30, 0x00, 0x02}), kChipAS3992);
    EXPECT_EQ(list.At(0).texts[TagColumn::kNumber], "1");
    EXPECT_EQ(list.At(0).texts[TagColumn::kReadCount], "1") << "a cleared tag counts afresh";
    EXPECT_EQ(model.TotalCount(), 4u);
}

// An R2000 report carries the tag's CRC behind the EPC: the row, its key and the export hold the
// PC and EPC the PC announces (64, 96, 128 bits), so a select, a locate or a new EPC made from the
// row is the tag's. Other chips' reports, and a report shorter than its PC says, stay as they came.
TEST(TagListModel, R2000RowsHoldThePcAndEpcWithoutTheCrc) {
    const struct {
        std::vector<uint8_t> report;
        int32_t chip;
        std::string tagId;
        std::string epcHex;
        bool lastBytesAreCrc;  // a report differing there only is the same tag
    } cases[] = {
        {{0x20, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0xC1, 0xC2},
         kChipR2000,
         "20-00-01-02-03-04-05-06-07-08",
         "0102030405060708",
         true},
        {{0x30, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xC1, 0xC2},
         kChipR2000,
         "30-00-01-02-03-04-05-06-07-08-09-0A-0B-0C",
         "0102030405060708090A0B0C",
         true},
        {{0x40, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0xC1, 0xC2},
         kChipR2000,
         "40-00-01-02-03-04-05-06-07-08-09-0A-0B-0C-0D-0E-0F-10",
         "0102030405060708090A0B0C0D0E0F10",
         true},
        {{0x30, 0x00, 1, 2, 3, 4}, kChipR2000, "30-00-01-02-03-04", "01020304", false},
        // AS3992 over TCP: a fixed 14-byte entry, shown as the reader sent it.
        {{0x20, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0},
         kChipAS3992,
         "20-00-01-02-03-04-05-06-07-08-00-00-00-00",
         "010203040506070800000000",
         false},
    };
    for (const auto& c : cases) {
        FakeTagList list;
        TagListModel model(list);
        model.Apply(Reading(c.report), c.chip);
        auto otherCrc = c.report;
        otherCrc.back() ^= 0xFF;
        model.Apply(Reading(otherCrc), c.chip);
        ASSERT_EQ(list.order.size(), c.lastBytesAreCrc ? 1u : 2u) << c.tagId;
        EXPECT_EQ(list.At(0).texts[TagColumn::kTagId], c.tagId);
        const auto tags = model.Snapshot({0});
        ASSERT_EQ(tags.size(), 1u);
        EXPECT_EQ(tags[0].tagId, c.tagId);
        EXPECT_EQ(tags[0].epcHex, c.epcHex);
    }
}

TEST(TagListModel, SnapshotInTheGivenOrder) {
    FakeTagList list;
    TagListModel model(list);
    model.Apply(Reading({0x30, 0x00, 0xE2, 0x01}, 40, 0, 1000), kChipAS3992);
    model.Apply(Reading({0x34, 0x00}, 0, 0, 2000), kChipAS3992);
    const auto tags = model.Snapshot({1, 7, 0});
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].number, 2u);
    EXPECT_EQ(tags[0].tagId, "34-00");
    EXPECT_EQ(tags[0].epcHex, "") << "a PC word alone has no EPC";
    EXPECT_EQ(tags[1].tagId, "30-00-E2-01");
    EXPECT_EQ(tags[1].epcHex, "E201");
    EXPECT_EQ(tags[1].record.rssi, 40u);
    EXPECT_EQ(tags[1].record.firstSeenMs, 1000);
}

}  // namespace
}  // namespace quorvan
