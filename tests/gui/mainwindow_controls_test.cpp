// The main window's trackbars, counters and service address as the operator meets them, on Qt's
// offscreen platform, against simulated readers and the machine's own network interfaces.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QPainter>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/scan/scancontroller.h"
#include "readersim/as3992_reader.h"
#include "readersim/pty_line.h"
#include "support/notify_queue.h"
#include "support/stdout_capture.h"
#include "window/host.h"
#include "window_fixture.h"

namespace quorvan {
namespace {

using MainWindow = testing::MainWindow;

constexpr int kLanguageList = 1001;
constexpr int kLinkList = 1019;
constexpr int kPortList = 1020;
constexpr int kServer = 1169;
constexpr int kClient = 1170;
constexpr int kPort = 1037;
constexpr int kConnect = 1022;
constexpr int kDisconnect = 1023;
constexpr int kSingleScan = 1030;
constexpr int kClearTags = 1031;
constexpr int kUnique = 1041;
constexpr int kTotal = 1042;
constexpr int kPower = 1077;
constexpr int kPowerLabel = 1093;
constexpr int kSensitivity = 1078;
constexpr int kDelay = 1072;

// A left click on the trackbar's channel a tenth of its length from the top or the bottom.
void ClickChannel(QSlider* trackbar, bool nearTop) {
    QStyleOptionSlider option;
    option.initFrom(trackbar);
    option.orientation = trackbar->orientation();
    option.minimum = trackbar->minimum();
    option.maximum = trackbar->maximum();
    option.tickPosition = trackbar->tickPosition();
    const QRect groove = trackbar->style()->subControlRect(QStyle::CC_Slider, &option,
                                                           QStyle::SC_SliderGroove, trackbar);
    const int y =
        nearTop ? groove.top() + groove.height() / 10 : groove.bottom() - groove.height() / 10;
    QTest::mouseClick(trackbar, Qt::LeftButton, {}, QPoint(groove.center().x(), y));
}

// A click whose release sends to no reader, its trace line kept out of the test's output.
void QuietClick(QSlider* trackbar, bool nearTop) {
    StdoutCapture quiet;
    ClickChannel(trackbar, nearTop);
}

// Up is the larger magnitude on all three trackbars: a click on the channel above the thumb moves
// it a step that way, and so do the keys.
TEST_F(MainWindow, TrackbarsHaveTheLargestMagnitudeAtTheTop) {
    for (const auto& [id, name] :
         {std::pair{kPower, "power"}, std::pair{kSensitivity, "sensitivity"},
          std::pair{kDelay, "delay"}}) {
        auto* trackbar = Control<QSlider>(id);
        const int middle = trackbar->minimum() / 2;
        trackbar->setValue(middle);
        QuietClick(trackbar, true);
        EXPECT_LT(trackbar->value(), middle) << name << ": a click above the thumb";
        trackbar->setValue(middle);
        QuietClick(trackbar, false);
        EXPECT_GT(trackbar->value(), middle) << name << ": a click below the thumb";
        trackbar->setValue(middle);
        trackbar->setFocus();
        QTest::keyClick(trackbar, Qt::Key_Up);
        EXPECT_EQ(trackbar->value(), middle - 1) << name << ": the Up key";
        QTest::keyClick(trackbar, Qt::Key_Home);
        EXPECT_EQ(trackbar->value(), trackbar->minimum()) << name << ": Home, the top";
    }
}

// Moving the power thumb up raises the power the label shows, and the reader gets the setting
// that goes with it.
TEST_F(MainWindow, PowerThumbUpRaisesThePower) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(1));
    readersim::As3992Settings settings = reader.Settings();
    settings.rfPower = 10;
    reader.SetSettings(settings);
    readersim::PtyLine line(reader);
    setenv("KESTAVI_COM4", line.path().c_str(), 1);
    Select(kPortList, 3);
    Click(kConnect);
    ASSERT_TRUE(window_->State().Connected);
    auto* power = Control<QSlider>(kPower);
    auto* label = Control<QLabel>(kPowerLabel);
    ASSERT_EQ(power->value(), -9);
    power->repaint();
    ASSERT_EQ(label->text(), "17dbm");

    // What each click left, taken while the trace lines are captured and checked after.
    struct Step {
        int position;
        uint8_t sent;
        QString label;
    };
    const auto click = [&](bool nearTop) {
        ClickChannel(power, nearTop);
        power->repaint();
        return Step{power->value(), reader.Settings().rfPower, label->text()};
    };
    StdoutCapture capture;
    const Step up = click(true);
    const Step down = click(false);
    const std::string trace = capture.Text();
    EXPECT_EQ(up.position, -10);
    EXPECT_EQ(up.sent, 9);
    EXPECT_EQ(up.label, "18dbm");
    EXPECT_EQ(down.position, -9);
    EXPECT_EQ(down.sent, 10);
    EXPECT_EQ(down.label, "17dbm");
    EXPECT_EQ(trace, "Set rf power success\r\nSet rf power success\r\n");
}

