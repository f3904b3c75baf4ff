// The Set Password dialog (dialog 176): writes a new access or kill password into the tag's
// reserved bank, with the current access password.
#pragma once

#include <QDialog>
#include <memory>

#include "window/mainstate.h"

namespace Ui {
class CSetPwdDialog;
}

namespace quorvan {

class CSetPwdDialog : public QDialog {
    Q_OBJECT
  public:
    CSetPwdDialog(MainWindowState& state, QWidget* parent = nullptr);
    ~CSetPwdDialog() override;

  private:
    void OnSet();

    std::unique_ptr<Ui::CSetPwdDialog> ui_;
    MainWindowState& state_;
};

}  // namespace quorvan
