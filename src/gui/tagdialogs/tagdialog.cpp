/*
 * Runs the tag workbench: the constructor swaps the hexadecimal grid into the form, connects the
 * buttons and then refreshes the tag's identity. A refresh goes through select, pause, TID read
 * and decoding before it shows maker and model. Reads and writes first turn the typed fields into
 * a plan, which yields either a refusal to show or a request to send. DesignerId links the refresh
 * to the picture and stays 0 until a TID names a maker.
 */
#include "gui/tagdialogs/tagdialog.h"

#include <QLayout>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gui/dialogtexts.h"
#include "gui/tagdialogs/killtagdialog.h"
#include "gui/tagdialogs/languagetext.h"
#include "gui/tagdialogs/locktagdialog.h"
#include "gui/tagdialogs/memorygrid.h"
#include "gui/tagdialogs/operatormessage.h"
#include "gui/tagdialogs/setepcdialog.h"
#include "gui/tagdialogs/setpwddialog.h"
#include "gui/tagdialogs/vendorpicture.h"
#include "session/sessiondriver.h"
#include "tagops/accessplan.h"
#include "tagops/epcuri.h"
#include "tagops/hextext.h"
#include "tagops/memoryaccess.h"
#include "tagops/resultkeys.h"
#include "tagops/tagselect.h"
#include "tagops/tidinfo.h"
#include "ui_tagdialog.h"

