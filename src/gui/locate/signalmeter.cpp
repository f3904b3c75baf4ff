/*
 * Draws one reading as a bar and a series of samples as a curve over time. The setters store what
 * they are given and ask for a repaint; Qt later calls paintEvent, which works from the stored
 * values alone, so a repaint after a resize needs no new data.
 */
#include "gui/locate/signalmeter.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvan {
namespace {

// The hue falls linearly as the level rises: level 0.5 gives 0.33, a green. The clamp keeps a
// level outside 0..1 within the hues fromHsvF accepts.
QColor LevelColour(double level) {
    // From blue (far) through green to red (close).
    return QColor::fromHsvF(std::clamp(0.66 * (1.0 - level), 0.0, 0.66), 0.85, 0.9);
}

}  // namespace

CSignalMeter::CSignalMeter(QWidget* parent) : QWidget(parent) {
    setMinimumSize(300, 70);
}

void CSignalMeter::SetReading(double level, double peak, const QString& text) {
    // Repeating the same reading costs no repaint.
    if (level == level_ && peak == peak_ && text == text_) return;
    level_ = level;
    peak_ = peak;
    text_ = text;
    update();
}

void CSignalMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.setBrush(palette().color(QPalette::Base));
    p.drawRoundedRect(frame, 6, 6);
    const QRectF inner = frame.adjusted(4, 4, -4, -4);
    QRectF bar = inner;
    bar.setWidth(inner.width() * std::clamp(level_, 0.0, 1.0));
    p.setPen(Qt::NoPen);
    p.setBrush(LevelColour(level_));
    p.drawRoundedRect(bar, 4, 4);
    // The peak mark: a dark line that holds, then falls back.
    const double x = inner.left() + inner.width() * std::clamp(peak_, 0.0, 1.0);
    p.setPen(QPen(palette().color(QPalette::WindowText), 3));
    p.drawLine(QPointF(x, inner.top()), QPointF(x, inner.bottom()));
    QFont font = p.font();
    font.setPointSizeF(font.pointSizeF() * 2.2);
    font.setBold(true);
    p.setFont(font);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(inner, Qt::AlignCenter, text_);
}

CSignalPlot::CSignalPlot(QWidget* parent) : QWidget(parent) {
    setMinimumSize(300, 100);
}

// Ages are fixed against `now` at this call, so the curve moves left only when it is called again
// with a later time.
void CSignalPlot::SetHistory(const std::deque<LocateMeter::Sample>& history,
                             LocateClock::time_point now) {
    points_.clear();
    points_.reserve(history.size());
    for (const auto& sample : history) {
        const double before = std::chrono::duration<double>(now - sample.at).count();
        points_.emplace_back(before, sample.level);
    }
    update();
}

void CSignalPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(palette().color(QPalette::Mid));
    p.setBrush(palette().color(QPalette::Base));
    p.drawRect(frame);
    const double span = std::chrono::duration<double>(LocateMeter::kHistorySpan).count();
    // A line every 5 seconds.
    p.setPen(QPen(palette().color(QPalette::Midlight), 1, Qt::DotLine));
    // With a span of 30 the lines stand at 5 to 25 seconds; one at 30 would fall on the left edge.
    for (int s = 5; s < static_cast<int>(span); s += 5) {
        const double x = frame.right() - frame.width() * s / span;
        p.drawLine(QPointF(x, frame.top()), QPointF(x, frame.bottom()));
    }
    if (points_.empty()) return;
    QPainterPath path;
    for (size_t i = 0; i < points_.size(); ++i) {
        // The right edge is now: over a 30 second span, a sample 15 seconds old lands at half the
        // width. Level 1 is at the top, because y grows downwards.
        const QPointF at(frame.right() - frame.width() * points_[i].x() / span,
                         frame.bottom() - frame.height() * points_[i].y());
        if (i == 0)
            path.moveTo(at);
        else
            path.lineTo(at);
    }
    p.setPen(QPen(QColor(0x1f, 0x77, 0xb4), 2));
    // drawPath would otherwise fill the area enclosed by the curve with the background brush set
    // above.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

}  // namespace quorvan
