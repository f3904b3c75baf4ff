// The Lock Tag dialog (dialog 177): sets the Gen2 lock state of one password or memory area, with
// a description of the chosen area and action, in the argument layout of the current chip.
#pragma once

#include <QDialog>
#include <memory>

#include "window/mainstate.h"

namespace Ui {
class CLockTagDialog;
}

namespace quorvan {

class CLockTagDialog : public QDialog {
    Q_OBJECT
  public:
    CLockTagDialog(MainWindowState& state, QWidget* parent = nullptr);
    ~CLockTagDialog() override;

  private:
    void UpdateDescription();
    void OnLock();

    std::unique_ptr<Ui::CLockTagDialog> ui_;
    MainWindowState& state_;
};

}  // namespace quorvan
