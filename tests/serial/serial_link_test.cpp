// The serial AS3992 exports against the simulated reader on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kestavi/kestavi.h"
#include "readersim/as3992_reader.h"
#include "readersim/pty_line.h"
#include "support/stdout_capture.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

namespace {

// What the inventory callbacks delivered; the callback is a plain function, so this is global.
struct Delivered {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<TagReport> reports;
    int calls = 0;

    void Clear() {
        std::lock_guard lock(mutex);
        reports.clear();
        calls = 0;
    }
    bool WaitForCalls(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return calls >= n; });
    }
    std::vector<TagReport> Reports() {
        std::lock_guard lock(mutex);
        return reports;
    }
} g_delivered;

int32_t Collect(TagReport* reports, int32_t count) {
    std::lock_guard lock(g_delivered.mutex);
    g_delivered.reports.insert(g_delivered.reports.end(), reports, reports + (count & 0xFFFF));
    ++g_delivered.calls;
    g_delivered.changed.notify_all();
    return 0;
}

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class SerialLink : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("KESTAVI_COM7", line_->path().c_str(), 1);
        info_.portNumber = 7;
        info_.baudRate = 115200;
        g_delivered.Clear();
    }
    void TearDown() override { as3992_disConnect(); }

    void Connect() { ASSERT_EQ(as3992_connect(&info_), 1); }
    void Faults(readersim::As3992Faults faults) { reader_.SetFaults(faults); }
    size_t RequestCount() const { return reader_.Requests().size(); }
    Bytes LastRequest() const { return reader_.Requests().back(); }
    Bytes PcEpc(size_t tag) {
        return reader_.WithTags([&](auto& tags) { return tags.tags()[tag].PcEpc(); });
    }
    void Select(size_t tag) {
        Bytes pcEpc = PcEpc(tag);
        SelectParams params{};
        params.maskLength = static_cast<int32_t>(8 * pcEpc.size());
        std::memcpy(params.mask, pcEpc.data(), pcEpc.size());
        ASSERT_EQ(as3992_select(params), 1);
    }

    readersim::As3992Reader reader_{readersim::TagPopulation::Demo(3)};
    std::unique_ptr<readersim::PtyLine> line_ = std::make_unique<readersim::PtyLine>(reader_);
    ReaderInfo info_{};
};

TEST_F(SerialLink, ConnectReadsBothVersions) {
    reader_.SetVersions("HW 7", "FW 2.1");
    Connect();
    EXPECT_STREQ(info_.hardwareVersion, "HW 7");
    EXPECT_STREQ(info_.softwareVersion, "FW 2.1");
    auto requests = reader_.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], (Bytes{0x03, 0xAA, 0x07, 0x05, 0x01, 0x00, 0xAA})) << "the stop";
    EXPECT_EQ(requests[1], (Bytes{0x03, 0xAA, 0x06, 0x02, 0x01, 0xAC}));
    EXPECT_EQ(requests[2], (Bytes{0x03, 0xAA, 0x06, 0x02, 0x00, 0xAD}));
}

// A session that ended without the stop leaves the reader streaming reports, which it sends in
// front of every answer. The next connect stops it, and everything works as usual.
TEST_F(SerialLink, ConnectRecoversAReaderLeftStreaming) {
    reader_.SetVersions("HW 7", "FW 2.1");
    Connect();
    std::thread worker([] {
        TagReport scratch{};
        as3992_inventory(&scratch, Collect);
    });
    ASSERT_TRUE(g_delivered.WaitForCalls(3));
    as3992_disConnect();  // ends the worker's read; the reader never heard a stop
    worker.join();
    ASSERT_TRUE(reader_.Streaming());

    info_ = {};
    info_.portNumber = 7;
    info_.baudRate = 115200;
    const auto start = Clock::now();
    ASSERT_EQ(as3992_connect(&info_), 1);
    EXPECT_LT(MillisecondsSince(start), 3000);
    EXPECT_STREQ(info_.hardwareVersion, "HW 7");
    EXPECT_STREQ(info_.softwareVersion, "FW 2.1");
    EXPECT_FALSE(reader_.Streaming());
    g_delivered.Clear();
    TagReport scratch{};
    EXPECT_EQ(as3992_inventoryOnce(&scratch, Collect), 3);
    EXPECT_EQ(as3992_Reset(), 1);
}