// Empty at opening and after the worker's first pause; the count once tags come; "0" after a
// clear.
TEST_F(MainWindow, UniqueFieldEmptyUntilTheFirstTag) {
    auto* unique = Control<QLineEdit>(kUnique);
    QSignalSpy paused(&window_->Scan(), &CScanController::workerPaused);
    {
        StdoutCapture quiet;
        window_->Scan().StartWorker();
        ASSERT_TRUE(paused.wait(5000));
    }
    EXPECT_EQ(unique->text(), "");
    EXPECT_EQ(Control<QLineEdit>(kTotal)->text(), "0");

    readersim::As3992Reader reader(readersim::TagPopulation::Demo(3));
    readersim::PtyLine line(reader);
    setenv("KESTAVI_COM5", line.path().c_str(), 1);
    Select(kPortList, 4);
    Click(kConnect);
    ASSERT_TRUE(window_->State().Connected);
    Click(kSingleScan);
    EXPECT_EQ(unique->text(), "3");
    Click(kClearTags);
    EXPECT_EQ(unique->text(), "0");
}

bool Reachable(const QString& host, uint16_t port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    if (inet_pton(AF_INET, host.toStdString().c_str(), &peer.sin_addr) != 1) return false;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool linked = connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
    close(fd);
    return linked;
}

// The service listens where a reader on the network reaches it: the machine's own addresses, not
// the loopback address its name resolves to.
TEST_F(MainWindow, ServiceOffersTheMachinesAddresses) {
    Select(kLinkList, kLinkTcp);
    Click(kServer);
    QComboBox* address = AddressField();
    ASSERT_NE(address, nullptr);
    EXPECT_TRUE(address->isEditable());
    QStringList entries;
    for (int i = 0; i < address->count(); ++i)
        entries << address->itemText(i);
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.last(), "0.0.0.0") << "every interface";
    EXPECT_EQ(Control<QLineEdit>(kPort)->text(), "6001");
    const std::vector<std::string> interfaces = InterfaceIpv4Addresses();
    if (interfaces.empty()) {
        EXPECT_EQ(AddressText().toStdString(), LocalHostAddress()) << "the look-up stands in";
        GTEST_SKIP() << "this machine has no address besides loopback";
    }
    QStringList expected;
    for (const std::string& text : interfaces)
        expected << QString::fromStdString(text);
    expected << "0.0.0.0";
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(address->currentIndex(), 0);
    EXPECT_EQ(AddressText(), expected.first());

    const uint16_t port = testing::ClosedLoopbackPort();
    SetField(kPort, QString::number(port));
    Click(kConnect);
    ASSERT_EQ(Pane(kPaneWorkState), "Work State:Service started");
    EXPECT_TRUE(Reachable(expected.first(), port)) << "a reader elsewhere dials the address shown";
    EXPECT_FALSE(Reachable("127.0.0.1", port)) << "the service is bound to that address alone";
    Click(kDisconnect);
    address->setCurrentIndex(address->count() - 1);
    Click(kConnect);
    ASSERT_EQ(Pane(kPaneWorkState), "Work State:Service started");
    EXPECT_TRUE(Reachable(expected.first(), port));
    EXPECT_TRUE(Reachable("127.0.0.1", port));
    Click(kDisconnect);

    // The client dials the reader's address again, and it can still be typed.
    Click(kClient);
    EXPECT_EQ(AddressText(), "192.168.1.234");
    SetAddress("10.0.0.7");
    EXPECT_EQ(AddressText(), "10.0.0.7");
}

// QUORVAN_SHOTS (skipped without it): mainwindow_service_addresses_<en|zh>.png, the main window in
// server mode with the address drop-down open.
TEST_F(MainWindow, ShotServiceAddressDropDown) {
    const QString folder = qEnvironmentVariable("QUORVAN_SHOTS");
    if (folder.isEmpty()) GTEST_SKIP() << "set QUORVAN_SHOTS to a folder for the pictures";
    for (const auto& [language, suffix] : {std::pair{1, "en"}, std::pair{0, "zh"}}) {
        Select(kLanguageList, language);
        Select(kLinkList, kLinkTcp);
        Click(kServer);
        QComboBox* address = AddressField();
        address->showPopup();
        QWidget* popup = address->view()->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
        QImage picture = window_->grab().toImage();
        QPainter painter(&picture);
        painter.drawPixmap(window_->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
        painter.end();
        address->hidePopup();
        const QString file = folder + "/mainwindow_service_addresses_" + suffix + ".png";
        EXPECT_TRUE(picture.save(file, "PNG")) << file.toStdString();
    }
}

}  // namespace
}  // namespace quorvan
