// The Indy configuration dialog (dialog 140): two radio buttons that each name themselves in a
// message box. It sends nothing to the reader and stores nothing; its texts are built in.
#pragma once

#include <QDialog>
#include <memory>

#include "window/mainstate.h"

namespace Ui {
class CIndyDialog;
}

namespace quorvan {

class CIndyDialog : public QDialog {
    Q_OBJECT
  public:
    CIndyDialog(MainWindowState& state, QWidget* parent = nullptr);
    ~CIndyDialog() override;

  private:
    void ShowMessage(const QString& text);

    std::unique_ptr<Ui::CIndyDialog> ui_;
};

}  // namespace quorvan
