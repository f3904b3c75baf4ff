/*
 * Builds a lock command from two combo boxes, whose indexes drive the rest: they pick the
 * description text, decide whether the action is permanent, and become driver arguments for the
 * chip type asked for at each press. A change in either box refreshes the description. A press of
 * the lock button parses the password, asks once more for a permanent action, then sends the
 * command and shows the text for its result.
 */
#include "gui/tagdialogs/locktagdialog.h"

#include "gui/dialogtexts.h"
#include "gui/tagdialogs/languagetext.h"
#include "gui/tagdialogs/operatormessage.h"
#include "tagops/hextext.h"
#include "tagops/lockargs.h"
#include "tagops/resultkeys.h"
#include "ui_locktagdialog.h"

namespace quorvan {
namespace {

constexpr int kDialogNumber = 177;
// The position of a name here becomes its combo index, which is passed on as the area or action
// number, so both tables must keep the order of the kLock constants.
constexpr const char* kAreaNames[kLockAreaCount] = {"Kill Password", "Access Password",
                                                    "EPC Memory", "TID Memory", "User Memory"};
constexpr const char* kActionNames[kLockActionCount] = {
    "Accessible", "Always Accessible", "Secured Accessible", "Always Not Accessible"};

}  // namespace

CLockTagDialog::CLockTagDialog(MainWindowState& state, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CLockTagDialog>()), state_(state) {
    ui_->setupUi(this);
    ApplyDialogTexts(this, kDialogNumber);
    ui_->epcEdit->setText(QString::fromStdString(state_.SelectedEpc));
    ui_->passwordEdit->setText(kDefaultPasswordText);
    for (const char* name : kAreaNames)
        ui_->areaCombo->addItem(name);
    for (const char* name : kActionNames)
        ui_->actionCombo->addItem(name);
    ui_->areaCombo->setCurrentIndex(kLockKillPassword);
    ui_->actionCombo->setCurrentIndex(kLockSecuredAccessible);
    // Called directly because the change signals are connected only below, so setting the start
    // indexes does not fill the label.
    UpdateDescription();
    connect(ui_->areaCombo, &QComboBox::currentIndexChanged, this,
            &CLockTagDialog::UpdateDescription);
    connect(ui_->actionCombo, &QComboBox::currentIndexChanged, this,
            &CLockTagDialog::UpdateDescription);
    connect(ui_->lockButton, &QPushButton::clicked, this, &CLockTagDialog::OnLock);
    connect(ui_->quitButton, &QPushButton::clicked, this, &QDialog::reject);
}

CLockTagDialog::~CLockTagDialog() = default;

void CLockTagDialog::UpdateDescription() {
    ui_->descriptionLabel->setText(LanguageTextOrEmpty(
        LockDescriptionKey(ui_->areaCombo->currentIndex(), ui_->actionCombo->currentIndex())));
}

void CLockTagDialog::OnLock() {
    if (state_.Driver == nullptr) return;
    const int action = ui_->actionCombo->currentIndex();
    const LockArguments args =
        LockArgumentsFor(state_.Driver->GetChipType(), ui_->areaCombo->currentIndex(), action);
    const auto password = ParsePasswordText(ui_->passwordEdit->text().toStdString());
    if (!password) return;
    // A permanent lock or unlock can never be changed again on the tag.
    if (LockIsPermanent(action)) {
        const auto answer = ShowOperatorMessage(
            this, {QMessageBox::Warning, LanguageTextOrEmpty(kPermanentLockCaptionKey),
                   LanguageTextOrEmpty(kPermanentLockQuestionKey),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No});
        // Any answer other than Yes ends the press before a command goes out.
        if (answer != QMessageBox::Yes) return;
    }
    const int32_t result = state_.Driver->Lock(args.action, args.areaOrMask, *password);
    ui_->resultEdit->setText(LanguageTextOrEmpty(LockResultKey(result)));
}

}  // namespace quorvan
