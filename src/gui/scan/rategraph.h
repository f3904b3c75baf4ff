// A small graph of reads per second over the last minute, one bar per second, newest at the
// right, with the highest figure written in a corner.
#pragma once

#include <QVector>
#include <QWidget>
#include <cstdint>
#include <deque>

namespace quorvan {

class CRateGraph : public QWidget {
    Q_OBJECT
  public:
    explicit CRateGraph(QWidget* parent = nullptr);

    void SetHistory(const std::deque<uint32_t>& perSecond);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QVector<uint32_t> history_;
};

}  // namespace quorvan
