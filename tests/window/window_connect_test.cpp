// The main window's logic against simulated readers: driver choice, serial connect over a real
// pseudo-terminal, TCP client and service over 127.0.0.1, link events, trackbar sends.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "readersim/as3992_reader.h"
#include "readersim/indy_reader.h"
#include "readersim/pty_line.h"
#include "readersim/tcp_line.h"
#include "support/language_fixture.h"
#include "support/notify_queue.h"
#include "support/stdout_capture.h"
#include "window/logic.h"
#include "window/ports.h"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using testing::NotifyQueue;

constexpr auto kEventWait = 5s;

// Port 3 becomes the variable KESTAVI_COM3, holding the device path to open for that number. The
// last argument replaces an earlier value. It has to be set before Connect or DiagnoseSerialPort
// is called for that port, and it stays set for the rest of the process.
void RouteSerialPort(int port, const std::string& device) {
    setenv(("KESTAVI_COM" + std::to_string(port)).c_str(), device.c_str(), 1);
}

// Runs the window's logic without a window: tests fill input_, call logic_, and read the results
// from state_ and from the model's panes, buttons and trackbars. Link events wait in NotifyQueue
// until a test applies them.
class WindowLogic : public ::testing::Test {
  protected:
    void SetUp() override {
        NotifyQueue::Clear();
        logic_.Open("COM");
    }
    void TearDown() override {
        // Leave no link open for the next test, whatever this one did.
        Drivers().as3992Com.Disconnect(nullptr);
        Drivers().r2000Com.Disconnect(nullptr);
        // The TCP ones pause 800 ms each, so only when something is open.
        if (state_.ServiceRunning) Drivers().as3992Tcp.StopService();
        // Connected is also true for a serial link, so the driver's link type is asked too;
        // otherwise a serial test would pay for a TCP close.
        if (state_.Connected && state_.Driver->GetLinkType() == kLinkTcp) {
            Drivers().as3992Tcp.Disconnect(nullptr);
        }
        Drivers().as3992Tcp.SetNotifyCallBack(nullptr);
    }
    const std::string& Pane(StatusPane pane) const {
        return logic_.Model().panes[static_cast<size_t>(pane)];
    }
    // Applies the next link event; false when none arrives.
    bool ApplyNextEvent() {
        // The panes change here, on the test's own thread, and not when the event arrives. That
        // lets a test check the state between a connect and its event.
        const std::optional<NotifyInfo> info = NotifyQueue::Wait(kEventWait);
        if (info) logic_.ApplyLinkEvent(*info);
        return info.has_value();
    }
    // The server flag goes to two places that must agree: ChangeLink uses it for the link and its
    // pane, and Connect reads it from input_. The port text is left for each test to fill in.
    void UseTcp(bool server) {
        logic_.ChangeLink(kLinkTcp, "TCP", server);
        input_.serverMode = server;
        input_.addressText = "127.0.0.1";
    }

    // The order of these members matters. The folder is made before the logic and outlives it, and
    // state_ must exist before logic_, which is constructed with it.
    testing::ProgramFolder folder_;
    MainWindowState state_;
    MainWindowLogic logic_{state_, &NotifyQueue::Callback};
    ConnectInput input_;
};

TEST_F(WindowLogic, OpeningState) {
    EXPECT_EQ(Pane(kPaneDevice), "Device:");
    EXPECT_EQ(Pane(kPaneConnection), "Connection:COM");
    EXPECT_EQ(Pane(kPaneWorkState), "Work State:Disconnected");
    EXPECT_EQ(Pane(kPaneNote), "Note:");
    EXPECT_EQ(state_.Driver, &Drivers().as3992Com);
    EXPECT_EQ(state_.Driver->GetChipType(), kChipAS3992);
    EXPECT_EQ(state_.Driver->GetLinkType(), kLinkCom);
    EXPECT_TRUE(logic_.Model().connectEnabled);
    EXPECT_FALSE(logic_.Model().disconnectEnabled);
    EXPECT_FALSE(state_.Connected);
    EXPECT_EQ(logic_.Model().trackbars, OpeningTrackbars()) << "R2000 ranges although AS3992";
}

