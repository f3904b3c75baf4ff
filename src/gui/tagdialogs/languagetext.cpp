/*
 * Turns a looked-up UTF-8 text into a QString; a failed lookup gives a null one.
 */
#include "gui/tagdialogs/languagetext.h"

#include <string>

#include "language/language.h"

namespace quorvan {

QString LanguageTextOrEmpty(std::string_view key) {
    std::string text;
    if (!LookupLanguageText(&text, key)) return {};
    return QString::fromStdString(text);
}

}  // namespace quorvan
