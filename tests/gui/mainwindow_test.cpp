// The main window as the operator sees it, on Qt's offscreen platform, against simulated readers
// on real pseudo-terminals and 127.0.0.1.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QUrl>
#include <cstdlib>

#include "gui/cmybutton.h"
#include "gui/listctrl/listctrlex.h"
#include "gui/scan/scancontroller.h"
#include "language/ini.h"
#include "readersim/as3992_reader.h"
#include "readersim/pty_line.h"
#include "readersim/tcp_line.h"
#include "support/notify_queue.h"
#include "support/stdout_capture.h"
#include "window_fixture.h"

namespace quorvan {
namespace {

using testing::AnswerMessageBox;
using MainWindow = testing::MainWindow;

// Drives a whole CQuorvanDlg through its controls and checks what the operator reads off it:
// captions, status panes, sliders, chip pictures and message boxes. The fixture's helpers find
// widgets by the numeric control ids below; Select, Click and SetField change them, and Pane and
// Control read the outcome. Where a reader is needed, a simulated one sits behind a
// pseudo-terminal named in a KESTAVI_COMn variable, or behind a TCP line, and its settings and
// request log show what the window sent. Network events that arrive later are awaited through the
// event loop with WaitForPane or qWaitFor.
constexpr int kLanguageList = 1001;
constexpr int kChipList = 1015;
constexpr int kLinkList = 1019;
constexpr int kPortList = 1020;
constexpr int kBaudList = 1021;
constexpr int kServer = 1169;
constexpr int kClient = 1170;
constexpr int kAddress = 1066;
constexpr int kPort = 1037;
constexpr int kConnect = 1022;
constexpr int kDisconnect = 1023;
constexpr int kPower = 1077;
constexpr int kPowerLabel = 1093;
constexpr int kSensitivity = 1078;
constexpr int kSensitivityLabel = 1094;
constexpr int kContinuousScan = 1012;

// The state of an untouched window. Other tests build on these values, such as COM as the first
// link, AS3992 as the first chip and entry 0 of the port list being COM1.
TEST_F(MainWindow, OpeningState) {
    EXPECT_EQ(window_->windowTitle(), "Quorvan Evaluation V1.5") << "English on a fresh start";
    EXPECT_EQ(Control<QComboBox>(kChipList)->currentText(), "AS3992");
    EXPECT_EQ(Control<QComboBox>(kLinkList)->currentText(), "COM");
    EXPECT_TRUE(Control<QComboBox>(kPortList)->currentText().startsWith("COM1"));
    EXPECT_EQ(Control<QComboBox>(kPortList)->count(), 19);
    EXPECT_EQ(Control<QComboBox>(kBaudList)->currentText(), "115200");
    EXPECT_EQ(Control<QComboBox>(1075)->currentText(), "Session0");
    EXPECT_TRUE(Control<QRadioButton>(kClient)->isChecked());
    // The network controls are off while the link is COM. The client radio is checked all the
    // same, so a switch to TCP starts in client mode, as the connection pane in
    // ChipAndLinkListsChooseTheDriver shows.
    for (int id : {kServer, kClient, kAddress, kPort, 1073, 1074, kDisconnect}) {
        EXPECT_FALSE(Control(id)->isEnabled()) << id;
    }
    for (int id : {kConnect, kChipList, kLinkList, kPortList, kBaudList}) {
        EXPECT_TRUE(Control(id)->isEnabled()) << id;
    }
    for (int id : {1175, 1176, 1177})
        EXPECT_FALSE(Control<QRadioButton>(id)->isChecked()) << id;
    EXPECT_EQ(AddressText(), "192.168.1.234");
    EXPECT_EQ(Control<QLineEdit>(kPort)->text(), "4001");
    EXPECT_EQ(Control<QLineEdit>(1042)->text(), "0");
    EXPECT_EQ(Control<QLineEdit>(1086)->text(), "0/s");
    EXPECT_EQ(Control<QLineEdit>(1041)->text(), "");
    EXPECT_EQ(Pane(kPaneDevice), "Device:");
    EXPECT_EQ(Pane(kPaneConnection), "Connection:COM");
    EXPECT_EQ(Pane(kPaneWorkState), "Work State:Disconnected");
    EXPECT_EQ(Pane(kPaneNote), "Note:");
    // There are two levels here: Session().Current() is the driver object that the chip and link
    // lists chose, while State().Driver holds the session's proxy. Whoever calls through the state
    // goes by way of the proxy and not straight to the chosen driver.
    EXPECT_EQ(&window_->Session().Current(), &Drivers().as3992Com);
    EXPECT_EQ(window_->State().Driver, &window_->Session().Proxy());
    // The sliders work on negative values. On the power slider the reader's step is the distance
    // from the minimum: in SerialConnectShowsTheReader step 10 with a minimum of -19 puts the
    // handle at -9.
    EXPECT_EQ(Control<QSlider>(kPower)->minimum(), -33);
    EXPECT_EQ(Control<QSlider>(kPower)->value(), -30);
    EXPECT_EQ(Control<QSlider>(kSensitivity)->minimum(), -86);
    EXPECT_EQ(Control<QSlider>(kSensitivity)->value(), -80);
    EXPECT_EQ(Control<QSlider>(1072)->minimum(), -10);
    EXPECT_EQ(Control<QSlider>(1072)->value(), -1);
    EXPECT_EQ(window_->ChipPictureShown(), "AS3992_GRAY.png");
    EXPECT_EQ(Control<QLabel>(1167)->pixmap().size(), QSize(160, 120));
    // A lamp's state can be read only from what it paints, so each is grabbed as an image and its
    // centre pixel compared with the colour at rest. The null check comes first because the loop
    // dereferences the pointer.
    for (CMyButton* lamp : window_->GetScanWidgets().lamps) {
        ASSERT_NE(lamp, nullptr);
        const QImage image = lamp->grab().toImage();
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(205, 197, 191));
    }
    EXPECT_FALSE(Control(1005)->isVisible()) << "the banner is never shown";
    // Texts from the language file, the menu and toolbar labels included.
    EXPECT_EQ(Control<QGroupBox>(1014)->title(), "Device Select");
    EXPECT_EQ(Control<QPushButton>(1031)->text(), "Clear Tags");
    // Menu and toolbar carry separate texts for the same command: the reader configuration is
    // "Configuration" on the toolbar but "Reader Configuration" in the menu, which
    // MissingMenuKeyShowsTheBuiltInText checks.
    EXPECT_EQ(window_->MenuAction(kCommandOperations)->text(), "Operations");
    EXPECT_EQ(window_->ToolbarAction(kCommandReaderConfiguration)->text(), "Configuration");
    EXPECT_EQ(window_->ExportAction()->text(), "Export Tag List...");
    EXPECT_EQ(window_->ExportAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
}

// Opening, changing the selections and closing talk to no reader.
TEST(MainWindowAlone, OpeningAndClosingSendNothing) {
    testing::ProgramFolder folder;
    // The reader is declared before the line that is built on it, so it is destroyed after the
    // line. The other tests with a simulated reader keep the same order.
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(1));
    readersim::PtyLine line(reader);
    // Set before the window exists, so that COM1, the entry selected at the start, leads to this
    // reader and a request sent at any point would be logged.
    setenv("KESTAVI_COM1", line.path().c_str(), 1);
    {
        // The window has a block of its own so that its destructor has run as well when the
        // request log is checked below.
        CQuorvanDlg window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        qobject_cast<QComboBox*>(window.Control(kChipList))->setCurrentIndex(kChipR2000);
        qobject_cast<QComboBox*>(window.Control(kLinkList))->setCurrentIndex(kLinkTcp);
        QTest::keyClick(&window, Qt::Key_Escape);
        EXPECT_FALSE(window.isVisible());
    }
    // False means that not even one request came in within the 200 ms, which leaves time for bytes
    // still travelling through the pseudo-terminal.
    EXPECT_FALSE(reader.WaitForRequests(1, std::chrono::milliseconds(200)));
}

TEST_F(MainWindow, ChipAndLinkListsChooseTheDriver) {
    MainWindowState& state = window_->State();
    // USB has no driver object of its own for this chip: the session stays on as3992Com, and only
    // the link type reported through the state's driver tells the two links apart.
    Select(kLinkList, kLinkUsb);
    EXPECT_EQ(&window_->Session().Current(), &Drivers().as3992Com);
    EXPECT_EQ(state.Driver->GetLinkType(), kLinkUsb);
    // Two lists change before the next check, because the driver depends on the pair: R500
    // together with TCP gives r500Tcp. Going back to AS3992 afterwards keeps TCP and gives
    // as3992Tcp.
    Select(kChipList, kChipR500);
    Select(kLinkList, kLinkTcp);
    EXPECT_EQ(&window_->Session().Current(), &Drivers().r500Tcp);
    EXPECT_FALSE(Control(kPortList)->isEnabled());
    EXPECT_TRUE(Control(kServer)->isEnabled());
    EXPECT_EQ(window_->ChipPictureShown(), "R500_GRAY.png");
    Select(kChipList, kChipAS3992);
    EXPECT_EQ(&window_->Session().Current(), &Drivers().as3992Tcp);
    // The slider ranges belong to chip and link together. The same AS3992 that started with a
    // power minimum of -33 and a value of -30 over COM has -27 and -26 over TCP.
    EXPECT_EQ(Control<QSlider>(kPower)->minimum(), -27);
    EXPECT_EQ(Control<QSlider>(kPower)->value(), -26);
    EXPECT_EQ(Control<QSlider>(kSensitivity)->value(), -69);
    EXPECT_EQ(Pane(kPaneConnection), "Connection:TCP  Client");
}

TEST_F(MainWindow, ModeCaptionsAndConnectionPaneInBothLanguages) {
    Select(kLinkList, kLinkTcp);
    // Server and client mode each bring their own button captions and port: the field goes from
    // 4001 to 6001 here. The address is back at its default once client mode is chosen again.
    Click(kServer);
    EXPECT_EQ(Pane(kPaneConnection), "Connection:TCP  Server");
    EXPECT_EQ(Control<QPushButton>(kConnect)->text(), "Start Service");
    EXPECT_EQ(Control<QPushButton>(kDisconnect)->text(), "Stop Service");
    EXPECT_EQ(Control<QLineEdit>(kPort)->text(), "6001");
    Click(kClient);
    EXPECT_EQ(Control<QPushButton>(kDisconnect)->text(), "DisConnect");
    EXPECT_EQ(AddressText(), "192.168.1.234");

    // Entry 0 of the language list is the Chinese file.
    Select(kLanguageList, 0);
    // The language changes while client mode is active, so the pane has to be rebuilt from the
    // current mode and not merely reset to a default text.
    EXPECT_EQ(Pane(kPaneConnection), "连接方式:TCP  客户端");
    Click(kServer);
    EXPECT_EQ(Control<QPushButton>(kConnect)->text(), "启动服务");
    EXPECT_EQ(Control<QPushButton>(kDisconnect)->text(), "停止服务");
    EXPECT_EQ(Pane(kPaneConnection), "连接方式:TCP  服务器");
    Select(kLanguageList, 1);
    EXPECT_EQ(Control<QPushButton>(kConnect)->text(), "Start Sevice") << "as a switch spells it";
    EXPECT_EQ(Control<QPushButton>(kDisconnect)->text(), "Stop Sevice");
}

TEST_F(MainWindow, SerialConnectShowsTheReader) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(2));
    reader.SetVersions("HW-1", "SW-2");
    // The settings are copied, two fields changed and the whole set written back, so the simulated
    // reader keeps its defaults for the rest.
    readersim::As3992Settings settings = reader.Settings();
    settings.rfPower = 10;
    settings.sensitivity = 187;
    reader.SetSettings(settings);
    readersim::PtyLine line(reader);
    setenv("KESTAVI_COM2", line.path().c_str(), 1);
    // The port list starts at COM1, so entry 1 is COM2, the port whose variable was just set.
    Select(kPortList, 1);
    Click(kConnect);
    EXPECT_EQ(Pane(kPaneDevice), "Device:HV:HW-1, SV:SW-2");
    EXPECT_EQ(Pane(kPaneWorkState), "Work State:Connected");
    EXPECT_EQ(Pane(kPaneNote), "Note:Connect success");
    EXPECT_FALSE(Control(kConnect)->isEnabled());
    EXPECT_TRUE(Control(kDisconnect)->isEnabled());
    EXPECT_EQ(window_->ChipPictureShown(), "AS3992.png");
    EXPECT_EQ(Control<QSlider>(kPower)->minimum(), -19);
    // The reader's step 10 is counted from the minimum: -19 + 10 = -9. The sensitivity code 187
    // corresponds to -69 on the other slider, and TrackbarsSendOnRelease checks the same pair in
    // the sending direction.
    EXPECT_EQ(Control<QSlider>(kPower)->value(), -9);
    EXPECT_EQ(Control<QSlider>(kSensitivity)->minimum(), -84);
    EXPECT_EQ(Control<QSlider>(kSensitivity)->value(), -69);
    // The labels are written when a slider draws itself. repaint() draws at once, where update()
    // would only queue a paint event that the checks below might run ahead of.
    Control(kPower)->repaint();
    Control(kSensitivity)->repaint();
    // The power label is worked out as 8 minus the slider value: 8 - (-9) = 17. The sensitivity
    // label shows its slider value unchanged.
    EXPECT_EQ(Control<QLabel>(kPowerLabel)->text(), "17dbm");
    EXPECT_EQ(Control<QLabel>(kSensitivityLabel)->text(), "-69dbm");
    // The entries name their devices afresh each time the list drops down.
    auto* ports = Control<QComboBox>(kPortList);
    ports->showPopup();
    ports->hidePopup();
    EXPECT_TRUE(ports->itemText(1).startsWith("COM2  pts/")) << ports->itemText(1).toStdString();

    Click(kDisconnect);
    EXPECT_EQ(Pane(kPaneNote), "Note:Disconnect success");
    EXPECT_EQ(window_->ChipPictureShown(), "AS3992_GRAY.png");
    EXPECT_TRUE(Control(kConnect)->isEnabled());
}

