// The Locate Tag window: a non-modal window that follows one tag's signal. Start runs a scan
// narrowed to the tag's EPC on a thread of its own; a timer hands its reads to the meter and
// redraws at the interface's pace; closing the window stops the scan.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "locate/meter.h"
#include "locate/scan.h"
#include "window/mainstate.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace quorvan {

class CLocateTone;
class CSignalMeter;
class CSignalPlot;

// What the main window lends the locate window: a way to stop its own continuous scan, and
// whether the reader is free of it (the worker paused).
struct LocateHooks {
    std::function<void()> stopMainScan;
    std::function<bool()> readerFree;
};

class CLocateWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRefreshMs = 20;

    // `tagIdText`: the tag's PC and EPC as the list shows them ("30-00-E2-...").
    CLocateWindow(MainWindowState& state, const QString& tagIdText, LocateHooks hooks,
                  QWidget* parent = nullptr);
    ~CLocateWindow() override;

    void Start();
    void Stop();
    bool Locating() const { return scan_ != nullptr && scan_->Running(); }
    void ApplyTexts();

    const LocateMeter& Meter() const { return meter_; }
    const LocateScan* Scan() const { return scan_.get(); }
    const CSignalMeter* MeterWidget() const { return meterWidget_; }
    QLabel* FilterNote() const { return filterNote_; }
    QLabel* SharedLabel() const { return sharedLabel_; }
    QPushButton* StartButton() const { return start_; }
    // Whether the current driver has an inventory to locate with.
    bool Supported() const;
    QCheckBox* MuteBox() const { return mute_; }
    // Hands the reads waiting to the meter and redraws; the timer's work, open for tests.
    void Refresh();

  signals:
    // After the meter took reads and was redrawn: microseconds from the newest read's arrival
    // on the host to the meter showing it.
    void meterUpdated(qint64 latencyMicros);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void BeginScan();
    void ShowRunning();

    MainWindowState& state_;
    LocateHooks hooks_;
    std::vector<uint8_t> pcEpc_;
    QString tagIdText_;
    LocateMeter meter_;
    std::unique_ptr<LocateScan> scan_;
    QLabel* epcLabel_ = nullptr;
    QLabel* epcValue_ = nullptr;
    QLabel* filterNote_ = nullptr;
    QLabel* rateLabel_ = nullptr;
    QLabel* sharedLabel_ = nullptr;
    QLabel* historyLabel_ = nullptr;
    CSignalMeter* meterWidget_ = nullptr;
    CSignalPlot* plot_ = nullptr;
    QCheckBox* mute_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QTimer* timer_ = nullptr;
    QTimer* waitForReader_ = nullptr;
    int waitTicks_ = 0;
    CLocateTone* tone_ = nullptr;
};

// The muted state of the locate tone, kept in setting.ini.
bool LocateMutedSetting();
void SaveLocateMutedSetting(bool muted);

}  // namespace quorvan
