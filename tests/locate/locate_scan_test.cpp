// The locate scan through the working drivers against the simulated readers: the select that
// goes out on the EPC, only that tag's reads handed over while the others answer too, the meter
// following the tag's slowly rising and falling signal, the tag picked from the list's row on every
// link and EPC length, a frame shared with another tag kept off the meter, and a prompt stop that
// never reaches the reader during another job.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "drivers/uhf.h"
#include "inventory/worker.h"
#include "locate/scan.h"
#include "readersim/as3992_reader.h"
#include "readersim/indy_reader.h"
#include "readersim/pty_line.h"
#include "readersim/tcp_line.h"
#include "session/session.h"
#include "taglist/taglist.h"
#include "tagops/hextext.h"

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

void ExpectFollowed(const LocateRun& run, SignalScale scale, bool othersAnswer) {
    ASSERT_GE(run.reads.size(), 8u);
    if (othersAnswer)
        EXPECT_GT(run.othersDropped, 0u) << "the simulated reader lets every tag answer";
    else
        EXPECT_EQ(run.othersDropped, 0u) << "the select lets the tag alone answer";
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
    ExpectFollowed(run, SignalScale::kPercentOf255, /*othersAnswer=*/false);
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
    // The simulated R2000 takes the select for tag access only.
    ExpectFollowed(run, SignalScale::kDbm, /*othersAnswer=*/true);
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

// The Tag ID texts of a tag list as the window fills it, without widgets.
class RowTexts : public TagListView {
  public:
    void AppendRow(uint32_t, std::string_view) override {}
    void SetCellText(uint32_t key, TagColumn column, std::string_view text) override {
        if (column == TagColumn::kTagId) rows[key] = std::string(text);
    }
    void SetCellProgressMax(uint32_t, TagColumn, uint32_t) override {}
    void SetCellProgressValue(uint32_t, TagColumn, uint32_t) override {}
    void DeleteAllRows() override { rows.clear(); }
    std::map<uint32_t, std::string> rows;
};

class ListSink : public ReportSink {
  public:
    ListSink(TagListModel& model, int32_t chip) : model_(model), chip_(chip) {}
    void OnReports(const TagReport* reports, uint16_t count) override {
        for (uint16_t i = 0; i < count; ++i)
            model_.Apply(ReadingOf(reports[i], 0), chip_);
    }

  private:
    TagListModel& model_;
    int32_t chip_;
};

// Tags of 64, 96 and 128 bits whose EPCs share no beginning.
TagPopulation ThreeLengths() {
    TagPopulation field;
    for (const size_t bytes : {8u, 12u, 16u}) {
        std::vector<uint8_t> epc(bytes);
        for (size_t i = 0; i < bytes; ++i)
            epc[i] = static_cast<uint8_t>(0x10 * bytes + i);
        field.tags().push_back(readersim::MakeTag(epc, 0x806, 0x894));
    }
    return field;
}

struct Link {
    const char* name;
    int32_t chip;
    int32_t link;
};

class ListRowLocates : public ::testing::TestWithParam<Link> {};

// The row the list shows for each tag is what locate is handed; every tag is found from its row,
// whatever the link does behind the EPC (an R2000 report's CRC, a TCP report's fixed 14 bytes).
TEST_P(ListRowLocates, EveryEpcLength) {
    const Link link = GetParam();
    std::unique_ptr<readersim::As3992Reader> as3992;
    std::unique_ptr<readersim::IndyReader> indy;
    std::unique_ptr<readersim::PtyLine> pty;
    std::unique_ptr<readersim::TcpLine> tcp;
    UHF* driver = nullptr;
    if (link.chip == kChipR2000) {
        indy = std::make_unique<readersim::IndyReader>(ThreeLengths());
        pty = std::make_unique<readersim::PtyLine>(*indy);
        driver = &Drivers().r2000Com;
        Connect(*driver, 34, *pty, kChipR2000);
    } else if (link.link == kLinkTcp) {
        as3992 = std::make_unique<readersim::As3992Reader>(ThreeLengths());
        as3992->SetTcpReports(true);
        tcp = readersim::TcpLine::Listen(*as3992);
        driver = &Drivers().as3992Tcp;
        driver->SetChipType(kChipAS3992);
        driver->SetLinkType(kLinkTcp);
        const TcpEndpoint endpoint{"127.0.0.1", tcp->port()};
        ASSERT_EQ(driver->Connect(&endpoint), 1);
    } else {
        as3992 = std::make_unique<readersim::As3992Reader>(ThreeLengths());
        pty = std::make_unique<readersim::PtyLine>(*as3992);
        driver = &Drivers().as3992Com;
        Connect(*driver, 35, *pty, kChipAS3992);
    }
    RowTexts rows;
    TagListModel model(rows);
    {
        ListSink sink(model, link.chip);
        ScopedReportSink scope(sink);
        if (link.chip == kChipR2000)
            driver->Inventory(0, &ThreadInventoryCallback);
        else
            driver->InventoryOnce(0, &ThreadInventoryCallback);
    }
    ASSERT_EQ(rows.rows.size(), 3u);
    for (const auto& [key, text] : rows.rows) {
        LocateScan scan(*driver, TagIdBytes(text, TagIdByteCount(text.size())));
        size_t reads = 0;
        scan.Start();
        const auto end = LocateClock::now() + 3s;
        while (reads < 3 && LocateClock::now() < end) {
            std::this_thread::sleep_for(20ms);
            reads += scan.Take().size();
        }
        scan.Stop();
        EXPECT_GE(reads, 3u) << link.name << " row " << text;
    }
    driver->Disconnect(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Links, ListRowLocates,
                         ::testing::Values(Link{"R2000", kChipR2000, kLinkCom},
                                           Link{"As3992Tcp", kChipAS3992, kLinkTcp},
                                           Link{"As3992Serial", kChipAS3992, kLinkCom}),
                         [](const auto& info) { return std::string(info.param.name); });

// An AS3992 report frame has one signal byte for all its tags. A neighbour the select takes in
// too (its EPC begins with the located one) shares frames with the tag: those reads count, but
// only the frames that hold the tag alone move the meter, never the neighbour's strong signal.
TEST(LocateScan, As3992FramesSharedWithANeighbourDoNotMoveTheMeter) {
    constexpr int8_t kNeighbourSignal = 0x7E;
    TagPopulation field = FieldWithLocateTag();
    std::vector<uint8_t> longer{0xBE, 0xEF, 0x00, 0x01};
    longer.insert(longer.begin(), readersim::kLocateEpc.begin(), readersim::kLocateEpc.end());
    readersim::Tag neighbour = readersim::MakeTag(longer, 0x806, 0x894);
    neighbour.signal = kNeighbourSignal;
    neighbour.answerChance = 0.5;
    field.tags().push_back(neighbour);
    readersim::As3992Reader reader(std::move(field));
    readersim::PtyLine line(reader);
    AS3992_COM& driver = Drivers().as3992Com;
    Connect(driver, 36, line, kChipAS3992);
    const std::vector<uint8_t> pcEpc =
        reader.WithTags([](TagPopulation& f) { return f.tags()[f.tags().size() - 2].PcEpc(); });

    LocateScan scan(driver, pcEpc);
    std::vector<LocateRead> reads;
    scan.Start();
    const auto end = LocateClock::now() + 5s;
    auto alone = [&] {
        return std::count_if(reads.begin(), reads.end(), [](auto& r) { return r.signal != 0; });
    };
    while ((alone() < 5 || scan.SharedReads() < 5) && LocateClock::now() < end) {
        std::this_thread::sleep_for(20ms);
        for (const LocateRead& read : scan.Take())
            reads.push_back(read);
    }
    scan.Stop();
    for (const LocateRead& read : scan.Take())
        reads.push_back(read);
    EXPECT_GE(scan.SharedReads(), 5u);
    EXPECT_GE(alone(), 5);
    EXPECT_GT(scan.OthersDropped(), 0u) << "the neighbour answered";
    for (const LocateRead& read : reads) {
        if (read.signal == 0) continue;
        EXPECT_GE(read.signal, readersim::kLocateFar - 1);
        EXPECT_LE(read.signal, readersim::kLocateNear + 1);
    }
    driver.Disconnect(nullptr);
}

// A reader behind a session, counting the stops that reach it while another job holds it (a
// tag write, which the R2000's stop, an abort, would cut short). Its Inventory runs until stopped;
// a stop that comes before the call is lost, as with a real reader.
class CountingDriver : public UHF {
  public:
    CountingDriver() {
        SetChipType(kChipR2000);
        SetLinkType(kLinkCom);
    }
    int32_t Inventory(int32_t, InventoryCallback) override {
        std::unique_lock lock(mutex_);
        stopped_ = false;
        ++inventories_;
        inInventory_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return stopped_; });
        inInventory_ = false;
        return 1;
    }
    int32_t StopInventory() override {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        stopsDuringJob_ += inJob_ ? 1 : 0;
        changed_.notify_all();
        return 1;
    }
    // The other job: holds the reader for `time`.
    void Job(std::chrono::milliseconds time) {
        {
            std::lock_guard lock(mutex_);
            inJob_ = true;
            changed_.notify_all();
        }
        std::this_thread::sleep_for(time);
        std::lock_guard lock(mutex_);
        inJob_ = false;
        ++jobsDone_;
    }
    bool WaitFor(const std::function<bool()>& check) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, check);
    }
    int stopsDuringJob_ = 0;
    int inventories_ = 0;
    int jobsDone_ = 0;
    bool inInventory_ = false;
    bool inJob_ = false;
    std::mutex mutex_;

  private:
    std::condition_variable changed_;
    bool stopped_ = false;
};

