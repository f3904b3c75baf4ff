/*
 * Tests typed or pasted characters against a permitted set, and picks a list item by the start of
 * its text.
 */
#include "gui/listctrl/editorrules.h"

namespace ListCtrlEx {

bool AcceptsTypedText(QStringView validChars, QStringView typed) {
    if (validChars.isEmpty()) return true;
    for (const QChar c : typed) {
        if (c.category() != QChar::Other_Control && !validChars.contains(c)) return false;
    }
    return true;
}

bool AcceptsPastedText(QStringView validChars, QStringView text) {
    if (validChars.isEmpty()) return true;
    for (const QChar c : text) {
        if (!validChars.contains(c)) return false;
    }
    return true;
}

qsizetype FindItemByPrefix(const QStringList& items, QStringView text) {
    const qsizetype count = items.size();
    // Three items are visited as 1, 2, 0; a single item gives 1 % 1 = 0, and an empty list skips
    // the loop.
    for (qsizetype step = 1; step <= count; ++step) {
        const qsizetype i = step % count;
        if (items[i].startsWith(text, Qt::CaseInsensitive)) return i;
    }
    return -1;
}

}  // namespace ListCtrlEx
