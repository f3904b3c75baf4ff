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

// Runs the rules behind tag operations on fixed inputs, with no reader involved. TID bytes become
// a designer and model and then a vendor; a tag ID text becomes a select mask or the words of an
// EPC write; a lock area and action become command arguments; a result code becomes a text key.
// Where the chip matters, its constant is passed in and the expected values differ by chip. The
// tests share no state, so each can run alone.
TEST(Tid, DesignerModelAndVendor) {
    struct Case {
        std::vector<uint8_t> tid;
        uint16_t designer;
        uint16_t model;
        const char* vendor;
        const char* picture;
    };
    // The designer is the 12 bits after the first byte and the model the 12 bits after that. E2 80
    // 11 05 splits into 0x801 and 0x105, so the third byte is shared between the two. Neighbouring
    // designers matter too: 0x022 has a vendor, while 0x021 must fall back to the unknown one.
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
        // The trace prints the expected designer in decimal, so 0x801 appears as 2049.
        SCOPED_TRACE(c.designer);
        const TidInfo info = DecodeTid(c.tid.data(), c.tid.size());
        EXPECT_EQ(info.DesignerId, c.designer);
        EXPECT_EQ(info.ModelNumber, c.model);
        // The lookup takes the decoded designer, not the expected one, so a decoding mistake shows
        // up here as a wrong vendor too.
        EXPECT_EQ(VendorFor(info.DesignerId).Name, c.vendor);
        EXPECT_EQ(VendorFor(info.DesignerId).PictureFile, c.picture);
    }
    // The model is padded to three upper-case digits, so 0x00A keeps its zeros.
    EXPECT_EQ(FormatModelNumber(0x105), "0x105");
    EXPECT_EQ(FormatModelNumber(0x80A), "0x80A");
    EXPECT_EQ(FormatModelNumber(0x00A), "0x00A");
}

TEST(Select, TheMaskMatchesTheTagOnEveryReader) {
    // A reader comparing mask bits with the EPC bank from bit 32 gets the EPC alone.
    auto r2000 = BuildTagSelect("30-00-E2-00", kChipR2000);
    ASSERT_TRUE(r2000);
    EXPECT_EQ(r2000->bank, 1);
    // The EPC bank starts with a 16-bit CRC and the 16-bit PC, so the EPC itself begins at bit 32.
    EXPECT_EQ(r2000->bitPointer, 32);
    // The text holds four bytes; without the two PC bytes, two remain, which makes 16 bits.
    EXPECT_EQ(r2000->maskLength, 16);
    EXPECT_EQ(r2000->mask[0], 0xE2);
    EXPECT_EQ(r2000->mask[1], 0x00);
    // The byte after the 16 mask bits must be zero.
    EXPECT_EQ(r2000->mask[2], 0x00);
    EXPECT_EQ(r2000->target, 4);
    EXPECT_EQ(r2000->action, 0);
    EXPECT_EQ(r2000->truncate, 0);

    // The AS3992 library strips the PC itself: it needs it in front, counted in the length.
    auto as3992 = BuildTagSelect("30-00-E2-00", kChipAS3992);
    ASSERT_TRUE(as3992);
    // The same text gives 32 bits here, since all four bytes count.
    EXPECT_EQ(as3992->maskLength, 32);
    EXPECT_EQ(std::vector<uint8_t>(as3992->mask, as3992->mask + 4),
              (std::vector<uint8_t>{0x30, 0x00, 0xE2, 0x00}));

    // A text without an EPC gives no select at all, so callers have to check the result before
    // using it.
    EXPECT_FALSE(BuildTagSelect("", kChipAS3992));

    // A 96-bit EPC fills the 12 bytes the R2000's three mask registers hold.
    auto full = BuildTagSelect("30-00-30-08-33-B2-DD-D9-01-40-00-00-00-01", kChipR2000);
    ASSERT_TRUE(full);
    // 14 bytes of text less the two PC bytes leave 12, so index 11 below is the last byte of the
    // EPC.
    EXPECT_EQ(full->maskLength, 96);
    EXPECT_EQ(full->mask[11], 0x01);

    // Never more than the record's 64 mask bytes, however long the text.
    std::string longText = "30-00";
    // Together with the PC this makes 82 bytes, 18 more than the mask can hold.
    for (int i = 0; i < 80; ++i)
        longText += "-AB";
    auto capped = BuildTagSelect(longText, kChipAS3992);
    ASSERT_TRUE(capped);
    // The length has to shrink with the mask: counting the 82 bytes of text would claim bits
    // beyond the array.
    EXPECT_EQ(capped->maskLength, 64 * 8);
}

