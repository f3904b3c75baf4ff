/*
 * Shows a table in which the column's type decides how a cell looks and what a click on it does.
 * Texts, columns and cell records live in ListModel, which the view and the public methods share;
 * the delegate reads them back when it paints. A left press finds the cell, then opens an in-place
 * editor or toggles a box, and the editor later hands its text to OnEndEdit. State is stored
 * before the signal that reports it, so a receiver reads the new value. Receivers of the signals
 * that are not queued run inside the handler and may change the list in the middle of it.
 */
#include "gui/listctrl/listctrlex.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "gui/listctrl/cellpainter.h"
#include "gui/listctrl/listctrlcellex.h"
#include "gui/listctrl/listmodel.h"
#include "gui/listctrl/progress.h"

namespace ListCtrlEx {
namespace {

constexpr std::uint32_t kShowProgressPercent = 1u << 0;
constexpr std::uint32_t kSortOnHeaderClick = 1u << 1;
constexpr int kCheckIndent = 7;
constexpr int kRowPadding = 4;  // row height beyond the font's

// Shared by all lists of the process, so the row alone does not tell which list was
// double-clicked.
int g_lastDoubleClickedRow = 0;

// Changes only the bit; the caller has to redraw the cell and emit the signal.
void SetFlag(CellData& cell, std::uint32_t flag, bool on) {
    cell.flags = on ? cell.flags | flag : cell.flags & ~flag;
}

}  // namespace

// Paints every cell through the control, which knows the cell's type and state.
class CListCtrlEx::Delegate : public QStyledItemDelegate {
  public:
    explicit Delegate(CListCtrlEx* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int row = index.row();
        const int column = index.column();
        // A copy, with defaults for a cell that has no record yet, so painting needs no record to
        // exist.
        const CellData cell = list_->CellOrDefault(row, column);
        CellLook look;
        look.rect = option.rect;
        look.text = list_->model_->Text(row, column);
        look.type = list_->model_->ColumnAt(column).type;
        look.align = list_->model_->ColumnAt(column).align;
        look.selected = option.state.testFlag(QStyle::State_Selected);
        look.enabled = cell.flags & CellData::kEnabled;
        look.checked = cell.flags & CellData::kChecked;
        // An index that is negative or past the end of the image list leaves the picture unset, so
        // cells may get their indices before the list is supplied.
        if (cell.image >= 0 && cell.image < list_->images_.size())
            look.image = list_->images_[cell.image];
        look.progressFraction = ProgressFraction(cell.progressValue, cell.progressMax);
        look.showPercent = list_->IsShowProgressPercent();
        PaintCell(*painter, option.palette, look);
    }