namespace quorvan {
namespace {

constexpr int kDialogNumber = 141;
constexpr int kRefreshTries = 3;
// The reader needs a moment after a select before it reads the selected tag.
constexpr std::chrono::milliseconds kSelectSettleTime{300};
constexpr char kNotShownText[] = "--";
// Shown for an EPC that is not one of the decodable schemes.
constexpr char kNoEpcUriText[] = "\u2014";

// The combo index is passed on as the bank number by reads and writes, so these names must stay in
// the order of the bank numbers.
constexpr const char* kBankNames[] = {"Reserved", "EPC", "TID", "User"};

// The chips whose reads hand back the words read.
bool ReadsShowData(int32_t chipType) {
    return chipType == kChipAS3992 || chipType == kChipR2000;
}

}  // namespace

CTagDialog::CTagDialog(MainWindowState& state, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CTagDialog>()), state_(state) {
    ui_->setupUi(this);
    ApplyDialogTexts(this, kDialogNumber);

    // The dialog is the grid's parent and so deletes it, which keeps the captured this valid for
    // as long as the grid can call back.
    MemoryGrid = new MemoryGridView([this] { TellCellRefused(); }, this);
    MemoryGrid->setProperty(kControlIdProperty, ui_->gridFrame->property(kControlIdProperty));
    // replaceWidget returns the layout item of the old widget, which the caller owns, hence the
    // delete. The frame itself stays a child of the dialog and is only hidden.
    delete ui_->accessLayout->replaceWidget(ui_->gridFrame, MemoryGrid);
    ui_->gridFrame->hide();

    for (const char* name : kBankNames)
        ui_->bankCombo->addItem(name);
    ui_->bankCombo->setCurrentIndex(kUserBank);
    ui_->lengthEdit->setText("0");
    ui_->addressEdit->setText("0");
    ui_->passwordEdit->setText(kDefaultPasswordText);

    connect(ui_->refreshButton, &QPushButton::clicked, this, [this] { RefreshTagInfo(); });
    connect(ui_->readButton, &QPushButton::clicked, this, &CTagDialog::OnRead);
    connect(ui_->writeButton, &QPushButton::clicked, this, &CTagDialog::OnWrite);
    connect(ui_->setEpcButton, &QPushButton::clicked, this,
            &CTagDialog::RunSubDialog<CSetEpcDialog>);
    connect(ui_->setPasswordButton, &QPushButton::clicked, this,
            &CTagDialog::RunSubDialog<CSetPwdDialog>);
    connect(ui_->lockButton, &QPushButton::clicked, this,
            &CTagDialog::RunSubDialog<CLockTagDialog>);
    connect(ui_->killButton, &QPushButton::clicked, this,
            &CTagDialog::RunSubDialog<CKillTagDialog>);
    connect(ui_->nxpButton, &QPushButton::clicked, this, &CTagDialog::OnNxpCommand);

    // DesignerId is still 0 here. This gives the picture a defined state even if every refresh
    // below returns before it reaches its own picture update.
    ShowVendorPicture();
    // Stops at the first success. Only tries whose select succeeds ask for the settle pause, so
    // three failures at the TID request 3 x 300 = 900 ms of it before the dialog can open.
    for (int i = 0; i < kRefreshTries; ++i)
        if (RefreshTagInfo()) break;
}

CTagDialog::~CTagDialog() = default;

bool CTagDialog::RefreshTagInfo() {
    if (state_.SelectedEpc.empty() || state_.Driver == nullptr) return false;
    ui_->epcEdit->setText(QString::fromStdString(state_.SelectedEpc));
    const auto uri = EpcUriOfTagId(state_.SelectedEpc);
    ui_->epcUriEdit->setText(uri ? QString::fromStdString(*uri) : QString(kNoEpcUriText));
    ui_->epcUriEdit->setCursorPosition(0);

    const auto select = BuildTagSelect(state_.SelectedEpc, state_.Driver->GetChipType());
    // An EPC text that yields no select ends the refresh just as a select answered with 0 does. By
    // now the EPC fields are updated, while maker, model and picture stay as they were.
    if (!select || state_.Driver->Select(*select) == 0) return false;
    PauseExchanges(*state_.Driver, kSelectSettleTime);

    // Only the bytes count: a failed read leaves the record empty, which names no designer.
    TagReport tid{};
    // The password argument is 0 here; the text in the password field is used only by the read and
    // write buttons.
    state_.Driver->Read(kTidBank, kTidWordPointer, kTidWordCount, 0, &tid);
    const TidInfo info = DecodeTid(tid.data, tid.length);
    DesignerId = info.DesignerId;
    // No designer is the failure that lets the constructor try again. The picture is redrawn
    // before returning so that it matches the id just stored.
    if (DesignerId == 0) {
        ShowVendorPicture();
        return false;
    }
    ModelNumber = info.ModelNumber;
    ui_->manufacturerEdit->setText(QString::fromStdString(std::string(VendorFor(DesignerId).Name)));
    ui_->modelEdit->setText(QString::fromStdString(FormatModelNumber(ModelNumber)));
    ui_->serialEdit->setText(kNotShownText);
    ui_->userSizeEdit->setText(kNotShownText);
    ShowVendorPicture();
    return true;
}

void CTagDialog::ShowVendorPicture() {
    const QPixmap picture = VendorPicture(VendorFor(DesignerId).PictureFile);
    ui_->vendorPicture->setPixmap(picture);
    // The frame takes the picture's own size (none when the picture is missing).
    ui_->vendorPicture->setFixedSize(picture.isNull() ? QSize(0, 0) : picture.size());
}

void CTagDialog::ShowResult(std::string_view key) {
    ui_->resultEdit->setText(LanguageTextOrEmpty(key));
}

void CTagDialog::ShowRefusal(const AccessRefusal& refusal) {
    // The two-argument form of arg fills both placeholders in one pass, low for %1 and high for
    // %2.
    ui_->resultEdit->setText(LanguageTextOrEmpty(refusal.key)
                                 .arg(QString::number(refusal.low), QString::number(refusal.high)));
    ui_->resultEdit->setCursorPosition(0);
}

void CTagDialog::OnRead() {
    const auto bank = static_cast<uint16_t>(ui_->bankCombo->currentIndex());
    MemoryGridModel* grid = MemoryGrid->Grid();
    // Clearing comes before every check, so a refused read leaves an empty grid and not the bytes
    // of an earlier one.
    grid->ClearData();
    // A read refused before sending leaves no earlier result behind.
    ui_->resultEdit->clear();
    if (state_.Driver == nullptr) return;
    const int32_t chip = state_.Driver->GetChipType();
    const auto plan = PlanRead(chip, ui_->addressEdit->text().toStdString(),
                               ui_->lengthEdit->text().toStdString());
    if (const auto* refusal = std::get_if<AccessRefusal>(&plan)) {
        ShowRefusal(*refusal);
        return;
    }
    const auto& read = std::get<ReadPlan>(plan);
    // The password is looked at after the plan, so a refused address or length is reported first.
    // A text that does not parse ends the read with grid and result both blank.
    const auto password = ParsePasswordText(ui_->passwordEdit->text().toStdString());
    if (!password) return;

    TagReport report{};
    const int32_t result =
        state_.Driver->Read(bank, read.wordPointer, read.wordCount, *password, &report);
    ShowResult(ReadResultKey(result));

    // For other chips the grid stays empty and the result text alone tells how the read went. The
    // loop depends on report.length and not on the result code; the length starts at 0 and changes
    // only if the driver fills the report.
    const size_t count = ReadsShowData(chip) ? report.length : 0;
    for (size_t k = 0; k < count; ++k) {
        const GridCell cell = CellOfByte(k);
        // Two digits in base 16, padded with a zero and then raised to upper case: 10 becomes 0A
        // and 255 becomes FF.
        grid->SetCellText(cell.row, cell.column,
                          QString("%1").arg(report.data[k], 2, 16, QChar('0')).toUpper());
    }
}

void CTagDialog::OnWrite() {
    const auto bank = static_cast<uint16_t>(ui_->bankCombo->currentIndex());
    // A write refused before sending leaves no earlier result behind.
    ui_->resultEdit->clear();
    if (state_.Driver == nullptr) return;
    const MemoryGridModel* grid = MemoryGrid->Grid();
    std::vector<uint8_t> bytes;
    // The whole grid is collected in byte order, whatever the length field says. PlanWrite gets
    // all of it together with the address and length texts and returns the words to send.
    for (size_t k = 0; k < kGridBytes; ++k) {
        const GridCell cell = CellOfByte(k);
        bytes.push_back(CellByte(grid->CellText(cell.row, cell.column).toStdString()));
    }
    const auto plan =
        PlanWrite(state_.Driver->GetChipType(), bank, ui_->addressEdit->text().toStdString(),
                  ui_->lengthEdit->text().toStdString(), bytes);
    if (const auto* refusal = std::get_if<AccessRefusal>(&plan)) {
        ShowRefusal(*refusal);
        return;
    }
    const auto& request = std::get<WriteRequest>(plan);
    const auto password = ParsePasswordText(ui_->passwordEdit->text().toStdString());
    if (!password) return;
    // The driver gets a bare pointer to the words. They belong to plan, which outlives the call.
    const int32_t result = state_.Driver->Write(
        static_cast<uint8_t>(bank), static_cast<uint16_t>(request.wordPointer),
        static_cast<uint8_t>(request.words.size()), request.words.data(), *password);
    ShowResult(WriteResultKey(result));
}

void CTagDialog::OnNxpCommand() {
    ShowOperatorMessage(
        this, {QMessageBox::Information, ApplicationCaption(), "reserved", QMessageBox::Ok});
}

void CTagDialog::TellCellRefused() {
    ShowOperatorMessage(this, {QMessageBox::Warning, ApplicationCaption(),
                               "Value must < 0xFF and in hex format", QMessageBox::Ok});
}

// Builds the dialog on the stack with the same state and blocks in exec until it closes. The
// template can be defined in this unit because it is private and the constructor above makes all
// its instantiations.
template <typename Dialog>
void CTagDialog::RunSubDialog() {
    Dialog dialog(state_, this);
    dialog.exec();
}

}  // namespace quorvan
