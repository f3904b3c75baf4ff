/*
 * Shows how strongly one tag is heard and runs the scan that finds out. Start asks the main scan
 * to give up the reader, polls with waitForReader_ if it is not free yet, and BeginScan then
 * creates a LocateScan and starts timer_. On each timer tick Refresh takes the new reads, feeds
 * them to meter_ and passes the results on to the meter, plot, labels and tone. Stop, which
 * closing the window also calls, ends the wait, the scan and the timer.
 */
#include "gui/locate/locatewindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/locate/locatetone.h"
#include "gui/locate/signalmeter.h"
#include "language/ini.h"
#include "language/language.h"
#include "tagops/hextext.h"

namespace quorvan {
namespace {

constexpr char kSettingSection[] = "Setting";
constexpr char kMutedKey[] = "LocateMuted";
constexpr int kReaderWaitMs = 50;
constexpr int kReaderWaitTicks = 100;  // five seconds for the main scan to stop

// The language file's text, or the built-in English one when the key is missing.
QString Tr(TextKey key, const char* fallback) {
    std::string text;
    if (LookupLanguageText(&text, key)) return QString::fromUtf8(text.data(), int(text.size()));
    return QString::fromUtf8(fallback);
}

}  // namespace

bool LocateMutedSetting() {
    // Only the text "1" means muted; any other stored value leaves the sound on.
    return ReadIniString(AppLanguage().SettingFilePath(), kSettingSection, kMutedKey, "0") == "1";
}

void SaveLocateMutedSetting(bool muted) {
    // Without a setting file there is nowhere to keep the choice, so it lasts only as long as this
    // window's check box.
    if (AppLanguage().SettingFilePath().empty()) return;
    WriteIniString(AppLanguage().SettingFilePath(), kSettingSection, kMutedKey, muted ? "1" : "0");
}

CLocateWindow::CLocateWindow(MainWindowState& state, const QString& tagIdText, LocateHooks hooks,
                             QWidget* parent)
    : QWidget(parent, Qt::Window),
      state_(state),
      hooks_(std::move(hooks)),
      tagIdText_(tagIdText),
      meter_(ScaleForChip(state.Driver != nullptr ? state.Driver->GetChipType() : 0)) {
    setObjectName(QStringLiteral("locateWindow"));
    const std::string text = tagIdText.toStdString();
    // An empty id is given length 0 directly, without asking TagIdByteCount. Start later refuses
    // to run when two bytes or fewer come out of this.
    pcEpc_ = TagIdBytes(text, text.empty() ? 0 : TagIdByteCount(text.size()));

    auto* layout = new QVBoxLayout(this);
    auto* top = new QGridLayout;
    epcLabel_ = new QLabel;
    epcValue_ = new QLabel(tagIdText);
    epcValue_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = epcValue_->font();
    mono.setFamily(QStringLiteral("monospace"));
    epcValue_->setFont(mono);
    top->addWidget(epcLabel_, 0, 0);
    top->addWidget(epcValue_, 0, 1);
    layout->addLayout(top);
    filterNote_ = new QLabel;
    filterNote_->setWordWrap(true);
    layout->addWidget(filterNote_);
    meterWidget_ = new CSignalMeter;
    meterWidget_->setMinimumHeight(90);
    layout->addWidget(meterWidget_);
    rateLabel_ = new QLabel;
    layout->addWidget(rateLabel_);
    sharedLabel_ = new QLabel;
    sharedLabel_->setObjectName(QStringLiteral("locateShared"));
    layout->addWidget(sharedLabel_);
    historyLabel_ = new QLabel;
    layout->addWidget(historyLabel_);
    plot_ = new CSignalPlot;
    layout->addWidget(plot_, 1);
    auto* buttons = new QHBoxLayout;
    mute_ = new QCheckBox;
    mute_->setObjectName(QStringLiteral("locateMute"));
    // Done before toggled is connected, so restoring the setting does not write it back to the
    // file. The tone is therefore told separately below.
    mute_->setChecked(LocateMutedSetting());
    start_ = new QPushButton;
    start_->setObjectName(QStringLiteral("locateStart"));
    stop_ = new QPushButton;
    stop_->setObjectName(QStringLiteral("locateStop"));
    buttons->addWidget(mute_);
    buttons->addStretch(1);
    buttons->addWidget(start_);
    buttons->addWidget(stop_);
    layout->addLayout(buttons);

    tone_ = new CLocateTone(this);
    tone_->SetMuted(mute_->isChecked());
    connect(mute_, &QCheckBox::toggled, this, [this](bool muted) {
        tone_->SetMuted(muted);
        SaveLocateMutedSetting(muted);
    });
    connect(start_, &QPushButton::clicked, this, &CLocateWindow::Start);
    connect(stop_, &QPushButton::clicked, this, &CLocateWindow::Stop);
    timer_ = new QTimer(this);
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, &CLocateWindow::Refresh);
    waitForReader_ = new QTimer(this);
    waitForReader_->setInterval(kReaderWaitMs);
    connect(waitForReader_, &QTimer::timeout, this, [this] {
        // A readerFree hook that is not set counts as free. Otherwise ticks 1 to 99 return here
        // and the 100th ends the wait, 100 * 50 ms = 5 seconds after it began.
        if ((hooks_.readerFree && !hooks_.readerFree()) && ++waitTicks_ < kReaderWaitTicks) return;
        // The timer repeats, so without this the next tick would begin another scan.
        waitForReader_->stop();
        BeginScan();
    });
    // These calls come last because they use what was built above: ApplyTexts asks tone_ whether
    // there is an output, and Refresh writes to the meter, plot, labels and tone.
    ApplyTexts();
    ShowRunning();
    Refresh();
    resize(480, 420);
}