  private:
    CListCtrlEx* list_;
};

CListCtrlEx::CListCtrlEx(QWidget* parent) : QTableView(parent), model_(new ListModel(this)) {
    setHorizontalHeader(new CListCtrlExSortHead(this));
    setModel(model_);
    setItemDelegate(new Delegate(this));
    setSelectionBehavior(SelectRows);
    // One selected row at a time: each selected row is a persistent index that every sort must
    // move, and the lists show one current row.
    setSelectionMode(SingleSelection);
    // Qt's own editing stays off: the editors here are opened by mousePressEvent and write back
    // through OnEndEdit, not through the delegate.
    setEditTriggers(NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FitRowHeight();
    // Tied to the header object installed above, so the connection must come after
    // setHorizontalHeader; the header it replaced would never report these clicks.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CListCtrlEx::OnHeaderClicked);
}

int CListCtrlEx::InsertColumn(int column, const QString& heading, int width, CellType type,
                              ColumnAlign align, SortMethod sortMethod) {
    if (column < 0) return -1;
    // The order starts as ascending because a header click turns it before sorting. The width goes
    // to the returned index: column 9 asked of a three-column list lands at 3, and section 9 would
    // not exist.
    const int inserted = model_->InsertColumn(column, {heading, align, type, {sortMethod, true}});
    horizontalHeader()->resizeSection(inserted, width);
    return inserted;
}

bool CListCtrlEx::DeleteColumn(int column) {
    if (!model_->HasColumn(column)) return false;
    model_->RemoveColumn(column);
    // Comes after the removal, so an editor whose cell index the removal made invalid closes
    // without writing, while one whose cell still exists commits its text there.
    EndOpenEditor();
    return true;
}

int CListCtrlEx::GetColumnCount() const {
    return model_->columnCount();
}

bool CListCtrlEx::SetColumnHeading(int column, const QString& heading) {
    if (!model_->HasColumn(column)) return false;
    model_->SetHeading(column, heading);
    return true;
}

void CListCtrlEx::SetColumnType(int column, CellType type) {
    if (!CheckColumn(column, "SetColumnType")) return;
    model_->ColumnAt(column).type = type;
    // The type is written straight into the column record, which tells the view nothing, so the
    // repaint is requested here.
    viewport()->update();
}

CellType CListCtrlEx::GetColumnType(int column) const {
    return CheckColumn(column, "GetColumnType") ? model_->ColumnAt(column).type : CellType::Normal;
}

// Does not sort by itself; the method is used at the next header click that sorts.
void CListCtrlEx::SetColumnSortMethod(int column, SortMethod method) {
    if (CheckColumn(column, "SetColumnSortMethod")) model_->ColumnAt(column).sort.method = method;
}

SortMethod CListCtrlEx::GetColumnSortMethod(int column) const {
    return CheckColumn(column, "GetColumnSortMethod") ? model_->ColumnAt(column).sort.method
                                                      : SortByText;
}

// Sets the order that the next header click will turn round: store false to make that click sort
// ascending.
void CListCtrlEx::SetColumnSortAscending(int column, bool ascending) {
    if (CheckColumn(column, "SetColumnSortAscending"))
        model_->ColumnAt(column).sort.ascending = ascending;
}

bool CListCtrlEx::GetColumnSortAscending(int column) const {
    // A column that does not exist counts as ascending, after the warning.
    return !CheckColumn(column, "GetColumnSortAscending") ||
           model_->ColumnAt(column).sort.ascending;
}

ColumnAlign CListCtrlEx::GetColumnAlignment(int column) const {
    return model_->HasColumn(column) ? model_->ColumnAt(column).align : ColumnAlign::Centre;
}

int CListCtrlEx::GetItemCount() const {
    // The model's own count, which includes rows appended in an open batch; rowCount() is what the
    // view has been told of and can be smaller.
    return model_->RowCount();
}

int CListCtrlEx::InsertItem(int row, const QString& text) {
    return row < 0 ? -1 : model_->InsertRow(row, text);
}

int CListCtrlEx::InsertItems(int row, const QStringList& texts, quintptr itemData) {
    return row < 0 ? -1 : model_->InsertRows(row, texts, itemData);
}

void CListCtrlEx::ReserveItems(int count) {
    if (count > 0) model_->ReserveRows(count);
}

bool CListCtrlEx::DeleteAllItems() {
    model_->RemoveAllRows();
    EndOpenEditor();  // its cell is gone: it closes without writing anything
    return true;
}

void CListCtrlEx::BeginBatch() {
    model_->BeginBatch();
}

void CListCtrlEx::EndBatch() {
    model_->EndBatch();
}

int CListCtrlEx::FindItemByData(quintptr data) const {
    return model_->FindRowByData(data);
}

QString CListCtrlEx::GetItemText(int row, int column) const {
    return model_->HasCell(row, column) ? model_->Text(row, column) : QString();
}

bool CListCtrlEx::SetItemText(int row, int column, const QString& text) {
    if (!model_->HasCell(row, column)) return false;
    model_->SetText(row, column, text);
    return true;
}

quintptr CListCtrlEx::GetItemData(int row) const {
    // A missing row gives 0, which looks the same as a row whose stored data is 0; callers that
    // use 0 as a value must check the row first.
    return model_->HasRow(row) ? model_->ItemData(row) : 0;
}

bool CListCtrlEx::SetItemData(int row, quintptr data) {
    if (!model_->HasRow(row)) return false;
    model_->SetItemData(row, data);
    return true;
}

// Writes through the returned reference cause no repaint and no signal. The scratch record is
// reset on each call outside the list, so an earlier stray write does not show up later, but
// references from two such calls share one record.
CellData& CListCtrlEx::GetCellData(int row, int column) {
    if (CheckCell(row, column, "GetCellData")) return model_->Cell(row, column);
    scratch_ = CellData{};
    return scratch_;
}

// The signal is emitted even when the cell already had this state.
void CListCtrlEx::SetCellEnabled(int row, int column, bool enabled) {
    if (!CheckCell(row, column, "SetCellEnabled")) return;
    SetFlag(model_->Cell(row, column), CellData::kEnabled, enabled);
    RedrawCell(row, column);
    emit LCXN_ENABLECHANGED(row, column, enabled);
}

bool CListCtrlEx::IsCellEnabled(int row, int column) const {
    return CellOrDefault(row, column).flags & CellData::kEnabled;
}

void CListCtrlEx::SetCellChecked(int row, int column, bool checked) {
    if (!CheckCell(row, column, "SetCellChecked")) return;
    switch (GetColumnType(column)) {
        case CellType::CheckBox:
            break;
        case CellType::RadioBox:
            // Must run before the flag is set below: this cell belongs to the group too, so a
            // later sweep would clear it again. The cells unchecked here are redrawn but send no
            // LCXN_CHECKCHANGED.
            UncheckRadioGroup(model_->Cell(row, column).radioGroup);
            checked = true;
            break;
        default:
            return;
    }
    SetFlag(model_->Cell(row, column), CellData::kChecked, checked);
    RedrawCell(row, column);
    emit LCXN_CHECKCHANGED(row, column, checked);
}

bool CListCtrlEx::IsCellChecked(int row, int column) const {
    return CellOrDefault(row, column).flags & CellData::kChecked;
}

void CListCtrlEx::SetCellImage(int row, int column, int image) {
    if (CheckCell(row, column, "SetCellImage")) model_->Cell(row, column).image = image;
}

void CListCtrlEx::SetCellRadioGroup(int row, int column, int group) {
    if (CheckCell(row, column, "SetCellRadioGroup")) model_->Cell(row, column).radioGroup = group;
}

int CListCtrlEx::GetCellRadioGroup(int row, int column) const {
    return CellOrDefault(row, column).radioGroup;
}

void CListCtrlEx::SetCellComboItems(int row, int column, const QStringList& items) {
    if (CheckCell(row, column, "SetCellComboItems")) model_->Cell(row, column).comboItems = items;
}

void CListCtrlEx::AddCellComboItem(int row, int column, const QString& item) {
    if (CheckCell(row, column, "AddCellComboItem"))
        model_->Cell(row, column).comboItems.append(item);
}

void CListCtrlEx::SetCellValidChars(int row, int column, const QString& validChars) {
    if (CheckCell(row, column, "SetCellValidChars"))
        model_->Cell(row, column).validChars = validChars;
}

void CListCtrlEx::SetCellProgressMax(int row, int column, std::uint32_t maximum) {
    if (!CheckCell(row, column, "SetCellProgressMax")) return;
    std::uint32_t& stored = model_->Cell(row, column).progressMax;
    if (stored == maximum) return;
    stored = maximum;
    RedrawCell(row, column);
}

void CListCtrlEx::SetCellProgressValue(int row, int column, std::uint32_t value) {
    if (!CheckCell(row, column, "SetCellProgressValue")) return;
    std::uint32_t& stored = model_->Cell(row, column).progressValue;
    if (stored == value) return;
    stored = value;
    RedrawCell(row, column);
}

// Nothing here clips to the viewport, so a cell scrolled out of view still yields a rectangle,
// lying partly or wholly outside the visible area.
std::optional<QRect> CListCtrlEx::GetCellRect(int row, int column) const {
    // Rows appended in an open batch have no place in the view yet.
    if (!model_->HasCell(row, column) || row >= model_->rowCount() || isRowHidden(row) ||
        isColumnHidden(column))
        return {};
    return visualRect(model_->index(row, column));
}

std::optional<QRect> CListCtrlEx::GetCheckRect(int row, int column) const {
    std::optional<QRect> rect = GetCellRect(row, column);
    if (rect) {
        // setLeft keeps the right edge and so alters the width, which is why the width is set
        // last. A cell starting at x = 100 with a height of 20 gives a square from 107 to 126.
        rect->setLeft(rect->left() + kCheckIndent);
        rect->setWidth(rect->height());
    }
    return rect;
}

// Spans the first to the last column, so it is empty when either of these is hidden, even if
// columns between them show. With no columns the last index is -1, which is empty as well.
std::optional<QRect> CListCtrlEx::GetRowRect(int row) const {
    const std::optional<QRect> first = GetCellRect(row, 0);
    const std::optional<QRect> last = GetCellRect(row, GetColumnCount() - 1);
    if (!first || !last) return {};
    return first->united(*last);
}

CellPos CListCtrlEx::HitTestCell(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    return index.isValid() ? CellPos{index.row(), index.column()} : CellPos{};
}

void CListCtrlEx::SetShowProgressPercent(bool on) {
    SetOption(kShowProgressPercent, on);
}

bool CListCtrlEx::IsShowProgressPercent() const {
    return options_ & kShowProgressPercent;
}

void CListCtrlEx::SetSortOnHeaderClick(bool on) {
    SetOption(kSortOnHeaderClick, on);
}

bool CListCtrlEx::IsSortOnHeaderClick() const {
    return options_ & kSortOnHeaderClick;
}

// Cells keep indices, not pictures, so a new list changes what existing cells show.
void CListCtrlEx::SetImageList(const QList<QPixmap>& images) {
    images_ = images;
    viewport()->update();
}

int CListCtrlEx::LastDoubleClickedRow() {
    return g_lastDoubleClickedRow;
}

void CListCtrlEx::mousePressEvent(QMouseEvent* event) {
    if (inDoubleClick_) {  // the view replays a double-click away from its item as a press
        QTableView::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    // Looked up before the base class handles the press, so the position is the cell that was
    // under the pointer at that moment, whatever selection receivers do to the list.
    const CellPos hit = HitTestCell(point);
    if (event->button() == Qt::RightButton) {
        // Queued so that the base class has dealt with the press, selection included, before the
        // receiver runs. The position is copied into the call, and the call is dropped if the list
        // is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, hit] { emit LCXN_RCLICK(hit.row, hit.column); }, Qt::QueuedConnection);
        QTableView::mousePressEvent(event);
        return;
    }
    QTableView::mousePressEvent(event);
    // With Shift or Ctrl held, a press goes no further than the base class: no editor, no toggling
    // and no LCXN_CLICK.
    if (event->button() != Qt::LeftButton ||
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))
        return;
    // Empty space and disabled cells skip the action but still reach LCXN_CLICK below, with (-1,
    // -1) for empty space.
    if (hit.row >= 0 && IsCellEnabled(hit.row, hit.column)) {
        switch (GetColumnType(hit.column)) {
            case CellType::ComboBox:
            case CellType::EditBox:
                OpenEditor(hit.row, hit.column);
                break;
            case CellType::CheckBox:
            case CellType::RadioBox:
                if (GetCheckRect(hit.row, hit.column).value_or(QRect()).contains(point)) {
                    // The state is read again for the signal because a radio cell refuses to be
                    // unchecked: clicking a checked one asks for false, SetCellChecked forces
                    // true, and true is reported. Receivers get LCXN_CHECKCHANGED, then
                    // LCXN_CHECKCLICKED, then LCXN_CLICK.
                    SetCellChecked(hit.row, hit.column, !IsCellChecked(hit.row, hit.column));
                    emit LCXN_CHECKCLICKED(hit.row, hit.column, IsCellChecked(hit.row, hit.column));
                }
                break;
            default:
                break;
        }
    }
    emit LCXN_CLICK(hit.row, hit.column);
}

void CListCtrlEx::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const CellPos hit = HitTestCell(event->position().toPoint());
        // Stored before the signal is queued, so a receiver of LCXN_DBLCLICK can already read it
        // through LastDoubleClickedRow.
        g_lastDoubleClickedRow = hit.row;
        if (hit.row >= 0 && IsCellEnabled(hit.row, hit.column))
            viewport()->update(GetRowRect(hit.row).value_or(QRect()));
        QMetaObject::invokeMethod(
            this, [this, hit] { emit LCXN_DBLCLICK(hit.row, hit.column); }, Qt::QueuedConnection);
    }
    // Covers the base call only, which replays the press synchronously; without it the replay
    // would emit a second LCXN_CLICK and could open an editor or toggle a box.
    inDoubleClick_ = true;
    QTableView::mouseDoubleClickEvent(event);
    inDoubleClick_ = false;
}

