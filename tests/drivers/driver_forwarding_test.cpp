// The working drivers against the simulated reader on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "readersim/as3992_reader.h"
#include "readersim/indy_reader.h"
#include "readersim/pty_line.h"
#include "readersim/tcp_line.h"
#include "support/stdout_capture.h"
#include "uhf.h"

namespace quorvan {
namespace {

// Connects the driver through serial port `port`, which resolves to the reader's terminal.
void ConnectThrough(UHF& driver, int port, const readersim::PtyLine& line) {
    setenv(("KESTAVI_COM" + std::to_string(port)).c_str(), line.path().c_str(), 1);
    ReaderInfo info{};
    info.portNumber = static_cast<uint8_t>(port);
    info.baudRate = 115200;
    ASSERT_EQ(driver.Connect(&info), 1);
}

class AS3992Serial : public ::testing::Test {
  protected:
    void SetUp() override {
        ConnectThrough(driver_, 11, *line_);
        if (HasFatalFailure()) return;
        // Select the first tag, as the Tag Access dialog does before it reads.
        const std::vector<uint8_t> pcEpc =
            reader_.WithTags([](auto& tags) { return tags.tags()[0].PcEpc(); });
        SelectParams params{};
        params.maskLength = static_cast<int32_t>(8 * pcEpc.size());
        std::memcpy(params.mask, pcEpc.data(), pcEpc.size());
        ASSERT_EQ(driver_.Select(params), 1);
    }
    void TearDown() override { driver_.Disconnect(nullptr); }

    readersim::As3992Reader reader_{readersim::TagPopulation::Demo(2)};
    std::unique_ptr<readersim::PtyLine> line_ = std::make_unique<readersim::PtyLine>(reader_);
    AS3992_COM& driver_ = Drivers().as3992Com;
};

// The library's 8-bit codes (0xFE and so on) reach the caller as small negative numbers.
TEST_F(AS3992Serial, ReadAndWriteResultsAreSignExtended) {
    struct Case {
        const char* name;
        readersim::As3992Faults faults;
        int32_t read;
        int32_t write;
    };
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
        reader_.SetFaults(c.faults);
        TagReport out{};
        EXPECT_EQ(driver_.Read(2, 0, 2, 0, &out), c.read);
        EXPECT_EQ(driver_.Write(3, 0, 1, &word, 0), c.write);
    }
}

class R2000Serial : public ::testing::Test {
  protected:
    void SetUp() override { ConnectThrough(driver_, 12, *line_); }
    void TearDown() override { driver_.Disconnect(nullptr); }

    readersim::IndyReader reader_{readersim::TagPopulation::Demo(1)};
    std::unique_ptr<readersim::PtyLine> line_ = std::make_unique<readersim::PtyLine>(reader_);
    R2000_COM& driver_ = Drivers().r2000Com;
};

// The library reports which packet came last, not an access result; the driver reports 0 whether
// the tag answered or the reader stayed silent.
TEST_F(R2000Serial, ReadAndWriteReportZeroWhateverTheReaderAnswered) {
    const uint16_t words[2] = {0xCAFE, 0xF00D};
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent reader" : "tag answered");
        reader_.SetFaults({.silent = silent});
        const size_t before = reader_.Requests().size();
        TagReport out{};
        StdoutCapture capture;
        EXPECT_EQ(driver_.Read(2, 0, 2, 0, &out), 0);
        EXPECT_EQ(capture.Text().rfind("R2000_COM::read\r\n", 0), 0u) << "the trace comes first";
        EXPECT_EQ(out.length, silent ? 0 : 4) << "the words of the tag arrived";
        EXPECT_EQ(driver_.Write(3, 0, 2, words, 0), 0);
        EXPECT_GT(reader_.Requests().size(), before) << "both went to the reader";
    }
}

class AS3992Tcp : public ::testing::Test {
  protected:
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
    report.epcLength = 0xAB;
    EXPECT_EQ(driver_.InventoryBank(2, 0, 6, &report), 1);
    EXPECT_EQ(report.epcLength, 0xAB);
    // Anything the bank inventory had sent would reach the reader ahead of the reset.
    EXPECT_EQ(driver_.Reset(), 1);
    EXPECT_EQ(reader_.Requests().size(), before + 1);
}

}  // namespace
}  // namespace quorvan
