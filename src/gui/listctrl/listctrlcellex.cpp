#include "gui/listctrl/listctrlcellex.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QValidator>

#include "gui/listctrl/editorrules.h"
#include "gui/listctrl/listctrlex.h"

namespace ListCtrlEx {
namespace {

// The editor of each kind that is open, if any; one per process, shared by all lists.
QPointer<CInPlaceEdit> g_openEdit;
QPointer<CInPlaceCombo> g_openCombo;

}  // namespace

CListCtrlExSortHead::CListCtrlExSortHead(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setSectionsMovable(false);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setStretchLastSection(false);
}

namespace {

// Accepts only texts made of the valid characters, whichever way they arrive (keys, paste, drop,
// an input method's commit). The characters the cell held when the edit began stay acceptable,
// so a text that already broke the rule can still be edited.
class ValidCharsValidator : public QValidator {
  public:
    ValidCharsValidator(const QString& validChars, const QString& initialText, QObject* parent)
        : QValidator(parent), allowed_(validChars + initialText) {}
    State validate(QString& input, int&) const override {
        return AcceptsPastedText(allowed_, input) ? Acceptable : Invalid;
    }

  private:
    QString allowed_;
};

}  // namespace

void EndInPlaceEditors(const CListCtrlEx* list) {
    if (g_openEdit && g_openEdit->session_.List() == list)
        g_openEdit->session_.End(g_openEdit, g_openEdit->text());
    if (g_openCombo && g_openCombo->session_.List() == list)
        g_openCombo->session_.End(g_openCombo, g_openCombo->currentText());
}

void InPlaceSession::Begin(CListCtrlEx* list, int row, int column, const QString& initialText) {
    list_ = list;
    cell_ = QPersistentModelIndex(list->model()->index(row, column));
    initialText_ = initialText;
}

bool InPlaceSession::TakeKey(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            escape_ = true;
            [[fallthrough]];
        case Qt::Key_Return:
        case Qt::Key_Enter:
            ReturnFocus();
            event->accept();
            return true;
        default:
            return false;
    }
}

void InPlaceSession::ReturnFocus() const {
    if (list_) list_->setFocus(Qt::OtherFocusReason);
}

bool InPlaceSession::EndsEdit(const QFocusEvent* event) {
    return event->reason() != Qt::PopupFocusReason && !QApplication::activePopupWidget();
}

void InPlaceSession::End(QWidget* window, const QString& currentText) {
    if (ended_) return;
    ended_ = true;
    if (list_ && cell_.isValid())
        list_->OnEndEdit(cell_.row(), cell_.column(), escape_ ? initialText_ : currentText);
    window->deleteLater();
}

CInPlaceEdit::CInPlaceEdit(QWidget* parent) : QLineEdit(parent) {
    setProperty("controlId", kControlId);
    setFrame(false);
    setAcceptDrops(false);  // a drop would bypass the valid-characters check
}

void CInPlaceEdit::Open(CListCtrlEx* list, const QRect& rect, int row, int column,
                        const QString& validChars, const QString& text) {
    if (g_openEdit) g_openEdit->session_.End(g_openEdit, g_openEdit->text());
    auto* edit = new CInPlaceEdit(list->viewport());
    g_openEdit = edit;
    edit->session_.Begin(list, row, column, text);
    edit->validChars_ = validChars;
    if (!validChars.isEmpty()) edit->setValidator(new ValidCharsValidator(validChars, text, edit));
    edit->setGeometry(rect);
    edit->setText(text);
    edit->selectAll();
    edit->show();
    edit->setFocus(Qt::OtherFocusReason);
}

bool CInPlaceEdit::Accepts(const QString& pasted) const {
    return AcceptsPastedText(validChars_, pasted);
}

void CInPlaceEdit::keyPressEvent(QKeyEvent* event) {
    if (session_.TakeKey(event)) return;
    if (event->matches(QKeySequence::Paste)) {
        if (!Accepts(QApplication::clipboard()->text())) return;
    } else if (!AcceptsTypedText(validChars_, event->text())) {
        QApplication::beep();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CInPlaceEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (InPlaceSession::EndsEdit(event)) session_.End(this, text());
}

void CInPlaceEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    // The standard menu names its paste entry by this text (plus the shortcut) and nothing else.
    const QString pasteText = QLineEdit::tr("&Paste");
    for (QAction* action : menu->actions()) {
        if (action->text().startsWith(pasteText))
            action->setEnabled(action->isEnabled() && Accepts(QApplication::clipboard()->text()));
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void CInPlaceEdit::mouseReleaseEvent(QMouseEvent* event) {
    // The middle button pastes the selection where the system has one.
    const QClipboard* clipboard = QApplication::clipboard();
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection() &&
        !Accepts(clipboard->text(QClipboard::Selection)))
        return;
    QLineEdit::mouseReleaseEvent(event);
}

CInPlaceCombo::CInPlaceCombo(QWidget* parent) : QComboBox(parent) {
    setProperty("controlId", kControlId);
    // Escape in the open list must end the edit with the initial text; installed after the
    // popup's own filter, this one sees the key first.
    view()->installEventFilter(this);
}

void CInPlaceCombo::Open(CListCtrlEx* list, const QRect& rect, int row, int column,
                         const QStringList& items, const QString& text) {
    if (g_openCombo) g_openCombo->session_.End(g_openCombo, g_openCombo->currentText());
    auto* combo = new CInPlaceCombo(list->viewport());
    g_openCombo = combo;
    combo->session_.Begin(list, row, column, text);
    combo->addItems(items);
    combo->setCurrentIndex(static_cast<int>(FindItemByPrefix(items, text)));
    combo->setGeometry(rect);
    combo->show();
    combo->setFocus(Qt::OtherFocusReason);
}

void CInPlaceCombo::hidePopup() {
    QComboBox::hidePopup();
    // A choice becomes the current item only after the popup has gone, so the edit ends after
    // the current event. The focus move ends it; where the window is not active and the focus
    // cannot move, it ends all the same.
    QMetaObject::invokeMethod(
        this,
        [this] {
            session_.ReturnFocus();
            session_.End(this, currentText());
        },
        Qt::QueuedConnection);
}

void CInPlaceCombo::keyPressEvent(QKeyEvent* event) {
    if (!session_.TakeKey(event)) QComboBox::keyPressEvent(event);
}

void CInPlaceCombo::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    if (InPlaceSession::EndsEdit(event)) session_.End(this, currentText());
}

bool CInPlaceCombo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        session_.SetEscape();
    return QComboBox::eventFilter(watched, event);
}

}  // namespace ListCtrlEx
