#include "gui/configdialogs/readbankdialog.h"

#include <QStringList>

#include "ui_readbankdialog.h"

namespace quorvan {
namespace {

constexpr int kStartBank = 3;  // "USER" once the box is sorted
constexpr char kStartReadLength[] = "4";

}  // namespace

CReadBankDialog::CReadBankDialog(MainWindowState& /*state*/, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CReadBankDialog>()) {
    ui_->setupUi(this);
    // A sorted drop-down box: the entries stand in byte order whatever order they were added in.
    QStringList banks = {"Reserved", "EPC", "TID", "USER"};
    banks.sort(Qt::CaseSensitive);
    ui_->bankBox->addItems(banks);
    ui_->bankBox->setCurrentIndex(kStartBank);
    ui_->lengthEdit->setText(kStartReadLength);
    setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 48);
    adjustSize();
}

CReadBankDialog::~CReadBankDialog() = default;

}  // namespace quorvan
