// The AS399x configuration dialog (dialog 139): reader mode, frequency plan and Gen2 link
// settings of an AS3992 reader, each group with its own Set button that writes the group's
// fields into the main window's configuration record and sends that group alone.
#pragma once

#include <QDialog>
#include <memory>

#include "language/language.h"
#include "window/mainstate.h"

namespace Ui {
class CAS399xDialog;
}

namespace quorvan {

class CAS399xDialog : public QDialog {
    Q_OBJECT
  public:
    CAS399xDialog(MainWindowState& state, QWidget* parent = nullptr);
    ~CAS399xDialog() override;

  private:
    void FillBoxes();
    void SetStartValues();
    void OnProfileChanged(int index);
    void OnSetMode();
    void OnSetFrequencies();
    void OnSetGen2();
    // Sends the record with the config type through the current driver; true on success.
    bool SendConfig(int32_t type);
    void ShowResult(bool success, TextKey successKey, TextKey failureKey);
    // A plan cancelled, or failed after some frequencies, says how many of them were sent.
    void ShowPlanResult(int32_t result, int sent, int total);

    MainWindowState& state_;
    std::unique_ptr<Ui::CAS399xDialog> ui_;
};

}  // namespace quorvan
