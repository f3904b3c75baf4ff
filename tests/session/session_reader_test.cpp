// The session through the window logic against the simulated readers: link and scan in step, a
// scan that goes on around settings and tag access, and reconnect after a lost link.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "inventory/worker.h"
#include "readersim/as3992_reader.h"
#include "readersim/pty_line.h"
#include "readersim/tcp_line.h"
#include "session/session.h"
#include "session_support.h"
#include "support/language_fixture.h"
#include "support/notify_queue.h"
#include "taglist/taglist.h"
#include "tagops/tagselect.h"
#include "window/logic.h"
#include "window/trackbars.h"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using testing::Applier;
using testing::EventQueue;
using testing::Eventually;
using testing::NotifyQueue;

// Upper limit for one wait on an event or a condition. The tests that wait for a link to come back
// use a longer limit of 40 s, because the outage and the pauses between attempts add up.
constexpr auto kPatience = 10s;
// AttachSerial builds the variable name from this number and SetUp derives the list index from it,
// so the simulated line and the chosen port agree as long as both use the constant.
constexpr int kComNumber = 23;
// Written big-endian, this gives the bytes 11 22 33 44 that the kill test stores at the start of
// the tag's reserved bank. Change both together, or the kill no longer matches the tag.
constexpr uint32_t kKillPassword = 0x11223344;

// Joins a real session, scan worker and window logic to the shared drivers, with no window.
// Readings run from the worker through queue_ to applier_, which counts them. Link events of the
// library land in NotifyQueue and session events in events_, and neither reaches the logic until a
// test hands it over on its own thread. A test can therefore look at the state between an event's
// arrival and its handling, but panes and state_ stay as they were until it applies the event.
class SessionWithReader : public ::testing::Test {
  protected:
    void SetUp() override {
        // The queue is reached through static functions and outlives a fixture, so an event left
        // by an earlier test would otherwise be taken for one of this test's.
        NotifyQueue::Clear();
        logic_.UseSession(&session_);
        // The worker is attached before it starts, and both happen before a test can ask for a
        // scan.
        session_.AttachWorker(&worker_);
        worker_.Start();
        logic_.Open("COM");
        // The list index counts from zero: COM23 is entry 22.
        input_.serialPortIndex = kComNumber - 1;
    }
    void TearDown() override {
        // The test's reader and line are locals of its body and already gone here, so the session
        // may be looking for a lost link. The scan and the reconnect are ended before Close, so
        // that neither is still at work on the link being closed.
        session_.StopScan();
        session_.CancelReconnect();
        session_.Close();
        // The drivers come from Drivers(), not from this fixture, so a port left open here would
        // still be open in the next test.
        Drivers().as3992Com.Disconnect(nullptr);
        if (state_.ServiceRunning) Drivers().as3992Tcp.StopService();
        if (state_.Driver->GetLinkType() == kLinkTcp) Drivers().as3992Tcp.Disconnect(nullptr);
        // Cleared after the disconnects above, so the events they cause still find the queue.
        Drivers().as3992Tcp.SetNotifyCallBack(nullptr);
    }
    void AttachSerial(readersim::PtyLine& line) {
        // The last argument makes setenv overwrite: the variable stays set for the whole process
        // and would otherwise still name the line of an earlier test. It has to be set before
        // Connect opens the port.
        setenv(("KESTAVI_COM" + std::to_string(kComNumber)).c_str(), line.path().c_str(), 1);
    }
    const std::string& Pane(StatusPane pane) const {
        return logic_.Model().panes[static_cast<size_t>(pane)];
    }
    // Connects over line and starts a scan that has brought its first readings.
    bool ConnectAndScan(readersim::PtyLine& line) {
        AttachSerial(line);
        logic_.Connect(input_);
        // No scan is started on a failed connect, so a false result means either no link or too
        // few readings within kPatience.
        if (!state_.Connected) return false;
        session_.StartScan(false);
        return ReadingsGrowBy(30);
    }
    // Scans until count more readings have arrived.
    bool ReadingsGrowBy(size_t count) {
        // The starting count is taken at the call, so readings from before a settings change or a
        // reconnect do not count. With 45 readings so far and a count of 30, the wait ends at 75.
        // This is how the tests show that a scan goes on, and not merely that it once ran.
        const size_t before = applier_.Readings();
        return Eventually([&] { return applier_.Readings() >= before + count; }, kPatience);
    }
    bool ConnectTcp(const readersim::TcpLine& line) {
        // The link type is changed before Connect, while no port is open; the logic refuses the
        // change afterwards. The false picks the client side, where the program dials the reader's
        // port.
        logic_.ChangeLink(kLinkTcp, "TCP", false);
        input_.addressText = "127.0.0.1";
        input_.portText = std::to_string(line.port());
        logic_.Connect(input_);
        return state_.Connected;
    }
    // Hands the logic the library's event of the lost client link, as the window does.
    bool ApplyLostLink() {
        std::optional<NotifyInfo> lost;
        // Events with a nonzero clientConnected, such as that of the earlier connect, are dropped.
        // The loop ends at the first zero or when a wait runs out and leaves lost empty. The time
        // limit applies to each wait, so a dropped event starts it afresh.
        while ((lost = NotifyQueue::Wait(kPatience)) && lost->clientConnected != 0) {
        }
        if (lost) logic_.ApplyLinkEvent(*lost);
        return lost.has_value();
    }
    void ApplySessionEvents(std::chrono::milliseconds wait) {
        // The wait is the quiet time that ends the loop, not a total: each event that arrives in
        // time is applied and starts a new wait.
        while (const auto event = events_.Wait(wait))
            logic_.ApplySessionEvent(*event);
    }

