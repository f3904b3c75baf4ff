// The main window against the demonstration readers as an operator uses it: a continuous scan for
// a minute on each link while the readers pause and end their rounds by themselves, a power change
// during it, then Stop, a power change, Tag Access, Locate, Disconnect and closing the window.
// And closing the window while Locate or an Encode job runs. QUORVAN_SOAK_SECONDS sets the scan's
// length (default 60). A watchdog ends the process, naming the step, when the window stops turning
// or a step does not end.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "gui/encode/encodewindow.h"
#include "gui/listctrl/listctrlex.h"
#include "gui/locate/locatewindow.h"
#include "gui/scan/scancontroller.h"
#include "gui/tagdialogs/tagdialog.h"
#include "readersim/demo_readers.h"
#include "support/loopback_port.h"
#include "support/stdout_capture.h"
#include "window_fixture.h"

namespace quorvan::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kChipList = 1015;
constexpr int kLinkList = 1019;
constexpr int kPortList = 1020;
constexpr int kConnect = 1022;
constexpr int kDisconnect = 1023;
constexpr int kContinuousScan = 1012;
constexpr int kSingleScan = 1030;
constexpr int kClient = 1170;
constexpr int kServer = 1169;
constexpr int kPort = 1037;
constexpr int kPower = 1077;

// Longer than any step takes on a loaded machine, far shorter than a hang.
constexpr auto kStepBound = 20s;
// Reads may pause with the reader; this long without one is a scan that stopped.
constexpr auto kLongestSilence = 10s;

std::chrono::seconds SoakLength() {
    const char* text = std::getenv("QUORVAN_SOAK_SECONDS");
    const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 60);
}

// Ends the process, naming the step, when the interface thread has not turned for kStepBound or a
// step has gone on past its bound: a window waiting for a job that never ends keeps turning in
// its wait. A hung test would otherwise wait for CTest's time-out and say nothing.
class Watchdog {
  public:
    Watchdog() {
        beat_.setInterval(100);
        QObject::connect(&beat_, &QTimer::timeout, [this] { last_.store(Now()); });
        beat_.start();
        last_.store(Now());
        thread_ = std::thread([this] { Watch(); });
    }
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void Step(const std::string& step, std::chrono::milliseconds bound = kStepBound) {
        std::lock_guard lock(mutex_);
        step_ = step;
        deadline_ = Now() + bound / 1ms;
    }

  private:
    static int64_t Now() { return Clock::now().time_since_epoch() / 1ms; }
    void Watch() {
        std::unique_lock lock(mutex_);
        while (!changed_.wait_for(lock, 1s, [this] { return quit_; })) {
            const char* what = Now() - last_.load() > kStepBound / 1ms ? "stopped turning"
                               : Now() > deadline_                     ? "waited too long"
                                                                       : nullptr;
            if (what != nullptr) {
                std::fprintf(stderr, "The window %s during: %s\n", what, step_.c_str());
                std::abort();
            }
        }
    }

    QTimer beat_;
    std::atomic<int64_t> last_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string step_ = "start";                   // under mutex_
    int64_t deadline_ = Now() + kStepBound / 1ms;  // under mutex_
    bool quit_ = false;                            // under mutex_
    std::thread thread_;
};

enum class Link { kSerialAs3992, kSerialR2000, kTcpClient, kTcpService };

struct LinkCase {
    const char* name;
    Link link;
};

void PrintTo(const LinkCase& c, std::ostream* out) {
    *out << c.name;
}

class Soak : public MainWindow, public ::testing::WithParamInterface<LinkCase> {
  protected:
    void SetUp() override {
        MainWindow::SetUp();
        readersim::DemoOptions options;
        options.clientPort = 0;
        options.servicePort = ClosedLoopbackPort();
        demo_ = std::make_unique<readersim::DemoReaders>(options);
        demo_->ExportPorts();
        window_->SetSimulatedReaders(demo_->ClientPort());
        StdoutCapture quiet;
        window_->Scan().StartWorker();
    }
    void TearDown() override {
        if (window_ != nullptr) {
            window_->Scan().StopContinuous();
            MainWindow::TearDown();
        }
        demo_.reset();
    }

