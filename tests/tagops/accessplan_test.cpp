// The addresses and lengths each chip's read and write commands carry: at and past every limit,
// a refusal that names the range and nothing to send, never a value wrapped into range.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "drivers/uhf.h"
#include "tagops/accessplan.h"

namespace quorvan {
namespace {

// Two table-driven tests pass address and length texts to PlanRead and PlanWrite and look at which
// alternative of the returned variant comes back. Each row can describe either outcome: an empty
// refusedKey means the plan fields are compared, a filled one means the refusal's key and range
// are. The refusal fields come last with defaults, so an accepted row simply stops after the plan
// numbers. A refused row writes zeros for the plan fields, and those zeros are not compared with
// anything.
struct ReadCase {
    const char* name;
    int32_t chip;
    const char* address;
    // A byte count as text, while the plan counts 16-bit words: "247" is expected to become 124
    // words, the odd byte rounding up.
    const char* length;
    // Either the plan sent...
    uint16_t wordPointer = 0;
    uint16_t wordCount = 0;
    // ...or the refusal: its key and range.
    std::string_view refusedKey = {};
    // Both bounds are inclusive and use the unit of the text that was refused: words for an
    // address, bytes for a length. 248 is therefore the byte form of 124 words.
    uint32_t low = 0;
    uint32_t high = 0;
};

TEST(AccessPlan, ReadsAtAndPastEachChipsLimits) {
    const std::string_view addr = kAddressRangeKey;
    const std::string_view length = kLengthRangeKey;
    // For each limit, one row sits on it and another just past it. Rounding decides where a length
    // fails: 249 bytes need 125 words, one over the AS3992's 124. Length 0 is accepted here with 0
    // words, unlike in the write table. Text that is no number gets the same refusal as a number
    // out of range.
    const ReadCase cases[] = {
        {"AS3992 last pointer", kChipAS3992, "255", "2", 255, 1},
        {"AS3992 pointer 256", kChipAS3992, "256", "2", 0, 0, addr, 0, 255},
        // Went out as pointer 44 before.
        {"AS3992 pointer 300", kChipAS3992, "300", "2", 0, 0, addr, 0, 255},
        {"AS3992 124 words", kChipAS3992, "0", "248", 0, 124},
        {"AS3992 odd 247 bytes", kChipAS3992, "0", "247", 0, 124},
        {"AS3992 125 words", kChipAS3992, "0", "249", 0, 0, length, 0, 248},
        // Read 0 words before (255 + 1 wrapped in 8 bits).
        {"AS3992 255 bytes", kChipAS3992, "0", "255", 0, 0, length, 0, 248},
        // Read 44 bytes before (300 modulo 256).
        {"AS3992 300 bytes", kChipAS3992, "0", "300", 0, 0, length, 0, 248},
        {"AS3992 length 0", kChipAS3992, "3", "0", 3, 0},
        {"R2000 pointer 65535", kChipR2000, "65535", "4", 65535, 2},
        // Was cut to 16 bits: pointer 0.
        {"R2000 pointer 65536", kChipR2000, "65536", "4", 0, 0, addr, 0, 65535},
        {"R2000 127 words", kChipR2000, "0", "254", 0, 127},
        {"R2000 128 words", kChipR2000, "0", "255", 0, 0, length, 0, 254},
        {"empty Addr", kChipAS3992, "", "2", 0, 0, addr, 0, 255},
        {"letters in Length", kChipAS3992, "0", "abc", 0, 0, length, 0, 248},
        {"empty Length", kChipR2000, "0", "", 0, 0, length, 0, 254},
        {"negative Addr", kChipR2000, "-1", "2", 0, 0, addr, 0, 65535},
        {"Length past 32 bits", kChipAS3992, "0", "4294967298", 0, 0, length, 0, 248},
    };
    for (const ReadCase& c : cases) {
        // The rows share the same assertions, so without the trace a failure would not tell which
        // row broke.
        SCOPED_TRACE(c.name);
        const auto plan = PlanRead(c.chip, c.address, c.length);
        if (c.refusedKey.empty()) {
            // ASSERT leaves the test here on the wrong alternative, because std::get below would
            // throw std::bad_variant_access. The rows after it then do not run.
            ASSERT_TRUE(std::holds_alternative<ReadPlan>(plan));
            EXPECT_EQ(std::get<ReadPlan>(plan).wordPointer, c.wordPointer);
            EXPECT_EQ(std::get<ReadPlan>(plan).wordCount, c.wordCount);
        } else {
            ASSERT_TRUE(std::holds_alternative<AccessRefusal>(plan));
            // The extra parentheses keep the commas inside the braces from being taken as macro
            // argument separators.
            EXPECT_EQ(std::get<AccessRefusal>(plan), (AccessRefusal{c.refusedKey, c.low, c.high}));
        }
    }
}

struct WriteCase {
    const char* name;
    int32_t chip;
    // The bank changes both results: an EPC-bank write skips the PC word, so its pointer is one
    // higher and its word count one lower than the texts give.
    uint16_t bank;
    const char* address;
    const char* length;
    uint32_t wordPointer = 0;
    size_t wordCount = 0;
    std::string_view refusedKey = {};
    uint32_t low = 0;
    uint32_t high = 0;
};

TEST(AccessPlan, WritesAtAndPastEachChipsLimits) {
    const std::string_view addr = kAddressRangeKey;
    const std::string_view length = kLengthRangeKey;
    // The skipped PC word also shifts the EPC bank's ranges. Address 254 becomes pointer 255, so
    // 254 is the last one allowed. 244 bytes are 122 words, of which 121 are sent, and at least 3
    // bytes are needed to leave one word after the PC.
    const WriteCase cases[] = {
        {"AS3992 last pointer", kChipAS3992, kUserBank, "255", "2", 255, 1},
        // Went out as pointer 44 with "Write success" before.
        {"AS3992 pointer 300", kChipAS3992, kUserBank, "300", "2", 0, 0, addr, 0, 255},
        // The EPC bank's write starts one word later.
        {"AS3992 EPC pointer 254", kChipAS3992, kEpcBank, "254", "4", 255, 1},
        {"AS3992 EPC pointer 255", kChipAS3992, kEpcBank, "255", "4", 0, 0, addr, 0, 254},
        {"AS3992 121 words", kChipAS3992, kUserBank, "0", "242", 0, 121},
        {"AS3992 odd 241 bytes", kChipAS3992, kUserBank, "0", "241", 0, 121},
        {"AS3992 122 words", kChipAS3992, kUserBank, "0", "243", 0, 0, length, 1, 242},
        {"AS3992 EPC 121 words sent", kChipAS3992, kEpcBank, "0", "244", 1, 121},
        {"AS3992 EPC 122 words sent", kChipAS3992, kEpcBank, "0", "246", 0, 0, length, 3, 244},
        // Nothing was sent before, and the old result stayed.
        {"length 255", kChipAS3992, kUserBank, "0", "255", 0, 0, length, 1, 242},
        {"length 0", kChipAS3992, kUserBank, "0", "0", 0, 0, length, 1, 242},
        {"empty length", kChipAS3992, kUserBank, "0", "", 0, 0, length, 1, 242},
        {"length abc", kChipAS3992, kUserBank, "0", "abc", 0, 0, length, 1, 242},
        // Two EPC-bank bytes are the PC word alone, which this write leaves out.
        {"EPC bank PC alone", kChipAS3992, kEpcBank, "0", "2", 0, 0, length, 3, 244},
        {"EPC bank one word", kChipAS3992, kEpcBank, "0", "3", 1, 1},
        {"R2000 pointer 65535", kChipR2000, kUserBank, "65535", "2", 65535, 1},
        {"R2000 pointer 65536", kChipR2000, kUserBank, "65536", "2", 0, 0, addr, 0, 65535},
        {"R2000 255 words", kChipR2000, kUserBank, "0", "510", 0, 255},
        {"R2000 256 words", kChipR2000, kUserBank, "0", "511", 0, 0, length, 1, 510},
        {"R2000 EPC 255 words sent", kChipR2000, kEpcBank, "0", "512", 1, 255},
    };
    // One repeated value is enough, since only the pointer and the number of words are compared,
    // not their contents.
    std::vector<uint8_t> grid(kGridBytes, 0x5A);
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = PlanWrite(c.chip, c.bank, c.address, c.length, grid);
        if (c.refusedKey.empty()) {
            ASSERT_TRUE(std::holds_alternative<WriteRequest>(plan));
            EXPECT_EQ(std::get<WriteRequest>(plan).wordPointer, c.wordPointer);
            // The count comes from the words to be sent themselves, so a plan that was accepted
            // but left empty would fail here.
            EXPECT_EQ(std::get<WriteRequest>(plan).words.size(), c.wordCount);
        } else {
            ASSERT_TRUE(std::holds_alternative<AccessRefusal>(plan));
            EXPECT_EQ(std::get<AccessRefusal>(plan), (AccessRefusal{c.refusedKey, c.low, c.high}));
        }
    }
}

}  // namespace
}  // namespace quorvan
