/*
 * Hands each message to a process-wide replacement handler or, while that is empty, to a modal
 * message box on the given parent.
 */
#include "gui/tagdialogs/operatormessage.h"

#include <QGuiApplication>

namespace quorvan {
namespace {

// The static is built at the first call, so the handler exists whenever another unit asks for it.
OperatorMessageHandler& Handler() {
    static OperatorMessageHandler handler;
    return handler;
}

}  // namespace

QMessageBox::StandardButton ShowOperatorMessage(QWidget* parent, const OperatorMessage& message) {
    if (Handler()) return Handler()(parent, message);
    QMessageBox box(message.Icon, message.Caption, message.Text, message.Buttons, parent);
    if (message.DefaultButton != QMessageBox::NoButton) box.setDefaultButton(message.DefaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString ApplicationCaption() {
    return QGuiApplication::applicationDisplayName();
}

void SetOperatorMessageHandler(OperatorMessageHandler handler) {
    Handler() = std::move(handler);
}

}  // namespace quorvan