TEST_F(SerialLink, LineTakesTheNonStandardBaudRates) {
    for (uint32_t baud : {14400u, 56000u, 128000u, 256000u}) {
        info_.baudRate = baud;
        EXPECT_EQ(as3992_connect(&info_), 1) << baud;
        as3992_disConnect();
    }
}

TEST_F(SerialLink, ConnectFailures) {
    StdoutCapture capture;
    info_.portNumber = 250;  // no such device
    EXPECT_EQ(as3992_connect(&info_), 0);
    EXPECT_EQ(capture.Text(), "CreateFile feiled\r\n");

    // A silent reader fails the handshake, and the port is closed again.
    info_.portNumber = 7;
    Faults({.silent = true});
    EXPECT_EQ(as3992_connect(&info_), 0);
    EXPECT_EQ(RequestCount(), 2u) << "the stop and the first version request";
    EXPECT_EQ(as3992_Reset(), 0);
    EXPECT_EQ(RequestCount(), 2u);
    EXPECT_EQ(as3992_disConnect(), 0);
}

TEST_F(SerialLink, PortIsNotShared) {
    Connect();
    StdoutCapture capture;
    intptr_t handle = 0;
    EXPECT_EQ(RFID_RadioOpen(7, 115200, &handle, 0), 0);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(capture.Text(), "CreateFile feiled\r\n");
    EXPECT_EQ(RFID_RadioOpen(7, 115200, nullptr, 0), 0);
}

TEST_F(SerialLink, ResetAndReboot) {
    Connect();
    EXPECT_EQ(as3992_Reset(), 1);
    EXPECT_EQ(as3992_Reboot(), 1);
    EXPECT_EQ(LastRequest(), (Bytes{0x03, 0xAA, 0x07, 0x19, 0x00, 0xFA, 0x4D}));
    Faults({.status = 0x00});
    EXPECT_EQ(as3992_Reset(), 0);
    Faults({.garbageBefore = {0x55}});
    EXPECT_EQ(as3992_Reboot(), 0);
}

TEST_F(SerialLink, AnswersMustArriveWithinTheTotalReadLimit) {
    Connect();
    // Six bytes may take 10 ms each plus 50 ms in all, whatever gap between bytes is allowed.
    Faults({.byteDelayMs = 1});
    EXPECT_EQ(as3992_Reset(), 1);
    Faults({.byteDelayMs = 60});
    EXPECT_EQ(as3992_Reset(), 0);
}

TEST_F(SerialLink, SilentReaderEndsAReadAfterTheTotalLimit) {
    Connect();
    Faults({.silent = true});
    auto start = Clock::now();
    EXPECT_EQ(as3992_lock(0, 4, 0), -1);  // 6-byte answer, interval 500 ms
    auto elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, 90);
    EXPECT_LT(elapsed, 450);
}

TEST_F(SerialLink, SingleInventoryDeliversEveryTag) {
    Connect();
    TagReport scratch{};
    EXPECT_EQ(as3992_inventoryOnce(&scratch, Collect), 3);
    auto reports = g_delivered.Reports();
    ASSERT_EQ(reports.size(), 3u);
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(Bytes(reports[i].data, reports[i].data + reports[i].length), PcEpc(i));
        EXPECT_NE(reports[i].signal, 0);
        EXPECT_EQ(reports[i].frequency, 920625);
    }
    EXPECT_EQ(LastRequest(), (Bytes{0x03, 0xAA, 0x07, 0x05, 0x01, 0x02, 0xA8}));

    Faults({.silent = true});
    EXPECT_EQ(as3992_inventoryOnce(&scratch, Collect), 0);
}

TEST_F(SerialLink, ContinuousInventoryStopsFromAnotherThread) {
    Connect();
    int32_t result = -1;
    std::thread worker([&] {
        TagReport scratch{};
        result = as3992_inventory(&scratch, Collect);
    });
    ASSERT_TRUE(g_delivered.WaitForCalls(5));
    auto stopped = Clock::now();
    EXPECT_EQ(as3992_stop_inventory(), 1);
    worker.join();
    auto elapsed = MillisecondsSince(stopped);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(reader_.Streaming());
    EXPECT_EQ(LastRequest(), (Bytes{0x03, 0xAA, 0x07, 0x05, 0x01, 0x00, 0xAA}));
    // The header read gives up about 90 ms after the last report, which may have left a little
    // before the stop.
    EXPECT_GE(elapsed, 40);
    EXPECT_LT(elapsed, 1500);
}

