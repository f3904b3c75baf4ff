// The working drivers against the simulated reader on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivers/uhf.h"
#include "readersim/as3992_reader.h"
#include "readersim/indy_reader.h"
#include "readersim/pty_line.h"
#include "readersim/tcp_line.h"
#include "support/stdout_capture.h"

namespace quorvan {
namespace {

// Connects the driver through serial port `port`, which resolves to the reader's terminal.
void ConnectThrough(UHF& driver, int port, const readersim::PtyLine& line) {
    // The last argument of setenv overwrites an existing value. Port 11 sets KESTAVI_COM11, and
    // since every test makes a new terminal, a path left from the test before would otherwise stay
    // in force.
    setenv(("KESTAVI_COM" + std::to_string(port)).c_str(), line.path().c_str(), 1);
    ReaderInfo info{};
    info.portNumber = static_cast<uint8_t>(port);
    info.baudRate = 115200;
    // A failed ASSERT returns only from this function, which is why it has to return void. Callers
    // that go on to use the link must check HasFatalFailure() themselves.
    ASSERT_EQ(driver.Connect(&info), 1);
}

// Runs the serial AS3992 driver against a simulated reader holding two tags. The driver comes from
// the shared set that Drivers() returns, so it outlives each test, and TearDown has to disconnect
// it before the next test connects it to another terminal.
class AS3992Serial : public ::testing::Test {
  protected:
    void SetUp() override {
        ConnectThrough(driver_, 11, *line_);
        // Without this check a failed connect would go on to the select below and report a second,
        // misleading failure.
        if (HasFatalFailure()) return;
        // Select the first tag, as the Tag Access dialog does before it reads.
        const std::vector<uint8_t> pcEpc =
            reader_.WithTags([](auto& tags) { return tags.tags()[0].PcEpc(); });
        SelectParams params{};
        // The mask length counts bits while the vector counts bytes: 14 bytes would give 112. The
        // copy below relies on params.mask having room for all of them.
        params.maskLength = static_cast<int32_t>(8 * pcEpc.size());
        std::memcpy(params.mask, pcEpc.data(), pcEpc.size());
        ASSERT_EQ(driver_.Select(params), 1);
    }
    // GoogleTest calls TearDown even when SetUp failed, so this may run on a driver that never
    // connected.
    void TearDown() override { driver_.Disconnect(nullptr); }

    // Declared before line_, which is built from it. Members are destroyed in reverse order, so
    // the terminal goes away while the reader it serves still exists.
    readersim::As3992Reader reader_{readersim::TagPopulation::Demo(2)};
    std::unique_ptr<readersim::PtyLine> line_ = std::make_unique<readersim::PtyLine>(reader_);
    AS3992_COM& driver_ = Drivers().as3992Com;
};

// The library's 8-bit codes (0xFE and so on) reach the caller as small negative numbers.
TEST_F(AS3992Serial, ReadAndWriteResultsAreSignExtended) {
    struct Case {
        const char* name;
        readersim::As3992Faults faults;
        // The expected results after sign extension: 0xFE is 254, and 254 - 256 gives -2.
        int32_t read;
        int32_t write;
    };
    // Read and write don't share one meaning per code. Status 0x84 is expected as -5 from a read
    // but as -1 from a write, and -1 also stands for the time-out on a write.
    const Case cases[] = {
        {"healthy reader", {}, 0, 0},
        {"corrupt checksum", {.badChecksum = true}, -2, -2},
        {"time-out status", {.status = 0x0A}, -3, -1},
        {"locked memory", {.status = 0x84}, -5, -1},
        {"select failed", {.status = 0x09}, -6, -4},
    };
    const uint16_t word = 0x1234;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A complete fault set is handed over for each case. Fields the table leaves out keep
        // their defaults, so an entry names only the fault it is about.
        reader_.SetFaults(c.faults);
        TagReport out{};
        // The arguments are bank, first word, word count and password: two words from the start of
        // bank 2. The write below sends one word to the start of bank 3.
        EXPECT_EQ(driver_.Read(2, 0, 2, 0, &out), c.read);
        EXPECT_EQ(driver_.Write(3, 0, 1, &word, 0), c.write);
    }
}

// Uses port 12, so its environment variable differs from that of the AS3992 fixture. The
// population has a single tag and SetUp selects nothing; killing that tag leaves the reader with
// none to answer.
class R2000Serial : public ::testing::Test {
  protected:
    void SetUp() override { ConnectThrough(driver_, 12, *line_); }
    void TearDown() override { driver_.Disconnect(nullptr); }