    testing::ProgramFolder folder_;
    // Members are destroyed in reverse order, which this order relies on: the queue outlives the
    // applier and worker that refer to it, events_ outlives the session whose callback pushes into
    // it, and state_ outlives the logic.
    InventoryQueue queue_{4096};
    Applier applier_{queue_};
    // The start delay is zero so that readings begin at once after StartScan.
    InventoryWorker worker_{queue_, {.startDelay = 0ms, .announce = false, .onPaused = {}}};
    EventQueue events_;
    // The short first pause keeps the reconnect tests quick. The callback only queues the event;
    // calling the logic from here would run it outside the test's control.
    ReaderSession session_{Drivers().uhf,
                           {.firstReconnectPause = 200ms,
                            .onEvent = [this](const SessionEvent& e) { events_.Push(e); }}};
    MainWindowState state_;
    MainWindowLogic logic_{state_, &NotifyQueue::Callback};
    ConnectInput input_;
};

TEST_F(SessionWithReader, DisconnectDuringAScanStopsTheReaderAndItConnectsAgain) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(3));
    readersim::PtyLine line(reader);
    ASSERT_TRUE(ConnectAndScan(line));

    // Disconnect is called with the scan still running and no StopScan before it, so ending the
    // scan is left to Disconnect itself.
    logic_.Disconnect(input_);
    EXPECT_FALSE(state_.Connected);
    EXPECT_FALSE(session_.ScanWanted());
    EXPECT_EQ(Pane(kPaneWorkState), "Work State:Disconnected");
    // The stop reached the reader before the port closed.
    EXPECT_TRUE(reader.WaitUntilQuiet(2s));

    logic_.Connect(input_);
    ASSERT_TRUE(state_.Connected);
    EXPECT_EQ(Pane(kPaneNote), "Note:Connect success");
    // The disconnect also dropped the wish to scan, so the new link needs its own StartScan before
    // readings can grow.
    session_.StartScan(false);
    EXPECT_TRUE(ReadingsGrowBy(30));
}

