// The speed figure, the activity lamps and the live rate.
#include <gtest/gtest.h>

#include "inventory/lamps.h"
#include "inventory/rate.h"
#include "inventory/speed.h"

namespace quorvan {
namespace {

// Checks the arithmetic behind the inventory display with plain numbers and no clock or thread. A
// speed is count * 1000 / elapsed milliseconds, rounded down, with the elapsed time taken modulo
// 2^32, so a tick that wrapped still gives 2000 ms. The lamps follow the parity of an 8-bit report
// count, and the rate meter turns what was added since the last sample into a figure per second.
TEST(SpeedFigure, ReportsPerSecondOnAWrappingTick) {
    const struct {
        const char* name;
        uint32_t count, start, now;
        std::optional<uint32_t> expected;
    } cases[] = {
        {"50 reports in 2000 ms", 50, 1000, 3000, 25},
        {"7 reports in 35 ms", 7, 500, 535, 200},
        {"no time passed", 7, 500, 500, std::nullopt},
        {"the tick wrapped", 50, 0xFFFFFC18u, 1000, 25},  // 1000 ms before the wrap, 1000 after
        {"truncated", 2, 0, 3000, 0},
        {"beyond 32 bits of count x 1000", 10'000'000, 0, 1'000'000, 10'000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpeedFigure(c.count, c.start, c.now), c.expected) << c.name;
    EXPECT_EQ(SpeedText(25), "25/s");
}

TEST(LampLogic, AlternatesPerReportAndRestsAfterTwoIdleChecks) {
    LampLogic lamps;
    EXPECT_EQ(lamps.Rgb(), kLampIdleRgb);
    std::vector<bool> seen;
    for (int i = 0; i < 4; ++i) {
        lamps.Advance();
        seen.push_back(lamps.Active());
    }
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false}));

    // The fifth report; an odd count lights the lamps.
    lamps.Advance();
    EXPECT_EQ(lamps.Rgb(), kLampActiveRgb);
    EXPECT_FALSE(lamps.IdleCheck()) << "the first check after reports only notes them";
    EXPECT_TRUE(lamps.Active());
    EXPECT_FALSE(lamps.IdleCheck()) << "one idle check is not enough";
    EXPECT_TRUE(lamps.Active());
    EXPECT_TRUE(lamps.IdleCheck()) << "the second idle check in a row rests the lamps";
    EXPECT_FALSE(lamps.Active());

    // A report between idle checks starts the count afresh.
    lamps.Advance();
    EXPECT_FALSE(lamps.IdleCheck());
    EXPECT_FALSE(lamps.IdleCheck());
    lamps.Advance();
    lamps.Advance();
    lamps.Advance();
    // Three new reports make this a first check again, so the idle check before them no longer
    // counts. Nine reports in all is odd, hence active.
    EXPECT_FALSE(lamps.IdleCheck());
    EXPECT_TRUE(lamps.Active());
}

TEST(LampLogic, TheTickWrapsAt256) {
    LampLogic lamps;
    for (int i = 0; i < 256; ++i)
        lamps.Advance();
    EXPECT_FALSE(lamps.Active()) << "256 reports bring the count back to 0, an even number";
    // 256 reports since the last check look like none: the 8-bit count cannot tell.
    EXPECT_FALSE(lamps.IdleCheck());
}

TEST(RateMeter, OneFigurePerSecondAndAMinuteOfHistory) {
    RateMeter rate;
    rate.Add(600);
    rate.Add(400);
    // A sample also empties the count, which is why the next one gives 0.
    EXPECT_EQ(rate.Sample(1000), 1000u);
    EXPECT_EQ(rate.Sample(1000), 0u) << "an empty second";
    rate.Add(300);
    // 300 * 1000 / 1500 = 200.
    EXPECT_EQ(rate.Sample(1500), 200u) << "a late timer stretches the second";
    // No time has passed, and the figure is 0 instead of a division by zero.
    EXPECT_EQ(rate.Sample(0), 0u);
    for (int i = 0; i < 100; ++i) {
        rate.Add(static_cast<uint32_t>(i));
        rate.Sample(1000);
    }
    ASSERT_EQ(rate.History().size(), RateMeter::kHistorySeconds);
    // The loop's samples are 0 to 99, and the last 60 of them begin at 40; the older ones have
    // dropped off the front.
    EXPECT_EQ(rate.History().front(), 40u);
    EXPECT_EQ(rate.History().back(), 99u);
    rate.Reset();
    EXPECT_TRUE(rate.History().empty());
}

}  // namespace
}  // namespace quorvan
