/*
 * Draws one list cell, choosing the drawing by its cell type. PaintCell takes the colours from the
 * palette and the selection, clips to the cell and hands over to the function for the type. Check
 * and radio boxes share PaintBoxGround, while plain and progress cells share DrawImage to find
 * where their content starts. No state is kept between calls: the look and the palette carry the
 * input. Grounds are filled before the marks, bar and text that lie on them, so the order of the
 * drawing calls matters.
 */
#include "gui/listctrl/cellpainter.h"

#include <qdrawutil.h>
#include <QPainter>
#include <QPalette>
#include <QRadialGradient>
#include <algorithm>

#include "gui/listctrl/progress.h"

namespace ListCtrlEx {
namespace {

constexpr int kTextGap = 3;    // between an image or box and the text
constexpr int kBoxIndent = 7;  // from the cell's left edge to a check or radio box
// DrawText adds the horizontal alignment to these; a line break in the text is drawn as a space,
// so a cell never shows a second line.
constexpr int kTextFlags = Qt::AlignTop | Qt::TextSingleLine;

struct Colours {
    QColor background;
    QColor text;
    QColor window;
};

Colours ColoursOf(const QPalette& palette, bool selected) {
    // The third colour stays Base even when selected, so the inside of a box and the margins of a
    // combo cell don't take the highlight.
    return {palette.color(selected ? QPalette::Highlight : QPalette::Base),
            palette.color(selected ? QPalette::HighlightedText : QPalette::Text),
            palette.color(QPalette::Base)};
}

Qt::Alignment HorizontalAlignment(ColumnAlign align) {
    switch (align) {
        case ColumnAlign::Right:
            return Qt::AlignRight;
        case ColumnAlign::Centre:
            return Qt::AlignHCenter;
        // Left, and also numbers outside the enum.
        default:
            return Qt::AlignLeft;
    }
}

void DrawText(QPainter& painter, const QRect& area, Qt::Alignment align, const QColor& colour,
              const QString& text) {
    painter.setPen(colour);
    painter.drawText(area, kTextFlags | align, text);
}

// Draws the cell's image, if any, as a square of the cell's height at its left edge, and
// returns where whatever follows it starts.
int DrawImage(QPainter& painter, const CellLook& look) {
    const QRect& cell = look.rect;
    if (look.image.isNull()) return cell.left() + kTextGap;
    const QRect square(cell.left(), cell.top(), cell.height(), cell.height());
    painter.drawPixmap(square, look.image);
    // QRect::right() is the last pixel inside, hence the + 1: a cell at x 0 and 20 high has its
    // image on 0 to 19 and its text from 23.
    return square.right() + 1 + kTextGap;
}

QRect RightOf(const QRect& cell, int left) {
    return QRect(QPoint(left, cell.top()), cell.bottomRight());
}

void PaintPlain(QPainter& painter, const Colours& colours, const CellLook& look) {
    painter.fillRect(look.rect, colours.background);
    const int left = DrawImage(painter, look);
    QColor text = colours.text;
    // A selected cell keeps the highlighted text colour even when disabled, since the grey is
    // meant for the normal background.
    if (look.type == CellType::EditBox && !look.enabled && !look.selected) text = kDisabledGrey;
    DrawText(painter, RightOf(look.rect, left), HorizontalAlignment(look.align), text, look.text);
}

// A square box kBoxIndent in from the cell's left edge, inset vertically by inset; the cell
// right of it gets the background and the text.
QRect PaintBoxGround(QPainter& painter, const Colours& colours, const CellLook& look, int inset) {
    const QRect& cell = look.rect;
    const int side = std::max(cell.height() - 2 * inset, 0);
    const QRect box(cell.left() + kBoxIndent, cell.top() + inset, side, side);
    // With a cell at x 0, 20 high and inset 2, the box is 16 wide on 7 to 22 and the text starts
    // at 26.
    const QRect rest = RightOf(cell, box.right() + 1 + kTextGap);
    painter.fillRect(rest, colours.background);
    painter.fillRect(box, colours.window);
    DrawText(painter, rest, Qt::AlignLeft, colours.text, look.text);
    return box;
}

void PaintCheckBox(QPainter& painter, const Colours& colours, const CellLook& look) {
    const QRect box = PaintBoxGround(painter, colours, look, 2);
    // Given no fill brush, this draws just a 2-pixel frame and leaves the ground inside it as
    // painted.
    qDrawPlainRect(&painter, box, QColor(look.enabled ? kBoxOutline : kDisabledGrey), 2);
    if (!look.checked) return;
    // The tick: seven 3-pixel strokes from right to left, falling for five, then rising.
    const QColor tick(look.enabled ? kTick : kDisabledGrey);
    // A 16-pixel box gives q = 4: measured from its corner, the strokes start at x 12, y 4, reach
    // the low point at x 8, y 8 and end at x 6, y 6.
    const int q = box.width() / 4;
    for (int k = 0; k <= 6; ++k) {
        const int y = box.top() + q + (k <= 4 ? k : 8 - k);
        painter.fillRect(box.left() + 3 * q - k, y, 1, 3, tick);
    }
}

void FillDisc(QPainter& painter, const QPointF& centre, int diameter, const QColor& colour) {
    painter.setBrush(colour);
    painter.drawEllipse(centre, diameter / 2.0, diameter / 2.0);
}

void PaintRadioBox(QPainter& painter, const Colours& colours, const CellLook& look) {
    const QRect box = PaintBoxGround(painter, colours, look, 1);
    // A cell 20 high gives discs of 18, 14 and 10: a ring 2 pixels wide and a dot 2 pixels clear
    // of it.
    const int outer = box.height();
    const int middle = outer < 5 ? 4 : outer - 4;
    const int inner = middle < 5 ? 4 : middle - 4;
    // Taken in floating point because QRect::center() rounds to a whole pixel, which would shift
    // the discs in a box with an even side.
    const QPointF centre = QRectF(box).center();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen would add its own width to every disc. It is switched off after PaintBoxGround has
    // drawn the text, which needs the pen.
    painter.setPen(Qt::NoPen);
    FillDisc(painter, centre, outer, QColor(look.enabled ? kBoxOutline : kDisabledGrey));
    FillDisc(painter, centre, middle, colours.window);
    if (look.checked)
        FillDisc(painter, centre, inner, look.enabled ? QColor(Qt::black) : QColor(kDisabledGrey));
    painter.restore();
}

void PaintComboBox(QPainter& painter, const Colours& colours, const CellLook& look) {
    const QRect& cell = look.rect;
    const int side = std::max(cell.height() - 1, 0);
    // The button ends 2 pixels before the cell's right edge, and the text area 3 pixels before the
    // button: in a cell 100 by 20 at the origin, the button covers x 79 to 97 and the text area 2
    // to 75.
    const QRect button(cell.right() - 2 - side + 1, cell.top() + 1, side, side);
    const QRect text(QPoint(cell.left() + 2, cell.top()), QPoint(button.left() - 4, cell.bottom()));
    painter.fillRect(cell, colours.window);
    painter.fillRect(text, colours.background);

    // The shade spreads from the top left corner and reaches its far colour one side length away;
    // when disabled, both stops are the same grey, so the button is flat.
    QRadialGradient shade(button.topLeft(), std::max(button.width(), button.height()));
    shade.setColorAt(0, look.enabled ? QColor(Qt::white) : QColor(kDisabledGrey));
    shade.setColorAt(1, QColor(look.enabled ? kComboButtonFar : kDisabledGrey));
    painter.fillRect(button, shade);

    // Down arrow: w4 lines, each one pixel lower and one shorter at both ends.
    const QColor arrow = look.enabled ? QColor(kComboArrow) : QColor(Qt::black);
    // At least 1, so that even a tiny button gets an arrow. A 19-pixel button gives 4 lines, 8, 6,
    // 4 and 2 pixels wide, starting 7 pixels below its top.
    const int w4 = std::max(button.width() / 4, 1);
    const int h4 = std::max(button.height() / 4, 1);
    const int x0 = button.left() + button.width() / 2;
    const int y0 = button.top() + button.height() / 2 + 2 - h4;
    for (int i = 0; i < w4; ++i)
        painter.fillRect(x0 - w4 + i, y0 + i, 2 * (w4 - i), 1, arrow);

    DrawText(painter, text, Qt::AlignLeft, colours.text, look.text);
}

void PaintProgress(QPainter& painter, const QPalette& palette, const Colours& colours,
                   const CellLook& look) {
    painter.fillRect(look.rect, colours.background);
    // An image stays outside the trough, which takes the rest of the cell's width.
    const QRect trough = RightOf(look.rect, DrawImage(painter, look));
    qDrawWinPanel(&painter, trough, palette, true,
                  &palette.brush(look.selected ? QPalette::Link : QPalette::Button));
    const QRect inner = trough.adjusted(1, 1, -1, -1);
    const int bar = ProgressBarWidth(look.progressFraction, trough.width());
    painter.fillRect(inner.left(), inner.top(), bar, inner.height(), QColor(kBoxOutline));
    const QString& text = look.showPercent ? ProgressPercentText(look.progressFraction) : look.text;
    // Drawn after the bar so that the bar can't cover it, and centred whatever the column's
    // alignment is.
    DrawText(painter, trough, Qt::AlignHCenter, colours.text, text);
}

}  // namespace

void PaintCell(QPainter& painter, const QPalette& palette, const CellLook& look) {
    const Colours colours = ColoursOf(palette, look.selected);
    painter.save();
    // Intersecting keeps a clip the caller has already set, and the restore below brings it back
    // along with the caller's pen.
    painter.setClipRect(look.rect, Qt::IntersectClip);
    switch (look.type) {
        case CellType::CheckBox:
            PaintCheckBox(painter, colours, look);
            break;
        case CellType::RadioBox:
            PaintRadioBox(painter, colours, look);
            break;
        case CellType::ComboBox:
            PaintComboBox(painter, colours, look);
            break;
        case CellType::Progress:
            PaintProgress(painter, palette, colours, look);
            break;
        default:  // Normal, EditBox and unknown types
            PaintPlain(painter, colours, look);
            break;
    }
    painter.restore();
}

}  // namespace ListCtrlEx
