// Ordering of cell texts for sorting by a column heading. Pure functions, no widgets.
#pragma once

#include <QStringView>

#include "gui/listctrl/celldata.h"

namespace ListCtrlEx {

// A text counts as a number when it is empty or is digits with at most one decimal point,
// optionally after a single leading minus sign.
bool IsNumberText(QStringView text);

// A cell text prepared for the many comparisons of one sort; it views the text, which must
// outlive it.
struct SortKey {
    QStringView text;
    bool number;  // sorted by number, and the text is one
};

SortKey MakeSortKey(QStringView text, SortMethod method);

// Three-way comparison (<0, 0, >0) in ascending order. Two numbers compare by their integer
// parts only, so "1.9" equals "1.2"; otherwise the texts compare character by character,
// letter case significant.
int CompareSortKeys(const SortKey& a, const SortKey& b);

inline int CompareCellTexts(QStringView a, QStringView b, SortMethod method) {
    return CompareSortKeys(MakeSortKey(a, method), MakeSortKey(b, method));
}

}  // namespace ListCtrlEx