    void Connect(Link link) {
        watchdog_.Step("connect");
        const bool serial = link == Link::kSerialAs3992 || link == Link::kSerialR2000;
        Select(kChipList, link == Link::kSerialR2000 ? kChipR2000 : kChipAS3992);
        Select(kLinkList, serial ? kLinkCom : kLinkTcp);
        switch (link) {
            case Link::kSerialAs3992:
            case Link::kSerialR2000:
                Select(kPortList, link == Link::kSerialAs3992 ? 0 : 1);
                break;
            case Link::kTcpClient:
                Click(kClient);
                SetAddress("127.0.0.1");
                SetField(kPort, QString::number(demo_->ClientPort()));
                break;
            case Link::kTcpService:
                Click(kServer);
                SetAddress("127.0.0.1");
                SetField(kPort, QString::number(demo_->ServicePort()));
                break;
        }
        Click(kConnect);
        // The dialling reader calls within its redial interval.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window_->State().Connected; }, 10000))
            << Pane(kPaneWorkState).toStdString() << " / " << Pane(kPaneNote).toStdString();
    }

    // A click on the power trackbar's channel: its release sends the setting as a job.
    void ChangePower() {
        watchdog_.Step("power change");
        auto* power = Control<QSlider>(kPower);
        QStyleOptionSlider option;
        option.initFrom(power);
        option.orientation = power->orientation();
        option.minimum = power->minimum();
        option.maximum = power->maximum();
        const QRect groove = power->style()->subControlRect(QStyle::CC_Slider, &option,
                                                            QStyle::SC_SliderGroove, power);
        StdoutCapture trace;
        const auto start = Clock::now();
        QTest::mouseClick(power, Qt::LeftButton, {},
                          QPoint(groove.center().x(), groove.top() + groove.height() / 4));
        EXPECT_LT(Clock::now() - start, kStepBound);
        EXPECT_NE(trace.Text().find("Set rf power"), std::string::npos) << trace.Text();
    }

    uint32_t Total() const { return window_->Scan().TotalCount(); }

    // Scans for length, failing when reads stop for kLongestSilence.
    void ScanFor(std::chrono::seconds length, const std::function<void()>& halfway) {
        const auto start = Clock::now();
        auto lastGrowth = start;
        uint32_t last = Total();
        bool halfwayDone = false;
        while (Clock::now() - start < length) {
            QTest::qWait(200);
            if (Total() > last) {
                last = Total();
                lastGrowth = Clock::now();
            }
            ASSERT_LT(Clock::now() - lastGrowth, kLongestSilence)
                << "reads stopped after " << (lastGrowth - start) / 1ms << " ms";
            if (!halfwayDone && Clock::now() - start > length / 2) {
                halfwayDone = true;
                halfway();
            }
        }
    }

    // Opens Tag Access on the list's first row and closes it again once it has shown the tag.
    void OpenTagAccess() {
        watchdog_.Step("Tag Access");
        auto* list = window_->GetScanWidgets().tagList;
        ASSERT_GT(list->GetItemCount(), 0);
        list->selectRow(0);
        window_->State().SelectedEpc = window_->Scan().SelectedTagId();
        bool shown = false;
        QString epcShown;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<CTagDialog*>(widget);
                if (dialog == nullptr || !dialog->isVisible()) continue;
                shown = true;
                if (auto* epc = dialog->findChild<QLineEdit*>("epcEdit")) epcShown = epc->text();
                dialog->reject();
            }
        });
        poll.start();
        const auto start = Clock::now();
        emit window_->Scan().tagOpened();
        EXPECT_LT(Clock::now() - start, kStepBound);
        EXPECT_TRUE(shown);
        EXPECT_EQ(epcShown.toStdString(), window_->State().SelectedEpc);
    }

    // Locates the list's first row for a moment; reads must reach the meter.
    void LocateFirstRow() {
        watchdog_.Step("Locate");
        auto* list = window_->GetScanWidgets().tagList;
        list->selectRow(0);
        list->setCurrentIndex(list->model()->index(0, 1));
        CLocateWindow* locate = window_->OpenLocateWindow();
        ASSERT_NE(locate, nullptr);
        locate->Start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return locate->Scan() != nullptr; }, 10000));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return locate->Meter().ReadsPerSecond(LocateClock::now()) > 0; }, 10000))
            << "no read of " << list->GetItemText(0, 1).toStdString() << " reached the meter";
        const auto start = Clock::now();
        locate->close();
        EXPECT_LT(Clock::now() - start, kStepBound);
        EXPECT_FALSE(locate->Locating());
    }

    // Closes the window with Yes to the question, and destroys it.
    void CloseWindow() {
        watchdog_.Step("close");
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box != nullptr && box->isVisible() && box->button(QMessageBox::Yes) != nullptr)
                    box->button(QMessageBox::Yes)->click();
            }
        });
        answer.start();
        window_->close();
        answer.stop();
        EXPECT_FALSE(window_->isVisible());
        const auto start = Clock::now();
        window_.reset();
        EXPECT_LT(Clock::now() - start, kStepBound);
    }

    Watchdog watchdog_;
    std::unique_ptr<readersim::DemoReaders> demo_;
};

