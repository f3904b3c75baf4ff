/*
 * Builds the About box entirely in its constructor and fixes its size to the finished contents.
 */
#include "gui/configdialogs/aboutdlg.h"

#include "gui/configdialogs/programicon.h"
#include "gui/dialogtexts.h"
#include "ui_aboutdlg.h"

namespace quorvan {
namespace {

constexpr int kDialogNumber = 100;
constexpr int kIconPixels = 48;
constexpr int kMinimumWidthInLetters = 52;

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::CAboutDlg>()) {
    ui_->setupUi(this);
    ui_->icon->setPixmap(ProgramIcon().pixmap(kIconPixels, kIconPixels));
    QFont product = ui_->productLine->font();
    product.setBold(true);
    ui_->productLine->setFont(product);
    // Texts and bold font must be in place before adjustSize, as both change the room needed.
    ApplyDialogTexts(this, kDialogNumber);
    setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * kMinimumWidthInLetters);
    adjustSize();
    setFixedSize(size());
}

// Defined here, where the Ui class is complete, as unique_ptr needs that to delete it.
CAboutDlg::~CAboutDlg() = default;

}  // namespace quorvan
