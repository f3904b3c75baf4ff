// The window while the reader session works: a repeating timer measures the longest time the
// event loop did not turn while the main window connects over a serial line and over TCP,
// disconnects, gets a refused TCP connect, opens Tag Access during a scan, sets a 50-frequency
// plan, and reconnects after its TCP reader dropped for two seconds. Counters: max_ui_stall_ms of
// each action (goal below 50 ms), resume_after_return_ms: from the reconnect attempt that finds
// the reader to the first report of the resumed scan (goal below 1,500 ms), and
// frequency_plan_cancel_ms: from Cancel in the plan's progress dialog to the end of the plan.
// The window's first paint is measured on its own, so that it does not land in the first
// action's figure.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "gui/quorvandlg.h"
#include "gui/scan/scancontroller.h"
#include "gui/sessionwaiter.h"
#include "gui/tagdialogs/tagdialog.h"
#include "language/language.h"
#include "readersim/as3992_reader.h"
#include "readersim/pty_line.h"
#include "readersim/tcp_line.h"
#include "support/loopback_port.h"
#include "taglist/taglist.h"

namespace {

using namespace std::chrono_literals;
using quorvan::CQuorvanDlg;

constexpr int kChipList = 1015;
constexpr int kLinkList = 1019;
constexpr int kPortList = 1020;
constexpr int kAddress = 1066;
constexpr int kPort = 1037;
constexpr int kConnect = 1022;
constexpr int kDisconnect = 1023;
constexpr int kLinkTcp = 2;
constexpr int kComNumber = 2;
constexpr int kStallProbeMs = 1;
constexpr int kPatienceMs = 60000;
constexpr int kFirstPaintMs = 300;
constexpr uint32_t kPlanStartKhz = 902750;
constexpr uint32_t kPlanStepKhz = 500;
constexpr uint32_t kPlanFrequencies = 50;
constexpr auto kReaderAway = 2s;

// The longest time the event loop did not turn, seen by a timer that wants to fire every ms.
class StallProbe {
  public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { worst_ = std::max(worst_, since_.restart()); });
    }
    double Measure(const std::function<void()>& action) {
        worst_ = 0;
        since_.start();
        timer_.start(kStallProbeMs);
        action();
        QApplication::processEvents();
        timer_.stop();
        return double(std::max(worst_, since_.elapsed()));
    }

  private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 worst_ = 0;
};

// Turns the event loop until done() or the patience ends.
bool TurnUntil(const std::function<bool()>& done, int patienceMs = kPatienceMs) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > patienceMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

template <typename Widget = QWidget>
Widget* Control(CQuorvanDlg& window, int id) {
    return qobject_cast<Widget*>(window.Control(id));
}

void Click(CQuorvanDlg& window, int id) {
    Control<QAbstractButton>(window, id)->click();
}

