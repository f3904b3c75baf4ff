/*
 * Runs the AS399x settings dialog, where each of three buttons copies its group of fields into the
 * shared ReaderSettings, sends them through the driver and shows the outcome in the result line.
 * Mode and Gen2 settings go out through SendConfig; the frequency plan has a call of its own that
 * reports progress and can end part way. The settings are written before the driver is tried, so
 * they stay changed even when there is no driver or the send fails.
 */
#include "gui/configdialogs/as399xdialog.h"

#include <QApplication>
#include <QCursor>
#include <atomic>
#include <string>

#include "gui/dialogtexts.h"
#include "readerconfig/configfields.h"
#include "ui_as399xdialog.h"

namespace quorvan {
namespace {

constexpr int kDialogNumber = 139;

constexpr TextKey kModeSuccess = "IDD102_149";
constexpr TextKey kModeFailure = "IDD102_150";
constexpr TextKey kFrequencySuccess = "IDD102_145";
constexpr TextKey kFrequencyFailure = "IDD102_146";
constexpr TextKey kGen2Success = "IDD102_147";
constexpr TextKey kGen2Failure = "IDD102_148";
constexpr TextKey kPlanCancelledText = "IDS_PLAN_CANCELLED";
constexpr TextKey kPlanFailedPartText = "IDS_PLAN_FAILED_PART";

// A string_view need not end in a zero byte, so the length is passed along.
QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string Utf8(const QString& text) {
    return text.toStdString();
}

// Items keep the order of the table, so the box's current index, which OnSetGen2 passes on, is
// also the index of the table entry.
template <typename Table>
void Fill(QComboBox* box, const Table& table) {
    for (const auto& entry : table)
        box->addItem(Text(entry.text));
}

}  // namespace

CAS399xDialog::CAS399xDialog(MainWindowState& state, QWidget* parent)
    : QDialog(parent), state_(state), ui_(std::make_unique<Ui::CAS399xDialog>()) {
    ui_->setupUi(this);
    QFont heading = ui_->heading->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() * 1.2);
    ui_->heading->setFont(heading);
    ui_->rssiEdit->SetRule(SpinRule::kInverted);
    for (CSpinEdit* fixed : {ui_->listenEdit, ui_->idleEdit, ui_->allocationEdit}) {
        fixed->SetRule(SpinRule::kFixed);
    }

    // Texts, boxes and start values follow in this order: SetStartValues reads the profile that
    // FillBoxes selects.
    ApplyDialogTexts(this, kDialogNumber);
    FillBoxes();
    SetStartValues();

    // Connected only now, so that selecting the default profile above does not call
    // OnProfileChanged; SetStartValues has filled in its frequencies already.
    connect(ui_->profileBox, &QComboBox::currentIndexChanged, this,
            &CAS399xDialog::OnProfileChanged);
    connect(ui_->setMode, &QPushButton::clicked, this, &CAS399xDialog::OnSetMode);
    connect(ui_->setFrequencies, &QPushButton::clicked, this, &CAS399xDialog::OnSetFrequencies);
    connect(ui_->setGen2, &QPushButton::clicked, this, &CAS399xDialog::OnSetGen2);
    // Comes last, because the texts and box entries decide how much room the dialog needs before
    // its size is fixed.
    adjustSize();
    setFixedSize(size());
}

CAS399xDialog::~CAS399xDialog() = default;

void CAS399xDialog::FillBoxes() {
    for (std::string_view mode : kReaderModeTexts)
        ui_->modeBox->addItem(Text(mode));
    // A mode outside the list leaves the box without a selection.
    ui_->modeBox->setCurrentIndex(state_.ReaderSettings.mode < kReaderModeTexts.size()
                                      ? state_.ReaderSettings.mode
                                      : kNoSelection);
    for (const FrequencyProfile& profile : kFrequencyProfiles) {
        ui_->profileBox->addItem(Text(profile.name));
    }
    ui_->profileBox->setCurrentIndex(kDefaultProfile);
    Fill(ui_->linkFreqBox, kLinkFrequencies);
    Fill(ui_->sessionBox, kSessions);
    Fill(ui_->codingBox, kCodings);
}

void CAS399xDialog::SetStartValues() {
    ui_->rssiEdit->SetText(Text(kStartRssiThreshold));
    for (CSpinEdit* timing : {ui_->listenEdit, ui_->idleEdit, ui_->allocationEdit}) {
        timing->SetText(Text(kStartTiming));
    }
    ui_->incrementEdit->SetText(Text(kStartIncrement));
    ui_->qBeginEdit->SetText(Text(kStartQBegin));
    const FrequencyProfile& profile = ProfileAt(ui_->profileBox->currentIndex());
    ui_->startEdit->SetText(Text(profile.startFreq));
    ui_->endEdit->SetText(Text(profile.endFreq));
}

