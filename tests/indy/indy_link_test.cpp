// The Indy exports against the simulated R2000 reader on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kestavi/kestavi.h"
#include "readersim/indy_reader.h"
#include "readersim/pty_line.h"
#include "support/stdout_capture.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using HostPacket = readersim::IndyReader::HostPacket;
using Writes = std::vector<std::pair<uint16_t, uint32_t>>;

namespace {

// Runs the exported Indy calls against a simulated reader at the far end of a pseudo-terminal. The
// fixture ties port 9 to that terminal through an environment variable, and a test then opens the
// port, issues a command and looks at three places: the eight-byte packets the reader received,
// the records and stdout trace the host produced, and the simulated tags' memory. Callbacks are
// plain functions without a context argument, so they leave their results in globals that SetUp
// clears. Faults set on the reader last until the next SetFaults, so tests reset them before
// checking recovery.
constexpr int kPort = 9;
constexpr HostPacket kAbort{0x40, 0x03, 0, 0, 0, 0, 0, 0};

// Inventory records as delivered, and the count each callback was given. The Indy exports call
// back on the calling thread.
std::vector<TagReport> g_reports;
std::vector<int32_t> g_counts;

// The low 16 bits of count are the number of records. The whole value is kept as given, so stray
// high bits would show when a test compares g_counts.
int32_t Collect(TagReport* reports, int32_t count) {
    g_reports.insert(g_reports.end(), reports, reports + (count & 0xFFFF));
    g_counts.push_back(count);
    return 0;
}

// Whether an inventory running on another thread has delivered a record yet.
struct FirstRecord {
    std::mutex mutex;
    std::condition_variable seen;
    bool arrived = false;
} g_firstRecord;

// Runs on the inventory's thread. Setting the flag under the mutex keeps the waiting test from
// missing the notification between its check and its sleep. The records are ignored, so g_reports
// is not touched from a second thread.
int32_t NoteFirstRecord(TagReport*, int32_t) {
    std::lock_guard lock(g_firstRecord.mutex);
    g_firstRecord.arrived = true;
    g_firstRecord.seen.notify_all();
    return 0;
}

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The bytes are widened before the shift because a uint8_t would promote to int, and a top byte of
// 0x80 or more would not fit after << 24. Bytes 78 56 34 12 give 0x12345678.
uint32_t LittleEndian32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

std::string HexTrace(const Bytes& bytes) {
    std::string text;
    // Room for a colon, two digits and the terminating zero; a uint8_t cannot print wider than
    // that under %02X.
    char hex[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(hex, sizeof hex, "%s%02X", i == 0 ? "" : ":", bytes[i]);
        text += hex;
    }
    return text;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class IndyLink : public ::testing::Test {
  protected:
    void SetUp() override {
        // The last argument replaces the value left by an earlier test, whose terminal had another
        // life: the fixture is built anew for each test, and so is its terminal.
        setenv(("KESTAVI_COM" + std::to_string(kPort)).c_str(), line_.path().c_str(), 1);
        info_.portNumber = kPort;
        info_.baudRate = 115200;
        g_reports.clear();
        g_counts.clear();
    }
    // Runs before the fixture's members are destroyed, so the port is closed while the terminal
    // still exists. The result is ignored because a test may have disconnected already.
    void TearDown() override { indy_disConnnect(); }

    // Opens the port without the serial-number exchange, which waits a second for the answer to
    // end.
    void Open() {
        // An ASSERT needs a function returning void, and a failure here leaves Open, not the
        // calling test.
        intptr_t handle = -1;
        ASSERT_EQ(RFID_RadioOpen(kPort, 115200, &handle, 0), 1);
    }
    size_t RequestCount() const { return reader_.Requests().size(); }
    // The register writes received from request `from` on.
    Writes WritesFrom(size_t from) const {
        // A packet that begins with 0x01 is a register write: address in bytes 2 and 3, value in
        // bytes 4 to 7, both low byte first. So 01 00 07 0A 78 56 34 12 becomes {0x0A07,
        // 0x12345678}. Other packets, such as the abort, are skipped.
        Writes writes;
        auto requests = reader_.Requests();
        for (size_t i = from; i < requests.size(); ++i)
            if (requests[i][0] == 0x01)
                writes.emplace_back(requests[i][2] | requests[i][3] << 8,
                                    LittleEndian32(&requests[i][4]));
        return writes;
    }
    // Hands the tag list to f inside WithTags. The plain auto return type drops references, so
    // callers get a copy; callers that just change tags return a dummy 0.
    template <typename F>
    auto Tags(F&& f) {
        return reader_.WithTags([&](readersim::TagPopulation& tags) { return f(tags.tags()); });
    }
    // Offsets and counts are in bytes here, while the Indy calls take 16-bit words, so callers
    // double both. The range must lie within the bank, as nothing checks it.
    Bytes Memory(size_t tag, int bank, size_t from, size_t count) {
        return Tags([&](auto& tags) {
            const auto& memory = tags[tag].banks[bank];
            return Bytes(memory.begin() + static_cast<std::ptrdiff_t>(from),
                         memory.begin() + static_cast<std::ptrdiff_t>(from + count));
        });
    }
    // A select of the tag by its 96-bit EPC, which starts at bit 32 of the EPC bank.
    SelectParams EpcSelect(size_t tag) {
        Bytes epc = Tags([&](auto& tags) { return tags[tag].Epc(); });
        SelectParams params{};
        params.bank = readersim::kEpc;
        params.bitPointer = 32;
        // The length is in bits: 12 EPC bytes give 96.
        params.maskLength = static_cast<int32_t>(8 * epc.size());
        std::memcpy(params.mask, epc.data(), epc.size());
        params.target = 4;
        return params;
    }

    readersim::IndyReader reader_{readersim::TagPopulation::Demo(3)};
    // Declared after reader_, to which it is bound, so it is built later and destroyed first.
    readersim::PtyLine line_{reader_};
    ReaderInfo info_{};
};

TEST_F(IndyLink, ConnectReadsTheSerialNumber) {
    reader_.SetSerialNumber("SN-0042");
    ASSERT_EQ(indy_connect(&info_), 1);
    // Seven characters and the zero that ends them, one per 16-bit unit.
    EXPECT_EQ(std::vector<uint16_t>(info_.serialNumber, info_.serialNumber + 8),
              (std::vector<uint16_t>{'S', 'N', '-', '0', '0', '4', '2', 0}));
    // The whole request list is compared, so the abort must come first and nothing may follow the
    // serial-number query.
    EXPECT_EQ(reader_.Requests(),
              (std::vector<HostPacket>{kAbort, {0xC0, 0x06, 0, 0, 0, 0, 0, 0}}));
}

// A session that ended without the abort leaves an inventory running that never ends by itself;
// its packets surround the serial-number answer. The next connect aborts it.
TEST_F(IndyLink, ConnectRecoversAReaderLeftRunning) {
    reader_.SetSerialNumber("SN-0042");
    reader_.SetStreamUntilAbort(true);
    Open();
    // The flag is global and could be left over from an earlier run. No lock is needed yet, as the
    // worker has not started.
    g_firstRecord.arrived = false;
    std::thread worker([] {
        TagReport scratch{};
        indy_inventory(&scratch, NoteFirstRecord);
    });
    {
        // The inner block releases the mutex before the join. The stream goes on calling
        // NoteFirstRecord, which would block on a held mutex, and the worker could not finish.
        std::unique_lock lock(g_firstRecord.mutex);
        ASSERT_TRUE(g_firstRecord.seen.wait_for(lock, 5s, [] { return g_firstRecord.arrived; }));
    }
    indy_disConnnect();  // ends the worker's read; the reader never heard an abort
    worker.join();
    // Confirms the starting condition: without a reader still streaming, the connect below would
    // have nothing to recover from.
    ASSERT_TRUE(reader_.Running());

    const auto start = Clock::now();
    ASSERT_EQ(indy_connect(&info_), 1);
    EXPECT_LT(MillisecondsSince(start), 4000);
    EXPECT_EQ(std::vector<uint16_t>(info_.serialNumber, info_.serialNumber + 8),
              (std::vector<uint16_t>{'S', 'N', '-', '0', '0', '4', '2', 0}));
    EXPECT_FALSE(reader_.Running());
    // Without this the next inventory would stream until an abort and not return by itself.
    reader_.SetStreamUntilAbort(false);
    TagReport scratch{};
    EXPECT_EQ(indy_inventory(&scratch, Collect), 0);
    // One record for each of the three demo tags; a leftover from the aborted stream would raise
    // the number.
    EXPECT_EQ(g_reports.size(), 3u);
}

TEST_F(IndyLink, ConnectFailures) {
    EXPECT_EQ(indy_connect(nullptr), 0);
    {
        StdoutCapture capture;
        info_.portNumber = 250;  // no such device
        EXPECT_EQ(indy_connect(&info_), 0);
        EXPECT_EQ(capture.Text(), "CreateFile feiled\r\n");
    }
    // A reader that does not name itself fails the connect, and the port stays open.
    info_.portNumber = kPort;
    reader_.SetFaults({.silent = true});
    EXPECT_EQ(indy_connect(&info_), 0);
    EXPECT_EQ(info_.serialNumber[0], 0);
    // A result of 1 shows the port is still open, since the same call gives 0 after a disconnect.
    EXPECT_EQ(indy_abort(), 1);
    ASSERT_TRUE(reader_.WaitForRequests(3, 2s)) << "the connect's abort and query, then this abort";
    EXPECT_EQ(reader_.Requests().back(), kAbort);
}

TEST_F(IndyLink, ControlPacketsAndDisconnect) {
    Open();
    const std::pair<int32_t (*)(), HostPacket> cases[] = {
        {indy_cancel, {0x40, 0x01, 0, 0, 0, 0, 0, 0}},
        {indy_reset, {0x40, 0x02, 0, 0, 0, 0, 0, 0}},
        {indy_abort, kAbort},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].first(), 1);
        // The call returns once its bytes are written, which may be before the reader has taken
        // them in, so the test waits for the packet before looking at it.
        ASSERT_TRUE(reader_.WaitForRequests(i + 1, 2s));
        EXPECT_EQ(reader_.Requests().back(), cases[i].second);
    }
    EXPECT_EQ(indy_disConnnect(), 1);
    EXPECT_EQ(indy_disConnnect(), 0);
    for (const auto& c : cases)
        EXPECT_EQ(c.first(), 0);
    TagReport out{};
    uint16_t serial[20] = {};
    EXPECT_EQ(indy_read(2, 0, 2, 0, &out), 0);
    EXPECT_EQ(getSerialNumber(serial), 0);
    EXPECT_EQ(indy_inventory(&out, Collect), 0);
    // Still the three packets from the loop. This matters because indy_read and indy_inventory
    // also return 0 after a normal run, so their results alone would not show that nothing was
    // sent.
    EXPECT_EQ(RequestCount(), std::size(cases));
}

