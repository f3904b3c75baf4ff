// The configuration dialog's field rules, the record texts and the guide's language, without a
// display.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "readerconfig/configfields.h"
#include "readerconfig/guidelanguage.h"
#include "readerconfig/recordtext.h"
#include "readerconfig/spinrules.h"

namespace quorvan {
namespace {

using Bytes = std::vector<uint8_t>;

// Leading blanks and one sign are accepted, then digits up to the first other character, so "0x10"
// stops at the x and gives 0. Text without digits is 0, and a value too large for 32 bits sticks
// at the nearest limit instead of wrapping.
TEST(ParseDecimal, ReadsLikeTheEditsAreRead) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"920625", 920625},
        {"-40", -40},
        {"+7", 7},
        {"  12", 12},
        {"12abc", 12},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"0x10", 0},
        {"2147483647", std::numeric_limits<int32_t>::max()},
        {"99999999999999999999", std::numeric_limits<int32_t>::max()},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"-99999999999999999999", std::numeric_limits<int32_t>::min()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseDecimal(c.text), c.value) << '"' << c.text << '"';
}

// An index outside the list, whether kNoSelection or one past the end, falls back to the first
// profile, so the caller gets a usable range in either case.
TEST(Profiles, EachProfileFillsStartAndEnd) {
    struct Case {
        int index;
        const char* name;
        const char* start;
        const char* end;
    } cases[] = {
        {0, "China.920", "920625", "924375"},
        {1, "China.840", "840625", "844375"},
        {2, "USA", "902750", "927250"},
        {3, "Europe", "865700", "867500"},
        {4, "Korea", "917300", "920300"},
        {5, "Japan", "952400", "953600"},
        {kNoSelection, "China.920", "920625", "924375"},
        {6, "China.920", "920625", "924375"},
    };
    for (const Case& c : cases) {
        const FrequencyProfile& profile = ProfileAt(c.index);
        EXPECT_EQ(profile.name, c.name) << c.index;
        EXPECT_EQ(profile.startFreq, c.start) << c.index;
        EXPECT_EQ(profile.endFreq, c.end) << c.index;
    }
}

TEST(Gen2Codes, PerListIndexWithTheDefaultsOfAnEmptySelection) {
    // The codes have gaps, so a list index must not be sent as a code: index 4 stands for code 12.
    const std::vector<uint8_t> linkFrequencies = {0, 6, 8, 9, 12, 15};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(LinkFrequencyCode(i), linkFrequencies[i]) << i;
    // Coding and session codes equal their index, unlike the link frequencies.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(CodingCode(i), i) << i;
        EXPECT_EQ(SessionCode(i), i) << i;
    }
    EXPECT_EQ(LinkFrequencyCode(kNoSelection), 0);
    // Coding falls back to 1, not to the first entry as the other two lists do. An index past the
    // end gets the same default as an empty selection.
    EXPECT_EQ(CodingCode(kNoSelection), 1);
    EXPECT_EQ(SessionCode(kNoSelection), 0);
    EXPECT_EQ(LinkFrequencyCode(6), 0);
    EXPECT_EQ(CodingCode(4), 1);
    EXPECT_EQ(SessionCode(4), 0);
    EXPECT_EQ(kLinkFrequencies[0].text, "40  KHz") << "two blanks";
}

// A record whose every byte is marked, so a field written by mistake shows.
ReaderConfig MarkedRecord() {
    ReaderConfig config;
    // memset also marks any padding bytes, so the memcmp calls below compare whole records without
    // false differences.
    std::memset(&config, 0x5A, sizeof config);
    return config;
}

// Each step starts from a freshly marked record and changes only the expected fields. A writer
// that touches any other field replaces an 0x5A there and fails the comparison.
TEST(SetButtons, EachWritesItsOwnFieldsOnly) {
    ReaderConfig config = MarkedRecord();
    WriteModeField(2, &config);
    ReaderConfig expected = MarkedRecord();
    expected.mode = 2;
    EXPECT_EQ(std::memcmp(&config, &expected, sizeof config), 0);

    config = MarkedRecord();
    WriteFrequencyFields({"865700", "867500", "210", "-40"}, &config);
    expected = MarkedRecord();
    expected.startFreq = 865700;
    expected.endFreq = 867500;
    expected.increment = 210;
    // -40 is kept as its low eight bits: 256 - 40 = 216 = 0xD8.
    expected.rssiThreshold = 0xD8;
    EXPECT_EQ(std::memcmp(&config, &expected, sizeof config), 0);

    config = MarkedRecord();
    // The indexes pass through the code lists before they are stored, so link frequency index 4
    // becomes 12.
    WriteGen2Fields({.linkFrequencyIndex = 4, .codingIndex = 2, .sessionIndex = 1, .qBegin = "4"},
                    &config);
    expected = MarkedRecord();
    expected.linkFreq = 12;
    expected.coding = 2;
    expected.session = 1;
    expected.qBegin = 4;
    // This writer also clears gen2Value4 and sensitivity, which the input here does not set; they
    // must read 0 and not the 0x5A mark.
    expected.gen2Value4 = 0;
    expected.sensitivity = 0;
    EXPECT_EQ(std::memcmp(&config, &expected, sizeof config), 0);
}

