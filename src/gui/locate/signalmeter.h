// The locate window's drawings: a large bar for the signal with its peak mark, and the signal
// over the last 30 seconds. Both only paint what they are handed.
#pragma once

#include <QWidget>
#include <chrono>
#include <deque>

#include "locate/meter.h"

namespace quorvan {

class CSignalMeter : public QWidget {
    Q_OBJECT
  public:
    explicit CSignalMeter(QWidget* parent = nullptr);
    void SetReading(double level, double peak, const QString& text);
    double ShownLevel() const { return level_; }
    QSize sizeHint() const override { return {420, 90}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double level_ = 0;
    double peak_ = 0;
    QString text_;
};

class CSignalPlot : public QWidget {
    Q_OBJECT
  public:
    explicit CSignalPlot(QWidget* parent = nullptr);
    void SetHistory(const std::deque<LocateMeter::Sample>& history, LocateClock::time_point now);
    QSize sizeHint() const override { return {420, 140}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<QPointF> points_;  // x: seconds before now (0..30), y: level 0..1
};

}  // namespace quorvan
