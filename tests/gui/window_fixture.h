// A main window on Qt's offscreen platform in a program folder of its own, with helpers to drive
// its controls and to answer the message boxes it shows.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "gui/quorvandlg.h"
#include "support/language_fixture.h"
#include "support/notify_queue.h"

namespace quorvan::testing {

struct MessageBoxSeen {
    QString title;
    QString text;
};

// Runs action and closes the first message box it shows; nothing when it shows none.
inline std::optional<MessageBoxSeen> AnswerMessageBox(const std::function<void()>& action) {
    std::optional<MessageBoxSeen> seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible() || seen) continue;
            seen = MessageBoxSeen{box->windowTitle(), box->text()};
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll.start();
    action();
    return seen;
}

class MainWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        window_ = std::make_unique<CQuorvanDlg>();
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override {
        MainWindowState& state = window_->State();
        if (state.ServiceRunning) Drivers().as3992Tcp.StopService();
        if (state.Connected) state.Driver->Disconnect(nullptr);
        Drivers().as3992Tcp.SetNotifyCallBack(nullptr);
        window_.reset();
    }

    template <typename Widget = QWidget>
    Widget* Control(int id) const {
        auto* widget = qobject_cast<Widget*>(window_->Control(id));
        EXPECT_NE(widget, nullptr) << "control " << id;
        return widget;
    }
    QString Pane(StatusPane pane) const { return window_->StatusPaneLabel(pane)->text(); }
    void Select(int listId, int index) const { Control<QComboBox>(listId)->setCurrentIndex(index); }
    void Click(int buttonId) const { Control<QAbstractButton>(buttonId)->click(); }
    void SetField(int editId, const QString& text) const {
        Control<QLineEdit>(editId)->setText(text);
    }
    // The address field (1066), a drop-down the operator can also type into.
    QComboBox* AddressField() const { return Control<QComboBox>(1066); }
    QString AddressText() const { return AddressField()->currentText(); }
    void SetAddress(const QString& text) const { AddressField()->setEditText(text); }
    // Starts the TCP service on 127.0.0.1 at a free port, which it returns.
    uint16_t StartService() const {
        constexpr int kLinkList = 1019, kServer = 1169, kPort = 1037, kConnect = 1022;
        Select(kLinkList, kLinkTcp);
        Click(kServer);
        const uint16_t port = ClosedLoopbackPort();
        SetAddress("127.0.0.1");
        SetField(kPort, QString::number(port));
        Click(kConnect);
        return port;
    }
    // Waits until pane shows text (TCP events arrive through the event loop).
    bool WaitForPane(StatusPane pane, const QString& text) const {
        return QTest::qWaitFor([&] { return Pane(pane) == text; }, 5000);
    }

    ProgramFolder folder_;
    std::unique_ptr<CQuorvanDlg> window_;
};

}  // namespace quorvan::testing
