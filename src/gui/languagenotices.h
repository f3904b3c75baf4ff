// What the language and setting files reported, shown to the operator: a message box at start-up,
// a status note after a language switch.
#pragma once

#include <QString>
#include <vector>

#include "language/language.h"

class QWidget;

namespace quorvan {

// One message box listing every notice, in the active language; nothing when there are none.
// Returns when the operator has closed it.
void ShowLanguageNoticesBox(QWidget* parent, const std::vector<LanguageNotice>& notices);

// The text of the box, empty when there are no notices.
QString LanguageNoticesBoxText(const std::vector<LanguageNotice>& notices);

}  // namespace quorvan