TEST(SetButtons, NumbersThatCannotBeReadCountAsZeroAndBytesKeepTheirLowBits) {
    ReaderConfig config{};
    WriteFrequencyFields({"", "none", "x", "-1"}, &config);
    EXPECT_EQ(config.startFreq, 0u);
    EXPECT_EQ(config.endFreq, 0u);
    EXPECT_EQ(config.increment, 0u);
    // "-1" is a readable number, unlike the three texts before it, and its low byte is 0xFF.
    EXPECT_EQ(config.rssiThreshold, 0xFF);

    WriteGen2Fields({.qBegin = "260"}, &config);
    EXPECT_EQ(config.qBegin, 4) << "260 in 8 bits";
    // An empty mode selection gets no default here, in contrast to the Gen2 lists: it is stored as
    // 0xFF.
    WriteModeField(kNoSelection, &config);
    EXPECT_EQ(config.mode, 0xFF);
}

// kInverted counts down on the up arrow and stops at 0 on the down arrow. kDownStopsAtZero halts
// only at exactly 0, so -3 still steps to -4, and its up arrow sticks at the largest int32_t
// rather than overflow. kFixed ignores both arrows.
TEST(SpinRules, Table) {
    using enum SpinRule;
    using enum SpinArrow;
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    struct Case {
        SpinRule rule;
        SpinArrow arrow;
        int32_t before;
        int32_t after;
    } cases[] = {
        {kInverted, kUp, -40, -41},
        {kInverted, kDown, -40, -39},
        {kInverted, kDown, 0, 0},
        {kInverted, kUp, 0, -1},
        {kInverted, kDown, -1, 0},
        {kDownStopsAtZero, kDown, 0, 0},
        {kDownStopsAtZero, kDown, 1, 0},
        {kDownStopsAtZero, kUp, 920625, 920626},
        {kDownStopsAtZero, kDown, -3, -4},
        {kDownStopsAtZero, kUp, kMax, kMax},
        {kFixed, kUp, 0, 0},
        {kFixed, kDown, 5, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SpinStep(c.rule, c.arrow, c.before), c.after)
            << static_cast<int>(c.rule) << ' ' << static_cast<int>(c.arrow) << ' ' << c.before;
    }
}

TEST(RecordText, ParsesTheFieldsOfTheTagList) {
    EXPECT_EQ(ParseRecordBytes("30-00-E2-00-68-0A"), (Bytes{0x30, 0x00, 0xE2, 0x00, 0x68, 0x0A}));
    EXPECT_EQ(ParseRecordBytes("3000 e200"), (Bytes{0x30, 0x00, 0xE2, 0x00}));
    EXPECT_EQ(ParseRecordBytes(" 3000E200 "), (Bytes{0x30, 0x00, 0xE2, 0x00}));
    // Refused are texts with no digits at all, an odd number of digits, or a character that is
    // neither a hex digit, a dash nor a blank.
    const char* refused[] = {"", " - ", "3", "30-0", "3-00", "30-0G", "30:00", "中文"};
    for (const char* text : refused)
        EXPECT_FALSE(ParseRecordBytes(text)) << text;

    // Two digits make one byte, so this text holds exactly kMaxRecordBytes bytes, the largest size
    // accepted.
    std::string longest;
    for (size_t i = 0; i < kMaxRecordBytes; ++i)
        longest += "AB";
    EXPECT_EQ(ParseRecordBytes(longest)->size(), kMaxRecordBytes);
    EXPECT_FALSE(ParseRecordBytes(longest + "CD")) << "one byte past what a request carries";
}

TEST(RecordText, FormatsAndCutsRecords) {
    const Bytes bytes = {0x30, 0x00, 0xE2, 0x0F};
    EXPECT_EQ(FormatRecordBytes(bytes.data(), bytes.size()), "30-00-E2-0F");
    // A null pointer is fine as long as the size is 0.
    EXPECT_EQ(FormatRecordBytes(nullptr, 0), "");

    TagRecordList list{};
    list.count = 2;
    list.entries[0].length = 2;
    list.entries[0].data[0] = 0xAA;
    list.entries[0].data[1] = 0xBB;
    // The length field may exceed the slot, since the parser keeps the announced length. RecordsOf
    // must cut the copy to the slot, or it would read past the data array.
    list.entries[1].length = 30;  // longer than a slot
    std::memset(list.entries[1].data, 0x11, sizeof list.entries[1].data);
    const auto records = RecordsOf(list);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (Bytes{0xAA, 0xBB}));
    // The parentheses matter: braces would build a list of two bytes instead of kRecordSlotBytes
    // copies of 0x11.
    EXPECT_EQ(records[1], Bytes(kRecordSlotBytes, 0x11));
}

// A Chinese character or the word "Chinese" in any letter case selects the Chinese guide. Merely
// being outside ASCII is not enough, as the umlaut row shows.
TEST(GuideLanguage, ChineseNamesPickTheChineseGuide) {
    EXPECT_EQ(GuideLanguageFor("中 文"), GuideLanguage::kChinese);
    EXPECT_EQ(GuideLanguageFor("简体中文"), GuideLanguage::kChinese);
    EXPECT_EQ(GuideLanguageFor("Chinese"), GuideLanguage::kChinese);
    EXPECT_EQ(GuideLanguageFor("CHINESE (Simplified)"), GuideLanguage::kChinese);
    EXPECT_EQ(GuideLanguageFor("English"), GuideLanguage::kEnglish);
    EXPECT_EQ(GuideLanguageFor(""), GuideLanguage::kEnglish);
    EXPECT_EQ(GuideLanguageFor("Deutsch \xC3\xA4"), GuideLanguage::kEnglish);
    // These are the first two of the three UTF-8 bytes of 中. The text ends inside the character,
    // so it must neither match nor be read past its end.
    EXPECT_EQ(GuideLanguageFor("\xE4\xB8"), GuideLanguage::kEnglish) << "a cut sequence";
}

}  // namespace
}  // namespace quorvan