TEST_F(IndyLink, SelectAbortsThenWritesTheCriterion) {
    Open();
    SelectParams params = EpcSelect(1);
    const uint8_t* mask = params.mask;
    EXPECT_EQ(indy_select(params), 1);
    // One abort and ten register writes.
    ASSERT_TRUE(reader_.WaitForRequests(11, 2s));
    EXPECT_EQ(reader_.Requests().front(), kAbort);
    // Starts at request 1 to pass over the abort. The 12 mask bytes fill three registers of four
    // bytes, the first mask byte in the lowest bits. The target of 4 arrives in 0x0801 as 4 * 2 +
    // 1 = 9.
    EXPECT_EQ(WritesFrom(1), (Writes{
                                 {0x0901, 0x4001},
                                 {0x0900, 0x01C0},
                                 {0x0800, 0},
                                 {0x0801, 4 * 2 + 1},
                                 {0x0802, 1},
                                 {0x0803, 32},
                                 {0x0804, 96},
                                 {0x0805, LittleEndian32(mask)},
                                 {0x0806, LittleEndian32(mask + 4)},
                                 {0x0807, LittleEndian32(mask + 8)},
                             }));
}

TEST_F(IndyLink, InventoryDeliversOneRecordPerPacket) {
    Open();
    StdoutCapture capture;
    TagReport scratch{};
    EXPECT_EQ(indy_inventory(&scratch, Collect), 0);
    const std::string trace = capture.Text();
    EXPECT_FALSE(reader_.Running());
    // A command-begin packet, one packet for each of three tags, and a command-end packet.
    EXPECT_EQ(reader_.PacketsSent(), 5u);
    EXPECT_EQ(WritesFrom(0), (Writes{{0x0900, 0xC0}, {0xF000, 0x0F}}));
    EXPECT_EQ(g_counts, (std::vector<int32_t>{1, 1, 1}));
    ASSERT_EQ(g_reports.size(), 3u);
    for (size_t i = 0; i < g_reports.size(); ++i) {
        const TagReport& r = g_reports[i];
        const Bytes pcEpc = Tags([&](auto& tags) { return tags[i].PcEpc(); });
        // With a 12-byte EPC this is 2 + 12 + 2 = 16. The two CRC bytes count towards the length,
        // but their values are not compared.
        ASSERT_EQ(r.length, pcEpc.size() + 2) << "PC, EPC and the tag's CRC";
        EXPECT_EQ(Bytes(r.data, r.data + pcEpc.size()), pcEpc);
        EXPECT_EQ(r.signal, Tags([&](auto& tags) { return tags[i].signal; }));
        EXPECT_LT(r.rssi, 0);
    }
    EXPECT_TRUE(trace.starts_with("CMD BEGIN       ms_ctr[")) << trace;
    // The command number is the value written to 0xF000. The end line follows at once, so the
    // records themselves leave nothing in the trace.
    EXPECT_TRUE(Contains(trace, "command[0000000F]\nCMD END         ms_ctr[")) << trace;
    EXPECT_TRUE(trace.ends_with("status[00000000]\n")) << trace;
}

