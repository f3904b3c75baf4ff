// The tag storage record dialog (dialog 187): the current tag's EPC text and the list of tag
// records an AS3992 serial reader keeps, with buttons to add the EPC, read the whole list, delete
// the selected record and clear the list. With any other driver the buttons do nothing. The
// dialog's own texts are built in; the results of the buttons are looked up in the language file.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <vector>

#include "language/language.h"
#include "window/mainstate.h"

namespace Ui {
class CRecordDialog;
}

namespace quorvan {

class CRecordDialog : public QDialog {
    Q_OBJECT
  public:
    CRecordDialog(MainWindowState& state, QWidget* parent = nullptr);
    ~CRecordDialog() override;

  private:
    void SetUpList();
    // The driver that reaches the reader's record store, or null when the current one cannot.
    UHF* RecordStore() const;
    void OnAdd();
    void OnReadAll();
    void OnDelete();
    void OnClearAll();
    // Reads the store into the list; false when the reader did not answer.
    bool Refresh(UHF& store);
    // Shows the outcome of an add, delete or clear (the reader's status, or -1 for no answer)
    // and refreshes the list when the reader answered.
    void Finish(UHF& store, int32_t status, TextKey successKey, TextKey failureKey);
    void ShowText(const QString& text);

    MainWindowState& state_;
    std::unique_ptr<Ui::CRecordDialog> ui_;
    // The records the list shows, indexed by each row's item data (rows move when sorted).
    std::vector<std::vector<uint8_t>> records_;
};

}  // namespace quorvan