void CListCtrlEx::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) FitRowHeight();
}

bool CListCtrlEx::CheckColumn(int column, const char* operation) const {
    if (model_->HasColumn(column)) return true;
    qWarning("CListCtrlEx::%s: column %d lies outside the list", operation, column);
    return false;
}

bool CListCtrlEx::CheckCell(int row, int column, const char* operation) const {
    if (model_->HasCell(row, column)) return true;
    qWarning("CListCtrlEx::%s: cell (%d, %d) lies outside the list", operation, row, column);
    return false;
}

// Three cases: outside the list a plain CellData; inside it without a record, defaults whose radio
// group is the column's index; otherwise a copy of the record. Untouched cells of column 2 thus
// report group 2.
CellData CListCtrlEx::CellOrDefault(int row, int column) const {
    if (!model_->HasCell(row, column)) return {};
    if (const CellData* cell = model_->FindCell(row, column)) return *cell;
    CellData defaults;
    defaults.radioGroup = column;
    return defaults;
}

// Goes through the model instead of the viewport, so that an open batch can gather the change with
// others.
void CListCtrlEx::RedrawCell(int row, int column) {
    model_->CellChanged(row, column);
}

void CListCtrlEx::SetOption(std::uint32_t bit, bool on) {
    options_ = on ? options_ | bit : options_ & ~bit;
    viewport()->update();
}

