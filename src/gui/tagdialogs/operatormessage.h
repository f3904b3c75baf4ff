// The message boxes of the tag dialogs. They all go through one function so that a test can see
// and answer them without a person at the screen.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

namespace quorvan {

struct OperatorMessage {
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QString Caption;  // the application name unless a dialog names its own
    QString Text;
    QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
    // The button Enter presses; NoButton leaves the message box's own choice.
    QMessageBox::StandardButton DefaultButton = QMessageBox::NoButton;
};

// Shows the message modally and returns the button the operator chose.
QMessageBox::StandardButton ShowOperatorMessage(QWidget* parent, const OperatorMessage& message);

// The caption of the program's own messages.
QString ApplicationCaption();

using OperatorMessageHandler =
    std::function<QMessageBox::StandardButton(QWidget* parent, const OperatorMessage& message)>;

// Replaces the message box with handler (tests); an empty handler brings the message box back.
void SetOperatorMessageHandler(OperatorMessageHandler handler);

}  // namespace quorvan
