// The AS3992 commands over TCP against the simulated reader on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "kestavi/kestavi.h"
#include "readersim/as3992_reader.h"
#include "readersim/tcp_line.h"
#include "support/stdout_capture.h"
#include "tcp_support.h"

using readersim::As3992Faults;
using readersim::As3992Reader;
using readersim::TcpLine;

namespace {

// Drives the library's TCP commands against a simulated reader and checks return codes, request
// bytes and delivered tags. The fixture connects before each test, and that connect already sends
// the stop frame below, so the reader's request list is never empty and counts are taken as
// differences. Tests change the reader through its faults and tags; a fault set stays in force
// until the next one replaces it. Tags and link notes arrive by callback in the global recorders
// g_tags and g_notes, which SetUp clears.
const Bytes kStopFrame{0x03, 0xAA, 0x07, 0x05, 0x01, 0x00, 0xAA};

class TcpCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        reader_.SetTcpReports(true);
        line_ = TcpLine::Listen(reader_);
        g_tags.Clear();
        g_notes.Clear();
        as3992Tcp_SetNotifyCallBack(RecordNote);
        TcpEndpoint endpoint{"127.0.0.1", line_->port()};
        ASSERT_EQ(as3992Tcp_connect(&endpoint), 1);
    }
    // Also runs after tests whose link is already lost, so the result is not checked.
    void TearDown() override { as3992Tcp_disConnect(); }

    void Faults(const As3992Faults& faults) { reader_.SetFaults(faults); }
    // Shrinking drops tags from the end, so the remaining ones keep their index. The reader starts
    // with three.
    void KeepTags(size_t count) {
        reader_.WithTags([&](auto& tags) {
            tags.tags().resize(count);
            return 0;
        });
    }
    // Needs at least one recorded request, which the connect's stop provides.
    Bytes LastRequest() const { return reader_.Requests().back(); }
    Bytes PcEpc(size_t tag) {
        return reader_.WithTags([&](auto& tags) { return tags.tags()[tag].PcEpc(); });
    }
    // The mask is the tag's whole PcEpc() and its length counts bits: 14 bytes give 112. The bytes
    // must fit into params.mask.
    int32_t Select(size_t tag) {
        Bytes pcEpc = PcEpc(tag);
        SelectParams params{};
        params.maskLength = static_cast<int32_t>(8 * pcEpc.size());
        std::memcpy(params.mask, pcEpc.data(), pcEpc.size());
        return as3992Tcp_select(params);
    }

    As3992Reader reader_;
    std::unique_ptr<TcpLine> line_;
};

// Connects and disconnects first, so the commands meet a link that was in use and then closed.
TEST(TcpLinkDown, EveryExportRefusesWithItsCodeAndSendsNothing) {
    As3992Reader reader;
    auto line = TcpLine::Listen(reader);
    TcpEndpoint endpoint{"127.0.0.1", line->port()};
    ASSERT_EQ(as3992Tcp_connect(&endpoint), 1);
    // The reader may record the frame after the connect has returned, so the test waits for it
    // before comparing.
    ASSERT_TRUE(reader.WaitForRequests(1, 2s));
    ASSERT_EQ(reader.Requests(), std::vector<Bytes>{kStopFrame}) << "the connect's stop";
    ASSERT_EQ(as3992Tcp_disConnect(), 1);

    char hw[40], sw[40];
    ReaderConfig config{};
    config.startFreq = config.endFreq = 920625;
    TagReport out{};
    const uint16_t word = 0x1234;
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        int32_t expected;
        // The least time the call must take: both inventories pause 100 ms before they return, the
        // others need not.
        long long pauseMs;
    } cases[] = {
        {"version", [&] { return as3992Tcp_Getversion(hw, sw); }, 0, 0},
        {"reset", [] { return as3992Tcp_Reset(); }, 0, 0},
        {"reboot", [] { return as3992Tcp_Reboot(); }, 0, 0},
        {"config 0", [&] { return as3992Tcp_config(&config, 0); }, 0, 0},
        {"config 6", [&] { return as3992Tcp_config(&config, 6); }, 0, 0},
        {"config 7", [&] { return as3992Tcp_config(&config, 7); }, 0, 0},
        {"config 8", [&] { return as3992Tcp_config(&config, 8); }, 0, 0},
        {"config 9", [&] { return as3992Tcp_config(&config, 9); }, 0, 0},
        {"select", [] { return as3992Tcp_select(SelectParams{}); }, 0, 0},
        {"stop", [] { return as3992Tcp_stop_inventory(); }, 0, 0},
        {"inventory once", [] { return as3992Tcp_inventoryOnce(nullptr, RecordTags); }, 0, 100},
        {"inventory", [] { return as3992Tcp_inventory(nullptr, RecordTags); }, 0, 100},
        {"read", [&] { return as3992Tcp_read(1, 2, 6, 0, &out); }, 0xF9, 0},
        {"write", [&] { return as3992Tcp_write(3, 0, 1, &word, 0); }, 0xFA, 0},
        {"lock", [] { return as3992Tcp_lock(2, 4, 0); }, -6, 0},
        {"kill", [] { return as3992Tcp_kill(0x12345678); }, -4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto start = Clock::now();
        EXPECT_EQ(c.call(), c.expected);
        auto elapsed = MillisecondsSince(start);
        EXPECT_GE(elapsed, c.pauseMs);
        EXPECT_LT(elapsed, c.pauseMs + 500);
    }
    // Still only the connect's stop, so none of the sixteen calls reached the reader.
    EXPECT_EQ(reader.Requests().size(), 1u);
}

