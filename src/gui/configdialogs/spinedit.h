// An edit with spin arrows beside it that steps the decimal number in the edit by a spin rule.
// The edit takes any text; a text that is not a number counts as 0 when an arrow is pressed, and
// the result is written back as a plain decimal number.
#pragma once

#include <QAbstractSpinBox>

#include "readerconfig/spinrules.h"

namespace quorvan {

class CSpinEdit : public QAbstractSpinBox {
    Q_OBJECT
  public:
    explicit CSpinEdit(QWidget* parent = nullptr);

    void SetRule(SpinRule rule) { rule_ = rule; }
    SpinRule Rule() const { return rule_; }
    void SetText(const QString& text);

    // One press of an arrow (positive steps: the up arrow) per step.
    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& position) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    StepEnabled stepEnabled() const override;

  private:
    SpinRule rule_ = SpinRule::kDownStopsAtZero;
};

}  // namespace quorvan