CLocateWindow::~CLocateWindow() {
    // Only the scan is ended here: a window deleted later than it was closed may outlive the
    // state it was lent, and its widgets need no update.
    if (scan_) scan_->Stop();
}

// Sets the texts that do not depend on the reads. The rate and shared-read labels end in a number,
// so Refresh writes them whole each time.
void CLocateWindow::ApplyTexts() {
    setWindowTitle(Tr("IDS_LOCATE_TITLE", "Locate Tag"));
    epcLabel_->setText(Tr("IDS_LOCATE_EPC", "EPC:"));
    historyLabel_->setText(Tr("IDS_LOCATE_HISTORY", "Signal over the last 30 seconds"));
    mute_->setText(Tr("IDS_LOCATE_MUTE", "Mute"));
    start_->setText(Tr("IDS_LOCATE_START", "Start"));
    stop_->setText(Tr("IDS_LOCATE_STOP", "Stop"));
    // Every chip with an inventory has a select; the others cannot locate at all.
    QString note = Supported() ? Tr("IDS_LOCATE_SELECT",
                                    "The reader is asked to let only this tag answer (a select on "
                                    "its EPC); reads of other tags are also dropped here.")
                               : Tr("IDS_LOCATE_UNSUPPORTED",
                                    "Locate is not supported on this chip: its driver has no "
                                    "inventory.");
    // An R2000 read carries a signal of its own: no read is ever shared.
    sharedLabel_->setVisible(state_.Driver == nullptr ||
                             state_.Driver->GetChipType() != kChipR2000);
    if (!tone_->HasOutput()) note += "\n" + Tr("IDS_LOCATE_NO_SOUND", "No audio output: no tone.");
    filterNote_->setText(note);
}

bool CLocateWindow::Supported() const {
    return state_.Driver != nullptr &&
           LocateSupported(state_.Driver->GetChipType(), state_.Driver->GetLinkType());
}

void CLocateWindow::Start() {
    // A running scan or a pending wait makes a further call do nothing, so two scans are never
    // started side by side from here.
    if (Locating() || waitForReader_->isActive() || pcEpc_.size() <= 2 || !Supported()) return;
    // The main list's continuous scan gives the reader up first.
    if (hooks_.stopMainScan) hooks_.stopMainScan();
    // Counted afresh for each start; otherwise ticks used up by an earlier wait would shorten this
    // one.
    waitTicks_ = 0;
    if (hooks_.readerFree && !hooks_.readerFree()) {
        start_->setEnabled(false);
        waitForReader_->start();
        return;
    }
    BeginScan();
}

void CLocateWindow::BeginScan() {
    // Readings of the previous run must not count towards the level, peak and history of the new
    // one.
    meter_.Clear();
    scan_ = std::make_unique<LocateScan>(*state_.Driver, pcEpc_);
    scan_->Start();
    timer_->start();
    // Comes after the scan has been started, because the buttons are set from what Locating()
    // says.
    ShowRunning();
}

// May be called with nothing running, as happens when an idle window is closed.
void CLocateWindow::Stop() {
    waitForReader_->stop();
    // The scan object is kept after stopping, so that Refresh can still take its remaining reads
    // and show its count of shared ones.
    if (scan_) scan_->Stop();
    timer_->stop();
    Refresh();
    // Follows Refresh because Refresh sets the tone's level too; in this order the last word is
    // silence.
    tone_->SetLevel(0);
    ShowRunning();
}

void CLocateWindow::ShowRunning() {
    const bool running = Locating() || waitForReader_->isActive();
    start_->setEnabled(!running && Supported());
    stop_->setEnabled(running);
}

void CLocateWindow::Refresh() {
    std::vector<LocateRead> reads;
    // Before the first start there is no scan, and the displays are filled from an empty meter.
    if (scan_) reads = scan_->Take();
    for (const LocateRead& read : reads)
        meter_.Add(read);
    // One instant serves all the questions below, so level, peak, value, history and rate agree
    // with each other.
    const auto now = LocateClock::now();
    meter_.Expire(now);
    const double level = meter_.Level(now);
    meterWidget_->SetReading(level, meter_.Peak(now),
                             QString::fromStdString(meter_.ValueText(now)));
    plot_->SetHistory(meter_.History(), now);
    rateLabel_->setText(Tr("IDS_LOCATE_RATE", "Reads per second:") + " " +
                        QString::number(meter_.ReadsPerSecond(now), 'f', 0));
    sharedLabel_->setText(
        Tr("IDS_LOCATE_SHARED", "Reads in a frame with other tags (their signal not shown):") +
        " " + QString::number(scan_ ? scan_->SharedReads() : 0));
    tone_->SetLevel(Locating() ? level : 0);
    if (!reads.empty()) {
        // The paint itself is queued behind this; repaint now so the figure covers the drawing.
        meterWidget_->repaint();
        // Reports the microseconds from the last read taken to the end of the repaint. A pass
        // without new reads reports nothing.
        emit meterUpdated(std::chrono::duration_cast<std::chrono::microseconds>(LocateClock::now() -
                                                                                reads.back().at)
                              .count());
    }
}

void CLocateWindow::closeEvent(QCloseEvent* event) {
    // Closing a widget by default only hides it, so without this the scan and the tone would go on
    // behind a window that is no longer visible.
    Stop();
    QWidget::closeEvent(event);
}

}  // namespace quorvan
