// The heartbeat: one byte every 5 s while a link is up, and the loss of an idle link it uncovers.
#include <gtest/gtest.h>

#include <thread>

#include "kestavi/kestavi.h"
#include "readersim/as3992_reader.h"
#include "readersim/tcp_line.h"
#include "tcp_support.h"

using readersim::As3992Reader;
using readersim::TcpLine;

namespace {

// The byte is named here because the tests look for it in the raw stream a ReaderTap records,
// beside the frames the reader answers.
constexpr uint8_t kHeartbeat = 0xA1;
constexpr long long kPeriodMs = 5000;
constexpr long long kClosePauseMs = 800;
constexpr long long kSlackMs = 1500;
// Comes to 5000 + 800 + 1500 = 7300 ms, so a wait that begins just after one beat still reaches
// the next.
constexpr auto kBeatWait = std::chrono::milliseconds(kPeriodMs + kClosePauseMs + kSlackMs);

// There is no TearDown, so each test ends its own link or service with its last library call.
class Heartbeat : public ::testing::Test {
  protected:
    void SetUp() override {
        g_notes.Clear();
        as3992Tcp_SetNotifyCallBack(RecordNote);
    }
};

TEST_F(Heartbeat, UncoversAnIdleClientLinkThatWasLost) {
    As3992Reader reader;
    ReaderTap tap(reader);
    auto line = TcpLine::Listen(tap);
    TcpEndpoint endpoint{"127.0.0.1", line->port()};
    ASSERT_EQ(as3992Tcp_connect(&endpoint), 1);
    auto linked = Clock::now();
    ASSERT_TRUE(tap.WaitForByte(kHeartbeat, 1, kBeatWait));
    // The 100 ms of grace is needed because `linked` is read after the connect returns, when the
    // period may already be running.
    EXPECT_GE(MillisecondsSince(linked), kPeriodMs - 100);
    EXPECT_LT(MillisecondsSince(linked), kPeriodMs + kSlackMs);
    // Behind the connect's stop frame, the beat alone.
    EXPECT_EQ(tap.Received(), (Bytes{0x03, 0xAA, 0x07, 0x05, 0x01, 0x00, 0xAA, kHeartbeat}));

    // No library call follows until the note arrives, so the loss has to come to light by itself
    // at a later beat.
    line->Drop();
    auto dropped = Clock::now();
    ASSERT_TRUE(g_notes.WaitForCalls(1, kBeatWait));
    EXPECT_LT(MillisecondsSince(dropped), kPeriodMs + kClosePauseMs + kSlackMs);
    NotifyInfo note = g_notes.Items()[0];
    EXPECT_EQ(note.linkMode, 1);
    EXPECT_EQ(note.clientConnected, 0);
    char hw[40] = {}, sw[40] = {};
    EXPECT_EQ(as3992Tcp_Getversion(hw, sw), 0);

    // Closing a link already lost still returns 1. The limit is 800 + 1500 = 2300 ms, well under
    // the 5000 ms period, so a timer that slept its period out could overrun it.
    auto start = Clock::now();
    EXPECT_EQ(as3992Tcp_disConnect(), 1);
    EXPECT_LT(MillisecondsSince(start), kClosePauseMs + kSlackMs) << "the timer is woken";
    EXPECT_EQ(g_notes.Calls(), 1u);
}

TEST_F(Heartbeat, BeatsFromEachReaderArrivalAndTheServiceOutlivesALoss) {
    const uint16_t port = FreeLoopbackPort();
    TcpEndpoint endpoint{"127.0.0.1", port};
    ASSERT_EQ(as3992Tcp_StartService(&endpoint), 1);
    // A reader arriving well after the start: beats timed from the start would come early.
    std::this_thread::sleep_for(2s);
    As3992Reader reader;
    ReaderTap tap(reader);
    auto line = TcpLine::Dial(tap, port);
    ASSERT_TRUE(g_notes.WaitForCalls(1));
    auto arrived = Clock::now();
    ASSERT_TRUE(tap.WaitForByte(kHeartbeat, 1, kBeatWait));
    // Beats counted from the service start would come about 3000 ms after this arrival, since 2 s
    // had passed by then, and would miss the 4900 ms minimum.
    EXPECT_GE(MillisecondsSince(arrived), kPeriodMs - 100);

    line->Drop();
    ASSERT_TRUE(g_notes.WaitForCalls(2, kBeatWait));
    NotifyInfo note = g_notes.Items()[1];
    EXPECT_EQ(note.linkMode, 0);
    EXPECT_EQ(note.serverConnected, 0);

    // The second reader dials the same port without a new StartService, and the version query then
    // shows that the link really carries an exchange.
    As3992Reader next;
    auto nextLine = TcpLine::Dial(next, port);
    ASSERT_TRUE(g_notes.WaitForCalls(3));
    EXPECT_EQ(g_notes.Items()[2].serverConnected, 1);
    char hw[40] = {}, sw[40] = {};
    EXPECT_EQ(as3992Tcp_Getversion(hw, sw), 1);
    EXPECT_EQ(as3992Tcp_StopService(), 1);
}

}  // namespace