TEST_F(TcpCommands, VersionsResetAndReboot) {
    reader_.SetVersions("HW-TCP 7", "FW-TCP 9.1");
    char hw[40] = {}, sw[40] = {};
    ASSERT_EQ(as3992Tcp_Getversion(hw, sw), 1);
    EXPECT_STREQ(hw, "HW-TCP 7");
    EXPECT_STREQ(sw, "FW-TCP 9.1");

    EXPECT_EQ(as3992Tcp_Reset(), 1);
    EXPECT_EQ(as3992Tcp_Reboot(), 1);
    // Byte 2 is the length, 7, and the last byte the XOR of those before it: 03^AA^07^19^00^FA =
    // 4D.
    EXPECT_EQ(LastRequest(), (Bytes{0x03, 0xAA, 0x07, 0x19, 0x00, 0xFA, 0x4D}));
    Faults({.status = 0x00});
    EXPECT_EQ(as3992Tcp_Reset(), 0) << "status 0 is no acknowledgement";
    Faults({.silent = true});
    EXPECT_EQ(as3992Tcp_Getversion(hw, sw), 0);
}

// A session that ended without the stop leaves the reader streaming reports to whichever host
// connects next, in front of every answer. The next connect stops it.
TEST_F(TcpCommands, ConnectRecoversAReaderLeftStreaming) {
    reader_.SetVersions("HW-TCP 7", "FW-TCP 9.1");
    std::thread worker([] { as3992Tcp_inventory(nullptr, RecordTags); });
    // Three deliveries prove that the reader is streaming before the link is cut.
    ASSERT_TRUE(g_tags.WaitForCalls(3));
    as3992Tcp_disConnect();  // ends the worker's receive; the reader never heard a stop
    worker.join();
    // The reader's side has to notice the loss before the next connect, or the old connection
    // could be taken for the new one.
    ASSERT_TRUE(line_->WaitConnected(5s, false));
    // The precondition of the test: without a stream still running, the connect would have nothing
    // to recover from.
    ASSERT_TRUE(reader_.Streaming());

    TcpEndpoint endpoint{"127.0.0.1", line_->port()};
    ASSERT_EQ(as3992Tcp_connect(&endpoint), 1);
    EXPECT_FALSE(reader_.Streaming());
    char hw[40] = {}, sw[40] = {};
    ASSERT_EQ(as3992Tcp_Getversion(hw, sw), 1);
    EXPECT_STREQ(hw, "HW-TCP 7");
    EXPECT_STREQ(sw, "FW-TCP 9.1");
    // Drops the reports of the first session, so only the new round is recorded.
    g_tags.Clear();
    EXPECT_EQ(as3992Tcp_inventoryOnce(nullptr, RecordTags), 3);
}

TEST_F(TcpCommands, InventoryRoundDeliversFixedEntries) {
    KeepTags(2);  // one report of 39 bytes: two 14-byte entries from byte 10
    EXPECT_EQ(as3992Tcp_inventoryOnce(nullptr, RecordTags), 2);
    auto tags = g_tags.Items();
    ASSERT_EQ(tags.size(), 2u);
    // Entries are compared by index, so the reader's tag order must be kept.
    for (size_t i = 0; i < tags.size(); ++i) {
        // Two bytes of PC and twelve of EPC.
        EXPECT_EQ(tags[i].length, 14);
        EXPECT_EQ(Bytes(tags[i].data, tags[i].data + 14), PcEpc(i));
        EXPECT_NE(tags[i].signal, 0);
        EXPECT_EQ(tags[i].frequency, 920625);
    }
    // Differs from the stop frame in byte 5, 2 instead of 0, and so in the checksum, A8 instead of
    // AA.
    EXPECT_EQ(LastRequest(), (Bytes{0x03, 0xAA, 0x07, 0x05, 0x01, 0x02, 0xA8}));

    Faults({.silent = true});
    auto start = Clock::now();
    // A round without reports ends by itself with no tags instead of waiting on.
    EXPECT_EQ(as3992Tcp_inventoryOnce(nullptr, RecordTags), 0);
    EXPECT_LT(MillisecondsSince(start), 1000);
}