TEST_F(SessionWithReader, TheLinkCannotChangeUnderAnOpenSerialPort) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(1));
    readersim::PtyLine line(reader);
    AttachSerial(line);
    logic_.Connect(input_);
    ASSERT_TRUE(state_.Connected);
    EXPECT_FALSE(logic_.LinkChoiceOpen());
    // The refusals alone would not be enough: the checks below also make sure that the session and
    // the state still point at the serial driver, since a half-made change would send later calls
    // to the wrong one.
    EXPECT_FALSE(logic_.ChangeLink(kLinkTcp, "TCP", false));
    EXPECT_FALSE(logic_.ChangeChip(kChipR2000));
    EXPECT_EQ(&session_.Current(), &Drivers().as3992Com);
    EXPECT_EQ(state_.Driver->GetLinkType(), kLinkCom);

    logic_.Disconnect(input_);
    EXPECT_EQ(Pane(kPaneNote), "Note:Disconnect success");
    EXPECT_TRUE(logic_.LinkChoiceOpen());
    // The port was let go: a single scan finds nothing, and a new connect gets the port.
    std::vector<TagReport> seen;
    // The callback captures nothing and so reaches the local vector through a static pointer,
    // which has to be set before the call.
    static std::vector<TagReport>* sink = nullptr;
    sink = &seen;
    state_.Driver->InventoryOnce(0, [](TagReport* r, int32_t n) {
        // Only the low 16 bits of n are taken as the number of reports: 0x10002 would append two.
        sink->insert(sink->end(), r, r + (n & 0xFFFF));
        return 0;
    });
    EXPECT_TRUE(seen.empty());
    logic_.Connect(input_);
    EXPECT_TRUE(state_.Connected);
}

TEST_F(SessionWithReader, PowerChangedDuringAScanReachesTheReaderAndTheScanGoesOn) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(3));
    readersim::PtyLine line(reader);
    ASSERT_TRUE(ConnectAndScan(line));
    const int position = -5;
    logic_.SendPower(position);
    // The setting is read from the simulated reader straight after the call, without waiting, so
    // SendPower has to have finished its exchange by the time it returns, even with a scan
    // running.
    EXPECT_EQ(reader.Settings().rfPower, RfPowerToSend(position));
    logic_.SendSensitivity(-70);
    EXPECT_EQ(reader.Settings().sensitivity, SensitivityToSend(-70));
    EXPECT_TRUE(session_.ScanWanted());
    EXPECT_TRUE(ReadingsGrowBy(30));
}

// The operator cancels a 16-frequency plan once two frequencies are through: the job ends after
// at most the frequency under way, what was sent stays with the reader, and the scan goes on.
TEST_F(SessionWithReader, AFrequencyPlanCancelledDuringItsJobEndsEarly) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(3));
    readersim::PtyLine line(reader);
    ASSERT_TRUE(ConnectAndScan(line));

    std::pair<int, int> progress;
    bool cancellable = false;
    // The waiter gets the job while it is under way and plays the operator: it waits for two
    // frequencies, cancels, and reads the progress only after WaitDone, when the count can no
    // longer move. It writes to locals of this test by reference, which is why it is taken out
    // again once the plan has returned.
    session_.SetWaiter([&](SessionCall& call) {
        cancellable = call.Cancellable();
        EXPECT_TRUE(Eventually([&] { return call.Progress().first >= 2; }, kPatience));
        call.Cancel();
        call.WaitDone();
        progress = call.Progress();
    });
    ReaderConfig plan = state_.ReaderSettings;
    // The plan includes both ends: (924375 - 920625) / 250 is 15 steps, hence 16 frequencies, the
    // total expected in progress below.
    plan.startFreq = 920625;
    plan.endFreq = 924375;
    plan.increment = 250;
    int told = 0;
    EXPECT_EQ(state_.Driver->SetFrequencyPlan(&plan,
                                              [&](int done, int) {
                                                  told = done;
                                                  // The callback returns true each time, so the early
                                                  // end comes from the waiter's Cancel and not from
                                                  // here.
                                                  return true;
                                              }),
              kPlanCancelled);
    session_.SetWaiter({});
    EXPECT_TRUE(cancellable);
    const auto sent = static_cast<int>(reader.Settings().frequencies.size());
    EXPECT_GE(sent, 2);
    EXPECT_LE(sent, 3) << "one frequency may have been under way when Cancel came";
    // The reader's own list is the measure. If it holds three frequencies, the session must report
    // 3 of 16 and the caller must last have heard 3.
    EXPECT_EQ(progress, std::make_pair(sent, 16));
    EXPECT_EQ(told, sent) << "the caller's progress heard the same";
    EXPECT_TRUE(session_.ScanWanted());
    EXPECT_TRUE(ReadingsGrowBy(30));
}

