/*
 * Writes the new password through the current driver, with the current one as the key for the
 * write and the combo index as the choice of target. Both texts must parse before anything is
 * sent, and one message covers either failure. A missing target or driver has no exit of its own:
 * the preset result goes through the same lookup as a real one.
 */
#include "gui/tagdialogs/setpwddialog.h"

#include "gui/dialogtexts.h"
#include "gui/tagdialogs/languagetext.h"
#include "gui/tagdialogs/operatormessage.h"
#include "tagops/hextext.h"
#include "tagops/passwordwrite.h"
#include "tagops/resultkeys.h"
#include "ui_setpwddialog.h"

namespace quorvan {
namespace {

constexpr int kDialogNumber = 176;
// The result when no password type is chosen: nothing is sent.
constexpr int32_t kNothingSent = -1;

}  // namespace

CSetPwdDialog::CSetPwdDialog(MainWindowState& state, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CSetPwdDialog>()), state_(state) {
    ui_->setupUi(this);
    ApplyDialogTexts(this, kDialogNumber);
    ui_->epcEdit->setText(QString::fromStdString(state_.SelectedEpc));
    ui_->currentEdit->setText(kDefaultPasswordText);
    ui_->newEdit->setText(kDefaultPasswordText);
    // In list order, which is also the sorted order of the two texts.
    ui_->typeCombo->addItem("ACCESS PASSWORD");
    ui_->typeCombo->addItem("KILL PASSWORD");
    ui_->typeCombo->setCurrentIndex(kAccessPasswordType);
    connect(ui_->setButton, &QPushButton::clicked, this, &CSetPwdDialog::OnSet);
    connect(ui_->quitButton, &QPushButton::clicked, this, &QDialog::reject);
}

CSetPwdDialog::~CSetPwdDialog() = default;

void CSetPwdDialog::OnSet() {
    const auto current = ParsePasswordText(ui_->currentEdit->text().toStdString());
    // The new text is parsed only when the current one was valid, so a value in chosen also proves
    // one in current, and the write below may dereference it.
    const auto chosen =
        current ? ParsePasswordText(ui_->newEdit->text().toStdString()) : std::nullopt;
    if (!chosen) {
        ShowOperatorMessage(this, {QMessageBox::Warning, ApplicationCaption(), "Invalide password",
                                   QMessageBox::Ok});
        return;
    }
    const auto words = PasswordWords(*chosen);
    // The target follows from the index and not from the item's text, so reordering the combo
    // entries would change which password is written.
    const auto target = PasswordTargetOf(ui_->typeCombo->currentIndex());
    int32_t result = kNothingSent;
    if (target && state_.Driver != nullptr) {
        result = state_.Driver->Write(static_cast<uint8_t>(target->bank), target->wordPointer,
                                      target->wordCount, words.data(), *current);
    }
    ui_->resultEdit->setText(LanguageTextOrEmpty(WriteResultKey(result)));
}

}  // namespace quorvan