TEST_F(TcpCommands, ReportArrivingInPiecesIsReassembled) {
    // Every byte its own write: no single receive holds a whole report.
    Faults({.byteDelayMs = 1});
    // All three tags must still be counted, so partial receives are neither dropped nor taken for
    // whole reports.
    EXPECT_EQ(as3992Tcp_inventoryOnce(nullptr, RecordTags), 3);
    EXPECT_EQ(g_tags.Items().size(), 3u);
}

TEST_F(TcpCommands, DamagedReportsAreDropped) {
    KeepTags(1);  // a report of 25 bytes: 21 behind the header
    {
        // The library prints the checksum error to standard output, so the capture must exist
        // during the call. The block ends it before the next case.
        StdoutCapture capture;
        Faults({.badChecksum = true});
        EXPECT_EQ(as3992Tcp_inventoryOnce(nullptr, RecordTags), 0);
        EXPECT_EQ(capture.Text(), "CRC error\r\n");
    }
    Faults({.truncateTo = 24});  // 20 bytes behind the header: no room for an entry
    EXPECT_EQ(as3992Tcp_inventoryOnce(nullptr, RecordTags), 0);
    // Covers both damaged reports: neither reached the callback.
    EXPECT_EQ(g_tags.Calls(), 0u);

    Faults({});
    // A sound report is read correctly afterwards, so the damaged ones left no stray bytes in the
    // stream.
    EXPECT_EQ(as3992Tcp_inventoryOnce(nullptr, RecordTags), 1);
}

TEST_F(TcpCommands, ContinuousInventoryStopsFromAnotherThread) {
    // Starts at 1 so that the 0 checked below must come from the finished inventory.
    std::atomic<int32_t> result{1};
    std::thread worker([&] { result = as3992Tcp_inventory(nullptr, RecordTags); });
    // The stop is sent only once reports are flowing, so it really interrupts a running inventory.
    ASSERT_TRUE(g_tags.WaitForCalls(5));
    auto stopped = Clock::now();
    EXPECT_EQ(as3992Tcp_stop_inventory(), 1);
    worker.join();
    // The header receive gives up 50 ms after the last report.
    EXPECT_LT(MillisecondsSince(stopped), 1000);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(reader_.Streaming());
    EXPECT_EQ(LastRequest(), kStopFrame);
    // A stopped inventory keeps its link, so no loss is notified.
    EXPECT_EQ(g_notes.Calls(), 0u);
}

TEST_F(TcpCommands, ReaderLostMidInventory) {
    Faults({.dropLineAfterReports = 3});
    // The inventory itself finds the loss and returns -1, where a stopped one returns 0.
    EXPECT_EQ(as3992Tcp_inventory(nullptr, RecordTags), -1);
    EXPECT_EQ(g_tags.Calls(), 3u) << "reports sent before the loss still arrive";
    auto notes = g_notes.Items();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].linkMode, 1);
    EXPECT_EQ(notes[0].clientConnected, 0);

    // Later commands must fail without sending, with the codes they give on a closed link, such as
    // 0xF9 for a read.
    size_t requests = reader_.Requests().size();
    TagReport out{};
    EXPECT_EQ(as3992Tcp_read(1, 2, 6, 0, &out), 0xF9);
    EXPECT_EQ(as3992Tcp_stop_inventory(), 0);
    EXPECT_EQ(reader_.Requests().size(), requests);
}

