#include "gui/configdialogs/programicon.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace quorvan {
namespace {

constexpr int kSizes[] = {16, 32, 48, 64, 128};
const QColor kBackground(51, 102, 153);  // the bar colour of the lists
const QColor kWaves(255, 255, 255);
const QColor kTag(250, 200, 70);

QPixmap DrawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0, 0, s, s), s * 0.18, s * 0.18);
    painter.fillPath(tile, kBackground);

    // The antenna at the lower left, three arcs spreading toward the upper right.
    const QPointF antenna(s * 0.24, s * 0.76);
    painter.setBrush(kWaves);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(antenna, s * 0.07, s * 0.07);
    QPen wave(kWaves, s * 0.065, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(wave);
    painter.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 3; ++i) {
        const qreal r = s * 0.16 * i;
        painter.drawArc(QRectF(antenna.x() - r, antenna.y() - r, 2 * r, 2 * r), 5 * 16, 80 * 16);
    }

    // The tag: a small card at the upper right.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kTag);
    painter.drawRoundedRect(QRectF(s * 0.66, s * 0.14, s * 0.22, s * 0.16), s * 0.03, s * 0.03);
    return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
    const QIcon application = QGuiApplication::windowIcon();
    if (!application.isNull()) return application;
    QIcon icon;
    for (int size : kSizes)
        icon.addPixmap(DrawIcon(size));
    return icon;
}

}  // namespace quorvan