TEST_F(IndyLink, GapsShorterThanTheSilenceLimitDoNotEndACommand) {
    Open();
    reader_.SetPacketPeriod(30ms);
    auto start = Clock::now();
    TagReport scratch{};
    EXPECT_EQ(indy_inventory(&scratch, Collect), 0);
    EXPECT_EQ(g_reports.size(), 3u);
    // Five packets have four gaps of 30 ms, so a shorter run would mean the period had not taken
    // effect.
    EXPECT_GE(MillisecondsSince(start), 4 * 30);
}

TEST_F(IndyLink, ReadReturnsTheWordsOfTheSelectedTag) {
    Open();
    // The second tag is chosen so that a select without effect would show up as the first tag's
    // data.
    indy_select(EpcSelect(1));
    struct Case {
        uint16_t bank, pointer, count;
    };
    // Odd word counts leave two bytes of padding at the end of the packet.
    const Case cases[] = {
        {readersim::kTid, 0, 4}, {readersim::kTid, 1, 1}, {readersim::kEpc, 1, 7}};
    for (const auto& c : cases) {
        // Words become bytes: pointer 1 and count 7 in the EPC bank cover bytes 2 to 15, which are
        // the PC and the 12 EPC bytes.
        const Bytes expected = Memory(1, c.bank, 2 * c.pointer, 2 * c.count);
        TagReport out{};
        StdoutCapture capture;
        EXPECT_EQ(indy_read(c.bank, c.pointer, c.count, 0, &out), 0)
            << "the command-end packet comes last";
        EXPECT_EQ(Bytes(out.data, out.data + out.length), expected);
        EXPECT_TRUE(Contains(capture.Text(), "cmd[00C2] err_code[00]\n                DATA[" +
                                                 HexTrace(expected) +
                                                 "]\n\nRead success\r\nCMD END "));
        EXPECT_EQ(reader_.Register(0x0A02), c.bank);
        EXPECT_EQ(reader_.Register(0x0A03), c.pointer);
        EXPECT_EQ(reader_.Register(0x0A04), c.count);
    }
}