TEST_F(SessionWithReader, TagAccessDuringAScanReadsTheRealTidAndAKillIsReportedAsDone) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(3));
    reader.WithTags([](readersim::TagPopulation& tags) {
        // In the reserved bank the first four bytes are the kill password and the last four the
        // access password, here zero. A tag whose kill password is zero cannot be killed, so it is
        // set before the scan begins.
        tags.tags()[1].banks[readersim::kReserved] = {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0};
        return 0;
    });
    // The lambda returns a copy, so the expected EPC and TID stay fixed while the reader goes on
    // working with its own tag.
    const readersim::Tag tag = reader.WithTags([](auto& tags) { return tags.tags()[1]; });
    readersim::PtyLine line(reader);
    ASSERT_TRUE(ConnectAndScan(line));

    const std::vector<uint8_t> pcEpc = tag.PcEpc();
    const std::string id = TagIdText(pcEpc.data(), static_cast<int>(pcEpc.size()));
    const auto select = BuildTagSelect(id, kChipAS3992);
    ASSERT_TRUE(select);
    // Several rounds give the running scan repeated chances to come between a select and its read;
    // a read that reached another tag would show in the TID comparison.
    for (int round = 0; round < 3; ++round) {
        // The return values run opposite ways: Select reports success with a nonzero value, Read
        // and Kill with 0.
        ASSERT_NE(state_.Driver->Select(*select), 0);
        TagReport tid{};
        // The read asks for 6 words from word 0, and a word is 16 bits, so 12 bytes come back.
        ASSERT_EQ(state_.Driver->Read(readersim::kTid, 0, 6, 0, &tid), 0);
        ASSERT_EQ(tid.length, 12);
        EXPECT_TRUE(std::equal(tid.data, tid.data + 12, tag.banks[readersim::kTid].begin()));
    }
    // No new select is made here; the kill relies on the one from the last round.
    EXPECT_EQ(state_.Driver->Kill(kKillPassword), 0);
    EXPECT_TRUE(reader.WithTags([](auto& tags) { return tags.tags()[1].killed; }));
    EXPECT_TRUE(ReadingsGrowBy(30));
}

TEST_F(SessionWithReader, ConnectFindsAReaderStillStreamingFromAnEarlierRun) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(3));
    readersim::PtyLine line(reader);
    AttachSerial(line);
    // Streaming starts before Connect, so tag reports are already coming in when the connect asks
    // for the versions. The device pane below shows that the answer was still picked out.
    reader.StreamUnasked();
    logic_.Connect(input_);
    EXPECT_TRUE(state_.Connected);
    EXPECT_EQ(Pane(kPaneDevice), "Device:HV:SIM-AS3992 HW 1.2, SV:SIM-AS3992 FW 3.4.5");
}

