// The TCP AS3992 exports against a harsh simulated reader: a paced link, damaged and cut frames,
// and a reader that goes half open (stops answering and reading without a reset). On loopback the
// kernel still acknowledges what such a reader does not read, so the heartbeat's loss of a
// powered-off reader is shown in tcp_faults_test with a peer whose buffers are full.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "harsh_support.h"
#include "kestavi/kestavi.h"
#include "readersim/as3992_reader.h"
#include "readersim/pacer.h"
#include "readersim/tcp_line.h"
#include "support/stdout_capture.h"

namespace {

constexpr uint32_t kBaud = 115200;
constexpr auto kHangBound = 3s;

class HarshTcp : public ::testing::Test {
  protected:
    void SetUp() override {
        g_tags.Clear();
        g_notes.Clear();
        reader_.SetTcpReports(true);
        line_ = readersim::TcpLine::Listen(reader_);
        as3992Tcp_SetNotifyCallBack(RecordNote);
        TcpEndpoint endpoint{"127.0.0.1", line_->port()};
        ASSERT_EQ(as3992Tcp_connect(&endpoint), 1);
        ASSERT_TRUE(line_->WaitConnected(2s));
    }
    void TearDown() override {
        as3992Tcp_disConnect();
        as3992Tcp_SetNotifyCallBack(nullptr);
    }
    std::set<Bytes> Field() {
        return reader_.WithTags([](auto& tags) { return FieldTags(tags); });
    }

    readersim::As3992Reader reader_{readersim::TagPopulation::Demo(12)};
    std::unique_ptr<readersim::TcpLine> line_;
};

TEST_F(HarshTcp, PacedLinkAndRoundsThatTakeTime) {
    line_->SetByteRate(readersim::BytesPerSecondAt(kBaud));
    reader_.SetRoundTime(20ms);
    reader_.SetTagsPerReport(1);
    // Each report is 25 bytes, about 2 ms on the wire: well inside the 50 ms header wait.
    std::thread worker([] { as3992Tcp_inventory(nullptr, RecordTags); });
    EXPECT_TRUE(g_tags.WaitForCalls(30, 30s));
    EXPECT_EQ(as3992Tcp_stop_inventory(), 1);
    worker.join();
    EXPECT_EQ(DeliveredTags(), Field());
    char hardware[40] = {}, software[40] = {};
    EXPECT_EQ(as3992Tcp_Getversion(hardware, software), 1);
}

TEST_F(HarshTcp, DamagedFramesNeverBecomeTags) {
    const auto field = Field();
    struct Case {
        const char* name;
        readersim::As3992Faults faults;
    };
    const Case cases[] = {
        {"bit error in the length", {.flipByte = 2}},
        {"bit error in a tag", {.flipByte = 20}},
        {"cut in half", {.cutInHalf = true}},
        {"stall in the header", {.stallAfter = 2, .stallMs = 300}},
        {"stall in the body", {.stallAfter = 12, .stallMs = 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reader_.SetFaults(c.faults);
        {
            StdoutCapture quiet;
            const auto start = Clock::now();
            for (int i = 0; i < 3; ++i)
                as3992Tcp_inventoryOnce(nullptr, RecordTags);
            EXPECT_LT(MillisecondsSince(start), 3000);
        }
        EXPECT_EQ(ForeignTags(field), std::vector<Bytes>{});
        reader_.SetFaults({});
        // Whatever the damaged frames left behind is read away by an inventory that ends in
        // silence; then the link is back in step.
        {
            StdoutCapture quiet;
            std::thread stopper([] {
                std::this_thread::sleep_for(
                    400ms);  // the stalled rest of a frame may be on its way
                as3992Tcp_stop_inventory();
            });
            as3992Tcp_inventory(nullptr, nullptr);
            stopper.join();
        }
        char hardware[40] = {}, software[40] = {};
        EXPECT_EQ(as3992Tcp_Getversion(hardware, software), 1);
    }
}

TEST_F(HarshTcp, HalfOpenReaderGivesClearFailuresWithoutHanging) {
    line_->HalfOpen();
    const auto start = Clock::now();
    char hardware[40] = {}, software[40] = {};
    EXPECT_EQ(as3992Tcp_Getversion(hardware, software), 0);
    EXPECT_EQ(as3992Tcp_Reset(), 0);
    TagReport out{};
    EXPECT_EQ(as3992Tcp_read(2, 0, 2, 0, &out), 0xFF);
    EXPECT_EQ(as3992Tcp_inventoryOnce(nullptr, RecordTags), 0);
    EXPECT_LT(MillisecondsSince(start), 8000);
    EXPECT_EQ(g_tags.Calls(), 0u);
}

}  // namespace
