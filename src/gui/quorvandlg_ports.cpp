/*
 * Keeps one combo box item per serial port number and rewrites the item texts in place each time
 * the popup is about to open.
 */
#include "gui/quorvandlg_ports.h"

#include <QSerialPortInfo>
#include <map>
#include <string>

#include "window/lists.h"
#include "window/ports.h"

namespace quorvan {

SerialPortList::SerialPortList(QWidget* parent) : QComboBox(parent) {
    for (int port = 1; port <= kSerialPortCount; ++port)
        addItem(QString());
    Refresh();
}

void SerialPortList::Refresh() {
    // Keyed by system location: a port whose device name matches none gets an empty description.
    std::map<std::string, std::string> descriptions;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        descriptions[info.systemLocation().toStdString()] = info.description().toStdString();
    }
    for (int port = 1; port <= kSerialPortCount; ++port) {
        const std::string device = SerialPortDevice(port);
        const auto found = descriptions.find(device);
        const std::string description = found == descriptions.end() ? "" : found->second;
        // Port 1 is item 0. Items are never removed, so the current index survives.
        setItemText(port - 1, QString::fromStdString(SerialPortEntry(port, device, description)));
    }
}

void SerialPortList::showPopup() {
    Refresh();
    QComboBox::showPopup();
}

}  // namespace quorvan
