// The whole program path of a continuous scan under load: the simulated reader streams over TCP
// loopback to the library, the driver, the worker, the hand-over, the tag list model and the list
// widget (offscreen, event loop turning). 100,000 distinct tags, then the same tags again.
// Counters: reports_per_second, max_ui_stall_ms (the longest time a repeating timer did not
// fire), bytes_per_row (heap per tag, row included) and library_ratio (the program path against
// the library alone with an empty callback on the same stream). Then the time from Stop Scan to
// the worker's pause on the serial link and on TCP, and the CPU the program spends while a silent
// reader is scanned.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "gui/cmybutton.h"
#include "gui/listctrl/listctrlex.h"
#include "gui/scan/scancontroller.h"
#include "gui/scanwidgets.h"
#include "language/language.h"
#include "readersim/as3992_reader.h"
#include "readersim/pty_line.h"
#include "readersim/tcp_line.h"
#include "window/mainstate.h"

namespace {

using namespace std::chrono_literals;
using quorvan::CScanController;
using quorvan::Drivers;
using quorvan::MainWindowState;
using quorvan::ScanWidgets;

constexpr size_t kDistinctTags = 100000;
constexpr uint32_t kRounds = 2;  // every tag seen, then seen again
constexpr int kStallProbeMs = 1;
// Bounds every wait, so that a run that goes wrong ends with an error instead of waiting on.
constexpr int kPatienceMs = 60000;
constexpr auto kSilentScan = 3s;
constexpr auto kSilentReportPeriod = 5ms;
constexpr auto kStopStream = 1s;  // streaming before Stop Scan is pressed
constexpr int kStopSamples = 5;
constexpr auto kStopRepeat = 50ms;

// 100,000 tags with 96-bit EPCs, all answering every round.
readersim::TagPopulation Field(size_t count) {
    std::vector<readersim::Tag> tags;
    tags.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::vector<uint8_t> epc(12, 0);
        for (int b = 0; b < 4; ++b)
            epc[11 - b] = static_cast<uint8_t>(i >> (8 * b));
        epc[0] = 0xE2;
        tags.push_back(readersim::MakeTag(epc, 0x001, 0x100));
    }
    return readersim::TagPopulation(std::move(tags));
}

double CpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

constexpr int kConditionCheckMs = 5;

// Turns the event loop, sleeping while nothing happens, until the condition holds.
bool Turn(const std::function<bool()>& until, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    QTimer wake;  // wakes the wait to look at the condition again
    wake.start(kConditionCheckMs);
    while (!until()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The main window's scan widgets in a shown window.
struct Window {
    Window() {
        auto* layout = new QVBoxLayout(&window);
        for (CMyButton*& lamp : widgets.lamps) {
            lamp = new CMyButton;
            layout->addWidget(lamp);
        }
        widgets.tagList = new ListCtrlEx::CListCtrlEx;
        layout->addWidget(widgets.tagList, 1);
        widgets.singleScan = new QPushButton;
        widgets.continuousScan = new QPushButton;
        widgets.clearTags = new QPushButton;
        widgets.clearBeforeInventory = new QCheckBox;
        widgets.tid = new QRadioButton;
        widgets.delay = new QSlider;
        widgets.delayLabel = new QLabel;
        widgets.total = new QLineEdit;
        widgets.unique = new QLineEdit;
        widgets.speed = new QLineEdit;
        widgets.rateGraphSlot = new QWidget;
        new QVBoxLayout(widgets.rateGraphSlot);
        for (QWidget* w : std::initializer_list<QWidget*>{
                 widgets.singleScan, widgets.continuousScan, widgets.clearTags,
                 widgets.clearBeforeInventory, widgets.tid, widgets.delay, widgets.delayLabel,
                 widgets.total, widgets.unique, widgets.speed, widgets.rateGraphSlot})
            layout->addWidget(w);
        window.resize(760, 600);
        window.show();
    }
    QWidget window;
    ScanWidgets widgets{};
};

// The longest time the event loop did not turn, seen by a timer that wants to fire every ms.
class StallProbe {
  public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { worst_ = std::max(worst_, since_.restart()); });
    }
    void Start() {
        worst_ = 0;
        since_.start();
        timer_.start(kStallProbeMs);
    }
    qint64 Stop() {
        timer_.stop();
        return worst_;
    }

  private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 worst_ = 0;
};

