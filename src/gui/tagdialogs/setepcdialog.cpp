/*
 * Fills both EPC fields from the selected tag and, at a press of the set button, turns the edited
 * text into words and writes them through the current driver. The checks run in a fixed order,
 * password, EPC text, driver, and the first that fails ends the attempt with nothing sent. The
 * main window state is held by reference, so the driver is looked up at each press and not when
 * the dialog opens.
 */
#include "gui/tagdialogs/setepcdialog.h"

#include "gui/dialogtexts.h"
#include "gui/tagdialogs/languagetext.h"
#include "gui/tagdialogs/operatormessage.h"
#include "tagops/hextext.h"
#include "tagops/memoryaccess.h"
#include "tagops/resultkeys.h"
#include "tagops/setepc.h"
#include "ui_setepcdialog.h"

namespace quorvan {
namespace {

constexpr int kDialogNumber = 175;

}  // namespace

CSetEpcDialog::CSetEpcDialog(MainWindowState& state, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CSetEpcDialog>()), state_(state) {
    ui_->setupUi(this);
    ApplyDialogTexts(this, kDialogNumber);
    const QString epc = QString::fromStdString(state_.SelectedEpc);
    ui_->oldEpcEdit->setText(epc);
    ui_->newEpcEdit->setText(epc);
    ui_->passwordEdit->setText(kDefaultPasswordText);
    connect(ui_->setButton, &QPushButton::clicked, this, &CSetEpcDialog::OnSet);
    connect(ui_->quitButton, &QPushButton::clicked, this, &QDialog::reject);
}

CSetEpcDialog::~CSetEpcDialog() = default;

void CSetEpcDialog::OnSet() {
    // A write refused before sending leaves no earlier result behind.
    ui_->resultEdit->clear();
    // A tag whose EPC is protected only takes a new one with its access password.
    const auto password = ParsePasswordText(ui_->passwordEdit->text().toStdString());
    if (!password) {
        ShowOperatorMessage(this, {QMessageBox::Warning, ApplicationCaption(), "Invalide password",
                                   QMessageBox::Ok});
        return;
    }
    const auto words = BuildEpcWrite(ui_->newEpcEdit->text().toStdString());
    if (!words) {
        ui_->resultEdit->setText(LanguageTextOrEmpty(kEpcTextRefusedKey));
        // Setting the text leaves the cursor at its end; moving it to 0 shows the beginning of a
        // text longer than the field.
        ui_->resultEdit->setCursorPosition(0);
        return;
    }
    if (state_.Driver == nullptr) return;
    const int32_t result =
        state_.Driver->Write(static_cast<uint8_t>(kEpcBank), kPcWordPointer,
                             static_cast<uint8_t>(words->size()), words->data(), *password);
    ui_->resultEdit->setText(LanguageTextOrEmpty(WriteResultKey(result)));
}

}  // namespace quorvan
