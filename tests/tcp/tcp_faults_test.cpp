// Faults of the TCP channel against raw loopback peers: a reader that stops reading, roles that
// must not mix, events that must arrive in the order of the changes, results that must be true.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kestavi/kestavi.h"
#include "raw_peer.h"
#include "tcp_support.h"

namespace {

// Room for a loaded machine around the 15 s the kernel waits for an acknowledgement, plus a
// heartbeat period and a send wait.
constexpr auto kLossNoticedWithin = 45s;
constexpr auto kFillLimit = 20s;

class TcpFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        g_notes.Clear();
        as3992Tcp_SetNotifyCallBack(RecordNote);
    }
    void TearDown() override {
        as3992Tcp_SetNotifyCallBack(nullptr);
        as3992Tcp_StopService();
        as3992Tcp_disConnect();
    }
    static bool Linked() {
        char hw[40], sw[40];
        return as3992Tcp_Getversion(hw, sw) == 1;
    }
};

// A reader switched off without a reset: nothing it was sent is acknowledged. Filling its window
// makes the same happen on loopback.
TEST_F(TcpFaults, HalfOpenLinkIsNoticedOnce) {
    SilentListener reader;
    TcpEndpoint endpoint{"127.0.0.1", reader.port()};
    ASSERT_EQ(as3992Tcp_connect(&endpoint), 1);
    reader.Accept();
    // The stop frame reports whether it went out: it stops once the buffers are full.
    const auto fillStart = Clock::now();
    while (as3992Tcp_stop_inventory() == 1 && Clock::now() - fillStart < kFillLimit) {
    }
    ASSERT_LT(Clock::now() - fillStart, kFillLimit) << "a stop frame with no room reported sent";
    ASSERT_TRUE(g_notes.WaitForCalls(1, kLossNoticedWithin)) << "the dead link was never noticed";
    const auto notes = g_notes.Items();
    EXPECT_EQ(notes[0].linkMode, 1);
    EXPECT_EQ(notes[0].clientConnected, 0);
    std::this_thread::sleep_for(6s);  // another heartbeat period
    EXPECT_EQ(g_notes.Calls(), 1u) << "the loss is told once";
}

TEST_F(TcpFaults, ClientConnectEndsARunningService) {
    const uint16_t servicePort = FreeLoopbackPort();
    TcpEndpoint service{"127.0.0.1", servicePort};
    ASSERT_EQ(as3992Tcp_StartService(&service), 1);
    SilentListener reader;
    TcpEndpoint endpoint{"127.0.0.1", reader.port()};
    ASSERT_EQ(as3992Tcp_connect(&endpoint), 1);
    EXPECT_TRUE(Refuses(servicePort)) << "the next reader would replace the client link";
    EXPECT_EQ(as3992Tcp_StopService(), 0) << "no service was left running";
}

TEST_F(TcpFaults, DisconnectEndsAService) {
    const uint16_t servicePort = FreeLoopbackPort();
    TcpEndpoint service{"127.0.0.1", servicePort};
    ASSERT_EQ(as3992Tcp_StartService(&service), 1);
    const int first = Dial(servicePort);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(g_notes.WaitForCalls(1));
    EXPECT_EQ(as3992Tcp_disConnect(), 1);
    EXPECT_TRUE(Refuses(servicePort)) << "a service left accepting has no heartbeat";
    ::close(first);
    EXPECT_EQ(g_notes.Calls(), 1u);
}

TEST_F(TcpFaults, FailedServiceStartLeavesTheClientLinkAsItWas) {
    SilentListener reader;
    TcpEndpoint endpoint{"127.0.0.1", reader.port()};
    ASSERT_EQ(as3992Tcp_connect(&endpoint), 1);
    reader.Accept();
    TcpEndpoint elsewhere{"192.0.2.1", 6001};  // no interface has it: the bind fails
    EXPECT_EQ(as3992Tcp_StartService(&elsewhere), 0);
    EXPECT_EQ(as3992Tcp_stop_inventory(), 1) << "the client link is still up";
    EXPECT_EQ(as3992Tcp_StopService(), 0);
}

TEST_F(TcpFaults, StopServiceAfterAClientSessionReportsNoService) {
    SilentListener reader;
    TcpEndpoint endpoint{"127.0.0.1", reader.port()};
    ASSERT_EQ(as3992Tcp_connect(&endpoint), 1);
    EXPECT_EQ(as3992Tcp_StopService(), 0);
}

TEST_F(TcpFaults, RequestsWhoseLengthCannotBeCarriedAreRefused) {
    SilentListener reader;
    TcpEndpoint endpoint{"127.0.0.1", reader.port()};
    ASSERT_EQ(as3992Tcp_connect(&endpoint), 1);
    const std::vector<uint16_t> words(122, 0x1234);
    TagReport out{};
    auto start = Clock::now();
    EXPECT_EQ(as3992Tcp_write(3, 0, 122, words.data(), 0), 0xFF);
    EXPECT_EQ(as3992Tcp_read(3, 0, 128, 0, &out), 0xFF);
    EXPECT_LT(MillisecondsSince(start), 500) << "refused without a request or a wait";
}

// Event order: the program must hear "connected" before "lost" for the same reader, however long
// its callback takes over the first.
std::atomic<int> g_slowCalls{0};
void SlowOnConnected(NotifyInfo info) {
    if (info.serverConnected == 1) std::this_thread::sleep_for(500ms);
    g_slowCalls++;
    RecordNote(info);
}

TEST_F(TcpFaults, LinkEventsArriveInTheOrderOfTheChanges) {
    as3992Tcp_SetNotifyCallBack(SlowOnConnected);
    const uint16_t servicePort = FreeLoopbackPort();
    TcpEndpoint service{"127.0.0.1", servicePort};
    ASSERT_EQ(as3992Tcp_StartService(&service), 1);
    const int reader = Dial(servicePort);
    ASSERT_GE(reader, 0);
    // The reader is the link as soon as it is accepted, while its event is still being told.
    const auto start = Clock::now();
    while (as3992Tcp_stop_inventory() != 1 && Clock::now() - start < 2s) {
    }
    ::close(reader);
    EXPECT_FALSE(Linked());  // finds the link lost
    ASSERT_TRUE(g_notes.WaitForCalls(2));
    const auto notes = g_notes.Items();
    EXPECT_EQ(notes[0].serverConnected, 1);
    EXPECT_EQ(notes[1].serverConnected, 0);
}

}  // namespace
