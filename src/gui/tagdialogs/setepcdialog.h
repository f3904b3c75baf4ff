// The Set EPC dialog (dialog 175): gives the tag a new PC and EPC in one write to the EPC bank,
// with the PC's length field fixed to the new EPC's length.
#pragma once

#include <QDialog>
#include <memory>

#include "window/mainstate.h"

namespace Ui {
class CSetEpcDialog;
}

namespace quorvan {

class CSetEpcDialog : public QDialog {
    Q_OBJECT
  public:
    CSetEpcDialog(MainWindowState& state, QWidget* parent = nullptr);
    ~CSetEpcDialog() override;

  private:
    void OnSet();

    std::unique_ptr<Ui::CSetEpcDialog> ui_;
    MainWindowState& state_;
};

}  // namespace quorvan
