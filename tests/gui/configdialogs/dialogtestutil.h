// Helpers of the dialog tests: controls found by their number, a driver that records what it is
// asked to configure, message boxes caught and closed, and the language the dialogs open in.
#pragma once

#include <gtest/gtest.h>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "drivers/uhf.h"
#include "gui/dialogtexts.h"
#include "language/language.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quorvan::testing {

inline constexpr char kEnglish[] = "English";
inline constexpr char kChinese[] = "中 文";

// The control of a window with the given number; fails the test when there is none.
template <typename T = QWidget>
T* Control(QWidget* window, int id) {
    for (QWidget* child : window->findChildren<QWidget*>()) {
        const QVariant value = child->property(kControlIdProperty);
        if (value.isValid() && value.toInt() == id) {
            T* control = qobject_cast<T*>(child);
            EXPECT_NE(control, nullptr)
                << "control " << id << " is a " << child->metaObject()->className();
            return control;
        }
    }
    ADD_FAILURE() << "no control " << id;
    return nullptr;
}

// Makes the language file with the display name active for the dialogs opened afterwards.
inline void UseLanguage(const char* name) {
    AppLanguage().LoadLanguage(name);
}

// Presses one arrow of a spin control with the mouse, where the style draws it.
inline void PressArrow(QAbstractSpinBox* spin, bool up) {
    QStyleOptionSpinBox option;
    option.initFrom(spin);
    option.rect = spin->rect();
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame |
                         QStyle::SC_SpinBoxEditField;
    option.buttonSymbols = spin->buttonSymbols();
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    option.frame = spin->hasFrame();
    const QRect arrow = spin->style()->subControlRect(
        QStyle::CC_SpinBox, &option, up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown, spin);
    ASSERT_TRUE(arrow.isValid());
    QTest::mouseClick(spin, Qt::LeftButton, {}, arrow.center());
}

struct CaughtBox {
    QString caption;
    QString text;
};

// Runs action and closes every message box it opens with its first button, recording each.
inline std::vector<CaughtBox> CatchMessageBoxes(const std::function<void()>& action) {
    std::vector<CaughtBox> caught;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&caught] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        caught.push_back({box->windowTitle(), box->text()});
        box->buttons().front()->click();
    });
    poll.start();
    action();
    poll.stop();
    return caught;
}

// A driver that keeps a copy of every configuration it is asked to send.
class RecordingDriver : public UHF {
  public:
    struct Call {
        ReaderConfig config;
        int32_t type;
    };
    int32_t Config(ReaderConfig* config, int32_t type) override {
        calls.push_back({*config, type});
        return result;
    }
    std::vector<Call> calls;
    int32_t result = 1;
};

}  // namespace quorvan::testing