// Only a mouse release sends; the label follows every draw.
TEST_F(MainWindow, TrackbarsSendOnRelease) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(1));
    readersim::PtyLine line(reader);
    setenv("KESTAVI_COM3", line.path().c_str(), 1);
    Select(kPortList, 2);
    Click(kConnect);
    ASSERT_TRUE(window_->State().Connected);
    // Connecting already exchanges requests with the reader, for the versions among others, so the
    // check below compares with this count and not with zero.
    const size_t requestsBefore = reader.Requests().size();

    auto* power = Control<QSlider>(kPower);
    power->setFocus();
    power->setValue(-5);
    QTest::keyClick(power, Qt::Key_Down);  // the keyboard moves it but sends nothing
    power->repaint();
    // The expected text is computed from the slider's value after the key press, so it holds
    // whatever step the Down key makes and in whichever direction.
    EXPECT_EQ(Control<QLabel>(kPowerLabel)->text(), QString("%1dbm").arg(-power->value() + 8));
    EXPECT_EQ(reader.Requests().size(), requestsBefore);

    // The capture starts only now, so the exact comparison at the end covers the two sends alone,
    // power first and sensitivity second, with one message for each release.
    StdoutCapture capture;
    // With a minimum of -19 the condition -21 < -19 holds and the handle goes to the minimum
    // itself, which the reader must receive as step 0.
    power->setValue(-21 < power->minimum() ? power->minimum() : -19);
    // A release without a press is enough to send. The value sent is the one set by setValue; the
    // mouse position at the slider's centre plays no part in it.
    QTest::mouseRelease(power, Qt::LeftButton, {}, power->rect().center());
    EXPECT_EQ(reader.Settings().rfPower, 0);
    auto* sensitivity = Control<QSlider>(kSensitivity);
    sensitivity->setValue(-69);
    QTest::mouseRelease(sensitivity, Qt::LeftButton, {}, sensitivity->rect().center());
    EXPECT_EQ(reader.Settings().sensitivity, 187);
    EXPECT_EQ(capture.Text(), "Set rf power success\r\nSet sensitivity success\r\n");
}

