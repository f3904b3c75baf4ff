// The main window's doors to the Locate Tag and Encode Tags windows.
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>

#include "gui/encode/encodewindow.h"
#include "gui/listctrl/listctrlex.h"
#include "gui/locate/locatewindow.h"
#include "gui/quorvandlg.h"
#include "gui/scan/scancontroller.h"
#include "language/language.h"

namespace quorvan {
namespace {

// Adds the Locate Tag and Encode Tags commands to the menus and the tag list, and opens their
// windows. BuildLocateEncode needs the menus and the tag list to exist and finishes by applying
// the texts, which a language switch applies again. Both windows work on the shared state_. The
// locate window is built anew for the tag chosen at each opening, while the encode window is built
// once and reused.
constexpr int kTagIdColumnOfList = 1;

QString MenuText(TextKey key, const char* fallback) {
    std::string text;
    if (LookupLanguageText(&text, key)) return QString::fromUtf8(text.data(), int(text.size()));
    return QString::fromUtf8(fallback);
}

}  // namespace

void CQuorvanDlg::BuildLocateEncode() {
    menus_[0]->addSeparator();
    locateAction_ = menus_[0]->addAction(QStringLiteral("Locate Tag..."));
    locateAction_->setObjectName(QStringLiteral("locateAction"));
    locateAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    encodeAction_ = menus_[1]->addAction(QStringLiteral("Encode Tags..."));
    encodeAction_->setObjectName(QStringLiteral("encodeAction"));
    connect(locateAction_, &QAction::triggered, this, [this] { OpenLocateWindow(); });
    connect(encodeAction_, &QAction::triggered, this, [this] { OpenEncodeWindow(); });

    locateContextAction_ = new QAction(QStringLiteral("Locate Tag"), this);
    connect(locateContextAction_, &QAction::triggered, this, [this] { OpenLocateWindow(); });
    scan_.tagList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(scan_.tagList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = scan_.tagList->indexAt(at);
        if (!index.isValid()) return;
        // Selecting the row first makes the clicked tag the current one, which is where
        // OpenLocateWindow takes its tag from.
        scan_.tagList->selectRow(index.row());
        QMenu menu(this);
        menu.addAction(locateContextAction_);
        // The position is in viewport coordinates. exec returns once the menu has closed, so the
        // menu can live on the stack; the action belongs to the window and outlives it.
        menu.exec(scan_.tagList->viewport()->mapToGlobal(at));
    });
    ApplyLocateEncodeTexts();
}

void CQuorvanDlg::ApplyLocateEncodeTexts() {
    locateAction_->setText(MenuText("IDS_LOCATE_MENU", "Locate Tag..."));
    locateContextAction_->setText(MenuText("IDS_LOCATE_CONTEXT", "Locate Tag"));
    encodeAction_->setText(MenuText("IDS_ENCODE_MENU", "Encode Tags..."));
    // Null until first opened. A hidden encode window gets the new texts too, so it is up to date
    // when shown again.
    if (locateWindow_) locateWindow_->ApplyTexts();
    if (encodeWindow_) encodeWindow_->ApplyTexts();
}

CLocateWindow* CQuorvanDlg::OpenLocateWindow() {
    const QModelIndex current = scan_.tagList->currentIndex();
    const QString tagId = current.isValid()
                              ? scan_.tagList->GetItemText(current.row(), kTagIdColumnOfList)
                              : QString();
    // With no current row or an empty tag field nothing opens, and callers get null.
    if (tagId.isEmpty()) {
        QMessageBox::information(this, windowTitle(),
                                 MenuText("IDS_LOCATE_NO_TAG", "Choose a tag in the list first."));
        return nullptr;
    }
    // One locate window at a time: the reader follows one tag.
    locateWindow_.reset();
    LocateHooks hooks;
    // Both hooks capture this and use scanController_, which is declared before locateWindow_ and
    // so is destroyed after it.
    hooks.stopMainScan = [this] {
        if (scanController_->Scanning()) scanController_->StopContinuous();
    };
    hooks.readerFree = [this] { return scanController_->WorkerIdle(); };
    locateWindow_ = std::make_unique<CLocateWindow>(state_, tagId, std::move(hooks), this);
    locateWindow_->show();
    return locateWindow_.get();
}

CEncodeWindow* CQuorvanDlg::OpenEncodeWindow() {
    // A closed window is kept (hidden, its job stopped) and shown again.
    if (!encodeWindow_) encodeWindow_ = std::make_unique<CEncodeWindow>(state_, this);
    encodeWindow_->show();
    // show() does nothing for a window that is already visible, so raise() brings it to the front.
    encodeWindow_->raise();
    return encodeWindow_.get();
}

}  // namespace quorvan