// A second reader dials the service while the first one streams: the scan ends, and the device
// pane and the trackbars show what the new reader answered.
TEST_F(SessionWithReader, AReaderDialingTheServiceDuringAScanStopsItAndItsVersionsAreRead) {
    logic_.ChangeLink(kLinkTcp, "TCP", true);
    input_.serverMode = true;
    input_.addressText = "127.0.0.1";
    const uint16_t port = testing::ClosedLoopbackPort();
    input_.portText = std::to_string(port);
    logic_.Connect(input_);
    // In server mode Connect only has to bring up the service. The reader's versions are read
    // later, when its connection event is applied.
    ASSERT_TRUE(state_.ServiceRunning);
    // The peer's connection event, in order, as the window's thread would get it.
    const auto applyConnected = [&] {
        std::optional<NotifyInfo> event;
        // Skips events that do not announce a connected reader. Each call uses up one
        // announcement, so the second call below gets the second reader's and not the first's
        // again.
        while ((event = NotifyQueue::Wait(kPatience)) && event->serverConnected == 0) {
        }
        if (event) logic_.ApplyLinkEvent(*event);
        return event.has_value();
    };

    readersim::As3992Reader first(readersim::TagPopulation::Demo(3));
    first.SetTcpReports(true);
    first.SetVersions("FIRST-HW", "FIRST-SW");
    auto firstLine = readersim::TcpLine::Dial(first, port);
    ASSERT_TRUE(applyConnected());
    ASSERT_EQ(Pane(kPaneDevice), "Device:HV:FIRST-HW, SV:FIRST-SW");
    session_.StartScan(false);
    ASSERT_TRUE(ReadingsGrowBy(30));

    readersim::As3992Reader second(readersim::TagPopulation::Demo(2));
    second.SetTcpReports(true);
    second.SetVersions("SECOND-HW", "SECOND-SW");
    // The settings are copied, changed in two places and put back, so the others keep their
    // defaults. The two values set here are the ones the trackbars are compared with below.
    readersim::As3992Settings settings = second.Settings();
    settings.rfPower = 0x0C;
    settings.sensitivity = 0xC0;
    second.SetSettings(settings);
    auto secondLine = readersim::TcpLine::Dial(second, port);
    ASSERT_TRUE(applyConnected());
    EXPECT_FALSE(session_.ScanWanted());
    EXPECT_TRUE(state_.Connected);
    EXPECT_EQ(Pane(kPaneDevice), "Device:HV:SECOND-HW, SV:SECOND-SW");
    EXPECT_EQ(logic_.Model().trackbars, ReadBackTrackbars(0x0C, 0xC0));
    // The port in the note is the dialing reader's own, not the service port it dialed.
    const std::string note =
        "Note:Reader connected   ip:  127.0.0.1    port:  " + std::to_string(secondLine->port()) +
        "   Scan stopped for the reader that connected";
    EXPECT_EQ(Pane(kPaneNote), note);
    EXPECT_EQ(state_.NoteKey, "IDS_SESSION_SCAN_STOPPED_READER");
    // The scan stays stopped: the new reader is not asked to stream.
    EXPECT_TRUE(worker_.WaitIdle(2s));
    EXPECT_FALSE(second.Streaming());
}

TEST_F(SessionWithReader, ATcpReaderGoneForThreeSecondsIsFoundAgainAndTheScanGoesOn) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(3));
    reader.SetTcpReports(true);
    auto line = readersim::TcpLine::Listen(reader);
    ASSERT_TRUE(ConnectTcp(*line));
    session_.StartScan(false);
    ASSERT_TRUE(ReadingsGrowBy(30));

    line->DropFor(3s);
    // The library notices on its next exchange or heartbeat; the window hands the event over.
    ASSERT_TRUE(ApplyLostLink());
    EXPECT_TRUE(logic_.Reconnecting());
    EXPECT_EQ(Pane(kPaneWorkState), "Work State:Reconnecting (attempt 1)");
    // Disconnect stays available during the search so the operator can end it, while the link
    // choice stays closed because the session still holds on to this link.
    EXPECT_TRUE(logic_.Model().disconnectEnabled);
    EXPECT_FALSE(logic_.LinkChoiceOpen());
    // This polls the session itself, which finishes without the logic's help. The logic learns of
    // it from the events applied next, and the 100 ms there allow for one that is pushed just
    // after the session's state changed.
    ASSERT_TRUE(Eventually([&] { return !session_.Reconnecting(); }, 40s));
    ApplySessionEvents(100ms);
    EXPECT_TRUE(state_.Connected);
    EXPECT_EQ(Pane(kPaneWorkState), "Work State:Connected");
    // StartScan is not called again: the session has to resume the scan by itself.
    EXPECT_TRUE(ReadingsGrowBy(30));
}

