// The locate scan through the working drivers against the simulated readers: the select that
// goes out on the EPC, only that tag's reads handed over while the others answer too, the meter
// following the tag's slowly rising and falling signal, and a prompt stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "drivers/uhf.h"
#include "locate/scan.h"
#include "readersim/as3992_reader.h"
#include "readersim/indy_reader.h"
#include "readersim/pty_line.h"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using readersim::TagPopulation;

constexpr auto kSweep = 2000ms;

TagPopulation FieldWithLocateTag() {
    TagPopulation field = TagPopulation::Demo(3);
    field.tags().push_back(readersim::MakeLocateTag(LocateClock::now(), kSweep));
    return field;
}

void Connect(UHF& driver, int port, const readersim::PtyLine& line, int32_t chip) {
    setenv(("KESTAVI_COM" + std::to_string(port)).c_str(), line.path().c_str(), 1);
    driver.SetChipType(chip);
    driver.SetLinkType(kLinkCom);
    ReaderInfo info{};
    info.portNumber = static_cast<uint8_t>(port);
    info.baudRate = 115200;
    ASSERT_EQ(driver.Connect(&info), 1);
}

// Runs the scan for one sweep and a half, feeding a meter as the window does.
struct LocateRun {
    std::vector<LocateRead> reads;
    double lowest = 1, highest = 0;
    size_t othersDropped = 0;
    LocateClock::duration stopTook{};
};

LocateRun Locate(UHF& driver, const std::vector<uint8_t>& pcEpc) {
    LocateScan scan(driver, pcEpc);
    LocateMeter meter(ScaleForChip(driver.GetChipType()));
    LocateRun run;
    scan.Start();
    const auto end = LocateClock::now() + kSweep + kSweep / 2;
    while (LocateClock::now() < end) {
        std::this_thread::sleep_for(20ms);
        for (const LocateRead& read : scan.Take()) {
            meter.Add(read);
            run.reads.push_back(read);
            const double level = meter.Level(read.at);
            run.lowest = std::min(run.lowest, level);
            run.highest = std::max(run.highest, level);
        }
    }
    const auto stopping = LocateClock::now();
    scan.Stop();
    run.stopTook = LocateClock::now() - stopping;
    run.othersDropped = scan.OthersDropped();
    return run;
}

void ExpectFollowed(const LocateRun& run, SignalScale scale) {
    ASSERT_GE(run.reads.size(), 8u);
    EXPECT_GT(run.othersDropped, 0u) << "the simulated reader lets every tag answer";
    // The sweep goes from far to near and back: the meter saw most of that span.
    const LocateRead far{
        {}, readersim::kLocateFar, static_cast<int16_t>(10 * readersim::kLocateFar - 1000)};
    const LocateRead near{
        {}, readersim::kLocateNear, static_cast<int16_t>(10 * readersim::kLocateNear - 1000)};
    const double span = LocateMeter::LevelOf(scale, near) - LocateMeter::LevelOf(scale, far);
    EXPECT_GT(run.highest - run.lowest, 0.6 * span);
    EXPECT_LT(run.stopTook, 2s);
}

TEST(LocateScan, As3992SelectsTheEpcAndCountsOnlyThatTag) {
    readersim::As3992Reader reader(FieldWithLocateTag());
    readersim::PtyLine line(reader);
    AS3992_COM& driver = Drivers().as3992Com;
    Connect(driver, 31, line, kChipAS3992);
    // The connect's own stop of a leftover stream is not the locate's.
    const size_t connectRequests = reader.Requests().size();
    const std::vector<uint8_t> pcEpc =
        reader.WithTags([](TagPopulation& f) { return f.tags().back().PcEpc(); });
    const LocateRun run = Locate(driver, pcEpc);
    ExpectFollowed(run, SignalScale::kPercentOf255);
    for (const LocateRead& read : run.reads) {
        EXPECT_GE(read.signal, readersim::kLocateFar - 1);
        EXPECT_LE(read.signal, readersim::kLocateNear + 1);
    }
    // The select command on the EPC went out before the inventory: 03 AA, n + 6, 06, n, EPC.
    auto requests = reader.Requests();
    requests.erase(requests.begin(), requests.begin() + connectRequests);
    std::vector<uint8_t> select{0x03, 0xAA, 0x12, 0x06, 0x0C};
    select.insert(select.end(), pcEpc.begin() + 2, pcEpc.end());
    const auto at = std::find_if(requests.begin(), requests.end(), [&](const auto& r) {
        return r.size() > select.size() && std::equal(select.begin(), select.end(), r.begin());
    });
    ASSERT_NE(at, requests.end());
    const auto inventory = std::find_if(requests.begin(), requests.end(),
                                        [](const auto& r) { return r.size() > 3 && r[3] == 0x05; });
    EXPECT_LT(at, inventory);
    EXPECT_TRUE(reader.WaitUntilQuiet(2s)) << "the stop reached the reader";
    driver.Disconnect(nullptr);
}

TEST(LocateScan, R2000SelectsTheEpcBankFromBit32) {
    readersim::IndyReader reader(FieldWithLocateTag());
    readersim::PtyLine line(reader);
    R2000_COM& driver = Drivers().r2000Com;
    Connect(driver, 32, line, kChipR2000);
    const std::vector<uint8_t> pcEpc =
        reader.WithTags([](TagPopulation& f) { return f.tags().back().PcEpc(); });
    const LocateRun run = Locate(driver, pcEpc);
    ExpectFollowed(run, SignalScale::kDbm);
    EXPECT_EQ(reader.Register(0x0802), 1u) << "EPC bank";
    EXPECT_EQ(reader.Register(0x0803), 32u) << "behind the CRC and PC";
    EXPECT_EQ(reader.Register(0x0804), 96u) << "the whole EPC";
    const uint32_t firstMaskWord =
        pcEpc[2] | pcEpc[3] << 8 | pcEpc[4] << 16 | uint32_t(pcEpc[5]) << 24;
    EXPECT_EQ(reader.Register(0x0805), firstMaskWord);
    driver.Disconnect(nullptr);
}

// A stop that comes at once, before the scan thread is inside its inventory, still ends it.
TEST(LocateScan, StopRightAfterStartEndsTheScan) {
    readersim::As3992Reader reader(FieldWithLocateTag());
    readersim::PtyLine line(reader);
    AS3992_COM& driver = Drivers().as3992Com;
    Connect(driver, 33, line, kChipAS3992);
    const std::vector<uint8_t> pcEpc =
        reader.WithTags([](TagPopulation& f) { return f.tags().back().PcEpc(); });
    for (int i = 0; i < 5; ++i) {
        LocateScan scan(driver, pcEpc);
        scan.Start();
        scan.Stop();
        EXPECT_FALSE(scan.Running());
    }
    EXPECT_TRUE(reader.WaitUntilQuiet(2s));
    driver.Disconnect(nullptr);
}

}  // namespace
}  // namespace quorvan