TEST_F(WindowLogic, DriverFollowsChipAndLink) {
    logic_.ChangeLink(kLinkUsb, "USB", false);
    EXPECT_EQ(state_.Driver, &Drivers().as3992Com) << "no AS3992 over USB: the driver stays";
    // The pointer is unchanged yet the link type it reports has moved to USB, so the driver object
    // alone does not tell which link was chosen.
    EXPECT_EQ(state_.Driver->GetLinkType(), kLinkUsb);
    EXPECT_EQ(Pane(kPaneConnection), "Connection:USB");

    // The USB choice made above is remembered although it had no driver then: changing just the
    // chip now lands on the R500's USB driver.
    logic_.ChangeChip(kChipR500);
    EXPECT_EQ(state_.Driver, &Drivers().r500Usb);
    logic_.ChangeLink(kLinkTcp, "TCP", false);
    EXPECT_EQ(state_.Driver, &Drivers().r500Tcp);
    EXPECT_EQ(Pane(kPaneConnection), "Connection:TCP  Client");
    logic_.ChangeChip(kChipAS3992);
    EXPECT_EQ(state_.Driver, &Drivers().as3992Tcp);
    EXPECT_EQ(state_.Driver->GetChipType(), kChipAS3992);
    EXPECT_EQ(state_.Driver->GetLinkType(), kLinkTcp);
    EXPECT_EQ(logic_.Model().trackbars, *TrackbarsForChip(kChipAS3992));

    // The revision is compared instead of the ranges, so the check is on whether the trackbars
    // were set again and not merely on what they hold.
    const unsigned revision = logic_.Model().trackbarRevision;
    logic_.ChangeChip(kChipAS3993);
    EXPECT_EQ(logic_.Model().trackbarRevision, revision) << "other chips keep the trackbars";
    logic_.ShowConnection("TCP", true);
    EXPECT_EQ(Pane(kPaneConnection), "Connection:TCP  Server");
}

TEST_F(WindowLogic, SerialConnectReadsVersionsAndSettings) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(2));
    reader.SetVersions("HW-7", "SW-9.1");
    readersim::As3992Settings settings = reader.Settings();
    // Both values are chosen to be recognisable later as trackbar positions: power 10 shows as -19
    // + 10 = -9, and sensitivity 187 as 187 - 256 = -69.
    settings.rfPower = 10;
    settings.sensitivity = 187;
    reader.SetSettings(settings);
    readersim::PtyLine line(reader);
    RouteSerialPort(3, line.path());
    // The list index is one below the COM number, so 2 means COM3, the port routed above. Baud
    // index 5 stands for 57600.
    input_.serialPortIndex = 2;
    input_.baudIndex = 5;

    ASSERT_EQ(logic_.Connect(input_), ConnectOutcome::kDone);
    EXPECT_EQ(state_.Info.portNumber, 3);
    EXPECT_EQ(state_.Info.baudRate, 57600u);
    EXPECT_TRUE(state_.Connected);
    EXPECT_EQ(Pane(kPaneDevice), "Device:HV:HW-7, SV:SW-9.1");
    EXPECT_EQ(Pane(kPaneWorkState), "Work State:Connected");
    EXPECT_EQ(Pane(kPaneNote), "Note:Connect success");
    EXPECT_EQ(state_.NoteKey, "IDD102_119");
    EXPECT_FALSE(logic_.Model().connectEnabled);
    EXPECT_TRUE(logic_.Model().disconnectEnabled);
    EXPECT_EQ(logic_.Model().trackbars, (Trackbars{{-19, -9}, {-84, -69}}));

    // Releases send what the positions mean, and trace the result.
    StdoutCapture capture;
    // A power position is sent as position + 19: -19 gives 0 and -4 gives 15. Position -21 gives
    // -2, which is 254 in a byte, and the reader keeps its 0. The expected trace still has a
    // success line for each of the three power sends.
    logic_.SendPower(-19);
    EXPECT_EQ(reader.Settings().rfPower, 0);
    logic_.SendPower(-21);
    EXPECT_EQ(reader.Settings().rfPower, 0) << "a wrapped 254 is no power setting";
    logic_.SendPower(-4);
    EXPECT_EQ(reader.Settings().rfPower, 15);
    // The way back for sensitivity: -69 taken as a byte is 256 - 69 = 187.
    logic_.SendSensitivity(-69);
    EXPECT_EQ(reader.Settings().sensitivity, 187);
    EXPECT_EQ(capture.Text(),
              "Set rf power success\r\nSet rf power success\r\nSet rf power success\r\n"
              "Set sensitivity success\r\n");

    logic_.Disconnect(input_);
    EXPECT_FALSE(state_.Connected);
    EXPECT_EQ(Pane(kPaneDevice), "Device:");
    EXPECT_EQ(Pane(kPaneWorkState), "Work State:Disconnected");
    EXPECT_EQ(Pane(kPaneNote), "Note:Disconnect success");
    EXPECT_TRUE(logic_.Model().connectEnabled);

    // The note comes back in the new language.
    folder_.UseChinese();
    // Nothing is connected or sent between the switch and this call, so the Chinese note must be
    // found again from what state_ kept of the last one, such as its key.
    logic_.ShowPanesAgain("COM", false);
    EXPECT_EQ(Pane(kPaneNote), "操作提示:断开连接成功");
    EXPECT_EQ(Pane(kPaneWorkState), "工作状态:已断开");
    EXPECT_EQ(Pane(kPaneDevice), "通信设备:");
}