TEST_F(SessionWithReader, ASerialLineThatVanishesAndReturnsIsFoundAgainAndTheScanGoesOn) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(3));
    readersim::PtyLine line(reader);
    // StablePath is used in place of path() because the variable must still lead to the device
    // after it has vanished and returned.
    setenv(("KESTAVI_COM" + std::to_string(kComNumber)).c_str(), line.StablePath().c_str(), 1);
    logic_.Connect(input_);
    ASSERT_TRUE(state_.Connected);
    session_.StartScan(false);
    ASSERT_TRUE(ReadingsGrowBy(30));

    line.VanishFor(2s);
    // A lost serial line is heard of through the session's events, not through NotifyQueue as with
    // the TCP link.
    const auto attempt = events_.Wait(kPatience);
    ASSERT_TRUE(attempt);
    EXPECT_EQ(attempt->kind, SessionEvent::Kind::kReconnecting);
    logic_.ApplySessionEvent(*attempt);
    EXPECT_TRUE(logic_.Reconnecting());
    EXPECT_FALSE(state_.Connected);
    EXPECT_EQ(Pane(kPaneWorkState), "Work State:Reconnecting (attempt 1)");
    ASSERT_TRUE(Eventually([&] { return !session_.Reconnecting(); }, 40s));
    ApplySessionEvents(100ms);
    EXPECT_TRUE(state_.Connected);
    EXPECT_EQ(Pane(kPaneWorkState), "Work State:Connected");
    EXPECT_TRUE(session_.ScanWanted());
    EXPECT_TRUE(ReadingsGrowBy(30));
}

// A serial device that goes away while nothing is exchanged is found without a frame sent to
// find it, and the link comes back when the device does.
TEST_F(SessionWithReader, AnIdleSerialLineThatVanishesIsFoundWithoutAnExchange) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(1));
    readersim::PtyLine line(reader);
    setenv(("KESTAVI_COM" + std::to_string(kComNumber)).c_str(), line.StablePath().c_str(), 1);
    logic_.Connect(input_);
    ASSERT_TRUE(state_.Connected);
    // Counted after the connect, whose own requests would otherwise hide whether another one
    // followed.
    const size_t requests = reader.Requests().size();

    line.VanishFor(3s);
    const auto attempt = events_.Wait(5s);
    ASSERT_TRUE(attempt) << "the idle line's loss went unnoticed";
    EXPECT_EQ(attempt->kind, SessionEvent::Kind::kReconnecting);
    EXPECT_EQ(reader.Requests().size(), requests) << "nothing was sent to find it";
    logic_.ApplySessionEvent(*attempt);
    EXPECT_EQ(Pane(kPaneWorkState), "Work State:Reconnecting (attempt 1)");
    ASSERT_TRUE(Eventually([&] { return !session_.Reconnecting(); }, 40s));
    ApplySessionEvents(100ms);
    EXPECT_TRUE(state_.Connected);
    EXPECT_EQ(Pane(kPaneWorkState), "Work State:Connected");
}

// A language switch while the link is looked for again shows the reconnect, the lost link and
// the reader the link was to; once it is back the device is still named.
TEST_F(SessionWithReader, PanesShownAgainDuringAReconnectSayWhatGoesOn) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(1));
    reader.SetTcpReports(true);
    reader.SetVersions("HW-7", "SW-9");
    auto line = readersim::TcpLine::Listen(reader);
    ASSERT_TRUE(ConnectTcp(*line));
    const std::string device = Pane(kPaneDevice);
    ASSERT_NE(device.find("HW-7"), std::string::npos) << device;

    line->DropFor(3s);
    logic_.Reset();  // the exchange that finds the link gone
    ASSERT_TRUE(ApplyLostLink());
    ASSERT_TRUE(logic_.Reconnecting());

    // The language is switched before the panes are shown again, since they are rebuilt from the
    // texts then in use.
    folder_.UseChinese();
    logic_.ShowPanesAgain("TCP", false);
    EXPECT_EQ(Pane(kPaneWorkState), "工作状态:正在重新连接(第 1 次)");
    EXPECT_EQ(Pane(kPaneNote), "操作提示:网络连接失败或已断开");
    EXPECT_NE(Pane(kPaneDevice).find("HW-7"), std::string::npos) << Pane(kPaneDevice);

    ASSERT_TRUE(Eventually([&] { return !session_.Reconnecting(); }, 40s));
    ApplySessionEvents(100ms);
    EXPECT_EQ(Pane(kPaneWorkState), "工作状态:已连接");
    EXPECT_NE(Pane(kPaneDevice).find("HW-7"), std::string::npos) << Pane(kPaneDevice);
    folder_.UseEnglish();
}

