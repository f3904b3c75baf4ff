// A push button drawn as one flat colour with its caption centred on it; the main window's
// activity lamps. Promote a QPushButton to it in a .ui file to use it in a dialog.
#pragma once

#include <QColor>
#include <QPushButton>

class CMyButton : public QPushButton {
    Q_OBJECT
  public:
    using QPushButton::QPushButton;

    // The new colour shows at the next paint; call update() to show it now.
    void SetNormalColor(const QColor& color) { m_normalColor = color; }
    void SetPressedColor(const QColor& color) { m_pressedColor = color; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor m_pressedColor = Qt::black;
    QColor m_normalColor = Qt::black;
};