TEST_F(MainWindow, PortMessageBox) {
    Select(kLinkList, kLinkTcp);
    // Both texts come down to port 0: "0" directly, and 65536 because it is exactly one step above
    // 16 bits and its low 16 bits are all zero.
    for (const char* text : {"0", "65536"}) {
        SetField(kPort, text);
        // Connecting shows a modal box, which would hold up the test inside the click.
        // AnswerMessageBox runs the click, answers the box and returns its title and text, or an
        // empty optional when no box came up.
        const auto box = AnswerMessageBox([&] { Click(kConnect); });
        ASSERT_TRUE(box.has_value()) << text;
        EXPECT_EQ(box->title, "Quorvan");
        EXPECT_EQ(box->text, "端口号必须大于0");
        EXPECT_TRUE(Control(kConnect)->isEnabled());
    }
    // 70000 is no port but its low 16 bits are: it is tried (and refused by a closed port).
    const uint32_t closed = testing::ClosedLoopbackPort();
    SetAddress("127.0.0.1");
    // With a closed port of 40000, say, the field holds 105536. Its low 16 bits are 40000 again,
    // so the range check lets it through and the connection is tried on the closed port.
    SetField(kPort, QString::number(closed + 65536));
    const auto box = AnswerMessageBox([&] { Click(kConnect); });
    EXPECT_FALSE(box.has_value());
    // The state keeps the number as typed and not its low 16 bits.
    EXPECT_EQ(window_->State().Endpoint.port, closed + 65536);
    // The refusal is waited for, since it may reach the pane after the click has returned. A
    // failed connect must also leave the button enabled for the next attempt.
    EXPECT_TRUE(WaitForPane(kPaneWorkState, "Work State:Connect failed"));
    EXPECT_EQ(Pane(kPaneNote), "Note:Network link failed or lost");
    EXPECT_TRUE(Control(kConnect)->isEnabled());
}