// Disconnect pressed as an attempt succeeds, before the window has heard of it: the reopened link
// is closed, not left open behind a window that says Disconnected.
TEST_F(SessionWithReader, DisconnectAsAnAttemptSucceedsClosesTheLinkItOpened) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(1));
    reader.SetTcpReports(true);
    auto line = readersim::TcpLine::Listen(reader);
    ASSERT_TRUE(ConnectTcp(*line));
    line->DropFor(1s);
    logic_.Reset();
    ASSERT_TRUE(ApplyLostLink());
    ASSERT_TRUE(logic_.Reconnecting());
    std::optional<SessionEvent> event;
    // The events are taken off the queue without being applied, so the session has its link back
    // while the logic still believes it is reconnecting. That gap is the case under test.
    while ((event = events_.Wait(kPatience)) && event->kind != SessionEvent::Kind::kReconnected) {
    }
    ASSERT_TRUE(event) << "the link did not come back";
    ASSERT_TRUE(line->WaitConnected(2s));

    // The kReconnected event has not reached the window.
    logic_.Disconnect(input_);
    EXPECT_FALSE(state_.Connected);
    EXPECT_EQ(Pane(kPaneWorkState), "Work State:Disconnected");
    // The reader's side is asked to confirm the end of the connection, because the pane would say
    // Disconnected even if the socket were still open.
    EXPECT_TRUE(line->WaitConnected(2s, false)) << "the reopened link was left open";
    EXPECT_FALSE(session_.LinkOpen());
}

TEST_F(SessionWithReader, DisconnectDuringThePauseBetweenAttemptsEndsThemAtOnce) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(1));
    reader.SetTcpReports(true);
    auto line = readersim::TcpLine::Listen(reader);
    ASSERT_TRUE(ConnectTcp(*line));
    // Destroying the line takes the listening port away for good, so the attempts keep failing and
    // the search cannot end by succeeding.
    line.reset();
    logic_.Reset();  // the exchange that finds the link gone
    ASSERT_TRUE(ApplyLostLink());
    ASSERT_TRUE(logic_.Reconnecting());
    // Let a failed attempt or two pass, so the pause is a long one.
    ASSERT_TRUE(Eventually(
        [&] {
            // Events are applied in small steps so the pane can be compared between attempts. The
            // pauses between them are far longer than 10 ms, so attempt 3 is not skipped over.
            ApplySessionEvents(10ms);
            return Pane(kPaneWorkState) == "Work State:Reconnecting (attempt 3)";
        },
        kPatience));
    const auto start = std::chrono::steady_clock::now();
    logic_.Disconnect(input_);
    // The bound shows that Disconnect wakes the pause and does not sit it out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 700ms);
    EXPECT_FALSE(session_.Reconnecting());
    // Session and logic each keep their own reconnect state, and Disconnect must clear both
    // without a further event being applied.
    EXPECT_FALSE(logic_.Reconnecting());
    EXPECT_EQ(Pane(kPaneWorkState), "Work State:Disconnected");
    EXPECT_TRUE(logic_.Model().connectEnabled);
    EXPECT_TRUE(logic_.LinkChoiceOpen());
}

}  // namespace
}  // namespace quorvan