struct TcpReader {
    explicit TcpReader(readersim::TagPopulation tags) : reader(std::move(tags)) {
        reader.SetTcpReports(true);
        reader.SetReportPeriod(0us);
        line = readersim::TcpLine::Listen(reader);
        endpoint = {"127.0.0.1", line->port()};
    }
    readersim::As3992Reader reader;
    std::unique_ptr<readersim::TcpLine> line;
    TcpEndpoint endpoint{};
};

std::atomic<uint64_t> g_libraryReports{0};

int32_t CountOnly(TagReport*, int32_t count) {
    g_libraryReports += static_cast<uint32_t>(count & 0xFFFF);
    return 0;
}

// Reports per second of the library alone over the same stream, with an empty callback; 0 when
// the reports did not come within the patience. An Inventory call also ends by itself when no
// report comes within the library's wait, as when the simulated reader's thread gets no processor
// for a while on a loaded machine (even before its first report): the next call goes on, as the
// program's worker does, instead of a stop waiting for reports that call will never deliver.
double LibraryRate(TcpReader& source, uint64_t reports) {
    if (as3992Tcp_connect(&source.endpoint) != 1) return 0;
    g_libraryReports = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(kPatienceMs);
    const auto due = [&] {
        return g_libraryReports >= reports || std::chrono::steady_clock::now() > deadline;
    };
    std::atomic<bool> ended{false};
    std::thread stopper([&] {
        while (!due() && !ended)
            std::this_thread::sleep_for(1ms);
        // Repeated until the calls have ended: a stop that crossed the start of the next call
        // would leave that one streaming.
        while (!ended) {
            as3992Tcp_stop_inventory();
            std::this_thread::sleep_for(kStopRepeat);
        }
    });
    TagReport scratch{};
    while (!due() && as3992Tcp_inventory(&scratch, &CountOnly) >= 0) {
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ended = true;
    stopper.join();
    as3992Tcp_disConnect();
    return g_libraryReports >= reports ? double(g_libraryReports.load()) / seconds : 0;
}

void BM_ProgramPath(benchmark::State& state) {
    TcpReader source(Field(kDistinctTags));
    for (auto _ : state) {
        const double libraryRate = LibraryRate(source, kRounds * kDistinctTags);

        Window window;
        MainWindowState main;
        main.Driver = &Drivers().as3992Tcp;
        main.Driver->SetChipType(quorvan::kChipAS3992);
        if (main.Driver->Connect(&source.endpoint) != 1) {
            state.SkipWithError("cannot connect to the simulated reader");
            return;
        }
        CScanController scan(main, window.widgets, nullptr, {0ms, false});
        scan.SetUpTagList();
        scan.StartWorker();
        Turn([] { return false; }, 50);
        malloc_trim(0);
        const size_t heapBefore = mallinfo2().uordblks;

        StallProbe probe;
        probe.Start();
        QElapsedTimer elapsed;
        elapsed.start();
        scan.StartContinuous();
        const bool done =
            Turn([&] { return scan.TotalCount() >= kRounds * kDistinctTags; }, kPatienceMs);
        const double seconds = double(elapsed.nsecsElapsed()) / 1e9;
        const qint64 stall = probe.Stop();
        const uint32_t total = scan.TotalCount();
        scan.StopContinuous();
        Turn([&] { return scan.WorkerIdle(); }, kPatienceMs);
        const size_t heapAfter = mallinfo2().uordblks;
        main.Driver->Disconnect(nullptr);
        if (!done) {
            state.SkipWithError("the scan did not finish");
            return;
        }
        const double rate = double(total) / seconds;
        state.counters["reports_per_second"] = rate;
        state.counters["max_ui_stall_ms"] = double(stall);
        state.counters["bytes_per_row"] =
            double(heapAfter - heapBefore) / double(std::max<uint32_t>(scan.UniqueCount(), 1));
        state.counters["unique_tags"] = scan.UniqueCount();
        state.counters["library_reports_per_second"] = libraryRate;
        state.counters["library_ratio"] = libraryRate > 0 ? rate / libraryRate : 0;
    }
}
BENCHMARK(BM_ProgramPath)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// From Stop Scan to the worker's pause while a reader streams; connect opens the link.
void StopLatency(benchmark::State& state, quorvan::UHF& driver,
                 const std::function<int32_t()>& connect) {
    Window window;
    MainWindowState main;
    main.Driver = &driver;
    driver.SetChipType(quorvan::kChipAS3992);
    if (connect() != 1) {
        state.SkipWithError("cannot connect to the simulated reader");
        return;
    }
    CScanController scan(main, window.widgets, nullptr, {0ms, false});
    scan.SetUpTagList();
    scan.StartWorker();
    double worst = 0, sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kStopSamples; ++i) {
            scan.StartContinuous();
            const auto streaming = std::chrono::steady_clock::now() + kStopStream;
            Turn([&] { return std::chrono::steady_clock::now() > streaming; }, kPatienceMs);
            QElapsedTimer stopping;
            stopping.start();
            scan.StopContinuous();
            Turn([&] { return scan.WorkerIdle(); }, kPatienceMs);
            const double ms = double(stopping.nsecsElapsed()) / 1e6;
            worst = std::max(worst, ms);
            sum += ms;
        }
    }
    state.counters["stop_ms_mean"] = sum / kStopSamples;
    state.counters["stop_ms_max"] = worst;
    driver.Disconnect(nullptr);
}