TEST_F(MainWindow, TcpClientConnect) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(1));
    reader.SetTcpReports(true);
    reader.SetVersions("T-HW", "T-SW");
    // Here the reader listens and the window dials, so the port is read from the line and typed
    // into the field. In the service tests the direction is reversed and the reader uses Dial.
    auto line = readersim::TcpLine::Listen(reader);
    Select(kLinkList, kLinkTcp);
    SetAddress("127.0.0.1");
    SetField(kPort, QString::number(line->port()));
    Click(kConnect);
    EXPECT_EQ(Pane(kPaneDevice), "Device:HV:T-HW, SV:T-SW");
    EXPECT_EQ(Pane(kPaneNote), "Note:Connect success");
    EXPECT_EQ(window_->ChipPictureShown(), "AS3992.png");
    Click(kDisconnect);
    EXPECT_EQ(Pane(kPaneWorkState), "Work State:Disconnected");
}

TEST_F(MainWindow, ServiceWithAReaderComingAndGoing) {
    const uint16_t port = StartService();
    ASSERT_EQ(Pane(kPaneWorkState), "Work State:Service started");
    EXPECT_TRUE(Control(kDisconnect)->isEnabled());

    readersim::As3992Reader reader(readersim::TagPopulation::Demo(1));
    reader.SetTcpReports(true);
    reader.SetVersions("S-HW", "S-SW");
    auto line = readersim::TcpLine::Dial(reader, port);
    const QString note =
        QString("Note:Reader connected   ip:  127.0.0.1    port:  %1").arg(line->port());
    // Nothing in the window is clicked for this: the service takes the reader in by itself, reads
    // its versions and lights the chip picture, all driven by the event loop that WaitForPane
    // runs.
    ASSERT_TRUE(WaitForPane(kPaneNote, note)) << Pane(kPaneNote).toStdString();
    EXPECT_EQ(Pane(kPaneDevice), "Device:HV:S-HW, SV:S-SW");
    EXPECT_EQ(window_->ChipPictureShown(), "AS3992.png");

    line->Drop();
    window_->MenuAction(kCommandReset)->trigger();  // the exchange finds the reader gone
    EXPECT_TRUE(WaitForPane(kPaneNote, "Note:Reader disconnected"));
    // Losing the reader greys the picture but leaves the service up. Only the stop button ends it,
    // which the checks on ServiceRunning and the work state below confirm.
    EXPECT_EQ(window_->ChipPictureShown(), "AS3992_GRAY.png");
    EXPECT_TRUE(Control(kDisconnect)->isEnabled()) << "the service still runs";

    Click(kDisconnect);
    EXPECT_EQ(Pane(kPaneWorkState), "Work State:Service stopped");
    EXPECT_FALSE(window_->State().ServiceRunning);
}

