/*
 * Compares cell texts through keys made once per text: MakeSortKey settles whether the text is a
 * number, and CompareSortKeys chooses the kind of comparison for each pair. Numbers are never
 * converted; their sign, count of significant digits and digits decide. A pair with only one
 * number is compared as plain text.
 */
#include "gui/listctrl/listsort.h"

namespace ListCtrlEx {
namespace {

bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Integer part of a number text, as sign and significant digits. Compared digit by digit, so a
// value of any length orders correctly instead of overflowing a machine integer.
struct IntegerPart {
    bool negative;
    QStringView digits;
};

IntegerPart IntegerPartOf(QStringView text) {
    const bool minus = text.startsWith(u'-');
    if (minus) text = text.sliced(1);
    qsizetype end = 0;
    while (end < text.size() && IsDigit(text[end]))
        ++end;
    qsizetype start = 0;
    while (start < end && text[start] == u'0')
        ++start;
    // "-007.5" gives a minus and "7". An empty text, "-" and "0.9" give no digits, which stands
    // for zero.
    const QStringView digits = text.sliced(start, end - start);
    return {minus && !digits.isEmpty(), digits};  // "-0" is zero
}

int CompareMagnitudes(QStringView a, QStringView b) {
    // Without leading zeros more digits mean a larger number; at equal length, character order is
    // numeric order.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

int CompareNumbers(QStringView a, QStringView b) {
    const IntegerPart x = IntegerPartOf(a);
    const IntegerPart y = IntegerPartOf(b);
    if (x.negative != y.negative) return x.negative ? -1 : 1;
    const int magnitude = CompareMagnitudes(x.digits, y.digits);
    // For -12 against -7 the magnitudes give 1, and the negated result puts -12 first.
    return x.negative ? -magnitude : magnitude;
}

}  // namespace

bool IsNumberText(QStringView text) {
    if (text.startsWith(u'-')) text = text.sliced(1);
    bool point = false;
    for (const QChar c : text) {
        if (c == u'.' && !point) {
            point = true;
        } else if (!IsDigit(c)) {
            return false;
        }
    }
    return true;
}

SortKey MakeSortKey(QStringView text, SortMethod method) {
    return {text, method == SortByNumber && IsNumberText(text)};
}

int CompareSortKeys(const SortKey& a, const SortKey& b) {
    if (a.number && b.number) return CompareNumbers(a.text, b.text);
    const int order = a.text.compare(b.text, Qt::CaseSensitive);
    return (order > 0) - (order < 0);
}

}  // namespace ListCtrlEx
