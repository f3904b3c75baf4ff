#include "listctrlex.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "cellpainter.h"
#include "listctrlcellex.h"
#include "listmodel.h"
#include "progress.h"

namespace ListCtrlEx {
namespace {

constexpr std::uint32_t kShowProgressPercent = 1u << 0;
constexpr std::uint32_t kSortOnHeaderClick = 1u << 1;
constexpr int kCheckIndent = 7;
constexpr int kRowPadding = 4;  // row height beyond the font's

int g_lastDoubleClickedRow = 0;

void SetFlag(CellData& cell, std::uint32_t flag, bool on) {
    cell.flags = on ? cell.flags | flag : cell.flags & ~flag;
}

}  // namespace

// Paints every cell through the control, which knows the cell's type and state.
class CListCtrlEx::Delegate : public QStyledItemDelegate {
  public:
    explicit Delegate(CListCtrlEx* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int row = index.row();
        const int column = index.column();
        const CellData cell = m_list->CellOrDefault(row, column);
        CellLook look;
        look.rect = option.rect;
        look.text = m_list->m_model->Text(row, column);
        look.type = m_list->m_model->ColumnAt(column).type;
        look.align = m_list->m_model->ColumnAt(column).align;
        look.selected = option.state.testFlag(QStyle::State_Selected);
        look.enabled = cell.flags & CellData::kEnabled;
        look.checked = cell.flags & CellData::kChecked;
        if (cell.image >= 0 && cell.image < m_list->m_images.size())
            look.image = m_list->m_images[cell.image];
        look.progressFraction = ProgressFraction(cell.progressValue, cell.progressMax);
        look.showPercent = m_list->IsShowProgressPercent();
        PaintCell(*painter, option.palette, look);
    }

  private:
    CListCtrlEx* m_list;
};

CListCtrlEx::CListCtrlEx(QWidget* parent) : QTableView(parent), m_model(new ListModel(this)) {
    setHorizontalHeader(new CListCtrlExSortHead(this));
    setModel(m_model);
    setItemDelegate(new Delegate(this));
    setSelectionBehavior(SelectRows);
    setEditTriggers(NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FitRowHeight();
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CListCtrlEx::OnHeaderClicked);
}

int CListCtrlEx::InsertColumn(int column, const QString& heading, int width, CellType type,
                              ColumnAlign align, SortMethod sortMethod) {
    if (column < 0) return -1;
    const int inserted = m_model->InsertColumn(column, {heading, align, type, {sortMethod, true}});
    horizontalHeader()->resizeSection(inserted, width);
    return inserted;
}

bool CListCtrlEx::DeleteColumn(int column) {
    if (!m_model->HasColumn(column)) return false;
    m_model->RemoveColumn(column);
    return true;
}

int CListCtrlEx::GetColumnCount() const {
    return m_model->columnCount();
}

bool CListCtrlEx::SetColumnHeading(int column, const QString& heading) {
    if (!m_model->HasColumn(column)) return false;
    m_model->SetHeading(column, heading);
    return true;
}

void CListCtrlEx::SetColumnType(int column, CellType type) {
    if (!CheckColumn(column, "SetColumnType")) return;
    m_model->ColumnAt(column).type = type;
    viewport()->update();
}

CellType CListCtrlEx::GetColumnType(int column) const {
    return CheckColumn(column, "GetColumnType") ? m_model->ColumnAt(column).type : CellType::Normal;
}

void CListCtrlEx::SetColumnSortMethod(int column, SortMethod method) {
    if (CheckColumn(column, "SetColumnSortMethod")) m_model->ColumnAt(column).sort.method = method;
}

SortMethod CListCtrlEx::GetColumnSortMethod(int column) const {
    return CheckColumn(column, "GetColumnSortMethod") ? m_model->ColumnAt(column).sort.method
                                                      : SortByText;
}

void CListCtrlEx::SetColumnSortAscending(int column, bool ascending) {
    if (CheckColumn(column, "SetColumnSortAscending"))
        m_model->ColumnAt(column).sort.ascending = ascending;
}

bool CListCtrlEx::GetColumnSortAscending(int column) const {
    return !CheckColumn(column, "GetColumnSortAscending") ||
           m_model->ColumnAt(column).sort.ascending;
}

ColumnAlign CListCtrlEx::GetColumnAlignment(int column) const {
    return m_model->HasColumn(column) ? m_model->ColumnAt(column).align : ColumnAlign::Centre;
}

int CListCtrlEx::GetItemCount() const {
    return m_model->rowCount();
}

int CListCtrlEx::InsertItem(int row, const QString& text) {
    return row < 0 ? -1 : m_model->InsertRow(row, text);
}

bool CListCtrlEx::DeleteAllItems() {
    m_model->RemoveAllRows();
    return true;
}

QString CListCtrlEx::GetItemText(int row, int column) const {
    return m_model->HasCell(row, column) ? m_model->Text(row, column) : QString();
}

bool CListCtrlEx::SetItemText(int row, int column, const QString& text) {
    if (!m_model->HasCell(row, column)) return false;
    m_model->SetText(row, column, text);
    return true;
}

quintptr CListCtrlEx::GetItemData(int row) const {
    return m_model->HasRow(row) ? m_model->ItemData(row) : 0;
}

bool CListCtrlEx::SetItemData(int row, quintptr data) {
    if (!m_model->HasRow(row)) return false;
    m_model->SetItemData(row, data);
    return true;
}

CellData& CListCtrlEx::GetCellData(int row, int column) {
    if (CheckCell(row, column, "GetCellData")) return m_model->Cell(row, column);
    m_scratch = CellData{};
    return m_scratch;
}

void CListCtrlEx::SetCellEnabled(int row, int column, bool enabled) {
    if (!CheckCell(row, column, "SetCellEnabled")) return;
    SetFlag(m_model->Cell(row, column), CellData::kEnabled, enabled);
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
            UncheckRadioGroup(m_model->Cell(row, column).radioGroup);
            checked = true;
            break;
        default:
            return;
    }
    SetFlag(m_model->Cell(row, column), CellData::kChecked, checked);
    RedrawCell(row, column);
    emit LCXN_CHECKCHANGED(row, column, checked);
}

