// The locate meter: the two chips' scales, the peak that holds and decays, the rate window and
// the 30-second history.
#include <gtest/gtest.h>

#include "drivers/uhf.h"
#include "locate/meter.h"

namespace quorvan {
namespace {

using namespace std::chrono_literals;

// Every time in these tests is an offset from this one instant, so the meter's clock moves without
// any sleeping.
const LocateClock::time_point t0 = LocateClock::now();

TEST(LocateMeter, EachChipOnItsOwnScale) {
    EXPECT_EQ(ScaleForChip(kChipAS3992), SignalScale::kPercentOf255);
    EXPECT_EQ(ScaleForChip(kChipR2000), SignalScale::kDbm);
    struct Case {
        const char* name;
        SignalScale scale;
        LocateRead read;
        double level;
        const char* text;
    };
    // A percent row divides the low byte by 255: 0x133 is 307, its low byte is 51, and 51 / 255 =
    // 0.2. A dBm row counts in tenths, so -500 reads as -50.0. Level stays within 0 and 1, while
    // the text still shows the value outside the scale.
    const Case cases[] = {
        {"AS3992 signal 51 is 20%", SignalScale::kPercentOf255, {t0, 51, 0}, 0.2, "20%"},
        {"AS3992 signal 255 is full", SignalScale::kPercentOf255, {t0, 255, 0}, 1.0, "100%"},
        {"only the signal's low byte", SignalScale::kPercentOf255, {t0, 0x133, 0}, 0.2, "20%"},
        {"R2000 -50.0 dBm is half way", SignalScale::kDbm, {t0, 0, -500}, 0.5, "-50.0 dBm"},
        {"R2000 below the floor is empty", SignalScale::kDbm, {t0, 0, -1000}, 0.0, "-100.0 dBm"},
        {"R2000 above the top is full", SignalScale::kDbm, {t0, 0, -50}, 1.0, "-5.0 dBm"},
    };
    for (const Case& c : cases) {
        LocateMeter meter(c.scale);
        meter.Add(c.read);
        EXPECT_NEAR(meter.Level(t0), c.level, 1e-9) << c.name;
        EXPECT_EQ(meter.ValueText(t0), c.text) << c.name;
    }
}

TEST(LocateMeter, AReadWithoutAValueCountsButMovesNothing) {
    LocateMeter meter(SignalScale::kDbm);
    // The signal of 40 must not leak into a dBm meter, and an RSSI of 0 stands for no value.
    meter.Add({t0, 40, 0});  // an R2000 report without RSSI
    EXPECT_EQ(meter.Level(t0), 0.0);
    EXPECT_EQ(meter.ValueText(t0), "--");
    EXPECT_EQ(meter.ReadsPerSecond(t0), 1.0);
    EXPECT_TRUE(meter.History().empty());
}

TEST(LocateMeter, PeakHoldsThenFalls) {
    LocateMeter meter(SignalScale::kPercentOf255);
    meter.Add({t0, 204, 0});         // 0.8
    meter.Add({t0 + 100ms, 51, 0});  // 0.2: the peak stays at 0.8
    EXPECT_NEAR(meter.Level(t0 + 100ms), 0.2, 1e-9);
    // The hold runs from the 0.8 read; the lower read 100 ms later neither replaces nor cuts it.
    EXPECT_NEAR(meter.Peak(t0 + LocateMeter::kPeakHold), 0.8, 1e-9);
    EXPECT_NEAR(meter.Peak(t0 + LocateMeter::kPeakHold + 1s), 0.8 - LocateMeter::kPeakFallPerSecond,
                1e-9);
    // The fall ends at exactly 0 and never goes negative.
    EXPECT_EQ(meter.Peak(t0 + LocateMeter::kPeakHold + 10s), 0.0);
    // A read above the falling mark lifts it again.
    meter.Add({t0 + 5s, 128, 0});
    EXPECT_NEAR(meter.Peak(t0 + 5s), 128 / 255.0, 1e-9);
}

TEST(LocateMeter, SilenceEmptiesTheMeterRateAndHistoryForget) {
    LocateMeter meter(SignalScale::kPercentOf255);
    // 25 reads 40 ms apart span 960 ms, so all of them fit in one second of rate.
    for (int i = 0; i < 25; ++i)
        meter.Add({t0 + i * 40ms, 100, 0});
    const auto last = t0 + 24 * 40ms;
    EXPECT_EQ(meter.ReadsPerSecond(last), 25.0);
    // The silence limit is inclusive: the level survives at the limit itself and is gone 1 ms
    // later.
    EXPECT_GT(meter.Level(last + LocateMeter::kSilenceToZero), 0.0);
    EXPECT_EQ(meter.Level(last + LocateMeter::kSilenceToZero + 1ms), 0.0);
    EXPECT_EQ(meter.ReadsPerSecond(last + 2s), 0.0);
    EXPECT_EQ(meter.History().size(), 25u);
    // The new read at 30.5 s moves the cut to 0.5 s. Reads 0 to 12 (up to 480 ms) drop out, reads
    // 13 to 24 stay, and 12 + 1 = 13.
    meter.Add({t0 + 30s + 500ms, 100, 0});
    EXPECT_EQ(meter.History().size(), 13u) << "samples older than 30 s are gone";
    EXPECT_LE(meter.History().back().at - meter.History().front().at, LocateMeter::kHistorySpan);
}

}  // namespace
}  // namespace quorvan