TEST_F(IndyLink, WriteChangesTheTagsMemory) {
    Open();
    const uint16_t words[] = {0x1234, 0xABCD};
    StdoutCapture capture;
    EXPECT_EQ(indy_write(readersim::kUser, 2, 2, words, 0), 0);
    EXPECT_TRUE(Contains(capture.Text(), "cmd[00C3] err_code[00]\nWrite success\r\nCMD END "));
    // Word pointer 2 is byte 4, and each word is stored high byte first. No select was sent, and
    // the first tag is the one changed.
    EXPECT_EQ(Memory(0, readersim::kUser, 4, 4), (Bytes{0x12, 0x34, 0xAB, 0xCD}));
    EXPECT_EQ(reader_.Register(0x0A09), 0x1234u);
    // Each word travels with its index in the upper half: 0 and 0x1234 give 0x1234, 1 and 0xABCD
    // give 0x1ABCD.
    EXPECT_EQ(reader_.Register(0x0A0A), 0x1ABCDu);

    const size_t before = RequestCount();
    EXPECT_EQ(indy_write(readersim::kUser, 0, 1, nullptr, 0), 0);
    EXPECT_EQ(RequestCount(), before) << "no words, nothing sent";
}

TEST_F(IndyLink, LockSetsTheAreasTheMaskNames) {
    Open();
    struct Case {
        uint32_t action, mask, lockRegister;
        int area;
        readersim::LockAction state;
    };
    // The register holds the mask shifted up ten bits with the action below it: 0x00C0 << 10 is
    // 0x30000, and with 0x0080 that makes 0x30080. Each case names a different area, so an earlier
    // lock does not affect a later one.
    const Case cases[] = {
        {0x0080, 0x00C0, 0x00030080, readersim::kTidMemory, readersim::kSecuredAccessible},
        {0x0020, 0x0030, 0x0000C020, readersim::kEpcMemory, readersim::kSecuredAccessible},
        {0x0300, 0x0300, 0x000C0300, readersim::kUserMemory, readersim::kNeverAccessible},
    };
    for (const auto& c : cases) {
        StdoutCapture capture;
        EXPECT_EQ(indy_lock(c.action, c.mask, 0), 0);
        EXPECT_EQ(reader_.Register(0x0A05), c.lockRegister);
        EXPECT_EQ(Tags([&](auto& tags) { return tags[0].locks[c.area]; }), c.state);
        const std::string trace = capture.Text();
        EXPECT_TRUE(Contains(trace, "err_code[00]\nCMD END ")) << trace;
    }
}

