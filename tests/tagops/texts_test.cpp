// Hexadecimal, password and tag ID texts; the memory section's arithmetic and cell rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tagops/hextext.h"
#include "tagops/memoryaccess.h"

namespace quorvan {
namespace {

TEST(HexText, ParseHexPairTakesDigitsUpToTheFirstOtherCharacter) {
    struct Case {
        const char* text;
        size_t count;
        int value;
    };
    const Case cases[] = {
        {"E2", 2, 0xE2},     {"e2", 2, 0xE2},    {"0F", 2, 0x0F},    {"F", 2, 0xF},
        {"G1", 2, 0},        {"1G", 2, 1},       {"GG", 2, 0},       {"", 2, 0},
        {"-1", 2, -1},       {"+A", 2, 10},      {"12345", 2, 0x12}, {"FFFFFFFF", 8, -1},
        {"123456789", 9, 0}, {"30-00", 2, 0x30}, {"-", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseHexPair(c.text, c.count), c.value);
    }
}

TEST(HexText, IsHexTextNeedsEveryOneOfTheFirstCharacters) {
    EXPECT_TRUE(IsHexText("0F", 2));
    EXPECT_TRUE(IsHexText("ff-", 2));
    EXPECT_TRUE(IsHexText("aB", 2));
    EXPECT_FALSE(IsHexText("F", 2));  // too short
    EXPECT_FALSE(IsHexText("0G", 2));
    EXPECT_FALSE(IsHexText("-1", 2));
    EXPECT_TRUE(IsHexText("", 0));
}

TEST(HexText, PasswordTexts) {
    struct Case {
        const char* text;
        std::optional<uint32_t> value;
    };
    const Case cases[] = {
        {"00-00-00-00", 0u},
        {"12-34-AB-cd", 0x1234ABCDu},
        {"FF-FF-FF-FF", 0xFFFFFFFFu},
        {"00-00-00-0", std::nullopt},    // ten characters
        {"00000000000", std::nullopt},   // eleven digits, no dashes
        {"12345678", std::nullopt},      // eight digits
        {"00-00-0G-00", std::nullopt},   // a letter outside A-F
        {"00-00-00--0", std::nullopt},   // a further dash among the digits
        {"00:00:00:00", std::nullopt},   // other separators
        {"00-00-00-00 ", std::nullopt},  // trailing blank
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParsePasswordText(c.text), c.value);
    }
}

// A field that is not a plain whole number is refused, never read as its leading digits or cut.
TEST(HexText, NumericFieldsAreWholeNumbersOrNothing) {
    const struct {
        const char* text;
        std::optional<uint32_t> value;
    } cases[] = {
        {"0", 0u},
        {"10", 10u},
        {" 300 ", 300u},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},  // past 32 bits: no wrap to 0
        {"99999999999", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {"-1", std::nullopt},
        {"+5", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WholeNumberField(c.text), c.value);
    }
}

TEST(HexText, TagIdTextsByLength) {
    EXPECT_EQ(TagIdByteCount(0), 1u);
    EXPECT_EQ(TagIdByteCount(1), 1u);
    EXPECT_EQ(TagIdByteCount(2), 1u);
    EXPECT_EQ(TagIdByteCount(11), 4u);  // 30-00-E2-00
    EXPECT_EQ(TagIdByteCount(13), 4u);  // a trailing separator and digit do not make a byte
    EXPECT_EQ(TagIdByteCount(14), 5u);
    EXPECT_EQ(TagIdBytes("30-00-E2-00", 4), (std::vector<uint8_t>{0x30, 0x00, 0xE2, 0x00}));
    // Separators are not examined; a short text gives zeros for the bytes it lacks.
    EXPECT_EQ(TagIdBytes("30:00", 3), (std::vector<uint8_t>{0x30, 0x00, 0x00}));
}

TEST(MemoryAccess, ReadWordCounts) {
    struct Case {
        uint32_t length;
        uint32_t words;
    };
    // An odd count rounds up, without the 8-bit wrap that made 255 read nothing.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {5, 3}, {10, 5}, {254, 127}, {255, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(ReadWordCount(c.length), c.words);
    }
}

TEST(MemoryAccess, GridWrites) {
    std::vector<uint8_t> grid;
    for (int i = 0; i < 16; ++i)
        grid.push_back(static_cast<uint8_t>(0x10 + i));

    // Length 5 writes 6 bytes (3 words) from address 4.
    auto user = BuildGridWrite(kUserBank, 4, 5, grid);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->wordPointer, 4u);
    EXPECT_EQ(user->words, (std::vector<uint16_t>{0x1011, 0x1213, 0x1415}));

    // 8 bytes to the EPC bank at address 1: 3 words at word 2, from grid bytes 2 to 7.
    auto epc = BuildGridWrite(kEpcBank, 1, 8, grid);
    ASSERT_TRUE(epc);
    EXPECT_EQ(epc->wordPointer, 2u);
    EXPECT_EQ(epc->words, (std::vector<uint16_t>{0x1213, 0x1415, 0x1617}));

    // Nothing for 0 bytes; 255 grows to 256 bytes instead of wrapping to 0.
    EXPECT_FALSE(BuildGridWrite(kUserBank, 0, 0, grid));
    auto odd = BuildGridWrite(kUserBank, 0, 255, grid);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->words.size(), 128u);

    // Bytes beyond what the grid holds are zeros.
    auto longer = BuildGridWrite(kUserBank, 0, 18, grid);
    ASSERT_TRUE(longer);
    EXPECT_EQ(longer->words.size(), 9u);
    EXPECT_EQ(longer->words.back(), 0);
}

TEST(MemoryAccess, CellTexts) {
    struct Case {
        const char* text;
        bool valid;
        uint8_t byte;
    };
    const Case cases[] = {
        {"", true, 0},
        {"0F", true, 0x0F},
        {"ff", true, 0xFF},
        {"0Fzz", true, 0x0F},
        {"F", false, 0xF},
        {"100", false, 0},
        {"G0", false, 0},
        {"0x1", false, 0},
        // An over-long number saturates rather than wrapping to a small, valid value.
        {"1000000000000000000FF", false, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsValidCellText(c.text), c.valid);
        if (c.valid) {
            EXPECT_EQ(CellByte(c.text), c.byte);
        }
    }
}

TEST(MemoryAccess, BytesFillTheGridRowByRow) {
    EXPECT_EQ(CellOfByte(0).row, 1);
    EXPECT_EQ(CellOfByte(0).column, 1);
    EXPECT_EQ(CellOfByte(9).column, 10);
    EXPECT_EQ(CellOfByte(16).row, 2);
    EXPECT_EQ(CellOfByte(16).column, 1);
    EXPECT_EQ(CellOfByte(254).row, 16);
    EXPECT_EQ(CellOfByte(254).column, 15);
}

}  // namespace
}  // namespace quorvan
