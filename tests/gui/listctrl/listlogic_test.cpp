// Sort order, progress figures, editor input rules and the row table, without widgets.
#include <gtest/gtest.h>

#include "gui/listctrl/editorrules.h"
#include "gui/listctrl/listsort.h"
#include "gui/listctrl/progress.h"
#include "gui/listctrl/rowtable.h"

using namespace ListCtrlEx;

namespace {

// Cuts a comparison result down to -1, 0 or 1, so the tables below fix only its direction and
// leave its size open.
int Sign(int value) {
    return (value > 0) - (value < 0);
}

TEST(ListSort, NumberTexts) {
    struct Case {
        const char* text;
        bool number;
    };
    // One leading minus and one dot are allowed, and so are the empty text and a lone minus. A
    // plus, a space, a letter, a second dot or a minus further on makes the cell plain text.
    const Case cases[] = {
        {"", true},    {"10", true},     {"-3", true},  {"1.9", true},  {".5", true},
        {"-", true},   {"1.2.3", false}, {"3-", false}, {"--3", false}, {"1-2", false},
        {"9a", false}, {" 9", false},    {"+9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNumberText(QString(c.text)), c.number) << c.text;
}

TEST(ListSort, CompareCellTexts) {
    struct Case {
        const char* a;
        const char* b;
        SortMethod method;
        int sign;
    };
    // The method decides the first pair: as numbers 10 is above 9, as text "1" sorts before "9".
    // Texts that differ but have the same integer value, such as "007" and "7", must tie under
    // SortByNumber.
    const Case cases[] = {
        {"10", "9", SortByNumber, 1},
        {"10", "9", SortByText, -1},
        {"-3", "9", SortByNumber, -1},
        {"-10", "-9", SortByNumber, -1},
        {"1.9", "1.2", SortByNumber, 0},  // only the integer part counts
        {"1.9", "1.2", SortByText, 1},
        {"9a", "10", SortByNumber, 1},  // not a number: compared as text
        {"-0", "0", SortByNumber, 0},
        {"", "0", SortByNumber, 0},
        {"007", "7", SortByNumber, 0},
        {"123456789012345678901", "99", SortByNumber, 1},  // beyond 64 bits
        {"-123456789012345678901", "-99", SortByNumber, -1},
        {"abc", "ABC", SortByText, 1},  // letter case counts
    };
    for (const Case& c : cases) {
        const QString a(c.a), b(c.b);
        EXPECT_EQ(Sign(CompareCellTexts(a, b, c.method)), c.sign) << c.a << " vs " << c.b;
        // Swapping the arguments must turn the sign round, and a tie must stay a tie. A sort needs
        // this, or its result would depend on the order in which it happens to compare the rows.
        EXPECT_EQ(Sign(CompareCellTexts(b, a, c.method)), -c.sign) << c.b << " vs " << c.a;
    }
}

TEST(Progress, FractionAndPercent) {
    struct Case {
        std::uint32_t value;
        std::uint32_t maximum;
        const char* percent;
    };
    // A value above the maximum counts as full, and so does any value with a maximum of 0, which
    // leaves nothing to divide by. 51 of 255 is exactly a fifth, 1 of 3 shows the rounding to two
    // places, and the last pair lies so close to 1 that it rounds to 100.00%.
    const Case cases[] = {
        {0, 100, "0.00%"},     {50, 100, "50.00%"},
        {150, 100, "100.00%"}, {0, 0, "100.00%"},
        {7, 0, "100.00%"},     {51, 255, "20.00%"},
        {1, 3, "33.33%"},      {0xFFFFFFFEu, 0xFFFFFFFFu, "100.00%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgressPercentText(ProgressFraction(c.value, c.maximum)).toStdString(),
                  c.percent)
            << c.value << "/" << c.maximum;
    }
}

TEST(Progress, BarWidth) {
    EXPECT_EQ(ProgressBarWidth(0.0f, 100), 0);
    // The fraction is taken of the whole width of 100. Taken of the 98 pixels inside the border,
    // it would give 49.
    EXPECT_EQ(ProgressBarWidth(0.5f, 100), 50);
    EXPECT_EQ(ProgressBarWidth(0.999f, 100), 98);  // never over the 1-pixel border
    EXPECT_EQ(ProgressBarWidth(1.0f, 100), 98);
    // With a width of 1 the two border pixels leave less than nothing, 1 - 2 = -1, so the result
    // has to stop at 0.
    EXPECT_EQ(ProgressBarWidth(1.0f, 1), 0);
}

TEST(EditorRules, TypedText) {
    const QString hex = QStringLiteral("0123456789ABCDEF");
    EXPECT_TRUE(AcceptsTypedText(hex, u"F"));
    EXPECT_FALSE(AcceptsTypedText(hex, u"G"));
    EXPECT_FALSE(AcceptsTypedText(hex, u"a"));
    // Control characters such as backspace pass although the valid characters don't hold them.
    // Otherwise the rule for text would also block the editing keys that arrive as characters.
    for (const char16_t control : {u'\x03', u'\b', u'\x16', u'\x18', u'\x7f'})
        EXPECT_TRUE(AcceptsTypedText(hex, QStringView(&control, 1))) << int(control);
    // Without valid characters there is no restriction.
    EXPECT_TRUE(AcceptsTypedText(u"", u"G h"));
}

TEST(EditorRules, PastedText) {
    const QString hex = QStringLiteral("0123456789ABCDEF");
    EXPECT_TRUE(AcceptsPastedText(hex, u"DEAD"));
    // One character outside the set refuses the whole text; it is not filtered down to "DEAD".
    EXPECT_FALSE(AcceptsPastedText(hex, u"DE AD"));
    // Pasted control characters get no exception, unlike typed ones, so a trailing line break is
    // enough to refuse the text.
    EXPECT_FALSE(AcceptsPastedText(hex, u"DEAD\n"));
    EXPECT_TRUE(AcceptsPastedText(hex, u""));
    EXPECT_TRUE(AcceptsPastedText(u"", u"any text, even\ttabs"));
}

TEST(EditorRules, PrefixSearchStartsAtSecondItemAndWraps) {
    const QStringList items{"Apple", "Banana", "apricot"};
    struct Case {
        const char* text;
        qsizetype index;
    };
    // The items are tried in the order 1, 2, 0 and letter case is ignored. An empty prefix fits
    // whatever is tried first, hence index 1.
    const Case cases[] = {
        {"ap", 2},                 // the second item is searched first, so "apricot" beats "Apple"
        {"BAN", 1}, {"APPLE", 0},  // wraps round to the first
        {"x", -1},  {"", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindItemByPrefix(items, QString(c.text)), c.index) << c.text;
    EXPECT_EQ(FindItemByPrefix({"B", "Bb"}, u"B"), 1);
    // With a single item the start position is already past the end, so only the wrap finds it.
    EXPECT_EQ(FindItemByPrefix({"only"}, u"ON"), 0);
    EXPECT_EQ(FindItemByPrefix({}, u"a"), -1);
}

}  // namespace

namespace {

using ListCtrlEx::RowTable;

TEST(RowTable, FindsTheFirstRowOfSmallAndLargeValues) {
    RowTable table;
    // The shift by 40 needs a 64-bit uintptr_t. The value is far beyond what an array indexed by
    // value could hold.
    const std::uintptr_t large = std::uintptr_t{1} << 40;
    table.Note(0, 0);
    table.Note(large, 1);
    table.Note(7, 2);
    table.Note(7, 3);  // a later holder of 7
    table.Note(large, 4);
    // Find gives the lowest row noted for a value, and -1 for a value that was never noted.
    EXPECT_EQ(table.Find(0), 0);
    EXPECT_EQ(table.Find(7), 2);
    EXPECT_EQ(table.Find(large), 1);
    EXPECT_EQ(table.Find(8), -1);
    EXPECT_EQ(table.Find(large + 1), -1);
    table.Note(7, 1);  // an earlier row: it is the first now
    EXPECT_EQ(table.Find(7), 1);
}

// A value noted while it was too large for the array moves into it when the array grows.
TEST(RowTable, GrowthKeepsWhatWasNoted) {
    RowTable table;
    const std::uintptr_t beyond = 100000;
    table.Note(beyond, 0);
    // Each value here equals its row, so the table fills up densely and has to grow while the
    // entry for 100000 already exists.
    for (int row = 1; row <= 60000; ++row)
        table.Note(static_cast<std::uintptr_t>(row), row);
    table.Note(beyond - 1, 60001);  // within the array's reach by now
    // The array may cover this value by now, so a lookup there must not miss an entry that was
    // noted before the growth.
    EXPECT_EQ(table.Find(beyond), 0);
    EXPECT_EQ(table.Find(beyond - 1), 60001);
    EXPECT_EQ(table.Find(59999), 59999);
}

TEST(RowTable, ForgettingTheFirstHolderMakesTheValueDoubtful) {
    RowTable table;
    table.Note(5, 0);
    table.Note(5, 3);
    table.Forget(5, 3);  // not the first holder: nothing changes
    EXPECT_EQ(table.Find(5), 0);
    EXPECT_FALSE(table.Doubtful());
    table.Forget(5, 0);
    // Find has three answers: a row, -1 for a value nobody holds, and nullopt when the first
    // holder was forgotten. The table keeps only the first row of a value, so it can't name the
    // next holder itself.
    EXPECT_EQ(table.Find(5), std::nullopt) << "row 3 may hold 5 still: only a rebuild can tell";
    EXPECT_EQ(table.Find(6), -1) << "other values are still known";
    // Clear drops the doubt together with the rows, so 5 is plainly absent again and not
    // undecided.
    table.Clear();
    EXPECT_EQ(table.Find(5), -1);
}

}  // namespace