TEST_F(WindowLogic, LanguageSwitchWhileConnectedShowsTheDevice) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(1));
    reader.SetVersions("HW-7", "SW-9.1");
    readersim::PtyLine line(reader);
    RouteSerialPort(4, line.path());
    input_.serialPortIndex = 3;
    ASSERT_EQ(logic_.Connect(input_), ConnectOutcome::kDone);
    ASSERT_TRUE(state_.Connected);
    // Unlike the switch after a disconnect, the device pane has content here: its label is
    // translated while the versions read from the reader stay as they were.
    folder_.UseChinese();
    logic_.ShowPanesAgain("COM", false);
    EXPECT_EQ(Pane(kPaneDevice), "通信设备:HV:HW-7, SV:SW-9.1");
    EXPECT_EQ(Pane(kPaneConnection), "连接方式:COM");
    EXPECT_EQ(Pane(kPaneWorkState), "工作状态:已连接");
    EXPECT_EQ(Pane(kPaneNote), "操作提示:连接成功");
}

TEST_F(WindowLogic, R2000ShowsItsSerialNumber) {
    readersim::IndyReader reader(readersim::TagPopulation::Demo(1));
    reader.SetSerialNumber("R2K-SIM-042");  // 11 characters
    readersim::PtyLine line(reader);
    RouteSerialPort(5, line.path());
    logic_.ChangeChip(kChipR2000);
    ASSERT_EQ(state_.Driver, &Drivers().r2000Com);
    input_.chipIndex = kChipR2000;
    input_.serialPortIndex = 4;
    // The window opens with R2000 ranges, so without this detour the trackbar check at the end
    // could pass on values left from the opening. The second change puts the R2000 driver back
    // before the connect.
    logic_.ChangeChip(kChipAS3992);  // move the trackbars away from the R2000 ranges
    logic_.ChangeChip(kChipR2000);
    ASSERT_EQ(logic_.Connect(input_), ConnectOutcome::kDone);
    EXPECT_EQ(Pane(kPaneDevice), "Device:SN:R2K-SIM-042");
    EXPECT_EQ(Pane(kPaneNote), "Note:Connect success");
    EXPECT_EQ(logic_.Model().trackbars, R2000ConnectedTrackbars());
}

TEST_F(WindowLogic, FailedSerialConnectsSayWhy) {
    // The path does not exist, so the open itself fails and the note can add a reason after the
    // dash. Index 18 is COM19.
    RouteSerialPort(19, "/dev/quorvan-no-such-device");
    input_.serialPortIndex = 18;
    logic_.Connect(input_);
    EXPECT_FALSE(state_.Connected);
    EXPECT_EQ(Pane(kPaneNote), "Note:Connect failed - COM19: no device behind this COM number");
    EXPECT_EQ(state_.NoteKey, "IDD102_120");
    EXPECT_TRUE(logic_.Model().connectEnabled);
    EXPECT_FALSE(logic_.Model().disconnectEnabled);

    // A reader that does not answer: the device is there, so there is no more to say.
    readersim::As3992Reader reader;
    // The pseudo-terminal opens normally and the connect fails for want of an answer, which leaves
    // the note without a reason.
    reader.SetFaults({.silent = true});
    readersim::PtyLine line(reader);
    RouteSerialPort(18, line.path());
    input_.serialPortIndex = 17;
    logic_.Connect(input_);
    EXPECT_EQ(Pane(kPaneNote), "Note:Connect failed");
}

