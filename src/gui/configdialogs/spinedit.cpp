#include "gui/configdialogs/spinedit.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <cstdlib>

#include "readerconfig/configfields.h"

namespace quorvan {
namespace {

// Room for a seven-digit frequency or a signed threshold, as the edit shows them.
constexpr char kWidestText[] = "-0000000";

}  // namespace

CSpinEdit::CSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(false);
    setAccelerated(false);
}

void CSpinEdit::SetText(const QString& text) {
    lineEdit()->setText(text);
}

void CSpinEdit::stepBy(int steps) {
    const SpinArrow arrow = steps > 0 ? SpinArrow::kUp : SpinArrow::kDown;
    int32_t value = ParseDecimal(lineEdit()->text().toStdString());
    for (int i = 0; i < std::abs(steps); ++i)
        value = SpinStep(rule_, arrow, value);
    lineEdit()->setText(QString::number(value));
}

QValidator::State CSpinEdit::validate(QString& /*input*/, int& /*position*/) const {
    return QValidator::Acceptable;
}

QSize CSpinEdit::sizeHint() const {
    ensurePolished();
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QFontMetrics metrics(font());
    const QSize content(metrics.horizontalAdvance(QString::fromLatin1(kWidestText)),
                        lineEdit()->sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, content, this);
}

QSize CSpinEdit::minimumSizeHint() const {
    return sizeHint();
}

QAbstractSpinBox::StepEnabled CSpinEdit::stepEnabled() const {
    // The arrows never grey out: the rule, not a range, decides what a press does.
    return StepUpEnabled | StepDownEnabled;
}

}  // namespace quorvan
