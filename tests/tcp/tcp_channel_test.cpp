// The TCP channel against simulated readers on 127.0.0.1: the client link, the service and the
// notifications of link events.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "kestavi/kestavi.h"
#include "readersim/as3992_reader.h"
#include "readersim/tcp_line.h"
#include "tcp_support.h"

using readersim::As3992Reader;
using readersim::TcpLine;

namespace {

// Checks how a TCP link comes up, goes down and reports it, both when the host dials the reader
// and when a service waits for readers to dial in. Link events reach the shared recorder g_notes
// through the registered callback, so tests wait for a number of calls before they read the notes.
// A version request serves as the probe for a working link. Time bounds come from the constants
// here, with slack added only to the upper ones.
constexpr long long kClosePauseMs = 800;
constexpr long long kConnectWaitMs = 1500;
// Room for a loaded machine above the times the library promises.
constexpr long long kSlackMs = 1500;

class TcpChannel : public ::testing::Test {
  protected:
    // The recorder is global, so notes of an earlier test are cleared before the callback is set.
    void SetUp() override {
        g_notes.Clear();
        as3992Tcp_SetNotifyCallBack(RecordNote);
    }

    // Succeeds only when a reader answers over the current link. The text is taken with strnlen,
    // so an answer filling all 40 bytes without a terminator is still read within the buffer.
    static bool VersionsRead(std::string* hardware = nullptr) {
        char hw[40] = {}, sw[40] = {};
        bool read = as3992Tcp_Getversion(hw, sw) == 1;
        if (hardware != nullptr) *hardware = std::string(hw, strnlen(hw, sizeof hw));
        return read;
    }
};

TEST_F(TcpChannel, ClientConnectsAndDisconnects) {
    As3992Reader reader;
    auto line = TcpLine::Listen(reader);
    TcpEndpoint endpoint{"127.0.0.1", line->port()};
    ASSERT_EQ(as3992Tcp_connect(&endpoint), 1);
    EXPECT_TRUE(line->WaitConnected(2s));
    EXPECT_TRUE(VersionsRead());

    auto start = Clock::now();
    // The link must be down when this returns, as the failed version request below confirms.
    EXPECT_EQ(as3992Tcp_disConnect(), 1);
    // The disconnect pause, without waiting for the heartbeat timer.
    EXPECT_GE(MillisecondsSince(start), kClosePauseMs - 10);
    // At most 800 + 1500 = 2300 ms.
    EXPECT_LT(MillisecondsSince(start), kClosePauseMs + kSlackMs);
    EXPECT_TRUE(line->WaitConnected(2s, false));
    EXPECT_FALSE(VersionsRead());
    EXPECT_EQ(g_notes.Calls(), 0u) << "a disconnect on purpose is no lost link";
}

TEST_F(TcpChannel, FailedConnectNotifiesOnceAndPauses) {
    const uint16_t silentPort = FreeLoopbackPort();
    struct Case {
        const char* name;
        TcpEndpoint endpoint;
    } cases[] = {
        {"nothing listens on the port", {"127.0.0.1", silentPort}},
        {"address is no dotted IPv4 text", {"reader.invalid", silentPort}},
        {"no address", {nullptr, silentPort}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for every case so that exactly one note can be required of each connect.
        g_notes.Clear();
        auto start = Clock::now();
        EXPECT_EQ(as3992Tcp_connect(&c.endpoint), 0);
        auto elapsed = MillisecondsSince(start);
        EXPECT_GE(elapsed, kClosePauseMs - 10);
        // Even a connect that uses its whole wait ends within 1500 + 800 + 1500 = 3800 ms.
        EXPECT_LT(elapsed, kConnectWaitMs + kClosePauseMs + kSlackMs);
        auto notes = g_notes.Items();
        ASSERT_EQ(notes.size(), 1u);
        // Notes about the client link carry mode 1, those about the service below carry 0.
        EXPECT_EQ(notes[0].linkMode, 1);
        EXPECT_EQ(notes[0].clientConnected, 0);
        EXPECT_EQ(notes[0].serverConnected, 0);
        // No connection was made, so there is no peer to name.
        EXPECT_STREQ(notes[0].peerAddress, "");
        EXPECT_EQ(notes[0].peerPort, 0);
        EXPECT_EQ(as3992Tcp_stop_inventory(), 0) << "the link stays down";
    }
}

TEST_F(TcpChannel, ServiceServesTheNewestReader) {
    const uint16_t port = FreeLoopbackPort();
    TcpEndpoint endpoint{"127.0.0.1", port};
    ASSERT_EQ(as3992Tcp_StartService(&endpoint), 1);
    EXPECT_FALSE(VersionsRead()) << "no link before a reader connects";

    As3992Reader first, second;
    // Different version texts show which of the two readers answers.
    second.SetVersions("SECOND HW", "SECOND FW");
    auto firstLine = TcpLine::Dial(first, port);
    ASSERT_TRUE(g_notes.WaitForCalls(1));
    NotifyInfo note = g_notes.Items()[0];
    EXPECT_EQ(note.linkMode, 0);
    EXPECT_EQ(note.serverConnected, 1);
    EXPECT_EQ(note.clientConnected, 0);
    EXPECT_STREQ(note.peerAddress, "127.0.0.1");
    // The note names the reader's own end of the connection, not the service's port.
    EXPECT_EQ(note.peerPort, firstLine->port());
    EXPECT_TRUE(VersionsRead());

    // A second reader becomes the link; the first one's connection is closed.
    auto secondLine = TcpLine::Dial(second, port);
    // The second note has to arrive before the version request, which could otherwise still meet
    // the first reader.
    ASSERT_TRUE(g_notes.WaitForCalls(2));
    EXPECT_EQ(g_notes.Items()[1].peerPort, secondLine->port());
    EXPECT_TRUE(firstLine->WaitConnected(2s, false));
    std::string hardware;
    EXPECT_TRUE(VersionsRead(&hardware));
    EXPECT_EQ(hardware, "SECOND HW");

    auto start = Clock::now();
    EXPECT_EQ(as3992Tcp_StopService(), 1);
    EXPECT_LT(MillisecondsSince(start), kClosePauseMs + kSlackMs);
    EXPECT_TRUE(Refuses(port));
    EXPECT_TRUE(secondLine->WaitConnected(2s, false));
    EXPECT_EQ(g_notes.Calls(), 2u) << "stopping the service notifies nothing";
    // The first stop used up the service, so a repeated stop returns 0 and does no harm.
    EXPECT_EQ(as3992Tcp_StopService(), 0) << "no service left to stop";

    // The same port at once, while the closed connections may still linger on it.
    ASSERT_EQ(as3992Tcp_StartService(&endpoint), 1);
    As3992Reader third;
    auto thirdLine = TcpLine::Dial(third, port);
    // The count runs on from the two earlier notes, as the recorder was not cleared in between.
    ASSERT_TRUE(g_notes.WaitForCalls(3));
    EXPECT_TRUE(VersionsRead());
    EXPECT_EQ(as3992Tcp_StopService(), 1);
}

TEST_F(TcpChannel, ServiceStartFailsWithoutALocalAddress) {
    const uint16_t port = FreeLoopbackPort();
    // TEST-NET-1: no interface of this machine has it, so the bind fails without any traffic.
    TcpEndpoint foreign{"192.0.2.1", port};
    TcpEndpoint none{nullptr, port};
    EXPECT_EQ(as3992Tcp_StartService(&foreign), 0);
    EXPECT_EQ(as3992Tcp_StartService(&none), 0);
    EXPECT_EQ(as3992Tcp_StartService(nullptr), 0);
    // None of the three failed starts left a listener behind.
    EXPECT_TRUE(Refuses(port));

    TcpEndpoint local{"127.0.0.1", port};
    // The same port works right after the failures, so they did not keep it occupied.
    ASSERT_EQ(as3992Tcp_StartService(&local), 1);
    EXPECT_FALSE(Refuses(port));
    EXPECT_TRUE(g_notes.WaitForCalls(1));
    EXPECT_EQ(as3992Tcp_StopService(), 1);
}

}  // namespace