TEST_F(TcpCommands, TagAccessFollowsTheTag) {
    ASSERT_EQ(Select(1), 1);
    Bytes select = LastRequest();
    // The 112 mask bits given to Select include the PC, but only the 12 EPC bytes are sent: 5
    // bytes in front, 12 of mask and 1 of checksum make 18.
    ASSERT_EQ(select.size(), 18u) << "96-bit EPC: the same frame as on the serial link";
    EXPECT_EQ(Bytes(select.begin(), select.begin() + 5), (Bytes{0x03, 0xAA, 0x12, 0x06, 0x0C}));

    TagReport out{};
    // In Gen2 EPC memory, word 0 is the CRC and word 1 the PC, so six words from word 2 are the 12
    // EPC bytes.
    ASSERT_EQ(as3992Tcp_read(1, 2, 6, 0, &out), 0);
    Bytes pcEpc = PcEpc(1);
    EXPECT_EQ(Bytes(out.data, out.data + out.length), Bytes(pcEpc.begin() + 2, pcEpc.end()));

    const uint16_t word = 0xBEEF;
    EXPECT_EQ(as3992Tcp_write(3, 0, 1, &word, 0), 0);
    ASSERT_EQ(as3992Tcp_read(3, 0, 1, 0, &out), 0);
    // Words travel with the high byte first, so 0xBEEF comes back as BE EF.
    EXPECT_EQ(Bytes(out.data, out.data + 2), (Bytes{0xBE, 0xEF}));

    // Action 3 (never accessible) on area 4 (user memory): area in byte 4, action in byte 5.
    EXPECT_EQ(as3992Tcp_lock(3, 4, 0), 0);
    EXPECT_EQ(LastRequest()[4], 4);
    EXPECT_EQ(LastRequest()[5], 3);
    EXPECT_EQ(reader_.WithTags([](auto& tags) { return tags.tags()[1].locks[4]; }),
              readersim::kNeverAccessible);
    EXPECT_EQ(as3992Tcp_write(3, 0, 1, &word, 0), 0xFF) << "locked user memory";

    // Reserved memory begins with the kill password, high word first, so these two words make
    // 0x11112222.
    const uint16_t passwords[2] = {0x1111, 0x2222};
    EXPECT_EQ(as3992Tcp_write(0, 0, 2, passwords, 0), 0);
    // The halves are swapped here and the kill is refused. This has to come before the right
    // password, since a killed tag answers nothing more.
    EXPECT_EQ(as3992Tcp_kill(0x22221111), -3);
    EXPECT_EQ(as3992Tcp_kill(0x11112222), 0);
    EXPECT_EQ(reader_.WithTags([](auto& tags) { return tags.tags()[1].killed; }), true);
}

TEST_F(TcpCommands, AnswerCodes) {
    TagReport out{};
    const uint16_t word = 0x1234;
    // The answer is forced by the fault, so no tag is selected first. A status in the answer, a
    // short answer and a bad checksum each have their own code for lock: -5 or -4, -1 and -2.
    struct Case {
        const char* name;
        As3992Faults faults;
        std::function<int32_t()> call;
        int32_t expected;
    } cases[] = {
        {"read, locked", {.status = 0x84}, [&] { return as3992Tcp_read(1, 2, 1, 0, &out); }, 0xFB},
        {"read, unanswered",
         {.silent = true},
         [&] { return as3992Tcp_read(1, 2, 1, 0, &out); },
         0xFF},
        {"write, status 0x83 is no success over TCP",
         {.status = 0x83},
         [&] { return as3992Tcp_write(1, 2, 1, &word, 0); },
         0xFF},
        {"write, short answer",
         {.truncateTo = 6},
         [&] { return as3992Tcp_write(1, 2, 1, &word, 0); },
         0xFF},
        {"lock, password", {.status = 0x02}, [] { return as3992Tcp_lock(2, 4, 0); }, -5},
        {"lock, failed", {.status = 0x84}, [] { return as3992Tcp_lock(2, 4, 0); }, -4},
        {"lock, short answer", {.truncateTo = 5}, [] { return as3992Tcp_lock(2, 4, 0); }, -1},
        {"lock, checksum", {.badChecksum = true}, [] { return as3992Tcp_lock(2, 4, 0); }, -2},
        {"kill, refused", {.status = 0x03}, [] { return as3992Tcp_kill(1); }, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Faults(c.faults);
        EXPECT_EQ(c.call(), c.expected);
    }
}

TEST_F(TcpCommands, SelectRetriesAreBounded) {
    const size_t before = reader_.Requests().size();
    Faults({.status = 0x01});
    EXPECT_EQ(Select(0), 0);
    // The first request and ten repeats, as the reader answers each with the failing status.
    EXPECT_EQ(reader_.Requests().size() - before, 11u);
    Faults({.silent = true});
    EXPECT_EQ(Select(0), 0);
    // The total since the start of the test: the 11 from above and a single unanswered one.
    EXPECT_EQ(reader_.Requests().size() - before, 12u) << "silence ends the select at once";
}

}  // namespace