void BM_WindowWhileTheSessionWorks(benchmark::State& state) {
    for (auto _ : state) {
        CQuorvanDlg window;
        StallProbe probe;
        // The window's first paint (fonts, every widget) comes with the opening, before the
        // operator can click anything; left to the first action it would be counted as its stall.
        state.counters["window_first_paint_max_ui_stall_ms"] = probe.Measure([&] {
            window.show();
            TurnUntil([&] {
                const QWindow* handle = window.windowHandle();
                return handle != nullptr && handle->isExposed();
            });
            TurnUntil([] { return false; }, kFirstPaintMs);
        });
        window.Scan().StartWorker();
        quorvan::MainWindowState& main = window.State();

        // Serial connect and disconnect.
        readersim::As3992Reader serialReader(readersim::TagPopulation::Demo(3));
        readersim::PtyLine pty(serialReader);
        setenv(("KESTAVI_COM" + std::to_string(kComNumber)).c_str(), pty.path().c_str(), 1);
        Control<QComboBox>(window, kPortList)->setCurrentIndex(kComNumber - 1);
        state.counters["serial_connect_max_ui_stall_ms"] =
            probe.Measure([&] { Click(window, kConnect); });
        if (!main.Connected) state.SkipWithError("serial connect failed");
        state.counters["serial_disconnect_max_ui_stall_ms"] =
            probe.Measure([&] { Click(window, kDisconnect); });

        // TCP: a refused connect, then a reader.
        Control<QComboBox>(window, kLinkList)->setCurrentIndex(kLinkTcp);
        Control<QComboBox>(window, kAddress)->setEditText(QStringLiteral("127.0.0.1"));
        Control<QLineEdit>(window, kPort)
            ->setText(QString::number(quorvan::testing::ClosedLoopbackPort()));
        state.counters["tcp_refused_max_ui_stall_ms"] =
            probe.Measure([&] { Click(window, kConnect); });
        TurnUntil([] { return false; }, 200);  // the failure's event

        readersim::As3992Reader tcpReader(readersim::TagPopulation::Demo(5));
        tcpReader.SetTcpReports(true);
        auto tcpLine = readersim::TcpLine::Listen(tcpReader);
        Control<QLineEdit>(window, kPort)->setText(QString::number(tcpLine->port()));
        state.counters["tcp_connect_max_ui_stall_ms"] =
            probe.Measure([&] { Click(window, kConnect); });
        if (!main.Connected) state.SkipWithError("TCP connect failed");

        // The same dialog without a tag to read: what building its widgets costs alone.
        main.SelectedEpc.clear();
        state.counters["tag_dialog_widgets_only_max_ui_stall_ms"] = probe.Measure([&] {
            quorvan::CTagDialog dialog(main, &window);
            dialog.show();
            QApplication::processEvents();
        });

        // Tag Access opened during a scan: the scan stops, the dialog reads the tag.
        window.Scan().StartContinuous();
        TurnUntil([&] { return window.Scan().UniqueCount() >= 5; });
        const auto tag = tcpReader.WithTags([](auto& tags) { return tags.tags()[0].PcEpc(); });
        main.SelectedEpc = quorvan::TagIdText(tag.data(), static_cast<int>(tag.size()));
        state.counters["scan_stop_max_ui_stall_ms"] =
            probe.Measure([&] { window.Scan().StopContinuous(); });
        state.counters["tag_access_open_max_ui_stall_ms"] = probe.Measure([&] {
            quorvan::CTagDialog dialog(main, &window);
            dialog.show();
            QApplication::processEvents();
        });

        // A 50-frequency plan, sent as the configuration dialog sends it.
        ReaderConfig plan = main.ReaderSettings;
        plan.startFreq = kPlanStartKhz;
        plan.endFreq = kPlanStartKhz + (kPlanFrequencies - 1) * kPlanStepKhz;
        plan.increment = kPlanStepKhz;
        state.counters["frequency_plan_max_ui_stall_ms"] =
            probe.Measure([&] { main.Driver->SetFrequencyPlan(&plan, {}); });
        // The same plan cancelled from its progress dialog once a frequency is through: from the
        // click to the end of the job (at most the frequency under way).
        QElapsedTimer sinceCancel;
        QTimer cancelPoll;
        QObject::connect(&cancelPoll, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* bar = widget->findChild<QProgressBar*>();
                if (widget->objectName() != quorvan::kJobProgressName || bar == nullptr ||
                    bar->value() < 1 || sinceCancel.isValid())
                    continue;
                sinceCancel.start();
                widget->findChild<QAbstractButton*>(quorvan::kJobCancelName)->click();
            }
        });
        cancelPoll.start(5);
        main.Driver->SetFrequencyPlan(&plan, {});
        cancelPoll.stop();
        state.counters["frequency_plan_cancel_ms"] =
            sinceCancel.isValid() ? double(sinceCancel.elapsed()) : -1;

        // The reader drops for a while during a scan; the session finds it again.
        window.Scan().StartContinuous();
        TurnUntil([&] { return window.Scan().TotalCount() > 100; });
        quorvan::ReaderSession& session = window.Session();
        double resumeMs = -1;
        state.counters["reconnect_max_ui_stall_ms"] = probe.Measure([&] {
            tcpLine->DropFor(kReaderAway);
            TurnUntil([&] { return session.Reconnecting(); });
            TurnUntil([&] { return !session.Reconnecting(); });
            QElapsedTimer back;
            back.start();
            // What was read before the drop is not the resumed scan's.
            window.Scan().DrainNow();
            const uint32_t total = window.Scan().TotalCount();
            if (TurnUntil([&] { return window.Scan().TotalCount() > total; }))
                resumeMs = double(back.elapsed());
        });
        state.counters["resume_after_return_ms"] = resumeMs;
        window.Scan().StopContinuous();
        TurnUntil([&] { return window.Scan().WorkerIdle(); });
        Click(window, kDisconnect);
    }
}

}  // namespace

BENCHMARK(BM_WindowWhileTheSessionWorks)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    char folder[] = "/tmp/quorvan-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    quorvan::AppLanguage().Start(std::string(folder) + "/quorvan");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
