/*
 * Disables a set of widgets and actions while busy and afterwards gives each the state noted in
 * wanted. In between, the event filter and the changed signal catch a control being enabled,
 * record that wish and disable it again. applying_ is set around the class's own setEnabled calls,
 * so these handlers do not mistake them for the window's.
 */
#include "gui/busycontrols.h"

#include <QEvent>

namespace quorvan {
namespace {

// A widget's own enabled flag: false when it was disabled itself, not through its parent.
bool OwnFlag(const QWidget& widget) {
    // isEnabled would also be false under a disabled parent, and the control would then stay
    // disabled after the job.
    return !widget.testAttribute(Qt::WA_ForceDisabled);
}

}  // namespace

void BusyControls::Add(QWidget* control) {
    widgets_.push_back({control, true});
    control->installEventFilter(this);
}

void BusyControls::Add(QAction* action) {
    actions_.push_back({action, true});
    connect(action, &QAction::changed, this, [this, action] {
        // changed also fires for a new text or icon, so only an action that is now enabled
        // matters.
        if (!Busy() || applying_ || !action->isEnabled()) return;
        for (HeldAction& held : actions_) {
            if (held.action != action) continue;
            held.wanted = true;
            applying_ = true;
            action->setEnabled(false);
            applying_ = false;
        }
    });
}

void BusyControls::SetBusy(bool busy) {
    if (busy) {
        if (depth_++ > 0) return;
    } else {
        // A false without a matching true is ignored, which keeps the depth from going negative.
        if (depth_ == 0 || --depth_ > 0) return;
    }
    applying_ = true;
    for (Held& held : widgets_) {
        // The QPointer turns null once the widget is deleted.
        if (held.widget == nullptr) continue;
        if (busy) {
            held.wanted = OwnFlag(*held.widget);
            held.widget->setEnabled(false);
        } else {
            held.widget->setEnabled(held.wanted);
        }
    }
    for (HeldAction& held : actions_) {
        if (held.action == nullptr) continue;
        if (busy) {
            held.wanted = held.action->isEnabled();
            held.action->setEnabled(false);
        } else {
            held.action->setEnabled(held.wanted);
        }
    }
    applying_ = false;
}

bool BusyControls::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::EnabledChange && Busy() && !applying_) {
        for (Held& held : widgets_) {
            if (held.widget != watched || !OwnFlag(*held.widget)) continue;
            // The window enabled it while the job runs: enabled once the job is over.
            held.wanted = true;
            applying_ = true;
            held.widget->setEnabled(false);
            applying_ = false;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quorvan