TEST_P(Soak, AMinuteOfScanningThenEveryStepStillWorks) {
    ASSERT_NO_FATAL_FAILURE(Connect(GetParam().link));
    watchdog_.Step("scan", SoakLength() + kStepBound);
    Click(kContinuousScan);
    ASSERT_TRUE(window_->Scan().Scanning());
    ASSERT_NO_FATAL_FAILURE(ScanFor(SoakLength(), [&] {
        ChangePower();
        watchdog_.Step("scan after the power change", SoakLength() + kStepBound);
    }));
    ASSERT_TRUE(window_->Scan().Scanning()) << "the scan ended by itself";

    watchdog_.Step("stop");
    Click(kContinuousScan);
    EXPECT_FALSE(window_->Scan().Scanning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Scan().WorkerIdle(); }, 10000))
        << "the scan did not wind down";
    const uint32_t afterStop = Total();
    QTest::qWait(500);
    EXPECT_EQ(Total(), afterStop) << "reads after Stop";

    ChangePower();
    OpenTagAccess();
    LocateFirstRow();

    watchdog_.Step("a single scan");
    Click(kSingleScan);

    watchdog_.Step("disconnect");
    Click(kDisconnect);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !window_->State().Connected && !window_->State().ServiceRunning; }, 10000));
    CloseWindow();
}

INSTANTIATE_TEST_SUITE_P(Links, Soak,
                         ::testing::Values(LinkCase{"SerialAs3992", Link::kSerialAs3992},
                                           LinkCase{"SerialR2000", Link::kSerialR2000},
                                           LinkCase{"TcpClient", Link::kTcpClient},
                                           LinkCase{"TcpService", Link::kTcpService}),
                         [](const auto& info) { return std::string(info.param.name); });

// Closing the window while Locate runs: the locate scan stops and its thread ends before the
// session goes.
TEST_F(Soak, ClosingWhileLocateRuns) {
    ASSERT_NO_FATAL_FAILURE(Connect(Link::kSerialAs3992));
    Click(kSingleScan);
    auto* list = window_->GetScanWidgets().tagList;
    ASSERT_GT(list->GetItemCount(), 0);
    list->setCurrentIndex(list->model()->index(0, 1));
    CLocateWindow* locate = window_->OpenLocateWindow();
    ASSERT_NE(locate, nullptr);
    locate->Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return locate->Locating(); }, 10000));
    QTest::qWait(300);
    CloseWindow();
}

// Closing the window while an Encode job waits for tags through the session.
TEST_F(Soak, ClosingWhileAnEncodeJobRuns) {
    ASSERT_NO_FATAL_FAILURE(Connect(Link::kSerialR2000));
    window_->EncodeAction()->trigger();
    auto* encode = window_->findChild<CEncodeWindow*>();
    ASSERT_NE(encode, nullptr);
    QTemporaryDir folder;
    encode->SgtinChoice()->setChecked(true);
    encode->Filter()->setValue(3);
    encode->CompanyPrefix()->setText("0614141");
    encode->ItemReference()->setText("812345");
    encode->FirstSerial()->setText("6789");
    encode->Count()->setValue(5);
    encode->JobPath()->setText(folder.filePath("close.job"));
    encode->LogPath()->setText(folder.filePath("close.csv"));
    ASSERT_TRUE(encode->StartJob()) << encode->Status()->text().toStdString();
    QTest::qWait(500);
    CloseWindow();
}

}  // namespace
}  // namespace quorvan::testing
