/*
 * Sends a kill only when three things hold in turn: the password text parses, the operator presses
 * OK on the warning, and the window state has a driver. The result code becomes a language key
 * whose text goes into the result field, and the dialog stays open until the quit button or
 * another close.
 */
#include "gui/tagdialogs/killtagdialog.h"

#include "gui/dialogtexts.h"
#include "gui/tagdialogs/languagetext.h"
#include "gui/tagdialogs/operatormessage.h"
#include "tagops/hextext.h"
#include "tagops/resultkeys.h"
#include "ui_killtagdialog.h"

namespace quorvan {
namespace {

constexpr int kDialogNumber = 178;

}  // namespace

CKillTagDialog::CKillTagDialog(MainWindowState& state, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CKillTagDialog>()), state_(state) {
    ui_->setupUi(this);
    ApplyDialogTexts(this, kDialogNumber);
    ui_->passwordEdit->setText(kDefaultPasswordText);
    connect(ui_->killButton, &QPushButton::clicked, this, &CKillTagDialog::OnKill);
    connect(ui_->quitButton, &QPushButton::clicked, this, &QDialog::reject);
}

CKillTagDialog::~CKillTagDialog() = default;

void CKillTagDialog::OnKill() {
    // Parsed before the warning, so the operator is not asked to confirm a kill that has no usable
    // password.
    const auto password = ParsePasswordText(ui_->passwordEdit->text().toStdString());
    if (!password) {
        ShowOperatorMessage(this, {QMessageBox::Warning, ApplicationCaption(),
                                   "Invalid kill password", QMessageBox::Ok});
        return;
    }
    const auto answer = ShowOperatorMessage(
        this, {QMessageBox::Warning, "Kill Tag Warning",
               "The tag would not working for ever if you do\nthis successful, are you sure?",
               QMessageBox::Ok | QMessageBox::Cancel});
    // Without a driver nothing is sent and the result field keeps its earlier text.
    if (answer != QMessageBox::Ok || state_.Driver == nullptr) return;
    const int32_t result = state_.Driver->Kill(*password);
    ui_->resultEdit->setText(LanguageTextOrEmpty(KillResultKey(result)));
}

}  // namespace quorvan
