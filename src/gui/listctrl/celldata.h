// Per-column and per-cell state of the extended list control. Plain records: the control keeps
// them with its columns and rows, so they move, sort and disappear together with them.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace ListCtrlEx {

// How a column's cells are drawn and what a click on them does. Values outside the list are
// accepted and drawn as Normal.
enum class CellType : int {
    Normal = 0,
    CheckBox = 1,
    RadioBox = 2,
    ComboBox = 3,
    EditBox = 4,
    Progress = 5,
};

enum SortMethod : int {
    SortByText = 0,
    SortByNumber = 1,  // numeric when both texts are numbers, else as text
};

enum class ColumnAlign : int { Left = 0, Right = 1, Centre = 2 };

struct CellData {
    static constexpr std::uint32_t kEnabled = 1u << 0;
    static constexpr std::uint32_t kChecked = 1u << 1;

    std::uint32_t flags = kEnabled;
    std::int32_t image = -1;       // index into the list's images; negative = none
    std::int32_t radioGroup = -1;  // the control sets it to the cell's column when it creates it
    QStringList comboItems;
    QString validChars;  // empty = every character
    std::uint32_t progressValue = 0;
    std::uint32_t progressMax = 100;
};

struct ColumnSort {
    SortMethod method = SortByText;
    bool ascending = true;  // order of the last sort of this column
};

}  // namespace ListCtrlEx