TEST_F(SerialLink, BadReportsAreDroppedAndTheLoopGoesOn) {
    Connect();
    TagReport scratch{};
    {
        StdoutCapture capture;
        Faults({.badChecksum = true});
        EXPECT_EQ(as3992_inventoryOnce(&scratch, Collect), 0);
        EXPECT_EQ(capture.Text(), "CRC error\r\n");
        EXPECT_EQ(g_delivered.calls, 0);
    }
    // Byte 9 announcing more than the frame holds delivers only the entries inside it.
    Faults({.entryBytes = 0xFF});
    EXPECT_EQ(as3992_inventoryOnce(&scratch, Collect), 3);

    // Line noise ahead of each report: the loop survives and still ends when the reader stops.
    Faults({.garbageBefore = {0x11, 0x22, 0x33}});
    std::thread worker([] {
        TagReport scratch{};
        as3992_inventory(&scratch, Collect);
    });
    std::this_thread::sleep_for(100ms);
    as3992_stop_inventory();
    worker.join();
    // Noise never became a tag, and once the reader is quiet the next exchanges are in step.
    std::vector<Bytes> known;
    for (size_t tag = 0; tag < 3; ++tag)
        known.push_back(PcEpc(tag));
    for (const TagReport& r : g_delivered.Reports())
        EXPECT_NE(std::find(known.begin(), known.end(), Bytes(r.data, r.data + r.length)),
                  known.end());
    Faults({});
    EXPECT_EQ(as3992_Reset(), 1);
    g_delivered.Clear();
    EXPECT_EQ(as3992_inventoryOnce(&scratch, Collect), 3);
}

TEST_F(SerialLink, LineDroppedMidInventory) {
    Connect();
    Faults({.dropLineAfterReports = 3});
    TagReport scratch{};
    auto start = Clock::now();
    EXPECT_EQ(as3992_inventory(&scratch, Collect), 0);
    EXPECT_LT(MillisecondsSince(start), 3000);
    // A loaded machine can stall the reader past the silence that ends a stream before its third
    // report; nothing after the drop may arrive.
    EXPECT_GE(g_delivered.calls, 1);
    EXPECT_LE(g_delivered.calls, 3);
    EXPECT_EQ(as3992_Reset(), 0);
}

TEST_F(SerialLink, TagAccessFollowsTheTag) {
    Connect();
    Select(1);
    TagReport out{};
    ASSERT_EQ(as3992_read(2, 0, 2, 0, &out), 0);
    ASSERT_EQ(out.length, 4);
    EXPECT_EQ(out.data[0], 0xE2);

    const uint16_t user = 0xBEEF;
    EXPECT_EQ(as3992_write(3, 0, 1, &user, 0), 0);
    ASSERT_EQ(as3992_read(3, 0, 1, 0, &out), 0);
    EXPECT_EQ(Bytes(out.data, out.data + 2), (Bytes{0xBE, 0xEF}));

    const uint16_t passwords[4] = {0x1111, 0x2222, 0x1234, 0x5678};  // kill, access
    EXPECT_EQ(as3992_write(0, 0, 4, passwords, 0), 0);
    EXPECT_EQ(as3992_lock(2, 4, 0x99999999), -5) << "wrong access password";
    EXPECT_EQ(as3992_lock(2, 4, 0x12345678), 0);
    EXPECT_EQ(as3992_write(3, 0, 1, &user, 0), 0xFF) << "secured bank without the password";
    EXPECT_EQ(as3992_write(3, 0, 1, &user, 0x0BADCAFE), 0xFB) << "wrong password";
    EXPECT_EQ(as3992_write(3, 0, 1, &user, 0x12345678), 0);
    EXPECT_EQ(as3992_lock(3, 2, 0x12345678), 0);
    EXPECT_EQ(as3992_lock(0, 2, 0x12345678), -4) << "permanent lock";

    EXPECT_EQ(as3992_kill(0x22221111), -3);
    EXPECT_EQ(as3992_kill(0x11112222), 0);
    TagReport scratch{};
    EXPECT_EQ(as3992_inventoryOnce(&scratch, Collect), 2) << "a killed tag stays silent";
    EXPECT_EQ(as3992_read(2, 0, 2, 0, &out), 0xFA) << "nothing selected any more";
}

TEST_F(SerialLink, ReadResultCodes) {
    Connect();
    Select(0);
    struct Case {
        readersim::As3992Faults faults;
        int32_t code;
    };
    const Case cases[] = {
        {{.status = 0x84}, 0xFB},      {{.status = 0x0A}, 0xFD}, {{.status = 0xFF}, 0xFC},
        {{.badChecksum = true}, 0xFE}, {{.silent = true}, 0xFF},
    };
    for (const auto& c : cases) {
        Faults(c.faults);
        TagReport out{};
        EXPECT_EQ(as3992_read(1, 2, 6, 0, &out), c.code);
    }
}