TEST_F(IndyLink, KillWritesTwoRegistersAndSilencesTheTag) {
    Open();
    Tags([](auto& tags) {
        // The first four bytes are the kill password, in the order in which the number 0x12345678
        // is written.
        tags[0].banks[readersim::kReserved] = {0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0};
        return 0;
    });
    const size_t before = RequestCount();
    EXPECT_EQ(indy_kill(0x12345678), 0);
    auto requests = reader_.Requests();
    // Compared as raw packets to pin the byte order: the password goes out low byte first to
    // 0x0A07, then 0x13 to 0xF000 starts the command.
    EXPECT_EQ(std::vector<HostPacket>(requests.begin() + static_cast<std::ptrdiff_t>(before),
                                      requests.end()),
              (std::vector<HostPacket>{{0x01, 0x00, 0x07, 0x0A, 0x78, 0x56, 0x34, 0x12},
                                       {0x01, 0x00, 0x00, 0xF0, 0x13, 0x00, 0x00, 0x00}}));
    EXPECT_TRUE(Tags([](auto& tags) { return tags[0].killed; }));
    TagReport scratch{};
    indy_inventory(&scratch, Collect);
    // Two of the three demo tags still answer.
    EXPECT_EQ(g_reports.size(), 2u);
}

TEST_F(IndyLink, TagErrorsAreTracedNotDelivered) {
    Open();
    Tags([](auto& tags) {
        // Kill password 0x0BADF00D, then access password 0x12345678. The kill case below misses by
        // one in the last digit.
        tags[0].banks[readersim::kReserved] = {0x0B, 0xAD, 0xF0, 0x0D, 0x12, 0x34, 0x56, 0x78};
        tags[0].locks[readersim::kAccessPassword] = readersim::kSecuredAccessible;
        tags[0].locks[readersim::kUserMemory] = readersim::kNeverAccessible;
        return 0;
    });
    const std::string locked = "ERROR: Tag backscattered error 0x00000004 on access\n";
    const std::string overrun = "ERROR: Tag backscattered error 0x00000003 on access\n";
    const std::string noReply = "ERROR: Tag response failed CRC check\n";
    const uint16_t word = 0x5555;
    TagReport out{};
    const struct {
        const char* name;
        std::function<int32_t()> call;
        // A reference to one of the strings above, which outlive the table.
        const std::string& error;
    } cases[] = {
        {"read a locked password", [&] { return indy_read(0, 2, 2, 0x12345678, &out); }, locked},
        {"read beyond the bank", [&] { return indy_read(2, 0, 100, 0, &out); }, overrun},
        {"write a bank never writeable", [&] { return indy_write(3, 0, 1, &word, 0x12345678); },
         locked},
        {"write with a wrong password", [&] { return indy_write(1, 2, 1, &word, 1); }, noReply},
        {"unlock a permanent lock", [&] { return indy_lock(0, 0x300, 0x12345678); }, locked},
        {"lock with a wrong password", [&] { return indy_lock(0x20, 0x30, 1); }, noReply},
        {"kill with a wrong password", [&] { return indy_kill(0x0BADF00E); }, noReply},
    };
    for (const auto& c : cases) {
        StdoutCapture capture;
        // A refused command returns 0 just as a successful one does, so the trace is what tells
        // them apart.
        EXPECT_EQ(c.call(), 0) << c.name;
        const std::string trace = capture.Text();
        // Matching the text on both sides of the error shows that it directly follows the packet's
        // dump and that the command end comes next.
        EXPECT_TRUE(Contains(trace, "]\n         " + c.error + "CMD END ")) << c.name << trace;
        EXPECT_FALSE(Contains(trace, " success\r\n")) << c.name;
    }
    EXPECT_EQ(out.length, 0);
    // Word 2 of the EPC bank, the one the refused write aimed at; it would read 55 55 had the
    // write gone through.
    EXPECT_EQ(Memory(0, readersim::kEpc, 4, 2), (Bytes{0x30, 0x08}));
    EXPECT_FALSE(Tags([](auto& tags) { return tags[0].killed; }));
}

