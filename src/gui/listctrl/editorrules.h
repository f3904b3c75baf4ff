// Input rules of the in-place editors. Pure functions, no widgets.
#pragma once

#include <QStringList>
#include <QStringView>

namespace ListCtrlEx {

// Whether the edit box takes what a key types. An empty set of valid characters takes all.
// Control characters always pass: they come from editing keys (Backspace, Delete, Ctrl+C,
// Ctrl+V, Ctrl+X and the like), which insert nothing themselves.
bool AcceptsTypedText(QStringView validChars, QStringView typed);

// Whether the edit box takes a pasted text: all of it or none.
bool AcceptsPastedText(QStringView validChars, QStringView text);

// The drop-down's choice for a text: the first item that starts with it, letter case ignored,
// searching from the second item and wrapping round to the first; -1 when none does.
qsizetype FindItemByPrefix(const QStringList& items, QStringView text);

}  // namespace ListCtrlEx