// The terminal belongs to root and its group; an ordinary user who is not in it gets the hint.
TEST_F(WindowLogic, PermissionDeniedNamesTheDialoutGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to an unprivileged user";
    readersim::As3992Reader reader;
    readersim::PtyLine line(reader);
    RouteSerialPort(17, line.path());
    // The unprivileged user still reads the language files.
    std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_all |
                                                     std::filesystem::perms::group_read |
                                                     std::filesystem::perms::group_exec |
                                                     std::filesystem::perms::others_read |
                                                     std::filesystem::perms::others_exec);
    // Dropping root cannot be undone, so a child process does it and the parent keeps its rights
    // for the last check. The child reports by exit code: 0 for the expected hint, 1 for a wrong
    // result, 2 when the user could not be changed.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        // The group goes first: once the user id is no longer root's, the process may not change
        // its group.
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
        const bool denied = DiagnoseSerialPort(17) == SerialFailure::kPermissionDenied;
        const std::string note = SerialConnectFailedNote(17);
        const bool hint = note.find("dialout") != std::string::npos &&
                          note.find(line.path()) != std::string::npos;
        // _exit skips the exit handlers and the fixture's TearDown, which belong to the parent;
        // returning would let the child run on through the remaining tests.
        _exit(denied && hint ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this must hold before WEXITSTATUS means
    // anything.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(DiagnoseSerialPort(17), SerialFailure::kUnknown) << "root may open it";
}

TEST_F(WindowLogic, PortFieldsNoTcpPortCanBe) {
    UseTcp(false);
    // 0 and 65536 have the same low 16 bits, all zero, which is no port to connect to. The other
    // two texts hold no number. Being above 65535 is not itself a reason to refuse, as
    // RefusedClientConnectIsReportedByItsEvent shows.
    for (const char* text : {"0", "65536", "", "port"}) {
        input_.portText = text;
        EXPECT_EQ(logic_.Connect(input_), ConnectOutcome::kPortMessage) << text;
        EXPECT_EQ(NotifyQueue::Wait(0ms), std::nullopt) << "no connect attempted";
    }
    // The service goes through the same check, and it must come before the start: ServiceRunning
    // stays false.
    UseTcp(true);
    input_.portText = "0";
    EXPECT_EQ(logic_.Connect(input_), ConnectOutcome::kPortMessage);
    EXPECT_FALSE(state_.ServiceRunning);
}

// A refused connect reaches the window only through the notify callback. The port field holds
// a number above 65535 whose low 16 bits name the closed port: it is passed on as it stands.
TEST_F(WindowLogic, RefusedClientConnectIsReportedByItsEvent) {
    UseTcp(false);
    const uint32_t closed = testing::ClosedLoopbackPort();
    // With a closed port of 40000 the field reads 105536, and 105536 - 65536 is 40000 again once
    // cut to 16 bits. Endpoint.port must still hold the full 105536.
    input_.portText = std::to_string(closed + 65536);
    // kDone says that the attempt was made, not that it succeeded; Connected and the later event
    // tell the outcome.
    ASSERT_EQ(logic_.Connect(input_), ConnectOutcome::kDone);
    EXPECT_EQ(state_.Endpoint.port, closed + 65536);
    EXPECT_STREQ(state_.Endpoint.address, "127.0.0.1");
    EXPECT_FALSE(state_.Connected);
    EXPECT_EQ(Pane(kPaneWorkState), "Work State:Disconnected") << "nothing before the event";
    ASSERT_TRUE(ApplyNextEvent());
    EXPECT_EQ(Pane(kPaneWorkState), "Work State:Connect failed");
    EXPECT_EQ(Pane(kPaneNote), "Note:Network link failed or lost");
    EXPECT_TRUE(logic_.Model().connectEnabled);
}

TEST_F(WindowLogic, ClientConnectAndALostReader) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(1));
    reader.SetTcpReports(true);
    reader.SetVersions("TCP-HW", "TCP-SW");
    readersim::As3992Settings settings = reader.Settings();
    settings.rfPower = 19;
    settings.sensitivity = 200;
    reader.SetSettings(settings);
    auto line = readersim::TcpLine::Listen(reader);
    UseTcp(false);
    input_.portText = std::to_string(line->port());
    ASSERT_EQ(logic_.Connect(input_), ConnectOutcome::kDone);
    ASSERT_TRUE(state_.Connected);
    EXPECT_EQ(Pane(kPaneDevice), "Device:HV:TCP-HW, SV:TCP-SW");
    EXPECT_EQ(Pane(kPaneWorkState), "Work State:Connected");
    EXPECT_EQ(Pane(kPaneNote), "Note:Connect success");
    // The positions follow from the settings above: -19 + 19 = 0 for power and 200 - 256 = -56 for
    // sensitivity.
    EXPECT_EQ(logic_.Model().trackbars, (Trackbars{{-19, 0}, {-84, -56}}));

    // The reader is switched off; the next exchange finds the link gone.
    line->Drop();
    // Reset serves here as traffic that runs into the dropped link. Without it the loss would wait
    // for the 5 s heartbeat, which is as long as kEventWait.
    logic_.Reset();
    ASSERT_TRUE(ApplyNextEvent());
    EXPECT_FALSE(state_.Connected);
    EXPECT_EQ(Pane(kPaneDevice), "Device:");
    EXPECT_EQ(Pane(kPaneWorkState), "Work State:Disconnected");
    EXPECT_EQ(Pane(kPaneNote), "Note:Network link failed or lost");
    EXPECT_TRUE(logic_.Model().disconnectEnabled) << "the buttons wait for the operator";
}