// The top five bits of the PC's first byte count the EPC words and are recomputed from the text.
// For two EPC words and a first byte of 0x30, 2 << 3 gives 0x10 and the low three bits add
// nothing, hence 0x1000. For one word and 0x34, 8 plus the kept 4 gives 0x0C00.
TEST(SetEpc, PcLengthFixUp) {
    struct Case {
        std::string text;
        std::vector<uint16_t> words;
    };
    std::string words32 = "30-00";
    for (int i = 1; i < 32; ++i)
        words32 += "-AA-BB";
    std::vector<uint16_t> longest(32, 0xAABB);
    // 31 EPC words fill the five-bit field: 31 << 3 is 0xF8.
    longest.front() = 0xF800;
    const Case cases[] = {
        {"30-00-E2-00-34-12", {0x1000, 0xE200, 0x3412}},
        // The low three bits of the PC's first byte stay.
        {"34-00-AA-BB", {0x0C00, 0xAABB}},
        // Without separators, with blanks, with a mix, with blanks around: the same bytes. The
        // text without separators wrote PC 080E and EPC 0041 before.
        {"3000E2003412", {0x1000, 0xE200, 0x3412}},
        {"30 00 E2 00 34 12", {0x1000, 0xE200, 0x3412}},
        {"30-00 E2003412", {0x1000, 0xE200, 0x3412}},
        {" 30-00-e2-00 ", {0x0800, 0xE200}},
        // The PC and 31 EPC words: the most the length field counts.
        {words32, longest},
    };
    for (const Case& c : cases) {
        // The trace is cut short because the longest text runs to 191 characters.
        SCOPED_TRACE(c.text.substr(0, 20));
        // An unexpected refusal compares unequal to the words, so the result need not be unwrapped
        // first.
        EXPECT_EQ(BuildEpcWrite(c.text), c.words);
    }
}

// Every other text is refused, so nothing is written from it.
TEST(SetEpc, RefusedTexts) {
    // The PC and 32 EPC words, one more than the field can count: 32 << 3 is 0x100, whose low byte
    // is 0 and would declare an empty EPC.
    std::string words33 = "30-00";
    for (int i = 1; i < 33; ++i)
        words33 += "-AA-BB";
    // 64 EPC words overflow the field in the same way, since 64 << 3 is 0x200.
    std::string words65 = "30-00";
    for (int i = 1; i < 65; ++i)
        words65 += "-AA-BB";
    // Being well formed is not enough: "30-00" is one whole word of valid digits, yet it is
    // refused because it would leave the tag without an EPC. An odd byte count is refused rather
    // than padded, since memory is written in whole words.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"blanks", "   "},
        {"one byte", "30"},
        // Wiped the EPC down to a bare PC before.
        {"three bytes", "30-00-E2"},
        {"the PC alone", "30-00"},
        {"an odd byte count", "30-00-11-22-33-44-55"},
        {"an odd digit", "30-00-E2-0"},
        {"a digit past the bytes", "3000E2003"},
        {"not hexadecimal", "30-00-GG-1G"},
        {"two separators", "30--00-E2-00"},
        {"another separator", "30:00:E2:00"},
        {"a separator first", "-30-00-E2-00"},
        {"a separator last", "30-00-E2-00-"},
        {"a sign", "+30-00-E2-00"},
        {"33 words", words33},
        {"65 words", words65},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildEpcWrite(c.text), std::nullopt);
    }
}

