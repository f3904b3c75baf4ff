#include "gui/scan/scancontroller.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSlider>
#include <cstdlib>

#include "gui/cmybutton.h"
#include "gui/listctrl/listctrlex.h"
#include "gui/scan/rategraph.h"
#include "inventory/speed.h"
#include "language/language.h"
#include "taglist/export.h"

namespace quorvan {
namespace {

using ListCtrlEx::CListCtrlEx;

// Entries handed over and not yet applied, at most: about 0.7 MB of readings. The worker waits
// beyond it, so a list that falls behind cannot make memory run away.
constexpr size_t kQueueCapacity = 8192;
// The list applies what arrived at most 25 times a second, however fast reports come.
constexpr int kDrainIntervalMs = 40;
// Time one drain may take before it leaves the rest for the next, so the window keeps turning.
constexpr qint64 kDrainBudgetMs = 10;
constexpr size_t kTakeChunk = 256;
constexpr int kRateIntervalMs = 1000;
// Lit lamps are checked on an idle timer rather than on every paint, so a paint stays cheap.
constexpr int kLampCheckIntervalMs = 250;
// A stop that crossed the start of an Inventory call is sent again until the worker pauses.
constexpr int kRestopIntervalMs = 500;
constexpr int kLayoutNumber = 102;
constexpr int kContinuousScanId = 1012;
constexpr int kListFontPixels = 13;
constexpr char kListFontFamily[] = "宋体";
constexpr char kMessageTitle[] = "Quorvan";
// PC word and 96-bit EPC, the widest digits of the list font.
constexpr uint8_t kTypicalTagId[14] = {0x30, 0x00, 0xE2, 0x80, 0x88, 0x88, 0x88,
                                       0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88};
constexpr int kCellTextMargins = 12;

QString Text(TextKey key, const QString& fallback) {
    std::string text;
    return LookupLanguageText(&text, key) ? QString::fromStdString(text) : fallback;
}

void SetTextIfChanged(QLineEdit* field, const QString& text) {
    if (field != nullptr && field->text() != text) field->setText(text);
}

QString Decimal(uint32_t value) {
    return QString::number(value);
}

}  // namespace

// Applies the reports of a single scan at once, on the user-interface thread.
class CScanController::DirectSink : public ReportSink {
  public:
    DirectSink(CScanController& owner, int32_t chip) : owner_(owner), chip_(chip) {}
    void OnReports(const TagReport* reports, uint16_t count) override {
        const int64_t now = WallClockMs();
        for (uint16_t i = 0; i < count; ++i)
            owner_.ApplyReading(ReadingOf(reports[i], now), chip_);
    }

