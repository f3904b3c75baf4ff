// Simulated TCP readers that go away and come back: one the library connects to, which resets
// the connection and refuses new ones for a while, and one that dials the library's service,
// which hangs up and calls again later. Either way the reader comes back as it was.
#include <gtest/gtest.h>

#include <memory>

#include "kestavi/kestavi.h"
#include "link_support.h"
#include "readersim/as3992_reader.h"
#include "readersim/tcp_dialer.h"
#include "readersim/tcp_line.h"
#include "support/stdout_capture.h"
#include "tcp/tcp_support.h"

namespace {

constexpr int32_t kUserBank = 3;
// Lower bounds of an outage's length leave room for a coarse clock; upper bounds for a busy one.
constexpr auto kClockSlack = 100ms;

class ListeningReaderAway : public ::testing::Test {
  protected:
    // The notes are shared by the tests of the program, so they are cleared before the callback is
    // set; the tests then count notifications from one.
    void SetUp() override {
        g_notes.Clear();
        reader_.SetTcpReports(true);
        line_ = readersim::TcpLine::Listen(reader_);
        as3992Tcp_SetNotifyCallBack(RecordNote);
    }
    void TearDown() override {
        as3992Tcp_disConnect();
        as3992Tcp_SetNotifyCallBack(nullptr);
    }
    // Both ends have to agree: the library reports success, and the simulated reader has seen the
    // connection within two seconds.
    bool Connect() {
        TcpEndpoint endpoint{"127.0.0.1", line_->port()};
        return as3992Tcp_connect(&endpoint) == 1 && line_->WaitConnected(2s);
    }
    // The tag is returned by value, so a test can use it after WithTags has returned.
    readersim::Tag FirstTag() {
        return reader_.WithTags([](auto& tags) { return tags.tags().front(); });
    }

    readersim::As3992Reader reader_{readersim::TagPopulation::Demo(4)};
    std::unique_ptr<readersim::TcpLine> line_;
};

TEST_F(ListeningReaderAway, RefusesForTheTimeThenAnswersOnItsPortWithItsTagsKept) {
    ASSERT_TRUE(Connect());
    ASSERT_EQ(as3992Tcp_select(SelectByEpc(FirstTag())), 1);
    const uint16_t mark[2] = {0xBEEF, 0x1234};
    ASSERT_EQ(as3992Tcp_write(kUserBank, 0, 2, mark, 0), 0);
    // Kept from before the outage, to check afterwards that the reader listens on the same port
    // and the host needs no new endpoint.
    const uint16_t port = line_->port();

    const auto start = Clock::now();
    line_->DropFor(800ms);
    ASSERT_TRUE(line_->WaitReachable(2s, false));
    EXPECT_TRUE(Refuses(port));
    char hardware[40] = {}, software[40] = {};
    EXPECT_EQ(as3992Tcp_Getversion(hardware, software), 0) << "the reset connection";
    // The loss of the connection is announced through the callback from outside this thread's
    // control, so the test waits for the note before it looks at its fields.
    ASSERT_TRUE(g_notes.WaitForCalls(1, 2s));
    EXPECT_EQ(g_notes.Items().back().linkMode, 1);
    EXPECT_EQ(g_notes.Items().back().clientConnected, 0);

    ASSERT_TRUE(line_->WaitReachable(5s));
    // The clock was started before the drop, so an outage of 800 ms has to measure at least 700 ms
    // here.
    EXPECT_GE(MillisecondsSince(start), (800ms - kClockSlack).count());
    EXPECT_EQ(line_->port(), port);
    EXPECT_EQ(line_->Outages(), 1u);
    // The old connection is closed on the host's side as well before a new one is made; the tag is
    // then selected again for the read.
    as3992Tcp_disConnect();
    ASSERT_TRUE(Connect());
    EXPECT_EQ(as3992Tcp_Getversion(hardware, software), 1);
    ASSERT_EQ(as3992Tcp_select(SelectByEpc(FirstTag())), 1);
    TagReport out{};
    ASSERT_EQ(as3992Tcp_read(kUserBank, 0, 2, 0, &out), 0);
    EXPECT_EQ(Bytes(out.data, out.data + out.length), (Bytes{0xBE, 0xEF, 0x12, 0x34}));
}

TEST_F(ListeningReaderAway, DropsInTheMiddleOfAContinuousInventory) {
    ASSERT_TRUE(Connect());
    g_tags.Clear();
    std::thread worker([] {
        StdoutCapture quiet;
        // A round that returns more than zero is followed by another, so the loop ends at the
        // first result of zero or below, which the drop has to bring about.
        while (as3992Tcp_inventory(nullptr, RecordTags) > 0) {
        }
    });
    // Waits until tags are coming in, so that the drop hits a running inventory and not its start.
    ASSERT_TRUE(g_tags.WaitForCalls(5, 5s));
    line_->DropFor(300ms);
    worker.join();  // the inventory ends: the link is gone
    EXPECT_FALSE(reader_.Streaming());
    ASSERT_TRUE(line_->WaitReachable(5s));
    as3992Tcp_disConnect();
    ASSERT_TRUE(Connect());
    TagReport scratch{};
    // The records of the broken inventory are dropped before the new connection is tried.
    g_tags.Clear();
    EXPECT_GT(as3992Tcp_inventoryOnce(&scratch, RecordTags), 0);
}

TEST_F(ListeningReaderAway, PlannedOutagesComeAgainAndAgain) {
    line_->SetOutages({.after = 300ms, .downFor = 300ms});
    for (int outage = 0; outage < 2; ++outage) {
        ASSERT_TRUE(line_->WaitReachable(5s, false)) << outage;
        EXPECT_TRUE(Refuses(line_->port()));
        ASSERT_TRUE(line_->WaitReachable(5s)) << outage;
    }
    // An outage may be under way when the plan is taken off, so the count below is read after the
    // line is reachable again; it must then stay the same through a connection and a command.
    line_->SetOutages({});
    ASSERT_TRUE(line_->WaitReachable(5s));
    const size_t outages = line_->Outages();
    EXPECT_GE(outages, 2u);
    ASSERT_TRUE(Connect());
    char hardware[40] = {}, software[40] = {};
    EXPECT_EQ(as3992Tcp_Getversion(hardware, software), 1);
    EXPECT_EQ(line_->Outages(), outages) << "no outage once the plan is off";
}

class DiallingReaderAway : public ::testing::Test {
  protected:
    // The dialer is a member and exists before the service is started here, so its first call may
    // find nobody listening. The tests therefore wait for the first notification instead of
    // assuming a link.
    void SetUp() override {
        g_notes.Clear();
        reader_.SetTcpReports(true);
        as3992Tcp_SetNotifyCallBack(RecordNote);
        TcpEndpoint endpoint{"127.0.0.1", port_};
        ASSERT_EQ(as3992Tcp_StartService(&endpoint), 1);
    }
    // The dialing reader goes first, so that it cannot call again while the service is being
    // stopped; the callback is removed last.
    void TearDown() override {
        dialer_.reset();
        as3992Tcp_StopService();
        as3992Tcp_SetNotifyCallBack(nullptr);
    }
    // Waits for the n-th notification and tells whether it announced a reader.
    bool ReaderConnected(size_t n) {
        // n counts from one and the list from zero. A wait that runs out gives false before the
        // list is indexed, so a missing note is not read.
        return g_notes.WaitForCalls(n, 5s) && g_notes.Items()[n - 1].serverConnected == 1;
    }

