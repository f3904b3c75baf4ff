/*
 * Shows the built-in manual as an HTML page next to a contents list. The constructor loads the
 * page and then calls FillContents, which walks the parsed document for headings, so the HTML must
 * be set first. Each list entry stores its heading's anchor, and choosing the entry scrolls the
 * browser there. ShowUserGuide keeps one current window in a static pointer and replaces it when
 * the language has changed.
 */
#include "gui/configdialogs/userguide.h"

#include <QFile>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <string>

#include "gui/configdialogs/programicon.h"
#include "language/language.h"

// The guide's pages live in a static library, whose resource registration the linker would drop
// unless something names it.
static void InitGuideResources() {
    // Qt requires this macro to be used outside any namespace, which is why the function stands at
    // global scope.
    Q_INIT_RESOURCE(guide);
}

namespace quorvan {
namespace {

constexpr char kEnglishPage[] = ":/guide/guide_en.html";
constexpr char kChinesePage[] = ":/guide/guide_zh.html";
constexpr char kEnglishTitle[] = "Quorvan User Guide";
constexpr char kChineseTitle[] = "Quorvan 使用指南";
constexpr int kTitleHeadingLevel = 1;
constexpr int kSectionHeadingLevel = 2;
constexpr int kContentsWidth = 260;
constexpr QSize kStartSize(900, 620);

QString PageText(GuideLanguage language) {
    InitGuideResources();
    QFile page(language == GuideLanguage::kChinese ? kChinesePage : kEnglishPage);
    // A page that cannot be opened gives an empty text, and with it an empty contents list.
    if (!page.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(page.readAll());
}

// The anchor a heading block carries (the id of the h2), empty when it has none.
QString AnchorOf(const QTextBlock& block) {
    // A heading's text can be split into several fragments; the first one with an anchor name
    // decides.
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
        const QStringList names = fragment.fragment().charFormat().anchorNames();
        if (!names.isEmpty()) return names.front();
    }
    return {};
}

// The QPointer turns null by itself when the window is deleted, so a guide closed by the operator
// leaves no dangling pointer for the next call.
QPointer<CUserGuide>& OpenGuide() {
    static QPointer<CUserGuide> guide;
    return guide;
}

}  // namespace

GuideLanguage ActiveGuideLanguage() {
    return GuideLanguageFor(AppLanguage().CurrentLanguageName());
}

CUserGuide::CUserGuide(GuideLanguage language, QWidget* parent)
    : QDialog(parent), language_(language), contents_(new QListWidget), browser_(new QTextBrowser) {
    setWindowTitle(language == GuideLanguage::kChinese ? QString::fromUtf8(kChineseTitle)
                                                       : QString::fromUtf8(kEnglishTitle));
    setWindowIcon(ProgramIcon());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
    setSizeGripEnabled(true);

    contents_->setWordWrap(true);
    contents_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    contents_->setSpacing(2);
    browser_->setOpenExternalLinks(true);
    browser_->document()->setDocumentMargin(14);
    browser_->setHtml(PageText(language));
    FillContents();

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(contents_);
    splitter->addWidget(browser_);
    // Only the browser takes up extra width when the window grows; the start widths are 260 and
    // 900 - 260 = 640.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({kContentsWidth, kStartSize.width() - kContentsWidth});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(splitter);
    resize(kStartSize);

    connect(contents_, &QListWidget::currentRowChanged, this, [this](int row) {
        // The row is -1 when no entry is current.
        if (row < 0) return;
        // The title's entry shows the page from its very top, margin included.
        if (row == 0) {
            browser_->verticalScrollBar()->setValue(0);
            return;
        }
        browser_->scrollToAnchor(contents_->item(row)->data(Qt::UserRole).toString());
    });
}

void CUserGuide::FillContents() {
    // The contents are the page's title and section headings, so the list follows the text as it
    // changes; the title comes first and leads back to the top.
    const QTextDocument* document = browser_->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        if (level != kTitleHeadingLevel && level != kSectionHeadingLevel) continue;
        const QString anchor = AnchorOf(block);
        // Without an anchor there is nothing to scroll to. The title needs one as well: if it had
        // none, the first section would become row 0, which the row handler treats as the top of
        // the page.
        if (anchor.isEmpty()) continue;
        auto* item = new QListWidgetItem(block.text().trimmed(), contents_);
        item->setData(Qt::UserRole, anchor);
    }
}

void ShowUserGuide(QWidget* parent) {
    const GuideLanguage language = ActiveGuideLanguage();
    QPointer<CUserGuide>& guide = OpenGuide();
    if (guide != nullptr && guide->Language() != language) {
        guide->close();
        guide->deleteLater();
        // Deletion waits for the event loop, so the pointer is cleared by hand; otherwise the test
        // below would find the old window and show it again.
        guide = nullptr;
    }
    if (guide == nullptr) {
        guide = new CUserGuide(language, parent);
        guide->setAttribute(Qt::WA_DeleteOnClose);
    }
    guide->show();
    guide->raise();
    guide->activateWindow();
}

}  // namespace quorvan
