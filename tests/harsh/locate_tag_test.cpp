// The locate tag: its signal rises and falls slowly, as if the operator walked up to it and away
// again, the same way for the same start time, and both chips report it as they report signals.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "kestavi/kestavi.h"
#include "link_support.h"
#include "readersim/as3992_reader.h"
#include "readersim/indy_reader.h"
#include "readersim/pty_line.h"
#include "support/stdout_capture.h"
#include "tcp/tcp_support.h"

namespace {

using readersim::kLocateFar;
using readersim::kLocateNear;
using TimePoint = Clock::time_point;

// Both serial tests route this port through KESTAVI_COM12, each to the pseudo-terminal of its own
// reader.
constexpr int kPort = 12;

// Start time and period shape only the signal, so a tag built with a default start identifies
// locate tags placed with any other start.
Bytes LocatePcEpc() {
    return readersim::MakeLocateTag({}).PcEpc();
}

// Times are passed to SignalAt instead of being slept through, so the walk costs no real time. The
// last case checks that the curve repeats: 5 * 10 s / 2 is 25 s, two whole walks plus 5 s, which
// is the near point again.
TEST(LocateCurve, FarAtTheStartNearHalfWayFarAgainAfterAPeriod) {
    const TimePoint start = Clock::now();
    const std::chrono::milliseconds period = 10s;
    const auto tag = readersim::MakeLocateTag(start, period);
    const int middle = (kLocateFar + kLocateNear) / 2;
    struct Case {
        const char* name;
        Clock::duration at;
        int signal;
    };
    const Case cases[] = {
        {"at the start", 0s, kLocateFar},
        {"a quarter of the way", period / 4, middle},
        {"at the tag", period / 2, kLocateNear},
        {"on the way back", 3 * period / 4, middle},
        {"back where it started", period, kLocateFar},
        {"a walk later", 5 * period / 2, kLocateNear},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tag.SignalAt(start + c.at), c.signal) << c.name;
}

TEST(LocateCurve, RisesThenFallsInSmallSteps) {
    const TimePoint start = Clock::now();
    const auto tag = readersim::MakeLocateTag(start, 10s);
    int previous = tag.SignalAt(start);
    for (auto at = 100ms; at <= 10s; at += 100ms) {
        const int signal = tag.SignalAt(start + at);
        // Half of the 10 s period is the turning point; the sample at exactly 5 s still counts as
        // part of the rise.
        if (at <= 5s)
            EXPECT_GE(signal, previous) << at.count();
        else
            EXPECT_LE(signal, previous) << at.count();
        EXPECT_LE(std::abs(signal - previous), 3) << "a walk, not a jump, at " << at.count();
        previous = signal;
    }
}

// Signals of the locate tag as the library delivered them, with the moment each arrived.
struct Sighting {
    // Taken on the host when the callback runs, so it lies somewhat after the moment the reader
    // sampled the signal.
    TimePoint at;
    int signal;
};
std::mutex g_sightingsMutex;
std::vector<Sighting> g_sightings;

// Only the low 16 bits of count are used as the number of entries, so 0x10002 would walk two
// reports. The clock is read before the lock, so waiting for the mutex does not shift the time.
// Whole records are compared, since these reports hold the PC and EPC without a CRC behind them.
int32_t RecordSightings(TagReport* reports, int32_t count) {
    const auto now = Clock::now();
    const Bytes locate = LocatePcEpc();
    std::lock_guard lock(g_sightingsMutex);
    for (int i = 0; i < (count & 0xFFFF); ++i)
        if (Bytes(reports[i].data, reports[i].data + reports[i].length) == locate)
            g_sightings.push_back({now, reports[i].signal});
    return 0;
}

TEST(LocateOverSerial, As3992ReportsFollowTheWalk) {
    const auto period = 2s;
    const TimePoint start = Clock::now();
    auto field = readersim::TagPopulation::Demo(2);
    field.Place(readersim::MakeLocateTag(start, period));
    readersim::As3992Reader reader(field);
    reader.SetTagsPerReport(1);  // one signal byte a report: each tag's own signal
    readersim::PtyLine line(reader);
    ASSERT_TRUE(ConnectSerial(Chip::kAs3992, kPort, line.path()));
    g_sightings.clear();
    // The inventory below blocks the test's thread, so the stop has to come from another one.
    // Sleeping until an absolute time ties the end to the walk: a slow connect shortens the
    // inventory but still leaves the stop 200 ms after the full period.
    std::thread stopper([&] {
        std::this_thread::sleep_until(start + period + 200ms);
        as3992_stop_inventory();
    });
    TagReport scratch{};
    as3992_inventory(&scratch, RecordSightings);
    stopper.join();
    as3992_disConnect();

    // The same start and period give the same curve as the tag inside the reader, so expected
    // signals can be computed afterwards.
    const auto tag = readersim::MakeLocateTag(start, period);
    std::lock_guard lock(g_sightingsMutex);
    ASSERT_GT(g_sightings.size(), 20u) << "the locate tag answers every round";
    int lowest = 255, highest = 0;
    size_t onTheCurve = 0;
    for (const auto& s : g_sightings) {
        lowest = std::min(lowest, s.signal);
        highest = std::max(highest, s.signal);
        // The report left a little before it arrived.
        int low = 255, high = 0;
        // Sixteen samples cover the 150 ms before arrival; a signal counts as on the curve within
        // one unit of their range, so a range of 60 to 66 accepts 59 to 67.
        for (auto back = 0ms; back <= 150ms; back += 10ms) {
            low = std::min<int>(low, tag.SignalAt(s.at - back));
            high = std::max<int>(high, tag.SignalAt(s.at - back));
        }
        onTheCurve += s.signal >= low - 1 && s.signal <= high + 1 ? 1 : 0;
    }
    EXPECT_LE(lowest, kLocateFar + 6);
    EXPECT_GE(highest, kLocateNear - 6);
    // Nine in ten, in whole numbers: 40 sightings need at least 36 on the curve.
    EXPECT_GE(onTheCurve * 10, g_sightings.size() * 9) << "most reports on the curve";
}

TEST(LocateOverSerial, R2000ReportsTheSignalAndItsRssi) {
    const auto period = 60s;  // slow enough to stand still during one round
    struct Case {
        const char* name;
        Clock::duration walked;
        int signal;
    };
    const Case cases[] = {
        {"far away", 0s, kLocateFar},
        {"at the tag", period / 2, kLocateNear},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto field = readersim::TagPopulation::Demo(2);
        // Moving the start back puts the tag mid-walk at once: 30 s back on a 60 s period places
        // it at the near point.
        field.Place(readersim::MakeLocateTag(Clock::now() - c.walked, period));
        readersim::IndyReader reader(field);
        readersim::PtyLine line(reader);
        StdoutCapture quiet;
        ASSERT_TRUE(ConnectSerial(Chip::kR2000, kPort, line.path()));
        g_tags.Clear();
        TagReport scratch{};
        // Without streaming switched on in the reader, this inventory ends by itself, so no second
        // thread has to stop it.
        indy_inventory(&scratch, RecordTags);
        indy_disConnnect();
        const Bytes locate = LocatePcEpc();
        size_t seen = 0;
        for (const TagReport& r : g_tags.Items()) {
            // Inventory records carry the tag's CRC behind its PC and EPC.
            if (r.length < locate.size() || !std::equal(locate.begin(), locate.end(), r.data))
                continue;
            ++seen;
            EXPECT_NEAR(r.signal, c.signal, 2);
            // A tolerance of zero demands the exact value: signal 60 must come with -400, which is
            // -40.0 dB.
            EXPECT_NEAR(r.rssi, 10 * r.signal - 1000, 0) << "tenths of dB, as the chip gives them";
        }
        // Also keeps the loop from passing without having checked a record.
        EXPECT_EQ(seen, 1u);
    }
}

}  // namespace
