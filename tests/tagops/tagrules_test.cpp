// TID decoding and vendors, the select, Set EPC and Set Password words, lock rules and result
// keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/uhf.h"
#include "tagops/lockargs.h"
#include "tagops/passwordwrite.h"
#include "tagops/resultkeys.h"
#include "tagops/setepc.h"
#include "tagops/tagselect.h"
#include "tagops/tidinfo.h"

namespace quorvan {
namespace {

TEST(Tid, DesignerModelAndVendor) {
    struct Case {
        std::vector<uint8_t> tid;
        uint16_t designer;
        uint16_t model;
        const char* vendor;
        const char* picture;
    };
    const Case cases[] = {
        {{0xE2, 0x80, 0x11, 0x05, 0x00}, 0x801, 0x105, "Impinj", "Impinj.png"},
        {{0xE2, 0x00, 0x68, 0x0A}, 0x006, 0x80A, "NXP Semiconductors", "NXP.png"},
        {{0xE2, 0x00, 0x80, 0x00}, 0x008, 0x000, "Unknown vender", "Unknown.png"},
        {{0xE2, 0x00, 0x10, 0x00}, 0x001, 0x000, "Impinj", "Impinj.png"},
        {{0xE2, 0x82, 0x30, 0x01}, 0x823, 0x001, "Gate Elektronik", "Gate.png"},
        {{0xE2, 0x01, 0x20, 0x00}, 0x012, 0x000, "CAEN RFID ", "CAEN_RFID.png"},
        {{0xE2, 0x81, 0xB0, 0x00}, 0x81B, 0x000, "Nationz(国民技术)", "GUOMIN.png"},
        {{0xE2, 0x02, 0x20, 0x00}, 0x022, 0x000, "扬州稻源", "Daoyuan.png"},
        {{0xE2, 0x02, 0x10, 0x00}, 0x021, 0x000, "Unknown vender", "Unknown.png"},
        {{0xE2, 0x80, 0xA0, 0x00}, 0x80A, 0x000, "Unknown vender", "Unknown.png"},
        {{0, 0, 0, 0}, 0, 0, "Unknown vender", "Unknown.png"},
        {{0xE2, 0x80}, 0, 0, "Unknown vender", "Unknown.png"},  // too short to name anyone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.designer);
        const TidInfo info = DecodeTid(c.tid.data(), c.tid.size());
        EXPECT_EQ(info.DesignerId, c.designer);
        EXPECT_EQ(info.ModelNumber, c.model);
        EXPECT_EQ(VendorFor(info.DesignerId).Name, c.vendor);
        EXPECT_EQ(VendorFor(info.DesignerId).PictureFile, c.picture);
    }
    EXPECT_EQ(FormatModelNumber(0x105), "0x105");
    EXPECT_EQ(FormatModelNumber(0x80A), "0x80A");
    EXPECT_EQ(FormatModelNumber(0x00A), "0x00A");
}

TEST(Select, TheMaskMatchesTheTagOnEveryReader) {
    // A reader comparing mask bits with the EPC bank from bit 32 gets the EPC alone.
    auto r2000 = BuildTagSelect("30-00-E2-00", kChipR2000);
    ASSERT_TRUE(r2000);
    EXPECT_EQ(r2000->bank, 1);
    EXPECT_EQ(r2000->bitPointer, 32);
    EXPECT_EQ(r2000->maskLength, 16);
    EXPECT_EQ(r2000->mask[0], 0xE2);
    EXPECT_EQ(r2000->mask[1], 0x00);
    EXPECT_EQ(r2000->mask[2], 0x00);
    EXPECT_EQ(r2000->target, 4);
    EXPECT_EQ(r2000->action, 0);
    EXPECT_EQ(r2000->truncate, 0);

    // The AS3992 library strips the PC itself: it needs it in front, counted in the length.
    auto as3992 = BuildTagSelect("30-00-E2-00", kChipAS3992);
    ASSERT_TRUE(as3992);
    EXPECT_EQ(as3992->maskLength, 32);
    EXPECT_EQ(std::vector<uint8_t>(as3992->mask, as3992->mask + 4),
              (std::vector<uint8_t>{0x30, 0x00, 0xE2, 0x00}));

    EXPECT_FALSE(BuildTagSelect("", kChipAS3992));

    // A 96-bit EPC fills the 12 bytes the R2000's three mask registers hold.
    auto full = BuildTagSelect("30-00-30-08-33-B2-DD-D9-01-40-00-00-00-01", kChipR2000);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->maskLength, 96);
    EXPECT_EQ(full->mask[11], 0x01);

    // Never more than the record's 64 mask bytes, however long the text.
    std::string longText = "30-00";
    for (int i = 0; i < 80; ++i)
        longText += "-AB";
    auto capped = BuildTagSelect(longText, kChipAS3992);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->maskLength, 64 * 8);
}