    readersim::IndyReader reader_{readersim::TagPopulation::Demo(1)};
    std::unique_ptr<readersim::PtyLine> line_ = std::make_unique<readersim::PtyLine>(reader_);
    R2000_COM& driver_ = Drivers().r2000Com;
};

// What the tag did reaches the dialogs in the codes they show for the AS3992.
TEST_F(R2000Serial, TagAccessResultsSayWhatTheTagDid) {
    const uint32_t password = 0x12345678;
    reader_.WithTags([&](readersim::TagPopulation& tags) {
        // Eight bytes, most significant first. The first four form the kill password 0x0BADF00D,
        // the last four the access password 0x12345678 held in `password`. Word 2 of this bank is
        // byte 4, so a read of two words from there aims at the access password.
        tags.tags()[0].banks[readersim::kReserved] = {0x0B, 0xAD, 0xF0, 0x0D,
                                                      0x12, 0x34, 0x56, 0x78};
        tags.tags()[0].locks[readersim::kAccessPassword] = readersim::kSecuredAccessible;
        tags.tags()[0].locks[readersim::kUserMemory] = readersim::kNeverAccessible;
        return 0;
    });
    const uint16_t word = 0x5555;
    TagReport out{};
    struct Case {
        const char* name;
        // The calls are stored, not made, while the table is built. They capture by reference and
        // run one by one in the loop below.
        std::function<int32_t()> call;
        int32_t expected;
    };
    // The order matters, because all cases act on the same tag. The kill with the wrong password,
    // one higher than the right one, must leave it alive for the next case, and the cases after
    // the completed kill depend on it being dead.
    const Case cases[] = {
        {"read completed", [&] { return driver_.Read(2, 0, 2, 0, &out); }, 0},
        {"read of a locked password", [&] { return driver_.Read(0, 2, 2, password, &out); }, -4},
        {"write with a wrong password", [&] { return driver_.Write(1, 2, 1, &word, 1); }, -2},
        {"write to a bank never writeable", [&] { return driver_.Write(3, 0, 1, &word, password); },
         -1},
        {"lock with a wrong password", [&] { return driver_.Lock(0x20, 0x30, 1); }, -2},
        {"lock refused by the tag", [&] { return driver_.Lock(0, 0x300, password); }, -4},
        {"lock completed", [&] { return driver_.Lock(0x20, 0x30, password); }, 0},
        {"kill with a wrong password", [&] { return driver_.Kill(0x0BADF00E); }, -2},
        {"kill completed", [&] { return driver_.Kill(0x0BADF00D); }, 0},
        // The only tag is dead now: nothing answers.
        {"read without a tag", [&] { return driver_.Read(2, 0, 2, 0, &out); }, -3},
        {"write without a tag", [&] { return driver_.Write(3, 0, 1, &word, 0); }, -1},
        {"lock without a tag", [&] { return driver_.Lock(0x20, 0x30, 0); }, -1},
        {"kill without a tag", [&] { return driver_.Kill(0x0BADF00D); }, -1},
    };
    for (const Case& c : cases) {
        StdoutCapture capture;
        EXPECT_EQ(c.call(), c.expected) << c.name;
    }
}

TEST_F(R2000Serial, ReadHandsBackTheWordsRead) {
    // The lambda returns by value, so this is a copy of the bank that stays valid after WithTags
    // has returned.
    const std::vector<uint8_t> tid =
        reader_.WithTags([](auto& tags) { return tags.tags()[0].banks[readersim::kTid]; });
    TagReport out{};
    StdoutCapture capture;
    EXPECT_EQ(driver_.Read(2, 0, 2, 0, &out), 0);
    // Searching backwards from position 0 can match only at position 0, so this tests that the
    // text starts with the trace line. More output may follow it.
    EXPECT_EQ(capture.Text().rfind("R2000_COM::read\r\n", 0), 0u) << "the trace comes first";
    // Two words are four bytes. Building the vector from out.length checks the length together
    // with the contents.
    EXPECT_EQ(std::vector<uint8_t>(out.data, out.data + out.length),
              std::vector<uint8_t>(tid.begin(), tid.begin() + 4));
}

TEST_F(R2000Serial, SilentReaderIsNoAnswer) {
    // A reader that says nothing gives the same codes as a reader without a tag, -3 for a read and
    // -1 for a write, so the caller can't tell the two apart.
    reader_.SetFaults({.silent = true});
    const uint16_t word = 0x1234;
    TagReport out{};
    StdoutCapture capture;
    EXPECT_EQ(driver_.Read(2, 0, 2, 0, &out), -3);
    EXPECT_EQ(out.length, 0);
    EXPECT_EQ(driver_.Write(3, 0, 1, &word, 0), -1);
}

// Stop Scan reaches the R2000 as its abort packet.
TEST_F(R2000Serial, StopInventorySendsTheAbortPacket) {
    // Counted here because connecting may already have sent requests; only what is added from now
    // on matters.
    const size_t before = reader_.Requests().size();
    EXPECT_EQ(driver_.StopInventory(), 1);
    // The packet may reach the reader after StopInventory has returned, hence the wait. ASSERT
    // ends the test on a time-out, so back() below never looks at an older packet or an empty
    // list.
    ASSERT_TRUE(reader_.WaitForRequests(before + 1, std::chrono::seconds(2)));
    EXPECT_EQ(reader_.Requests().back(),
              (readersim::IndyReader::HostPacket{0x40, 0x03, 0, 0, 0, 0, 0, 0}));
    // TearDown disconnects once more after this, so a second Disconnect has to be harmless.
    driver_.Disconnect(nullptr);
    EXPECT_EQ(driver_.StopInventory(), 0) << "nothing went out";
}

class AS3992Tcp : public ::testing::Test {
  protected:
    // The port is asked of the listening line, so line_ must exist before the driver connects. No
    // environment variable is involved here.
    void SetUp() override {
        const TcpEndpoint endpoint{"127.0.0.1", line_->port()};
        ASSERT_EQ(driver_.Connect(&endpoint), 1);
    }
    void TearDown() override { driver_.Disconnect(nullptr); }