TEST(SetPassword, TargetsAndWords) {
    const auto access = PasswordTargetOf(kAccessPasswordType);
    ASSERT_TRUE(access);
    EXPECT_EQ(access->bank, 0);
    // Each password takes two words: kill at 0 and 1, access at 2 and 3. An access password sent
    // to word 0 would overwrite the kill password.
    EXPECT_EQ(access->wordPointer, 2);
    EXPECT_EQ(access->wordCount, 2);
    const auto kill = PasswordTargetOf(kKillPasswordType);
    ASSERT_TRUE(kill);
    EXPECT_EQ(kill->wordPointer, 0);
    EXPECT_EQ(kill->wordCount, 2);
    // A type other than the two gives no target instead of falling back to one of them.
    EXPECT_FALSE(PasswordTargetOf(-1));
    EXPECT_FALSE(PasswordTargetOf(2));
    // The high half comes first, so it lands in the lower word address.
    EXPECT_EQ(PasswordWords(0x1234ABCD), (std::array<uint16_t, 2>{0x1234, 0xABCD}));
    EXPECT_EQ(PasswordWords(0), (std::array<uint16_t, 2>{0, 0}));
}

TEST(Lock, DescriptionKeys) {
    // Passwords and memory banks use separate keys for the same action: secured is 162 for the
    // kill password but 158 for TID memory.
    EXPECT_EQ(LockDescriptionKey(kLockKillPassword, kLockSecuredAccessible), "IDD102_162");
    EXPECT_EQ(LockDescriptionKey(kLockAccessPassword, kLockAccessible), "IDD102_160");
    EXPECT_EQ(LockDescriptionKey(kLockEpcMemory, kLockNeverAccessible), "IDD102_159");
    EXPECT_EQ(LockDescriptionKey(kLockUserMemory, kLockAlwaysAccessible), "IDD102_157");
    EXPECT_EQ(LockDescriptionKey(kLockTidMemory, kLockSecuredAccessible), "IDD102_158");
    EXPECT_EQ(LockDescriptionKey(kLockAccessPassword, kLockNeverAccessible), "IDD102_163");
    // An area or action outside the known ones gives an empty key.
    EXPECT_EQ(LockDescriptionKey(-1, 0), "");
    EXPECT_EQ(LockDescriptionKey(0, 4), "");
}

TEST(Lock, PermanentActionsAreThoseWithThePermalockBit) {
    EXPECT_FALSE(LockIsPermanent(kLockAccessible));
    // Always accessible counts as permanent although the area stays open, because that state can
    // no longer be changed.
    EXPECT_TRUE(LockIsPermanent(kLockAlwaysAccessible));
    EXPECT_FALSE(LockIsPermanent(kLockSecuredAccessible));
    EXPECT_TRUE(LockIsPermanent(kLockNeverAccessible));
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
    // On the R2000 each area has its own two bits, and the second argument masks them. Secured is
    // 2, so for the EPC at bits 4 and 5 the arguments are 2 << 4 = 0x20 and 3 << 4 = 0x30.
    // Accessible is 0, so only the mask says which area is meant. The AS3992 row expects a plain
    // action and area number instead, and the R500 and AS3993 rows expect 0 as the second
    // argument.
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
    // One code can have its own key for one operation and the general key for another: -6 is 128
    // for a read but the general 130, 140 and 143 for the rest. The rows for 1 and INT32_MIN pin
    // the general keys for codes outside the known range. INT32_MIN also catches a lookup that
    // negates the code, which would overflow.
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
        // A placeholder driver: no reader stands behind it.
        {kResultNotSupported, "IDS_TAGOP_NOT_SUPPORTED", "IDS_TAGOP_NOT_SUPPORTED",
         "IDS_TAGOP_NOT_SUPPORTED", "IDS_TAGOP_NOT_SUPPORTED"},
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