TEST_F(SerialLink, ReadSendsNoPasswordAndWriteOfNothingSendsNothing) {
    Connect();
    TagReport out{};
    as3992_read(1, 2, 6, 0, &out);
    Bytes first = LastRequest();
    as3992_read(1, 2, 6, 0xDEADBEEF, &out);
    EXPECT_EQ(LastRequest(), first);

    size_t before = RequestCount();
    const uint16_t word = 1;
    EXPECT_EQ(as3992_write(3, 0, 0, &word, 0), 0xFF);
    EXPECT_EQ(RequestCount(), before);
}

TEST_F(SerialLink, SelectRetriesAreBounded) {
    Connect();
    struct Case {
        const char* name;
        readersim::As3992Faults faults;
        size_t frames;
    };
    const Case cases[] = {
        {"refusing reader", {.status = 0x01}, 11},
        {"corrupt answers", {.badChecksum = true}, 11},
        {"short answers", {.truncateTo = 4}, 11},
        {"silent reader", {.silent = true}, 1},
    };
    SelectParams params{};
    params.maskLength = 112;
    for (const auto& c : cases) {
        Faults(c.faults);
        size_t before = RequestCount();
        EXPECT_EQ(as3992_select(params), 0) << c.name;
        EXPECT_EQ(RequestCount() - before, c.frames) << c.name;
    }
}

TEST_F(SerialLink, BankInventoryReturnsTheFirstTagsBank) {
    Connect();
    BankReport report{};
    ASSERT_EQ(as3992_callInventoryBank(2, 0, 2, &report), 1);
    EXPECT_EQ(Bytes(report.epc, report.epc + report.epcLength), PcEpc(0));
    ASSERT_EQ(report.bankLength, 4);
    EXPECT_EQ(report.bank[0], 0xE2);
    Faults({.silent = true});
    EXPECT_EQ(as3992_callInventoryBank(2, 0, 2, &report), 0);
}

TEST_F(SerialLink, TagRecords) {
    Connect();
    const Bytes epc(12, 0xAB), shortRecord{1, 2, 3, 4};
    EXPECT_EQ(as3992_AddTagRecord(epc.data(), 12), 0);
    EXPECT_EQ(as3992_AddTagRecord(shortRecord.data(), 4), 0);
    EXPECT_EQ(LastRequest().size(), 64u);

    TagRecordList list{};
    EXPECT_EQ(as3992_ReadTagRecord(&list), 12);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.entries[1].length, 4);
    EXPECT_EQ(Bytes(list.entries[1].data, list.entries[1].data + 4), shortRecord);

    EXPECT_EQ(as3992_DelTagRecord(epc.data(), 12), 0);
    EXPECT_EQ(as3992_DelTagRecord(epc.data(), 12), 1) << "the reader's status for a missing record";
    EXPECT_EQ(as3992_DelAllTagRecord(0, 0), 0);
    EXPECT_EQ(as3992_ReadTagRecord(&list), 0);

    Faults({.silent = true});
    EXPECT_EQ(as3992_AddTagRecord(epc.data(), 12), -1);
    EXPECT_EQ(as3992_DelTagRecord(epc.data(), 12), -1);
    EXPECT_EQ(as3992_DelAllTagRecord(0, 0), -1);
}

TEST_F(SerialLink, NothingTouchesTheLineAfterDisconnect) {
    Connect();
    EXPECT_EQ(as3992_disConnect(), 1);
    EXPECT_EQ(as3992_disConnect(), 0);
    size_t before = RequestCount();
    TagReport out{};
    const uint16_t word = 1;
    EXPECT_EQ(as3992_Reset(), 0);
    EXPECT_EQ(as3992_inventoryOnce(&out, Collect), 0);
    EXPECT_EQ(as3992_read(1, 0, 1, 0, &out), 0xFF);
    EXPECT_EQ(as3992_write(1, 0, 1, &word, 0), 0xFF);
    EXPECT_EQ(as3992_lock(0, 0, 0), -1);
    EXPECT_EQ(as3992_kill(1), -1);
    EXPECT_EQ(as3992_stop_inventory(), 1);
    EXPECT_EQ(RequestCount(), before);
}

}  // namespace
