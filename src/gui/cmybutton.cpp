/*
 * Paints the button without the widget style: a flat fill, centred text and, while pressed, a
 * frame.
 */
#include "gui/cmybutton.h"

#include <qdrawutil.h>
#include <QPainter>

void CMyButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    painter.fillRect(area, isDown() ? m_pressedColor : m_normalColor);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text());
    if (isDown()) {
        // A frame in the normal colour's inverse shows the press.
        const QColor inverse(255 - m_normalColor.red(), 255 - m_normalColor.green(),
                             255 - m_normalColor.blue());
        // One pixel wide; with the default black as normal colour, the frame is white.
        qDrawPlainRect(&painter, area, inverse, 1);
    }
}
