// The Read Memory Bank dialog (dialog 186): a bank choice, a read length, the EPC and a data
// field. No command opens it and its Read button does nothing (memory is read in the Tag Access
// dialog); its texts are built in.
#pragma once

#include <QDialog>
#include <memory>

#include "window/mainstate.h"

namespace Ui {
class CReadBankDialog;
}

namespace quorvan {

class CReadBankDialog : public QDialog {
    Q_OBJECT
  public:
    CReadBankDialog(MainWindowState& state, QWidget* parent = nullptr);
    ~CReadBankDialog() override;

  private:
    std::unique_ptr<Ui::CReadBankDialog> ui_;
};

}  // namespace quorvan
