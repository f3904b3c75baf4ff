// The program quorvan: prepares the language files, creates the main window and shows it until
// it closes.
//
//   quorvan                                   the program
//   quorvan --demo                            with simulated readers inside the process
//   quorvan --tour SECONDS --screenshot FILE  (implies --demo) connects to COM1, scans
//                                             continuously for SECONDS, stops, saves a PNG of the
//                                             main window, prints one line of what it did and
//                                             exits; non-zero with the reason when a step fails
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/languagenotices.h"
#include "gui/quorvandlg.h"
#include "gui/scan/scancontroller.h"
#include "language/language.h"
#include "readersim/demo_readers.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kTourFailed = 1;
// How long the tour waits for the worker to pause after Stop Scan before it gives up.
constexpr int kStopLimitMs = 10000;

struct Options {
    bool demo = false;
    std::optional<int> tourSeconds;
    QString screenshot;
};

std::optional<Options> ParseOptions(const QStringList& arguments) {
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == QStringLiteral("--demo")) {
            options.demo = true;
        } else if (argument == QStringLiteral("--tour") && hasValue) {
            bool ok = false;
            const int seconds = arguments[++i].toInt(&ok);
            if (!ok || seconds < 0) return std::nullopt;
            options.tourSeconds = seconds;
            options.demo = true;
        } else if (argument == QStringLiteral("--screenshot") && hasValue) {
            options.screenshot = arguments[++i];
        } else {
            return std::nullopt;
        }
    }
    if (options.tourSeconds.has_value() != !options.screenshot.isEmpty()) return std::nullopt;
    return options;
}

// The tour: connect to the simulated AS3992 on COM1, scan for a while, stop, photograph the
// window, close it.
void RunTour(quorvan::CQuorvanDlg& window, int seconds, const QString& screenshot) {
    const auto fail = [&window](const std::string& reason) {
        std::fprintf(stderr, "tour: %s\n", reason.c_str());
        window.done(kTourFailed);
    };
    window.OnConnect();
    if (!window.State().Connected) {
        fail("COM1 did not connect (" +
             window.StatusPaneLabel(quorvan::kPaneNote)->text().toStdString() + ")");
        return;
    }
    quorvan::CScanController& scan = window.Scan();
    scan.StartContinuous();
    QTimer::singleShot(seconds * 1000, &window, [&window, &scan, screenshot, fail] {
        const auto finish = [&window, &scan, screenshot, fail] {
            scan.DrainNow();
            if (!window.grab().save(screenshot, "PNG")) {
                fail("cannot write " + screenshot.toStdString());
                return;
            }
            std::printf("tour: COM1 connected, %u tags, %u reads, %u reads/s, screenshot %s\n",
                        scan.UniqueCount(), scan.TotalCount(), scan.ScanSpeed(),
                        qPrintable(screenshot));
            std::fflush(stdout);
            window.done(0);
        };
        QObject::connect(&scan, &quorvan::CScanController::workerPaused, &window, finish,
                         Qt::SingleShotConnection);
        QTimer::singleShot(kStopLimitMs, &window, [&scan, fail] {
            if (!scan.WorkerIdle()) fail("the scan did not stop");
        });
        scan.StopContinuous();
    });
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvan"));
    const std::optional<Options> options = ParseOptions(QApplication::arguments());
    if (!options) {
        std::fprintf(stderr, "usage: quorvan [--demo] [--tour SECONDS --screenshot FILE]\n");
        return kUsageError;
    }

    std::unique_ptr<readersim::DemoReaders> readers;
    if (options->demo) {
        try {
            readers = std::make_unique<readersim::DemoReaders>();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "quorvan: cannot start the simulated readers: %s\n", error.what());
            return kTourFailed;
        }
        readers->ExportPorts();
    }

    quorvan::AppLanguage().Start(quorvan::RunningProgramFile());
    const std::vector<quorvan::LanguageNotice> notices = quorvan::AppLanguage().TakeNotices();
    quorvan::CQuorvanDlg window;
    // The About box and message boxes show the program's icon.
    QApplication::setWindowIcon(window.windowIcon());
    if (readers) window.SetSimulatedReaders(readers->ClientPort());
    window.Scan().StartWorker();
    // What the language files reported: over the window once it shows, or on the error output
    // of a tour, which nobody is there to answer.
    if (!notices.empty() && options->tourSeconds) {
        std::fprintf(stderr, "quorvan: %s\n",
                     quorvan::LanguageNoticesText(notices, "\nquorvan: ").c_str());
    } else if (!notices.empty()) {
        QTimer::singleShot(
            0, &window, [&window, &notices] { quorvan::ShowLanguageNoticesBox(&window, notices); });
    }
    if (options->tourSeconds) {
        QTimer::singleShot(0, &window, [&window, &options] {
            RunTour(window, *options->tourSeconds, options->screenshot);
        });
    }
    const int result = window.exec();
    return options->tourSeconds ? result : 0;
}
