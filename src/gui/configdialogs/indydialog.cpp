#include "gui/configdialogs/indydialog.h"

#include <QGuiApplication>
#include <QMessageBox>

#include "ui_indydialog.h"

namespace quorvan {

CIndyDialog::CIndyDialog(MainWindowState& /*state*/, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CIndyDialog>()) {
    ui_->setupUi(this);
    // clicked, not toggled: a click on the radio button already checked shows its message again.
    connect(ui_->radio1, &QRadioButton::clicked, this, [this] { ShowMessage("Radio1"); });
    connect(ui_->radio2, &QRadioButton::clicked, this, [this] { ShowMessage("Radio2"); });
    setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 36);
    adjustSize();
}

CIndyDialog::~CIndyDialog() = default;

void CIndyDialog::ShowMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, this);
    box.exec();
}

}  // namespace quorvan