// Visits every row of every radio column, since a group may span columns. Cells without a record
// are skipped because a checked cell has one, and the writable Cell is fetched only for those that
// need clearing.
void CListCtrlEx::UncheckRadioGroup(int group) {
    for (int column = 0; column < GetColumnCount(); ++column) {
        if (model_->ColumnAt(column).type != CellType::RadioBox) continue;
        for (int row = 0; row < GetItemCount(); ++row) {
            const CellData* cell = model_->FindCell(row, column);
            if (!cell || cell->radioGroup != group || !(cell->flags & CellData::kChecked)) continue;
            SetFlag(model_->Cell(row, column), CellData::kChecked, false);
            RedrawCell(row, column);
        }
    }
}

void CListCtrlEx::OpenEditor(int row, int column) {
    const std::optional<QRect> rect = GetCellRect(row, column);
    if (!rect) return;
    // Rectangle and text are taken before the signal, whereas combo items and valid characters are
    // read after it, so a receiver can fill those two in just before the editor opens.
    const QString text = GetItemText(row, column);
    emit LCXN_BEGINEDIT(row, column);
    if (!model_->HasCell(row, column)) return;  // the receiver may have changed the list
    const CellData& cell = model_->Cell(row, column);
    if (GetColumnType(column) == CellType::EditBox)
        CInPlaceEdit::Open(this, *rect, row, column, cell.validChars, text);
    else
        CInPlaceCombo::Open(this, *rect, row, column, cell.comboItems, text);
}

