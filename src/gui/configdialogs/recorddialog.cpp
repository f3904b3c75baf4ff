/*
 * Lets the operator add, read, delete and clear the tag records of an AS3992 reader on a serial
 * link. Each button handler asks RecordStore for a driver, returns silently on null, and otherwise
 * makes a blocking call under a wait cursor. Add, delete and clear hand their status to Finish,
 * which shows the outcome and rereads the store through Refresh unless the reader was silent.
 * Refresh fills records_ and the list together, and a row's item data is its index in records_,
 * which is how a delete finds the right bytes after sorting.
 */
#include "gui/configdialogs/recorddialog.h"

#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QItemSelectionModel>
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "readerconfig/recordtext.h"
#include "session/session.h"
#include "ui_recorddialog.h"

namespace quorvan {
namespace {

constexpr int kNumberColumn = 0;
constexpr int kEpcColumn = 1;
constexpr int kNumberColumnWidth = 100;
constexpr int kEpcColumnWidth = 380;
constexpr int kListFontPixels = 13;
// The list's face, then what stands in for it where it is not installed.
const QStringList kListFontFamilies = {"宋体", "SimSun", "WenQuanYi Micro Hei"};

constexpr int32_t kStatusOk = 0;
// Refresh compares the result of a list read with this value too, which tells a silent reader from
// an empty store.
constexpr int32_t kNoAnswer = -1;

constexpr TextKey kAddOk = "IDS_RECORD_ADD_OK";
constexpr TextKey kAddFailed = "IDS_RECORD_ADD_FAILED";
constexpr TextKey kDeleteOk = "IDS_RECORD_DELETE_OK";
constexpr TextKey kDeleteFailed = "IDS_RECORD_DELETE_FAILED";
constexpr TextKey kClearOk = "IDS_RECORD_CLEAR_OK";
constexpr TextKey kClearFailed = "IDS_RECORD_CLEAR_FAILED";
constexpr TextKey kReadOk = "IDS_RECORD_READ_OK";
constexpr TextKey kReadFailed = "IDS_RECORD_READ_FAILED";
constexpr TextKey kBadEpc = "IDS_RECORD_BAD_EPC";
constexpr TextKey kNoSelection = "IDS_RECORD_NO_SELECTION";

// The dialog speaks Chinese by itself; these stand where the language file has no text.
struct BuiltInText {
    TextKey key;
    const char* text;
};
// The count must match the rows: an extra row does not compile, and a spare slot would hold an
// entry without a text.
constexpr std::array<BuiltInText, 10> kBuiltInTexts = {{
    {kAddOk, "添加记录成功"},
    {kAddFailed, "添加记录失败"},
    {kDeleteOk, "删除记录成功"},
    {kDeleteFailed, "删除记录失败"},
    {kClearOk, "清除所有记录成功"},
    {kClearFailed, "清除记录失败"},
    {kReadOk, "读取记录数:"},
    {kReadFailed, "读取记录失败"},
    {kBadEpc, "EPC必须是1到58个字节的十六进制数据"},
    {kNoSelection, "请先在列表中选择一条记录"},
}};

// Tries the language file, then the table above, and ends with an empty string, so a new key needs
// a table row to show anything when the language file lacks it.
QString TextOf(TextKey key) {
    std::string text;
    if (LookupLanguageText(&text, key)) return QString::fromStdString(text);
    for (const BuiltInText& builtIn : kBuiltInTexts) {
        if (builtIn.key == key) return QString::fromUtf8(builtIn.text);
    }
    return {};
}

// The failure text with the reader's status byte, or -1 when it did not answer.
QString Failure(TextKey key, int32_t status) {
    // A status of 5 shows as 0x05 and 0x1A as 0x1A. The -1 stays decimal because the mask would
    // turn it into 0xFF, which looks like a real status byte.
    const QString code =
        status == kNoAnswer
            ? QString::number(status)
            : "0x" + QString::number(status & 0xFF, 16).rightJustified(2, '0').toUpper();
    return TextOf(key) + " (" + code + ")";
}

// Blocks the window thread for the reader's answer; a silent reader takes seconds.
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time and take away an override set by someone else.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

CRecordDialog::CRecordDialog(MainWindowState& state, QWidget* parent)
    : QDialog(parent), state_(state), ui_(std::make_unique<Ui::CRecordDialog>()) {
    ui_->setupUi(this);
    ui_->epcEdit->setText(QString::fromStdString(state_.SelectedEpc));
    SetUpList();
    connect(ui_->addButton, &QPushButton::clicked, this, &CRecordDialog::OnAdd);
    connect(ui_->readAllButton, &QPushButton::clicked, this, &CRecordDialog::OnReadAll);
    connect(ui_->deleteButton, &QPushButton::clicked, this, &CRecordDialog::OnDelete);
    connect(ui_->clearAllButton, &QPushButton::clicked, this, &CRecordDialog::OnClearAll);
    // The two columns and 200 pixels beside them give 100 + 380 + 200 = 680; a larger size hint
    // wins.
    resize(sizeHint().expandedTo(QSize(kNumberColumnWidth + kEpcColumnWidth + 200, 360)));
}

CRecordDialog::~CRecordDialog() = default;

void CRecordDialog::SetUpList() {
    ListCtrlEx::CListCtrlEx* list = ui_->recordList;
    // OnDelete uses only the first selected row, so the selection must stay single and cover whole
    // rows; selectedRows reports a row only when it is selected across its columns.
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    QFont font;
    font.setFamilies(kListFontFamilies);
    font.setPixelSize(kListFontPixels);
    font.setWeight(QFont::Normal);
    list->setFont(font);
    list->InsertColumn(kNumberColumn, "NO", kNumberColumnWidth, ListCtrlEx::CellType::Normal,
                       ListCtrlEx::ColumnAlign::Centre, ListCtrlEx::SortByNumber);
    list->InsertColumn(kEpcColumn, "EPC", kEpcColumnWidth, ListCtrlEx::CellType::Normal,
                       ListCtrlEx::ColumnAlign::Centre, ListCtrlEx::SortByNumber);
    list->SetShowProgressPercent(true);
    list->SetSortOnHeaderClick(true);
}

UHF* CRecordDialog::RecordStore() const {
    // Only the serial AS3992 driver reaches the store; the other drivers answer the record
    // operations with a constant that would read as a reader's status.
    if (auto* proxy = dynamic_cast<SessionDriver*>(state_.Driver)) {
        // The test looks at the driver behind the session, but the proxy itself is returned, so
        // the record calls still pass through the session. Handlers ask again on each click and so
        // follow a change of driver.
        return dynamic_cast<AS3992_COM*>(&proxy->Session().Current()) != nullptr ? proxy : nullptr;
    }
    return dynamic_cast<AS3992_COM*>(state_.Driver);
}

void CRecordDialog::OnAdd() {
    UHF* store = RecordStore();
    if (store == nullptr) return;
    const auto bytes = ParseRecordBytes(ui_->epcEdit->text().toStdString());
    if (!bytes) {
        ShowText(TextOf(kBadEpc));
        return;
    }
    // Declared outside the block so that the wait cursor is gone before Finish runs.
    int32_t status;
    {
        WaitCursor wait;
        // The length travels as one byte, so a parsed record may not exceed 255 bytes; the error
        // text names 58 as the largest.
        status = store->AddTagRecord(bytes->data(), static_cast<uint8_t>(bytes->size()));
    }
    Finish(*store, status, kAddOk, kAddFailed);
}

void CRecordDialog::OnReadAll() {
    UHF* store = RecordStore();
    if (store == nullptr) return;
    // An empty store is a success here and shows a count of 0.
    if (Refresh(*store)) {
        ShowText(TextOf(kReadOk) + ' ' + QString::number(records_.size()));
    } else {
        ShowText(Failure(kReadFailed, kNoAnswer));
    }
}

void CRecordDialog::OnDelete() {
    UHF* store = RecordStore();
    if (store == nullptr) return;
    const QModelIndexList rows = ui_->recordList->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        ShowText(TextOf(kNoSelection));
        return;
    }
    // The visible row number is no index into records_ once the list is sorted; the item data is.
    const quintptr index = ui_->recordList->GetItemData(rows.front().row());
    if (index >= records_.size()) return;
    // The copy does not depend on records_, which Finish clears and refills through Refresh.
    const std::vector<uint8_t> record = records_[index];
    int32_t status;
    {
        WaitCursor wait;
        status = store->DelTagRecord(record.data(), static_cast<uint8_t>(record.size()));
    }
    Finish(*store, status, kDeleteOk, kDeleteFailed);
}

void CRecordDialog::OnClearAll() {
    UHF* store = RecordStore();
    if (store == nullptr) return;
    int32_t status;
    {
        WaitCursor wait;
        status = store->DelAllTagRecord(nullptr, 0);
    }
    Finish(*store, status, kClearOk, kClearFailed);
}

bool CRecordDialog::Refresh(UHF& store) {
    // Zeroed first: a read that finds no entries leaves the record untouched.
    auto list = std::make_unique<TagRecordList>();
    int32_t result;
    {
        WaitCursor wait;
        result = store.ReadTagRecord(list.get());
    }
    ListCtrlEx::CListCtrlEx* view = ui_->recordList;
    // Rows and records_ are emptied together and before the result is checked, so a silent reader
    // leaves an empty list and no row refers to a record that is gone.
    view->DeleteAllItems();
    records_.clear();
    if (result == kNoAnswer) return false;
    records_ = RecordsOf(*list);
    for (size_t i = 0; i < records_.size(); ++i) {
        // The shown number is one above the index: records_[0] appears as "1" with item data 0.
        // The calls below use the row that InsertItem returns, not i.
        const int row = view->InsertItem(static_cast<int>(i), QString::number(i + 1));
        view->SetItemText(
            row, kEpcColumn,
            QString::fromStdString(FormatRecordBytes(records_[i].data(), records_[i].size())));
        view->SetItemData(row, i);
    }
    return true;
}

void CRecordDialog::Finish(UHF& store, int32_t status, TextKey successKey, TextKey failureKey) {
    // The result of the reread below is ignored, so the text set here keeps telling how the add,
    // delete or clear itself ended.
    ShowText(status == kStatusOk ? TextOf(successKey) : Failure(failureKey, status));
    // A reader that did not answer would keep the list read waiting for seconds more.
    if (status != kNoAnswer) Refresh(store);
}

void CRecordDialog::ShowText(const QString& text) {
    ui_->resultEdit->setText(text);
}

}  // namespace quorvan