// A second reader dials the service during a continuous scan: the scan stops and says why, the
// device pane shows the new reader's versions, and the window kept turning meanwhile.
TEST_F(MainWindow, AReaderDialingTheServiceDuringAScanStopsItWhileTheWindowTurns) {
    {
        // The capture swallows what starting the worker prints and ends with its block, because
        // test failures go to the standard output too and would be hidden by a longer capture.
        StdoutCapture quiet;
        window_->Scan().StartWorker();
    }
    const uint16_t port = StartService();
    ASSERT_EQ(Pane(kPaneWorkState), "Work State:Service started");

    readersim::As3992Reader first(readersim::TagPopulation::Demo(3));
    first.SetTcpReports(true);
    first.SetVersions("FIRST-HW", "FIRST-SW");
    auto firstLine = readersim::TcpLine::Dial(first, port);
    ASSERT_TRUE(WaitForPane(kPaneDevice, "Device:HV:FIRST-HW, SV:FIRST-SW"));
    Click(kContinuousScan);
    ASSERT_TRUE(window_->Scan().Scanning());
    // Waits for more than 30 applied reports, so that the second reader really meets a running
    // scan and not one that is still starting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Scan().TotalCount() > 30; }, 10000));

    // The longest time a repeating timer did not fire while the new reader is taken in.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    // restart() returns the milliseconds since the previous tick and starts counting anew, so the
    // largest result is the longest time the event loop stood still. Ticks at 5, 10 and 260 ms
    // would give gaps of 5, 5 and 250, and a longest gap of 250.
    QObject::connect(&probe, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    // The clock has to run before the probe's first tick, because restart() on a QElapsedTimer
    // that was never started has no defined result.
    sinceTick.start();
    probe.start(5);
    readersim::As3992Reader second(readersim::TagPopulation::Demo(2));
    second.SetTcpReports(true);
    second.SetVersions("SECOND-HW", "SECOND-SW");
    auto secondLine = readersim::TcpLine::Dial(second, port);
    // The result is kept so that the probe can be stopped first: a failing ASSERT leaves the test
    // at once.
    const bool shown = WaitForPane(kPaneDevice, "Device:HV:SECOND-HW, SV:SECOND-SW");
    probe.stop();
    ASSERT_TRUE(shown) << Pane(kPaneDevice).toStdString();
    EXPECT_LT(longestGap, 500);
    EXPECT_FALSE(window_->Scan().Scanning());
    EXPECT_EQ(Control<QPushButton>(kContinuousScan)->text().toStdString(), "Continuous Scan");
    // Only the end is compared, because the note also carries text in front of the reason for the
    // stop.
    EXPECT_TRUE(Pane(kPaneNote).endsWith("Scan stopped for the reader that connected"))
        << Pane(kPaneNote).toStdString();
    // Scanning() is already false while the worker may still be finishing its last round, so
    // idleness is awaited separately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->Scan().WorkerIdle(); }, 5000));
}

TEST_F(MainWindow, LanguageSwitchReappliesEveryText) {
    auto* list = window_->GetScanWidgets().tagList;
    // Placeholder headings give the switch something to replace. The checks below look at columns
    // 1 and 4, which must no longer read "x".
    for (int column = 0; column < 5; ++column)
        list->InsertColumn(column, "x", 60);
    // With no reader connected the reset fails and leaves a note. That note must follow the
    // language switch as well, though no command runs again.
    window_->MenuAction(kCommandReset)->trigger();
    ASSERT_EQ(Pane(kPaneNote), "Note:Reset failed");
    QSignalSpy switched(window_.get(), &CQuorvanDlg::languageSwitched);

    auto* languages = Control<QComboBox>(kLanguageList);
    ASSERT_EQ(languages->count(), 2);
    EXPECT_EQ(languages->itemText(0), "中 文");
    EXPECT_EQ(languages->currentText(), "English");
    Select(kLanguageList, 0);
    // One choice in the list must give exactly one signal, or listeners would rebuild their texts
    // more than once.
    EXPECT_EQ(switched.count(), 1);
    EXPECT_EQ(window_->windowTitle(), "超高频集成演示软件评估版 V1.5");
    EXPECT_EQ(window_->MenuAction(kCommandReset)->text(), "重置参数");
    EXPECT_EQ(window_->ExportAction()->text(), "导出标签列表...");
    EXPECT_EQ(window_->ToolbarAction(kCommandHelp)->text(), "帮助");
    EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), "标签ID");
    EXPECT_EQ(list->model()->headerData(4, Qt::Horizontal).toString(), "接收次数");
    EXPECT_EQ(Pane(kPaneDevice), "通信设备:");
    EXPECT_EQ(Pane(kPaneConnection), "连接方式:COM");
    EXPECT_EQ(Pane(kPaneWorkState), "工作状态:已断开");
    EXPECT_EQ(Pane(kPaneNote), "操作提示:重置参数失败");
    // The choice is saved for the next start.
    EXPECT_EQ(ReadIniString(AppLanguage().SettingFilePath(), "Setting", "Language", ""),
              "\xD6\xD0\x20\xCE\xC4");
    const QList<QAction*> menus = window_->findChild<QMenuBar*>()->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->text(), "控制");
    EXPECT_EQ(menus[2]->text(), "帮助");
}