// Runs after Escape too, with the initial text. SetItemText returns true for any existing cell,
// changed or not, so LCXN_ENDEDIT does not prove that the text differs.
void CListCtrlEx::OnEndEdit(int row, int column, const QString& text) {
    // The cell may be gone when the list was cleared while the editor was open.
    if (SetItemText(row, column, text)) emit LCXN_ENDEDIT(row, column, text);
}

void CListCtrlEx::OnHeaderClicked(int column) {
    if (!IsSortOnHeaderClick()) return;
    // The first click on a column sorts it descending, each further click turns the order.
    EndOpenEditor();  // committed into its row before the rows move
    ListModel::Column& sorted = model_->ColumnAt(column);
    // The turned order is kept in the column itself, so coming back to a column after sorting by
    // another continues from its own last order.
    sorted.sort.ascending = !sorted.sort.ascending;
    model_->SortRows(column, sorted.sort.method, sorted.sort.ascending);
}

void CListCtrlEx::EndOpenEditor() {
    EndInPlaceEditors(this);
}

// A font 16 pixels high gives rows of 20. The minimum is set first because Qt raises a default
// size below the minimum up to it: after a change to a smaller font the rows would otherwise keep
// their old height.
void CListCtrlEx::FitRowHeight() {
    const int height = fontMetrics().height() + kRowPadding;
    verticalHeader()->setMinimumSectionSize(height);
    verticalHeader()->setDefaultSectionSize(height);
}

}  // namespace ListCtrlEx