bool CListCtrlEx::IsCellChecked(int row, int column) const {
    return CellOrDefault(row, column).flags & CellData::kChecked;
}

void CListCtrlEx::SetCellImage(int row, int column, int image) {
    if (CheckCell(row, column, "SetCellImage")) m_model->Cell(row, column).image = image;
}

void CListCtrlEx::SetCellRadioGroup(int row, int column, int group) {
    if (CheckCell(row, column, "SetCellRadioGroup")) m_model->Cell(row, column).radioGroup = group;
}

int CListCtrlEx::GetCellRadioGroup(int row, int column) const {
    return CellOrDefault(row, column).radioGroup;
}

void CListCtrlEx::SetCellComboItems(int row, int column, const QStringList& items) {
    if (CheckCell(row, column, "SetCellComboItems")) m_model->Cell(row, column).comboItems = items;
}

void CListCtrlEx::AddCellComboItem(int row, int column, const QString& item) {
    if (CheckCell(row, column, "AddCellComboItem"))
        m_model->Cell(row, column).comboItems.append(item);
}

void CListCtrlEx::SetCellValidChars(int row, int column, const QString& validChars) {
    if (CheckCell(row, column, "SetCellValidChars"))
        m_model->Cell(row, column).validChars = validChars;
}

void CListCtrlEx::SetCellProgressMax(int row, int column, std::uint32_t maximum) {
    if (!CheckCell(row, column, "SetCellProgressMax")) return;
    m_model->Cell(row, column).progressMax = maximum;
    RedrawCell(row, column);
}

void CListCtrlEx::SetCellProgressValue(int row, int column, std::uint32_t value) {
    if (!CheckCell(row, column, "SetCellProgressValue")) return;
    m_model->Cell(row, column).progressValue = value;
    RedrawCell(row, column);
}

std::optional<QRect> CListCtrlEx::GetCellRect(int row, int column) const {
    if (!m_model->HasCell(row, column) || isRowHidden(row) || isColumnHidden(column)) return {};
    return visualRect(m_model->index(row, column));
}

std::optional<QRect> CListCtrlEx::GetCheckRect(int row, int column) const {
    std::optional<QRect> rect = GetCellRect(row, column);
    if (rect) {
        rect->setLeft(rect->left() + kCheckIndent);
        rect->setWidth(rect->height());
    }
    return rect;
}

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
    return m_options & kShowProgressPercent;
}

void CListCtrlEx::SetSortOnHeaderClick(bool on) {
    SetOption(kSortOnHeaderClick, on);
}

bool CListCtrlEx::IsSortOnHeaderClick() const {
    return m_options & kSortOnHeaderClick;
}

void CListCtrlEx::SetImageList(const QList<QPixmap>& images) {
    m_images = images;
    viewport()->update();
}

int CListCtrlEx::LastDoubleClickedRow() {
    return g_lastDoubleClickedRow;
}