// A key the edited file lacks takes the built-in text, and the note says which file lacks it.
TEST_F(MainWindow, MissingMenuKeyShowsTheBuiltInText) {
    // The English file without the Analysis entry, chosen afresh.
    const std::string file = AppLanguage().CurrentLanguageFile();
    std::string text = testing::ReadWholeFile(file);
    const size_t entry = text.find("IDS_MENU_ANALYSIS");
    ASSERT_NE(entry, std::string::npos);
    // Cuts from the key up to and including the line end: an entry at 100 with its newline at 130
    // gives 131 - 100 = 31 characters. On a last line without a newline, npos + 1 wraps to 0 and
    // the count becomes huge, which erase() limits to the rest of the text.
    text.erase(entry, text.find('\n', entry) + 1 - entry);
    ASSERT_TRUE(WriteFileAtomically(file, text));
    // English is already selected, so the list goes to the other entry and back to make the window
    // load the edited file.
    Select(kLanguageList, 0);
    Select(kLanguageList, 1);
    EXPECT_EQ(window_->MenuAction(kCommandOperations)->text(), "Operations");
    EXPECT_EQ(window_->MenuAction(kCommandReaderConfiguration)->text(), "Reader Configuration");
    EXPECT_EQ(Pane(kPaneNote),
              QString::fromStdString("Note:" + file +
                                     " is missing 1 of the program's texts; the built-in ones are "
                                     "shown in their place. Delete the file to have the complete "
                                     "default written at the next start."));
}