// A slice of the scan waiting behind a long job sends nothing to the reader, and a stop asked
// for meanwhile cancels the slice rather than reaching the reader.
TEST(LocateScan, NoStopReachesTheReaderDuringAnotherJob) {
    CountingDriver reader;
    ReaderSession session(reader);
    const std::vector<uint8_t> pcEpc{0x30, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    LocateScan scan(session.Proxy(), pcEpc);
    scan.Start();
    ASSERT_TRUE(reader.WaitFor([&] { return reader.inInventory_; }));
    session.Post("IDS_SESSION_BUSY_TAG", [&](UHF&, SessionCall&) {
        reader.Job(1500ms);
        return 1;
    });
    // The slice ends, the job runs, the next slice waits behind it; then Stop is pressed.
    ASSERT_TRUE(reader.WaitFor([&] { return reader.inJob_; }));
    std::this_thread::sleep_for(600ms);
    scan.Stop();
    EXPECT_FALSE(scan.Running());
    std::lock_guard lock(reader.mutex_);
    EXPECT_EQ(reader.jobsDone_, 1);
    EXPECT_EQ(reader.stopsDuringJob_, 0);
    EXPECT_EQ(reader.inventories_, 1) << "the cancelled slice never reached the reader";
    EXPECT_FALSE(reader.inInventory_);
}

}  // namespace
}  // namespace quorvan