TEST_F(WindowLogic, ServiceWithAReaderComingAndGoing) {
    UseTcp(true);
    const uint16_t port = testing::ClosedLoopbackPort();
    input_.portText = std::to_string(port);
    ASSERT_EQ(logic_.Connect(input_), ConnectOutcome::kDone);
    // A running service and a connected reader are separate states: ServiceRunning is set by the
    // start, Connected by the event of a reader's arrival.
    ASSERT_TRUE(state_.ServiceRunning);
    EXPECT_FALSE(state_.Connected);
    EXPECT_EQ(Pane(kPaneWorkState), "Work State:Service started");
    EXPECT_EQ(Pane(kPaneNote), "Note:");
    EXPECT_FALSE(logic_.Model().connectEnabled);

    readersim::As3992Reader reader(readersim::TagPopulation::Demo(1));
    reader.SetTcpReports(true);
    reader.SetVersions("SVC-HW", "SVC-SW");
    auto line = readersim::TcpLine::Dial(reader, port);
    ASSERT_TRUE(ApplyNextEvent());
    EXPECT_TRUE(state_.Connected);
    EXPECT_EQ(Pane(kPaneNote),
              "Note:Reader connected   ip:  127.0.0.1    port:  " + std::to_string(line->port()));
    // Versions and trackbars are filled in while the arrival event is applied, because at Connect
    // there was no reader to ask.
    EXPECT_EQ(Pane(kPaneDevice), "Device:HV:SVC-HW, SV:SVC-SW");
    EXPECT_EQ(logic_.Model().trackbars.power.minimum, -19);

    line->Drop();
    logic_.Reset();
    ASSERT_TRUE(ApplyNextEvent());
    EXPECT_FALSE(state_.Connected);
    EXPECT_EQ(Pane(kPaneNote), "Note:Reader disconnected");
    // A lost reader leaves the service waiting for the next one, so the operator has to stop it
    // before connecting anew.
    EXPECT_FALSE(logic_.Model().connectEnabled) << "the service still runs";
    EXPECT_TRUE(state_.ServiceRunning);

    logic_.Disconnect(input_);
    EXPECT_FALSE(state_.ServiceRunning);
    EXPECT_EQ(Pane(kPaneWorkState), "Work State:Service stopped");
    EXPECT_TRUE(logic_.Model().connectEnabled);
}

// An event still on its way when the service stops describes a link that is gone.
TEST_F(WindowLogic, ServiceEventsAfterTheStopAreIgnored) {
    // No service was started in this test, so ServiceRunning is false, as it is after a stop. The
    // event claims a reader's arrival in service mode (linkMode 0) and must change neither the
    // state nor the note.
    NotifyInfo info{};
    info.linkMode = 0;
    info.serverConnected = 1;
    logic_.ApplyLinkEvent(info);
    EXPECT_FALSE(state_.Connected);
    EXPECT_EQ(Pane(kPaneNote), "Note:");
}

TEST_F(WindowLogic, ResetAndRebootNotes) {
    logic_.ChangeChip(kChipAS3991);  // its driver talks to no reader
    logic_.Reset();
    EXPECT_EQ(Pane(kPaneNote), "Note:Reset success");
    EXPECT_EQ(state_.NoteKey, "IDD102_151");
    logic_.Reboot();
    EXPECT_EQ(Pane(kPaneNote), "Note:Reboot failed");
    // The reset is repeated so that its note is the latest one, in place of the failed reboot's,
    // when the language changes.
    logic_.Reset();
    folder_.UseChinese();
    logic_.ShowPanesAgain("COM", false);
    EXPECT_EQ(Pane(kPaneNote), "操作提示:重置参数成功");
}

}  // namespace
}  // namespace quorvan
