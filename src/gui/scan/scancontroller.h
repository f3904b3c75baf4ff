// Everything of the inventory runs and the live tag list on the window's side: the scan buttons,
// the worker thread and its hand-over, the tag list model and its columns, the counters, the
// activity lamps, the Delay label, the speed figure, the live rate with its graph, and the export.
// The main window creates the widgets and hands them over; the controller connects their signals
// itself.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/scan/listtagview.h"
#include "gui/scanwidgets.h"
#include "inventory/lamps.h"
#include "inventory/queue.h"
#include "inventory/rate.h"
#include "inventory/worker.h"
#include "session/session.h"
#include "taglist/taglist.h"
#include "window/mainstate.h"

namespace quorvan {

class CRateGraph;

struct ScanWorkerOptions {
    std::chrono::milliseconds startDelay{500};  // the worker's sleep before its first pause
    bool announce = true;                       // the worker prints "OK\r\n" when it starts
};

class CScanController : public QObject {
    Q_OBJECT
  public:
    // session: the reader session whose long job the continuous scan is; without one the
    // controller keeps a session of its own over state.Driver.
    CScanController(MainWindowState& state, const ScanWidgets& widgets, QObject* parent = nullptr,
                    ScanWorkerOptions options = {}, ReaderSession* session = nullptr);
    // Stops a running scan and ends the session and the worker first; a reader that ignores the
    // stop has its link closed after a bounded wait.
    ~CScanController() override;

    // Program start: the worker thread starts, prints "OK\r\n", sleeps 500 ms and pauses.
    void StartWorker();
    // The list's style, font and normal layout (step "Set up the tag list" of the opening).
    void SetUpTagList();
    // The headings of the current layout and the scan button's caption from the active language;
    // run it after the dialog texts when the language changes.
    void RetranslateHeadings();
    // Menu "Export Tag List...": asks for a file and writes the list as CSV; a message says why
    // when it cannot. False when nothing was written.
    bool ExportTagList(QWidget* dialogParent);
    // Writes the list as it is now to path; the reason when it cannot (nothing shown).
    std::optional<std::string> ExportTagListTo(const QString& path);

    // The tag ID text of the list's selected row, from the tag ID column of the current layout;
    // empty when no row is selected.
    std::string SelectedTagId() const;

    bool Scanning() const;
    // The same as the buttons.
    void SingleScan();
    void StartContinuous();
    void StopContinuous();
    void ClearTags();
    // The same as a click on "TID".
    void SwitchToTidLayout();

    uint32_t TotalCount() const { return model_.TotalCount(); }
    uint32_t UniqueCount() const { return model_.UniqueCount(); }
    // Reads per second of the last full second of a continuous scan (0 before the first).
    uint32_t LiveRate() const { return liveRate_; }
    // The speed figure of the last scan that gave one (reports per second over the scan).
    uint32_t ScanSpeed() const { return scanSpeed_; }

    // The lamps' idle check, which the main window may also run on each of its paints.
    void LampIdleCheck();
    // Applies everything handed over so far, now (not what arrives meanwhile).
    void DrainNow();
    // The worker waits in its pause and the link is free for a single scan.
    bool WorkerIdle() const { return !workerBusy_; }

  signals:
    // A double-click on the list set state.SelectedEpc; the main window opens Tag Access on it.
    void tagOpened();
    // The worker has paused after a scan (everything it read is applied).
    void workerPaused();

  private:
    class DirectSink;

    void InsertLayout(std::span<const TagColumnSpec> layout);
    int ColumnWidth(const TagColumnSpec& entry) const;
    void ScheduleDrain();
    // Applies what was handed over: at least atLeast entries (fewer when fewer wait), then more
    // while the time budget of one drain lasts.
    void Drain(size_t atLeast);
    void Apply(const HandOver& entry);
    // chipType: of the driver that read it; -1 for the driver selected now.
    void ApplyReading(const TagReading& reading, int32_t chipType);
    void FinishBatch();
    void ShowCounters();
    void ShowLamps();
    void ShowSpeed(const std::string& text);
    void OnRateTick();
    void OnWorkerPaused();
    void UpdateWorkerBusy();
    void OnDoubleClick();
    void OnDelayMoved(int position);
    void SetScanCaption(bool scanning);
    int32_t ChipType() const;
    // An own session follows state_.Driver, as the worker did before sessions.
    void FollowDriver();

    MainWindowState& state_;
    ScanWidgets widgets_;
    CRateGraph* graph_ = nullptr;
    InventoryQueue queue_;
    InventoryWorker worker_;
    std::unique_ptr<ReaderSession> ownSession_;
    ReaderSession* session_;
    ListTagView view_;
    TagListModel model_;
    std::span<const TagColumnSpec> layout_;
    LampLogic lamps_;
    bool lampsShownActive_ = false;
    bool lampAdvancePending_ = false;
    RateMeter rate_;
    uint32_t liveRate_ = 0;
    uint32_t scanSpeed_ = 0;
    uint32_t scanStartTick_ = 0;
    bool workerBusy_ = false;  // a continuous scan ran and the worker has not paused since
    std::vector<HandOver> taken_;
    QTimer drainTimer_;
    QElapsedTimer sinceDrain_;
    QTimer rateTimer_;
    QElapsedTimer sinceRate_;
    QTimer lampTimer_;
    QTimer restopTimer_;
};

}  // namespace quorvan
