// Drawing of one cell of the extended list control by its column's cell type.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QString>

#include "gui/listctrl/celldata.h"

class QPainter;
class QPalette;

namespace ListCtrlEx {

struct CellLook {
    QRect rect;
    QString text;
    CellType type = CellType::Normal;
    ColumnAlign align = ColumnAlign::Left;
    bool selected = false;
    bool enabled = true;
    bool checked = false;
    QPixmap image;  // null when the cell shows none
    float progressFraction = 0.0f;
    bool showPercent = false;  // a progress cell shows its percentage instead of its text
};

// Paints the whole cell; system colours come from the palette (base as the window colour,
// text, highlight, highlighted text, button as the face of a progress trough, link as the
// hot-tracking colour of a selected trough).
void PaintCell(QPainter& painter, const QPalette& palette, const CellLook& look);

// Fixed colours of the cell types.
inline constexpr QRgb kBoxOutline = 0xFF336699;  // RGB(51,102,153), also the progress bar
inline constexpr QRgb kDisabledGrey = 0xFFC0C0C0;
inline constexpr QRgb kTick = 0xFF33FF99;
inline constexpr QRgb kComboButtonFar = 0xFFB1CBFA;
inline constexpr QRgb kComboArrow = 0xFF4D6185;

}  // namespace ListCtrlEx
