/*
 * Builds one text from the notices, with a blank line as separator, and shows it in a modal
 * warning box; an empty list returns before any title is looked up.
 */
#include "gui/languagenotices.h"

#include <QMessageBox>
#include <string>

namespace quorvan {

QString LanguageNoticesBoxText(const std::vector<LanguageNotice>& notices) {
    return QString::fromStdString(LanguageNoticesText(notices, "\n\n"));
}

void ShowLanguageNoticesBox(QWidget* parent, const std::vector<LanguageNotice>& notices) {
    if (notices.empty()) return;
    QMessageBox::warning(parent, QString::fromStdString(GetLanguageText("IDS_LANGFILE_TITLE")),
                         LanguageNoticesBoxText(notices));
}

}  // namespace quorvan
