// The serial port list (1020): "COM1" to "COM19", each with the device it resolves to now and the
// adapter's description where Qt Serial Port knows it, refreshed whenever the list drops down.
#pragma once

#include <QComboBox>

namespace quorvan {

class SerialPortList : public QComboBox {
    Q_OBJECT
  public:
    explicit SerialPortList(QWidget* parent = nullptr);
    // Rewrites every entry; the selection stays on its COM number.
    void Refresh();
    void showPopup() override;
};

}  // namespace quorvan
