// The Kill Tag dialog (dialog 178): sends the Gen2 kill with the password the operator types,
// after a warning that a killed tag never answers again.
#pragma once

#include <QDialog>
#include <memory>

#include "window/mainstate.h"

namespace Ui {
class CKillTagDialog;
}

namespace quorvan {

class CKillTagDialog : public QDialog {
    Q_OBJECT
  public:
    CKillTagDialog(MainWindowState& state, QWidget* parent = nullptr);
    ~CKillTagDialog() override;

  private:
    void OnKill();

    std::unique_ptr<Ui::CKillTagDialog> ui_;
    MainWindowState& state_;
};

}  // namespace quorvan