TEST(SetEpc, PcLengthFixUp) {
    struct Case {
        std::string text;
        std::optional<std::vector<uint16_t>> words;
    };
    std::string words65 = "30-00";
    for (int i = 1; i < 65; ++i)
        words65 += "-AA-BB";
    std::string words33 = "30-00";
    for (int i = 1; i < 33; ++i)
        words33 += "-AA-BB";
    std::string words32 = "30-00";
    for (int i = 1; i < 32; ++i)
        words32 += "-AA-BB";
    const Case cases[] = {
        {"30-00-E2-00-34-12", std::vector<uint16_t>{0x1000, 0xE200, 0x3412}},
        // The low three bits of the PC's first byte stay.
        {"34-00-AA-BB", std::vector<uint16_t>{0x0C00, 0xAABB}},
        // Seven bytes: the odd last one is dropped.
        {"30-00-11-22-33-44-55", std::vector<uint16_t>{0x1000, 0x1122, 0x3344}},
        // Non-hexadecimal pairs count as the digits before the first other character.
        {"30-00-GG-1G", std::vector<uint16_t>{0x0800, 0x0001}},
        {"", std::vector<uint16_t>{}},
        {"30", std::vector<uint16_t>{}},
        // More than the PC and the 31 EPC words its length field counts.
        {words33, std::nullopt},
        {words65, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        EXPECT_EQ(BuildEpcWrite(c.text), c.words);
    }
    // The PC and 31 EPC words: the most the length field counts.
    const auto longest = BuildEpcWrite(words32);
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->size(), 32u);
    EXPECT_EQ(longest->front(), 0xF800);
    EXPECT_EQ(words65.size(), 389u);  // the 65-word text of the tag-list form
}

TEST(SetPassword, TargetsAndWords) {
    const auto access = PasswordTargetOf(kAccessPasswordType);
    ASSERT_TRUE(access);
    EXPECT_EQ(access->bank, 0);
    EXPECT_EQ(access->wordPointer, 2);
    EXPECT_EQ(access->wordCount, 2);
    const auto kill = PasswordTargetOf(kKillPasswordType);
    ASSERT_TRUE(kill);
    EXPECT_EQ(kill->wordPointer, 0);
    EXPECT_EQ(kill->wordCount, 2);
    EXPECT_FALSE(PasswordTargetOf(-1));
    EXPECT_FALSE(PasswordTargetOf(2));
    EXPECT_EQ(PasswordWords(0x1234ABCD), (std::array<uint16_t, 2>{0x1234, 0xABCD}));
    EXPECT_EQ(PasswordWords(0), (std::array<uint16_t, 2>{0, 0}));
}

TEST(Lock, DescriptionKeys) {
    EXPECT_EQ(LockDescriptionKey(kLockKillPassword, kLockSecuredAccessible), "IDD102_162");
    EXPECT_EQ(LockDescriptionKey(kLockAccessPassword, kLockAccessible), "IDD102_160");
    EXPECT_EQ(LockDescriptionKey(kLockEpcMemory, kLockNeverAccessible), "IDD102_159");
    EXPECT_EQ(LockDescriptionKey(kLockUserMemory, kLockAlwaysAccessible), "IDD102_157");
    EXPECT_EQ(LockDescriptionKey(kLockTidMemory, kLockSecuredAccessible), "IDD102_158");
    EXPECT_EQ(LockDescriptionKey(kLockAccessPassword, kLockNeverAccessible), "IDD102_163");
    EXPECT_EQ(LockDescriptionKey(-1, 0), "");
    EXPECT_EQ(LockDescriptionKey(0, 4), "");
}

TEST(Lock, ArgumentsPerChip) {
    struct Case {
        const char* name;
        int32_t chip;
        int area;
        int action;
        int32_t first;
        int32_t second;
    };
    const Case cases[] = {
        {"AS3992 user, always accessible", kChipAS3992, kLockUserMemory, kLockAlwaysAccessible, 1,
         4},
        {"R2000 EPC, secured", kChipR2000, kLockEpcMemory, kLockSecuredAccessible, 0x20, 0x30},
        {"R2000 user, never", kChipR2000, kLockUserMemory, kLockNeverAccessible, 0x300, 0x300},
        {"R2000 kill password, accessible", kChipR2000, kLockKillPassword, kLockAccessible, 0, 3},
        {"R500 TID, never", kChipR500, kLockTidMemory, kLockNeverAccessible, 3, 0},
        {"AS3993 EPC, secured", kChipAS3993, kLockEpcMemory, kLockSecuredAccessible, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LockArguments args = LockArgumentsFor(c.chip, c.area, c.action);
        EXPECT_EQ(args.action, c.first);
        EXPECT_EQ(args.areaOrMask, c.second);
    }
}

TEST(Results, KeysByCode) {
    struct Case {
        int32_t code;
        const char* read;
        const char* write;
        const char* lock;
        const char* kill;
    };
    const Case cases[] = {
        {0, "IDD102_122", "IDD102_129", "IDD102_138", "IDD102_144"},
        {-1, "IDD102_123", "IDD102_130", "IDD102_135", "IDD102_141"},
        {-2, "IDD102_124", "IDD102_131", "IDD102_136", "IDD102_142"},
        {-3, "IDD102_125", "IDD102_132", "IDD102_140", "IDD102_143"},
        {-4, "IDD102_126", "IDD102_133", "IDD102_139", "IDD102_143"},
        {-5, "IDD102_127", "IDD102_134", "IDD102_137", "IDD102_143"},
        {-6, "IDD102_128", "IDD102_130", "IDD102_140", "IDD102_143"},  // TCP lock link down
        {-7, "IDD102_126", "IDD102_130", "IDD102_140", "IDD102_143"},  // TCP read link down
        {1, "IDD102_126", "IDD102_130", "IDD102_140", "IDD102_143"},
        {INT32_MIN, "IDD102_126", "IDD102_130", "IDD102_140", "IDD102_143"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ReadResultKey(c.code), c.read);
        EXPECT_EQ(WriteResultKey(c.code), c.write);
        EXPECT_EQ(LockResultKey(c.code), c.lock);
        EXPECT_EQ(KillResultKey(c.code), c.kill);
    }
}

}  // namespace
}  // namespace quorvan