TEST_F(MainWindow, EnterAndEscapeClose) {
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        // Shown again in each round, because the key of the round before has closed the window.
        window_->show();
        QWidget* list = Control(kChipList);
        list->setFocus();
        QTest::keyClick(list, static_cast<Qt::Key>(key));
        EXPECT_FALSE(window_->isVisible()) << std::hex << key;
    }
    // A push button with the focus takes Enter instead.
    window_->show();
    const auto box = AnswerMessageBox([&] {
        // Clicking this radio would bring up a box with its name, so the empty result below proves
        // that Enter passed it by and only closed the window.
        QWidget* button = Control(1175);  // "6C" is a radio button: Enter still closes
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
    });
    EXPECT_FALSE(box.has_value());
    EXPECT_FALSE(window_->isVisible());
    window_->show();
    QWidget* connect = Control(kConnect);
    connect->setFocus();
    QTest::keyClick(connect, Qt::Key_Return);
    EXPECT_TRUE(window_->isVisible());
    // No reader answers on the selected port, so the click ends in a failed connect. The first 19
    // characters are exactly "Note:Connect failed"; what may follow is left out of the comparison.
    EXPECT_EQ(Pane(kPaneNote).left(19), "Note:Connect failed") << "the button was clicked";
}

// Takes the place of the desktop's browser. QDesktopServices calls its handler by slot name, so
// Open must be a real slot, which needs Q_OBJECT here and the generated moc file included at the
// end.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    void Open(const QUrl& url) { opened.append(url); }
};

