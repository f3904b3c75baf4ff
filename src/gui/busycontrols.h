// The controls of a window that would start an exchange with the reader, disabled while a job of
// the session runs long enough for its note to show, and given back their own enabled state when
// it ends. A control the window enables meanwhile (a scan that wound down) stays disabled until
// then and is enabled afterwards.
#pragma once

#include <QAction>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace quorvan {

class BusyControls : public QObject {
  public:
    void Add(QWidget* control);
    void Add(QAction* action);
    // Nested busy times count: the first true disables, the matching last false gives back.
    void SetBusy(bool busy);
    bool Busy() const { return depth_ > 0; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // wanted: the state the window gives the control (its own flag, whatever its parent's).
    struct Held {
        QPointer<QWidget> widget;
        bool wanted = true;
    };
    struct HeldAction {
        QPointer<QAction> action;
        bool wanted = true;
    };
    std::vector<Held> widgets_;
    std::vector<HeldAction> actions_;
    int depth_ = 0;
    bool applying_ = false;  // our own setEnabled calls, not the window's wishes
};

}  // namespace quorvan
