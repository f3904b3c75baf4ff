// The configuration frames, the checks of their answers and the frequency list.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "as3992_config_codec.h"

using namespace kestavi::as3992;

namespace {

// Checks the AS3992 configuration codec without a reader: it walks frequency plans step by step,
// compares request frames byte for byte and judges answers built by hand. Plan follows
// NextFrequency from the start until it returns nothing, and its 100-entry cap lets a walk that
// never ends fail instead of hanging. Its length is also the yardstick for FrequencyCount. Answer
// completes a hand-written frame with a valid checksum, so that only the intended fault remains in
// it.
std::vector<uint32_t> Plan(uint32_t start, uint32_t end, uint32_t increment) {
    std::vector<uint32_t> plan;
    for (std::optional<uint32_t> f = start; f && plan.size() < 100;
         f = NextFrequency(*f, end, increment))
        plan.push_back(*f);
    return plan;
}

Frame Answer(Frame frame) {
    // Callers put a 0 in the last place to make room for the checksum, which overwrites it.
    frame.back() = FrameChecksum(frame.data(), 0, frame.size());
    return frame;
}

TEST(ConfigCodec, FrequencyPlans) {
    auto wide = Plan(920625, 924375, 250);
    // 3750 divided by 250 is 15 steps, plus the start itself.
    ASSERT_EQ(wide.size(), 16u);
    EXPECT_EQ(wide.back(), 924375u);
    // The end belongs to the plan even when the step misses it: 920400 would overshoot, so 920250
    // comes last.
    EXPECT_EQ(Plan(920000, 920250, 200), (std::vector<uint32_t>{920000, 920200, 920250}));
    EXPECT_EQ(Plan(925000, 920000, 250), (std::vector<uint32_t>{925000})) << "start above end";
    EXPECT_EQ(Plan(920000, 921000, 0), (std::vector<uint32_t>{920000})) << "no step";
    EXPECT_EQ(Plan(920000, 920000, 0), (std::vector<uint32_t>{920000}));
    // 0xFFFFFF80 plus 0x80 wraps to 0 in 32 bits, so the comparison with the end must not rely on
    // that sum.
    EXPECT_EQ(Plan(0xFFFFFF00u, 0xFFFFFFF0u, 0x80),
              (std::vector<uint32_t>{0xFFFFFF00u, 0xFFFFFF80u, 0xFFFFFFF0u}))
        << "steps past the 32-bit range end the list";
}

// The count a plan's progress is told up front is the length of the list it walks.
TEST(ConfigCodec, FrequencyCountIsTheLengthOfThePlan) {
    struct Case {
        uint32_t start, end, increment;
    } cases[] = {
        {920625, 924375, 250},
        {920000, 920250, 200},
        {925000, 920000, 250},
        {920000, 921000, 0},
        {920000, 920000, 0},
        {920000, 920000, 250},
        {920000, 920001, 1},
        {902750, 927250, 500},
        {920000, 920999, 1000},
        {0xFFFFFF00u, 0xFFFFFFF0u, 0x80},
        {0xFFFFFF00u, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    // Rows must stay within the 100 entries Plan collects, or the two lengths would differ; the
    // longest here has 50.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end << " by " << c.increment);
        EXPECT_EQ(FrequencyCount(c.start, c.end, c.increment),
                  Plan(c.start, c.end, c.increment).size());
    }
    // The count is 64 bits wide because a range starting at 0 with step 1 would hold one more
    // frequency than 32 bits can express.
    EXPECT_EQ(FrequencyCount(1, 0xFFFFFFFFu, 1), uint64_t{0xFFFFFFFFu})
        << "four billion frequencies, counted without walking them";
}

TEST(ConfigCodec, RequestFrames) {
    // The third byte is the length of the whole frame, and the last is the XOR of the bytes before
    // it, here 0xAF.
    EXPECT_EQ(BuildClearFrequenciesRequest(), (Frame{0x03, 0xAA, 0x06, 0x08, 0x08, 0xAF}));
    // 920625 is 0x0E0C31 and travels low byte first, as 31 0C 0E. The comparison leaves out the
    // final checksum byte.
    Frame set = BuildSetFrequencyRequest(920625, 0x30);
    EXPECT_EQ(Frame(set.begin(), set.end() - 1),
              (Frame{0x03, 0xAA, 0x0A, 0x08, 0x04, 0x31, 0x0C, 0x0E, 0x30}));

    ReaderConfig config{};
    config.linkFreq = 0x05;
    config.coding = 0x02;
    config.session = 0x01;
    config.qBegin = 4;
    Frame gen2 = BuildGen2Request(config);
    ASSERT_EQ(gen2.size(), 17u);
    // The link frequency 0x05 lands at index 5, the coding 0x02 at index 7 and the starting Q of 4
    // at index 13.
    EXPECT_EQ(Frame(gen2.begin(), gen2.end() - 1),
              (Frame{0x03, 0xAA, 0x11, 0x03, 0x01, 0x05, 0x01, 0x02, 0x01, 0x01, 0x00, 0x00, 0x01,
                     0x04, 0x00, 0x00}));
    EXPECT_EQ(BuildValueRequest(kCmdSetRfPower, 0xFF).size(), 6u);
}

TEST(ConfigCodec, FrequencyAnswers) {
    const uint32_t f = 920625;  // 31 0C 0E
    // A refusal can carry error code 0, as the "other" row shows, so callers must look at accepted
    // and not at the code alone. The "checksum" row bypasses Answer to keep its wrong last byte,
    // while the "short" row uses it so that length is its only fault.
    struct Case {
        const char* name;
        Frame answer;
        bool accepted;
        uint8_t errorCode;
    } cases[] = {
        {"echo", Answer({0x02, 0x00, 0x08, 0x09, 0x31, 0x0C, 0x0E, 0}), true, 0},
        {"00 00", Answer({0x02, 0x00, 0x08, 0x09, 0x00, 0x00, 0x00, 0}), false, 1},
        {"00 01", Answer({0x02, 0x00, 0x08, 0x09, 0x00, 0x01, 0x00, 0}), false, 2},
        {"other", Answer({0x02, 0x00, 0x08, 0x09, 0x31, 0x0C, 0x0F, 0}), false, 0},
        {"checksum", {0x02, 0x00, 0x08, 0x09, 0x31, 0x0C, 0x0E, 0x00}, false, 4},
        {"short", Answer({0x02, 0x00, 0x06, 0x09, 0x31, 0}), false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigVerdict verdict = CheckSetFrequency(c.answer, f);
        EXPECT_EQ(verdict.accepted, c.accepted);
        EXPECT_EQ(verdict.errorCode, c.errorCode);
    }
    EXPECT_TRUE(
        CheckClearFrequencies(Answer({0x02, 0x00, 0x08, 0x09, 0xFE, 0xFF, 0x00, 0})).accepted);
    // The checksum is valid here as well, so the refusal rests on the one changed byte, FE instead
    // of FF.
    EXPECT_FALSE(
        CheckClearFrequencies(Answer({0x02, 0x00, 0x08, 0x09, 0xFE, 0xFE, 0x00, 0})).accepted);
}

}  // namespace