void CListCtrlEx::mousePressEvent(QMouseEvent* event) {
    if (m_inDoubleClick) {  // the view replays a double-click away from its item as a press
        QTableView::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const CellPos hit = HitTestCell(point);
    if (event->button() == Qt::RightButton) {
        QMetaObject::invokeMethod(
            this, [this, hit] { emit LCXN_RCLICK(hit.row, hit.column); }, Qt::QueuedConnection);
        QTableView::mousePressEvent(event);
        return;
    }
    QTableView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton ||
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))
        return;
    if (hit.row >= 0 && IsCellEnabled(hit.row, hit.column)) {
        switch (GetColumnType(hit.column)) {
            case CellType::ComboBox:
            case CellType::EditBox:
                OpenEditor(hit.row, hit.column);
                break;
            case CellType::CheckBox:
            case CellType::RadioBox:
                if (GetCheckRect(hit.row, hit.column).value_or(QRect()).contains(point)) {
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
        g_lastDoubleClickedRow = hit.row;
        if (hit.row >= 0 && IsCellEnabled(hit.row, hit.column))
            viewport()->update(GetRowRect(hit.row).value_or(QRect()));
        QMetaObject::invokeMethod(
            this, [this, hit] { emit LCXN_DBLCLICK(hit.row, hit.column); }, Qt::QueuedConnection);
    }
    m_inDoubleClick = true;
    QTableView::mouseDoubleClickEvent(event);
    m_inDoubleClick = false;
}

void CListCtrlEx::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) FitRowHeight();
}

bool CListCtrlEx::CheckColumn(int column, const char* operation) const {
    if (m_model->HasColumn(column)) return true;
    qWarning("CListCtrlEx::%s: column %d lies outside the list", operation, column);
    return false;
}

bool CListCtrlEx::CheckCell(int row, int column, const char* operation) const {
    if (m_model->HasCell(row, column)) return true;
    qWarning("CListCtrlEx::%s: cell (%d, %d) lies outside the list", operation, row, column);
    return false;
}

CellData CListCtrlEx::CellOrDefault(int row, int column) const {
    if (!m_model->HasCell(row, column)) return {};
    if (const CellData* cell = m_model->FindCell(row, column)) return *cell;
    CellData defaults;
    defaults.radioGroup = column;
    return defaults;
}

void CListCtrlEx::RedrawCell(int row, int column) {
    m_model->CellChanged(row, column);
}

void CListCtrlEx::SetOption(std::uint32_t bit, bool on) {
    m_options = on ? m_options | bit : m_options & ~bit;
    viewport()->update();
}

void CListCtrlEx::UncheckRadioGroup(int group) {
    for (int column = 0; column < GetColumnCount(); ++column) {
        if (m_model->ColumnAt(column).type != CellType::RadioBox) continue;
        for (int row = 0; row < GetItemCount(); ++row) {
            const CellData* cell = m_model->FindCell(row, column);
            if (!cell || cell->radioGroup != group || !(cell->flags & CellData::kChecked)) continue;
            SetFlag(m_model->Cell(row, column), CellData::kChecked, false);
            RedrawCell(row, column);
        }
    }
}

void CListCtrlEx::OpenEditor(int row, int column) {
    const std::optional<QRect> rect = GetCellRect(row, column);
    if (!rect) return;
    const QString text = GetItemText(row, column);
    emit LCXN_BEGINEDIT(row, column);
    if (!m_model->HasCell(row, column)) return;  // the receiver may have changed the list
    const CellData& cell = m_model->Cell(row, column);
    if (GetColumnType(column) == CellType::EditBox)
        CInPlaceEdit::Open(this, *rect, row, column, cell.validChars, text);
    else
        CInPlaceCombo::Open(this, *rect, row, column, cell.comboItems, text);
}

void CListCtrlEx::OnEndEdit(int row, int column, const QString& text) {
    // The cell may be gone when the list was cleared while the editor was open.
    if (SetItemText(row, column, text)) emit LCXN_ENDEDIT(row, column, text);
}

void CListCtrlEx::OnHeaderClicked(int column) {
    if (!IsSortOnHeaderClick()) return;
    // The first click on a column sorts it descending, each further click turns the order.
    ListModel::Column& sorted = m_model->ColumnAt(column);
    sorted.sort.ascending = !sorted.sort.ascending;
    m_model->SortRows(column, sorted.sort.method, sorted.sort.ascending);
}

void CListCtrlEx::FitRowHeight() {
    const int height = fontMetrics().height() + kRowPadding;
    verticalHeader()->setMinimumSectionSize(height);
    verticalHeader()->setDefaultSectionSize(height);
}

}  // namespace ListCtrlEx