TEST_F(IndyLink, GarbageBetweenPackets) {
    Open();
    TagReport scratch{};
    // Eight bytes that decode to a type above 14 are passed over whole.
    reader_.SetFaults({.garbageBefore = Bytes(8, 0xFF)});
    EXPECT_EQ(indy_inventory(&scratch, Collect), 0);
    EXPECT_EQ(g_reports.size(), 3u);

    // Noise that shifts every packet: whatever is made of the bytes, the loop ends with the run
    // and the next command starts clean.
    reader_.SetFaults({.garbageBefore = {0x13, 0x05, 0x00}});
    auto start = Clock::now();
    EXPECT_EQ(indy_inventory(&scratch, Collect), 0);
    EXPECT_LT(MillisecondsSince(start), 10000);
    reader_.SetFaults({});
    TagReport out{};
    indy_read(readersim::kTid, 0, 2, 0, &out);
    // Two words, four bytes: the noise left nothing behind that the next command could take for
    // its answer.
    EXPECT_EQ(out.length, 4);
}

// A corrupt body length makes no record: neither of a tag that is not there nor of the bytes of the
// packets that follow it.
TEST_F(IndyLink, HugeAnnouncedBodyDeliversNoRecord) {
    Open();
    reader_.WithTags([](auto& tags) {
        // Twenty tags put many more packets behind the corrupt one, bytes that could be mistaken
        // for its oversized body.
        tags = readersim::TagPopulation::Demo(20);
        return 0;
    });
    reader_.SetFaults({.inventoryBodyWords = 0xFFFF});
    TagReport scratch{};
    StdoutCapture capture;
    EXPECT_EQ(indy_inventory(&scratch, Collect), 0);
    EXPECT_TRUE(g_reports.empty());

    reader_.SetFaults({});
    TagReport out{};
    indy_read(readersim::kTid, 0, 2, 0, &out);
    EXPECT_EQ(out.length, 4);
}

TEST_F(IndyLink, RunCutMidPacket) {
    Open();
    TagReport scratch{};
    // The command-begin packet, then the first inventory packet up to 5 of its tag bytes.
    reader_.SetFaults({.cutRunAfterBytes = 16 + 8 + 12 + 5});
    EXPECT_EQ(indy_inventory(&scratch, Collect), 0);
    EXPECT_TRUE(g_reports.empty());
    reader_.SetFaults({});
    EXPECT_EQ(indy_inventory(&scratch, Collect), 0);
    // The cut run added nothing, so these three come from the second run alone, and the partial
    // packet did not spoil its start.
    EXPECT_EQ(g_reports.size(), 3u);
}

TEST_F(IndyLink, LineDroppedMidRun) {
    Open();
    reader_.SetFaults({.dropLineAfterPackets = 2});
    TagReport scratch{};
    auto start = Clock::now();
    EXPECT_EQ(indy_inventory(&scratch, Collect), 0);
    EXPECT_LT(MillisecondsSince(start), 3000);
    // Bytes still in the terminal when it hangs up are lost with it.
    EXPECT_LE(g_reports.size(), 1u);
    TagReport out{};
    // The line is gone, yet the call returns instead of waiting forever; the empty record is the
    // sign of failure.
    EXPECT_EQ(indy_read(readersim::kTid, 0, 2, 0, &out), 0);
    EXPECT_EQ(out.length, 0);
}

}  // namespace
