/*
 * Draws the per-second counts as bars scaled to the highest of them. SetHistory keeps a copy and
 * asks for a repaint only when the values changed. paintEvent works from that copy, with later
 * layers covering earlier ones: background, frame, grid, bars, then the figure.
 */
#include "gui/scan/rategraph.h"

#include <QPainter>
#include <algorithm>

#include "inventory/rate.h"

namespace quorvan {
namespace {

constexpr int kPreferredWidth = 180;
constexpr int kPreferredHeight = 64;
constexpr int kMinimumWidth = 90;
constexpr int kMinimumHeight = 40;
constexpr int kMargin = 2;
constexpr QRgb kBarColour = 0x2E8B57;  // the lamps' green, darkened to read on white
constexpr QRgb kGridColour = 0xDDDDDD;
constexpr int kGridLines = 4;

}  // namespace

CRateGraph::CRateGraph(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the background, so paintEvent has to fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void CRateGraph::SetHistory(const std::deque<uint32_t>& perSecond) {
    QVector<uint32_t> history(perSecond.begin(), perSecond.end());
    if (history == history_) return;
    history_ = std::move(history);
    update();
}

QSize CRateGraph::sizeHint() const {
    return {kPreferredWidth, kPreferredHeight};
}

QSize CRateGraph::minimumSizeHint() const {
    return {kMinimumWidth, kMinimumHeight};
}

void CRateGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    painter.fillRect(rect(), palette().base());
    painter.setPen(palette().mid().color());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(QColor(kGridColour));
    for (int i = 1; i < kGridLines; ++i) {
        const int y = area.top() + area.height() * i / kGridLines;
        painter.drawLine(area.left(), y, area.right(), y);
    }
    // An empty history has no maximum to dereference; zero also skips the division below.
    const uint32_t highest =
        history_.isEmpty() ? 0 : *std::max_element(history_.begin(), history_.end());
    if (highest > 0) {
        // One slot per second of the minute; the newest second at the right edge.
        const double slot = double(area.width()) / RateMeter::kHistorySeconds;
        // With 60 slots and 10 samples, first is 50 and the bars fill the last ten slots.
        const qsizetype first = RateMeter::kHistorySeconds - history_.size();
        for (qsizetype i = 0; i < history_.size(); ++i) {
            const int height = static_cast<int>(double(area.height()) * history_[i] / highest);
            // Both edges are rounded from slot boundaries, so neighbours meet without gaps: a slot
            // of 2.9 pixels gives edges 0, 2, 5, 8.
            const int left = area.left() + static_cast<int>((first + i) * slot);
            const int right = area.left() + static_cast<int>((first + i + 1) * slot);
            // QRect's bottom is its last pixel row, hence the + 1. Slots under a pixel still get a
            // bar one pixel wide.
            painter.fillRect(
                QRect(left, area.bottom() - height + 1, std::max(right - left, 1), height),
                QColor(kBarColour));
        }
    }
    painter.setPen(palette().text().color());
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("%1/s").arg(highest));
}

}  // namespace quorvan