    readersim::As3992Reader reader_{readersim::TagPopulation::Demo(1)};
    std::unique_ptr<readersim::TcpLine> line_ = readersim::TcpLine::Listen(reader_);
    AS3992_TCP& driver_ = Drivers().as3992Tcp;
};

TEST_F(AS3992Tcp, BankInventorySendsNothing) {
    const size_t before = reader_.Requests().size();
    BankReport report{};
    // A nonzero marker: with 0 here, a report that was cleared would look the same as one left
    // untouched.
    report.epcLength = 0xAB;
    EXPECT_EQ(driver_.InventoryBank(2, 0, 6, &report), 1);
    EXPECT_EQ(report.epcLength, 0xAB);
    // Anything the bank inventory had sent would reach the reader ahead of the reset.
    EXPECT_EQ(driver_.Reset(), 1);
    // The one added request is the reset itself, so the bank inventory contributed none.
    EXPECT_EQ(reader_.Requests().size(), before + 1);
}

// The plan through both AS3992 drivers: the progress reaches the std::function, a false return
// stops it, and the frequencies sent stay with the reader.
TEST_F(AS3992Tcp, FrequencyPlanTellsItsProgressAndStops) {
    // Steps of 200 from 920000 give 920000 and 920200; the next, 920400, would pass the end, so
    // the end value 920250 is sent as the third frequency.
    ReaderConfig plan{};
    plan.startFreq = 920000;
    plan.endFreq = 920250;
    plan.increment = 200;
    std::vector<std::pair<int, int>> told;
    EXPECT_EQ(driver_.SetFrequencyPlan(&plan,
                                       [&](int done, int total) {
                                           told.emplace_back(done, total);
                                           // True for done = 0 and false for done = 1, so the plan
                                           // stops after one frequency. The first report comes
                                           // before anything is sent, which is why two reports go
                                           // with one frequency.
                                           return done < 1;
                                       }),
              kPlanCancelled);
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}}));
    EXPECT_EQ(reader_.Settings().frequencies, (std::vector<uint32_t>{920000}));
    // An empty std::function is allowed and must not be called. The list checked next holds 920000
    // only once, so the cancelled run leaves nothing behind in it.
    EXPECT_EQ(driver_.SetFrequencyPlan(&plan, {}), 1) << "no progress: the whole plan";
    EXPECT_EQ(reader_.Settings().frequencies, (std::vector<uint32_t>{920000, 920200, 920250}));
}

TEST_F(AS3992Serial, FrequencyPlanTellsItsProgress) {
    ReaderConfig plan{};
    plan.startFreq = 920000;
    plan.endFreq = 920250;
    plan.increment = 200;
    // Starts at -1 so that a callback that never ran can't be mistaken for a report of 0.
    int last = -1;
    EXPECT_EQ(driver_.SetFrequencyPlan(&plan,
                                       [&](int done, int total) {
                                           last = done;
                                           // Doubles as a check of the total: any other total
                                           // would return false and cancel the plan, and the
                                           // result would not be 1.
                                           return total == 3;
                                       }),
              1);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(reader_.Settings().frequencies, (std::vector<uint32_t>{920000, 920200, 920250}));
}

// Drivers without a plan of their own answer as their Config does and tell nothing.
TEST(PlanFallback, DriversWithoutAPlanSendConfigAndTellNothing) {
    ReaderConfig plan{};
    plan.startFreq = 920000;
    plan.endFreq = 920250;
    plan.increment = 200;
    // The casts give the braced list a single element type, without which the loop would not
    // compile.
    for (UHF* driver : {&Drivers().uhf, static_cast<UHF*>(&Drivers().r2000Com),
                        static_cast<UHF*>(&Drivers().r500Tcp)}) {
        bool told = false;
        // The callback returns true, so if it were called it would not cancel the plan; only
        // `told` would show it.
        EXPECT_EQ(driver->SetFrequencyPlan(&plan, [&](int, int) { return told = true; }), 1);
        EXPECT_FALSE(told);
    }
}

}  // namespace
}  // namespace quorvan