void BM_StopLatencySerial(benchmark::State& state) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(40));
    readersim::PtyLine line(reader);
    setenv("KESTAVI_COM30", line.path().c_str(), 1);
    ReaderInfo info{};
    info.portNumber = 30;
    info.baudRate = 115200;
    StopLatency(state, Drivers().as3992Com, [&] { return Drivers().as3992Com.Connect(&info); });
}
BENCHMARK(BM_StopLatencySerial)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StopLatencyTcp(benchmark::State& state) {
    TcpReader source(readersim::TagPopulation::Demo(40));
    source.reader.SetReportPeriod(5ms);
    StopLatency(state, Drivers().as3992Tcp,
                [&] { return Drivers().as3992Tcp.Connect(&source.endpoint); });
}
BENCHMARK(BM_StopLatencyTcp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// CPU of the whole program while a continuous scan waits on a reader that says nothing: the
// process (the simulated reader included, which wakes every 5 ms) and the interface thread.
void BM_SilentReaderCpu(benchmark::State& state) {
    TcpReader source(readersim::TagPopulation::Demo(3));
    source.reader.SetReportPeriod(kSilentReportPeriod);
    Window window;
    MainWindowState main;
    main.Driver = &Drivers().as3992Tcp;
    main.Driver->SetChipType(quorvan::kChipAS3992);
    // The version handshake needs answers: connect first, then the reader falls silent.
    if (main.Driver->Connect(&source.endpoint) != 1) {
        state.SkipWithError("cannot connect to the simulated reader");
        return;
    }
    readersim::As3992Faults silent;
    silent.silent = true;
    source.reader.SetFaults(silent);
    CScanController scan(main, window.widgets, nullptr, {0ms, false});
    scan.SetUpTagList();
    scan.StartWorker();
    for (auto _ : state) {
        scan.StartContinuous();
        const double processBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double interfaceBefore = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;  // nothing but the program's own events
        QTimer::singleShot(kSilentScan, &loop, &QEventLoop::quit);
        loop.exec();
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        state.counters["process_cpu_percent"] =
            100 * (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore) / seconds;
        state.counters["interface_cpu_percent"] =
            100 * (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - interfaceBefore) / seconds;
        scan.StopContinuous();
        Turn([&] { return scan.WorkerIdle(); }, kPatienceMs);
    }
    main.Driver->Disconnect(nullptr);
}
BENCHMARK(BM_SilentReaderCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The language files in a folder of their own, so the headings come from the delivered texts.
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