// Replaces whatever was typed into the start and end fields with the profile's own values; the
// increment and the threshold are left alone.
void CAS399xDialog::OnProfileChanged(int index) {
    const FrequencyProfile& profile = ProfileAt(index);
    ui_->startEdit->SetText(Text(profile.startFreq));
    ui_->endEdit->SetText(Text(profile.endFreq));
}

void CAS399xDialog::OnSetMode() {
    WriteModeField(ui_->modeBox->currentIndex(), &state_.ReaderSettings);
    ShowResult(SendConfig(kConfigMode), kModeSuccess, kModeFailure);
}

void CAS399xDialog::OnSetFrequencies() {
    const std::string start = Utf8(ui_->startEdit->text());
    const std::string end = Utf8(ui_->endEdit->text());
    const std::string increment = Utf8(ui_->incrementEdit->text());
    const std::string rssi = Utf8(ui_->rssiEdit->text());
    WriteFrequencyFields({start, end, increment, rssi}, &state_.ReaderSettings);
    // Without a driver there is no plan to report on, so the plain failure text is shown.
    if (state_.Driver == nullptr) {
        ShowResult(false, kFrequencySuccess, kFrequencyFailure);
        return;
    }
    // Told on the thread that sends the plan: the reader session's, when the driver is its.
    std::atomic<int> sent{0};
    // Both counters stay 0 if the callback never runs, which ShowPlanResult takes as nothing sent.
    std::atomic<int> total{0};
    // Override cursors stack up, so this one needs exactly one restore after the call.
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // The callback refers to the two local counters, so it may be used only until this call
    // returns.
    const int32_t result =
        state_.Driver->SetFrequencyPlan(&state_.ReaderSettings, [&](int done, int count) {
            sent.store(done);
            total.store(count);
            return true;
        });
    QApplication::restoreOverrideCursor();
    ShowPlanResult(result, sent.load(), total.load());
}

void CAS399xDialog::ShowPlanResult(int32_t result, int sent, int total) {
    // Whatever stopped the plan, the frequencies sent before stay set in the reader.
    TextKey partKey;
    // Cancelling is tested first, since the last branch takes a nonzero result for success. A
    // result of 0 after 12 of 50 frequencies gives the partial text with both numbers; 0 with none
    // sent gives the plain failure text.
    if (result == kPlanCancelled) {
        partKey = kPlanCancelledText;
    } else if (result == 0 && sent > 0) {
        partKey = kPlanFailedPartText;
    } else {
        ShowResult(result != 0, kFrequencySuccess, kFrequencyFailure);
        return;
    }
    std::string format;
    // A text missing from the language file leaves the result line empty instead of showing the
    // key.
    if (!LookupLanguageText(&format, partKey)) format.clear();
    // Each arg fills the lowest-numbered marker left, so in the language text %1 is the number
    // sent and %2 the total.
    ui_->resultEdit->setText(QString::fromStdString(format).arg(sent).arg(total));
}

void CAS399xDialog::OnSetGen2() {
    const std::string qBegin = Utf8(ui_->qBeginEdit->text());
    WriteGen2Fields({.linkFrequencyIndex = ui_->linkFreqBox->currentIndex(),
                     .codingIndex = ui_->codingBox->currentIndex(),
                     .sessionIndex = ui_->sessionBox->currentIndex(),
                     .qBegin = qBegin},
                    &state_.ReaderSettings);
    ShowResult(SendConfig(kConfigGen2), kGen2Success, kGen2Failure);
}

bool CAS399xDialog::SendConfig(int32_t type) {
    if (state_.Driver == nullptr) return false;
    // A driver outside the reader session exchanges on this thread.
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // Config reports success as nonzero, unlike the tag port's write and lock codes, where 0 is
    // success.
    const int32_t result = state_.Driver->Config(&state_.ReaderSettings, type);
    QApplication::restoreOverrideCursor();
    return result != 0;
}

void CAS399xDialog::ShowResult(bool success, TextKey successKey, TextKey failureKey) {
    std::string text;
    if (!LookupLanguageText(&text, success ? successKey : failureKey)) text.clear();
    ui_->resultEdit->setText(QString::fromStdString(text));
}

}  // namespace quorvan