  private:
    CScanController& owner_;
    const int32_t chip_;
};

CScanController::CScanController(MainWindowState& state, const ScanWidgets& widgets,
                                 QObject* parent, ScanWorkerOptions options, ReaderSession* session)
    : QObject(parent),
      state_(state),
      widgets_(widgets),
      queue_(kQueueCapacity,
             [this] {
                 // On the worker thread: the drain is scheduled on the interface thread.
                 QMetaObject::invokeMethod(this, &CScanController::ScheduleDrain,
                                           Qt::QueuedConnection);
             }),
      worker_(queue_, {.startDelay = options.startDelay,
                       .announce = options.announce,
                       .onPaused =
                           [this] {
                               QMetaObject::invokeMethod(this, &CScanController::OnWorkerPaused,
                                                         Qt::QueuedConnection);
                           }}),
      ownSession_(session == nullptr ? std::make_unique<ReaderSession>(Drivers().uhf) : nullptr),
      session_(session != nullptr ? session : ownSession_.get()),
      view_(*widgets.tagList),
      model_(view_),
      layout_(NormalTagLayout()) {
    drainTimer_.setSingleShot(true);
    connect(&drainTimer_, &QTimer::timeout, this, [this] { Drain(0); });
    rateTimer_.setInterval(kRateIntervalMs);
    rateTimer_.setTimerType(Qt::PreciseTimer);
    connect(&rateTimer_, &QTimer::timeout, this, &CScanController::OnRateTick);
    lampTimer_.setInterval(kLampCheckIntervalMs);
    connect(&lampTimer_, &QTimer::timeout, this, &CScanController::LampIdleCheck);
    restopTimer_.setInterval(kRestopIntervalMs);
    connect(&restopTimer_, &QTimer::timeout, this, [this] {
        if (UHF* driver = worker_.ActiveDriver(); driver != nullptr && worker_.ScanStopped())
            driver->StopInventory();
    });
    sinceDrain_.start();

    const ScanWidgets& w = widgets_;
    if (w.singleScan)
        connect(w.singleScan, &QAbstractButton::clicked, this, [this] { SingleScan(); });
    if (w.continuousScan) {
        connect(w.continuousScan, &QAbstractButton::clicked, this,
                [this] { Scanning() ? StopContinuous() : StartContinuous(); });
    }
    if (w.clearTags) connect(w.clearTags, &QAbstractButton::clicked, this, [this] { ClearTags(); });
    if (w.tid) connect(w.tid, &QAbstractButton::clicked, this, [this] { SwitchToTidLayout(); });
    if (w.delay) {
        connect(w.delay, &QSlider::valueChanged, this, &CScanController::OnDelayMoved);
        OnDelayMoved(w.delay->value());
    }
    connect(w.tagList, &CListCtrlEx::LCXN_DBLCLICK, this, &CScanController::OnDoubleClick);
    if (w.rateGraphSlot) {
        graph_ = new CRateGraph(w.rateGraphSlot);
        if (QLayout* layout = w.rateGraphSlot->layout()) layout->addWidget(graph_);
    }
}

CScanController::~CScanController() {
    restopTimer_.stop();
    // The session stops the scan, repeats the stop while the call runs, and closes the link
    // under a call that ignores it; then nothing holds the worker.
    session_->Close();
    worker_.Shutdown();
}

void CScanController::StartWorker() {
    FollowDriver();
    session_->AttachWorker(&worker_);
    worker_.Start();
}

void CScanController::FollowDriver() {
    if (ownSession_ && state_.Driver != nullptr && &ownSession_->Current() != state_.Driver)
        ownSession_->SetCurrent(*state_.Driver);
}

void CScanController::SetUpTagList() {
    CListCtrlEx* list = widgets_.tagList;
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    QFont font(QString::fromUtf8(kListFontFamily));
    font.setPixelSize(kListFontPixels);
    font.setWeight(QFont::Normal);
    list->setFont(font);
    InsertLayout(NormalTagLayout());
    list->SetShowProgressPercent(true);
    list->SetSortOnHeaderClick(true);
}

int CScanController::ColumnWidth(const TagColumnSpec& entry) const {
    if (entry.shows != TagColumn::kTagId) return entry.width;
    // The layout's width was measured for a narrower font than the one that stands in for it
    // here; the ID of a 96-bit EPC, the common case, is shown whole.
    const QString typical = QString::fromStdString(TagIdText(kTypicalTagId, sizeof kTypicalTagId));
    const int needed =
        widgets_.tagList->fontMetrics().horizontalAdvance(typical) + kCellTextMargins;
    return std::max(entry.width, needed);
}

void CScanController::InsertLayout(std::span<const TagColumnSpec> layout) {
    CListCtrlEx* list = widgets_.tagList;
    layout_ = layout;
    TagColumnMap columns;
    for (size_t i = 0; i < layout.size(); ++i) {
        const TagColumnSpec& entry = layout[i];
        std::string heading;
        // A column whose heading the language file lacks is left out; the others keep their
        // places in order.
        if (!LookupLanguageText(&heading, entry.headingKey)) continue;
        const int at = list->InsertColumn(
            static_cast<int>(i), QString::fromStdString(heading), ColumnWidth(entry),
            entry.progress ? ListCtrlEx::CellType::Progress : ListCtrlEx::CellType::Normal,
            ListCtrlEx::ColumnAlign::Centre, ListCtrlEx::SortByNumber);
        columns.Set(entry.shows, at);
    }
    view_.SetColumns(columns);
}

void CScanController::RetranslateHeadings() {
    for (const TagColumnSpec& entry : layout_) {
        const int column = view_.Columns()[entry.shows];
        std::string heading;
        if (column >= 0 && LookupLanguageText(&heading, entry.headingKey))
            widgets_.tagList->SetColumnHeading(column, QString::fromStdString(heading));
    }
    SetScanCaption(Scanning());
}

void CScanController::SwitchToTidLayout() {
    // Reports read before the click belong to the list that goes.
    queue_.Discard();
    model_.Clear();
    CListCtrlEx* list = widgets_.tagList;
    while (list->GetColumnCount() > 0)
        list->DeleteColumn(0);
    InsertLayout(TidTagLayout());
    list->SetShowProgressPercent(true);
    list->SetSortOnHeaderClick(true);
    ShowCounters();
    if (QWidget* window = list->window()) window->update();
}

bool CScanController::Scanning() const {
    return session_->ScanWanted();
}

int32_t CScanController::ChipType() const {
    return state_.Driver != nullptr ? state_.Driver->GetChipType() : -1;
}

void CScanController::SetScanCaption(bool scanning) {
    const std::string key = "IDD" + std::to_string(kLayoutNumber) + "_" +
                            std::to_string(kContinuousScanId + (scanning ? 1 : 0));
    std::string caption;
    if (widgets_.continuousScan && LookupLanguageText(&caption, key))
        widgets_.continuousScan->setText(QString::fromStdString(caption));
}

void CScanController::UpdateWorkerBusy() {
    // Busy from the start of a scan until the worker has paused after its stop.
    workerBusy_ =
        Scanning() || !(worker_.ScanStopped() && (worker_.Paused() || !worker_.Started()));
    if (!workerBusy_) restopTimer_.stop();
    // Two threads on one link would interleave their frames: no single scan meanwhile.
    if (widgets_.singleScan) widgets_.singleScan->setEnabled(!workerBusy_);
}

void CScanController::OnWorkerPaused() {
    UpdateWorkerBusy();
    if (workerBusy_) return;
    DrainNow();
    emit workerPaused();
}

void CScanController::StartContinuous() {
    if (Scanning()) return;
    DrainNow();
    const bool clearFirst =
        widgets_.clearBeforeInventory && widgets_.clearBeforeInventory->isChecked();
    if (clearFirst) model_.SetTotalCount(0);  // the list itself is cleared by the worker
    scanStartTick_ = TickCount();
    FollowDriver();
    session_->StartScan(clearFirst);
    UpdateWorkerBusy();
    lamps_.SetIdle();
    ShowLamps();
    rate_.Reset();
    liveRate_ = 0;
    sinceRate_.start();
    rateTimer_.start();
    if (graph_) graph_->SetHistory(rate_.History());
    ShowCounters();
    SetScanCaption(true);
}

void CScanController::StopContinuous() {
    if (!Scanning()) return;
    // The driver in use is stopped, even if the chip or link changed since.
    session_->StopScan();
    restopTimer_.start();
    UpdateWorkerBusy();
    rateTimer_.stop();
    DrainNow();
    lamps_.SetIdle();
    ShowLamps();
    if (const auto figure = SpeedFigure(model_.SpeedCount(), scanStartTick_, TickCount())) {
        scanSpeed_ = *figure;
        ShowSpeed(SpeedText(*figure));
    }
    model_.SetSpeedCount(0);
    SetScanCaption(false);
}

void CScanController::SingleScan() {
    if (Scanning() || workerBusy_) return;
    DrainNow();  // whatever the worker handed over comes first
    if (widgets_.clearBeforeInventory && widgets_.clearBeforeInventory->isChecked()) ClearTags();
    scanStartTick_ = TickCount();
    if (state_.Driver != nullptr) {
        DirectSink sink(*this, ChipType());
        CListCtrlEx::BatchUpdate batch(*widgets_.tagList);
        ScopedReportSink scoped(sink);
        state_.Driver->InventoryOnce(0, &ThreadInventoryCallback);
    }
    FinishBatch();
    // With no time passed the count carries over to the next figure.
    if (const auto figure = SpeedFigure(model_.SpeedCount(), scanStartTick_, TickCount())) {
        scanSpeed_ = *figure;
        ShowSpeed(SpeedText(*figure));
        model_.SetSpeedCount(0);
    }
}

void CScanController::ClearTags() {
    // The list is the interface thread's: it is cleared now, also during a scan. Reports still
    // waiting were read before the click; what the reader reports after it counts.
    queue_.Discard();
    model_.Clear();
    worker_.CancelClear();
    if (Scanning()) {
        ShowCounters();
        return;
    }
    model_.SetTotalCount(0);
    SetTextIfChanged(widgets_.total, QStringLiteral("0"));
    SetTextIfChanged(widgets_.unique, QStringLiteral("0"));
    ShowSpeed(SpeedText(0));
}

void CScanController::ScheduleDrain() {
    if (drainTimer_.isActive()) return;
    drainTimer_.start(
        static_cast<int>(std::max<qint64>(0, kDrainIntervalMs - sinceDrain_.elapsed())));
}

void CScanController::DrainNow() {
    drainTimer_.stop();
    Drain(queue_.Outstanding());
}

void CScanController::Drain(size_t atLeast) {
    sinceDrain_.restart();
    QElapsedTimer budget;
    budget.start();
    bool more = false;
    size_t applied = 0;
    {
        CListCtrlEx::BatchUpdate batch(*widgets_.tagList);
        do {
            more = queue_.Take(kTakeChunk, taken_);
            for (const HandOver& entry : taken_)
                Apply(entry);
            queue_.MarkApplied(taken_.size());
            applied += taken_.size();
        } while (more && (applied < atLeast || budget.elapsed() < kDrainBudgetMs));
        FinishBatch();
    }
    if (more) drainTimer_.start(kDrainIntervalMs);
}

void CScanController::Apply(const HandOver& entry) {
    switch (entry.kind) {
        case HandOver::Kind::kReading:
            ApplyReading(entry.reading, entry.chipType);
            break;
        case HandOver::Kind::kClear:
            model_.Clear();
            break;
        case HandOver::Kind::kIdleCheck:
            FinishBatch();
            LampIdleCheck();
            break;
    }
}

void CScanController::ApplyReading(const TagReading& reading, int32_t chipType) {
    model_.Apply(reading, chipType >= 0 ? chipType : ChipType());
    rate_.Add(1);
    lampAdvancePending_ = true;
}

void CScanController::FinishBatch() {
    // The lamps take the other colour once per batch of reports: thousands of changes a second
    // cannot be seen, and an even number of them would show none.
    if (std::exchange(lampAdvancePending_, false)) lamps_.Advance();
    ShowLamps();
    ShowCounters();
    FollowDriver();
}

void CScanController::LampIdleCheck() {
    lamps_.IdleCheck();
    ShowLamps();
}

void CScanController::ShowCounters() {
    SetTextIfChanged(widgets_.total, Decimal(model_.TotalCount()));
    // The Unique field follows the rows as they are made: empty from the opening until the first,
    // and only Clear Tags writes "0".
    if (model_.UniqueCount() > 0) SetTextIfChanged(widgets_.unique, Decimal(model_.UniqueCount()));
}

void CScanController::ShowLamps() {
    const bool active = lamps_.Active();
    if (active) {
        if (!lampTimer_.isActive()) lampTimer_.start();
    } else {
        lampTimer_.stop();
    }
    if (active == lampsShownActive_) return;
    lampsShownActive_ = active;
    const QColor colour = QColor::fromRgb(lamps_.Rgb());
    for (CMyButton* lamp : widgets_.lamps) {
        if (lamp == nullptr) continue;
        lamp->SetNormalColor(colour);
        lamp->update();
    }
}

void CScanController::ShowSpeed(const std::string& text) {
    SetTextIfChanged(widgets_.speed, QString::fromStdString(text));
}

void CScanController::OnRateTick() {
    liveRate_ = rate_.Sample(static_cast<uint32_t>(sinceRate_.restart()));
    ShowSpeed(SpeedText(liveRate_));
    if (graph_) graph_->SetHistory(rate_.History());
}

void CScanController::OnDoubleClick() {
    const int row = CListCtrlEx::LastDoubleClickedRow();
    state_.SelectedEpc =
        widgets_.tagList->GetItemText(row, view_.Columns()[TagColumn::kTagId]).toStdString();
    emit tagOpened();
}

void CScanController::OnDelayMoved(int position) {
    if (widgets_.delayLabel)
        widgets_.delayLabel->setText(QStringLiteral("%1 s").arg(std::abs(position)));
}

std::string CScanController::SelectedTagId() const {
    const QItemSelectionModel* selection = widgets_.tagList->selectionModel();
    if (selection == nullptr) return {};
    const QModelIndexList rows = selection->selectedRows();
    if (rows.isEmpty()) return {};
    return widgets_.tagList
        ->GetItemText(rows.constFirst().row(), view_.Columns()[TagColumn::kTagId])
        .toStdString();
}

std::optional<std::string> CScanController::ExportTagListTo(const QString& path) {
    const CListCtrlEx* list = widgets_.tagList;
    std::vector<uint32_t> keys;
    keys.reserve(static_cast<size_t>(list->GetItemCount()));
    for (int row = 0; row < list->GetItemCount(); ++row)
        keys.push_back(static_cast<uint32_t>(list->GetItemData(row)));
    const std::vector<std::string> headings = {
        Text("IDD102_107", QStringLiteral("NO")).toStdString(),
        Text("IDD102_108", QStringLiteral("Tag ID")).toStdString(),
        Text("IDS_EXPORT_EPC", QStringLiteral("EPC")).toStdString(),
        Text("IDD102_109", QStringLiteral("RSSI")).toStdString(),
        Text("IDD102_110", QStringLiteral("Reflected Power")).toStdString(),
        Text("IDD102_111", QStringLiteral("Recv Count")).toStdString(),
        Text("IDS_EXPORT_FIRST_SEEN", QStringLiteral("First Seen")).toStdString(),
        Text("IDS_EXPORT_LAST_SEEN", QStringLiteral("Last Seen")).toStdString(),
    };
    const std::string csv = TagListCsv(headings, model_.Snapshot(keys));
    std::string error;
    if (WriteFileReplacing(QFile::encodeName(path).toStdString(), csv, &error)) return {};
    return error;
}

bool CScanController::ExportTagList(QWidget* dialogParent) {
    QString title = Text("IDS_MENU_CONTROL_EXPORT", QStringLiteral("Export Tag List"));
    title.remove(QStringLiteral("..."));
    QFileDialog dialog(dialogParent, title.trimmed(), QString(), QStringLiteral("CSV (*.csv)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(QStringLiteral("tags.csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    const QString path = dialog.selectedFiles().constFirst();
    // The snapshot is taken now, between two hand-overs: the list is the same throughout.
    const std::optional<std::string> error = ExportTagListTo(path);
    if (!error) return true;
    QMessageBox::warning(dialogParent, QString::fromUtf8(kMessageTitle),
                         Text("IDS_EXPORT_FAILED",
                              QStringLiteral("The tag list could not be written to the file.")) +
                             QStringLiteral("\n\n") + QString::fromStdString(*error));
    return false;
}

}  // namespace quorvan