TEST_F(MainWindow, HotZoneOpensTheHomePageStrictlyInside) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "Open");
    ASSERT_TRUE(WriteIniString(AppLanguage().SettingFilePath(), "Setting", "HomePage",
                               "https://example.com/readers"));
    QWidget* zone = Control(1166);
    // The border does not count as inside: x = 0 opens nothing and leaves the arrow, while x = 1,
    // one pixel further in, opens the page and shows the hand.
    QTest::mouseClick(zone, Qt::LeftButton, {}, QPoint(0, zone->height() / 2));
    EXPECT_TRUE(catcher.opened.isEmpty()) << "on the edge";
    EXPECT_EQ(zone->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(zone, Qt::LeftButton, {}, QPoint(1, zone->height() / 2));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl("https://example.com/readers"));
    EXPECT_EQ(zone->cursor().shape(), Qt::PointingHandCursor);

    ASSERT_TRUE(WriteIniString(AppLanguage().SettingFilePath(), "Setting", "HomePage", ""));
    QTest::mouseClick(zone, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(catcher.opened.size(), 1) << "no page set: nothing opens";
    // The handler refers to catcher, a local object, so it is taken out before the test returns.
    QDesktopServices::unsetUrlHandler("https");
}

TEST_F(MainWindow, ProtocolRadiosShowTheirNames) {
    // Choosing a protocol shows a modal box that holds just the protocol's name. Without
    // AnswerMessageBox to close it, the click would not return.
    for (const auto& [id, text] : {std::pair{1175, "6C"}, std::pair{1176, "6B"}}) {
        const auto box = AnswerMessageBox([&] { Click(id); });
        ASSERT_TRUE(box.has_value()) << text;
        EXPECT_EQ(box->text, text);
    }
}

}  // namespace
}  // namespace quorvan

#include "mainwindow_test.moc"