    // The order of these members matters: the dialer's initializer takes the reader and the port,
    // so both must be declared above it.
    const uint16_t port_ = FreeLoopbackPort();
    readersim::As3992Reader reader_{readersim::TagPopulation::Demo(4)};
    std::unique_ptr<readersim::TcpDialer> dialer_ =
        std::make_unique<readersim::TcpDialer>(reader_, port_, 50ms);
};

TEST_F(DiallingReaderAway, HangsUpAndCallsAgainOnlyAfterTheTime) {
    ASSERT_TRUE(ReaderConnected(1));
    ASSERT_TRUE(dialer_->WaitLinked(2s));
    const uint16_t firstPort = dialer_->LocalPort();
    // The port the service sees as its peer is the one the dialer calls from, which ties the
    // notification to this very link.
    EXPECT_EQ(g_notes.Items()[0].peerPort, firstPort);
    char hardware[40] = {}, software[40] = {};
    EXPECT_EQ(as3992Tcp_Getversion(hardware, software), 1);

    const auto start = Clock::now();
    dialer_->DropFor(700ms);
    ASSERT_TRUE(dialer_->WaitLinked(2s, false));
    EXPECT_EQ(as3992Tcp_Getversion(hardware, software), 0) << "the reset link";
    // The notes come in a fixed order: the first announces the reader, the second its loss, the
    // third the new call.
    ASSERT_TRUE(g_notes.WaitForCalls(2, 2s));
    EXPECT_EQ(g_notes.Items()[1].serverConnected, 0);

    ASSERT_TRUE(ReaderConnected(3));
    // 700 ms less the slack: a reader that called again before 600 ms would fail here.
    EXPECT_GE(MillisecondsSince(start), (700ms - kClockSlack).count());
    ASSERT_TRUE(dialer_->WaitLinked(2s));
    EXPECT_EQ(dialer_->Links(), 2u);
    EXPECT_NE(dialer_->LocalPort(), firstPort) << "a new call";
    EXPECT_EQ(as3992Tcp_Getversion(hardware, software), 1);
    TagReport scratch{};
    g_tags.Clear();
    EXPECT_GT(as3992Tcp_inventoryOnce(&scratch, RecordTags), 0);
}

TEST_F(DiallingReaderAway, PlannedOutagesEndEveryLinkAfterItsTime) {
    dialer_->SetOutages({.after = 300ms, .downFor = 200ms});
    ASSERT_TRUE(ReaderConnected(1));
    ASSERT_TRUE(dialer_->WaitLinked(3s));
    // Each link ends by itself, and the reader calls again.
    for (int link = 2; link <= 3; ++link) {
        ASSERT_TRUE(dialer_->WaitLinked(3s, false)) << link;
        ASSERT_TRUE(dialer_->WaitLinked(3s)) << link;
    }
    // The first link and the two awaited in the loop make three; a further outage may already have
    // added another.
    EXPECT_GE(dialer_->Links(), 3u);
}

}  // namespace
