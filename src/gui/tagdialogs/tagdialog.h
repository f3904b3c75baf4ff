// The Tag Access dialog (dialog 141): the workbench for the tag the operator opened from the tag
// list. It selects the tag and reads its TID to name the chip maker and model, reads and writes
// any memory bank through a hexadecimal grid, and opens the Set EPC, Set Password, Lock Tag and
// Kill Tag dialogs. Every reader call goes through the main window's current driver.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string_view>

#include "window/mainstate.h"

namespace Ui {
class CTagDialog;
}

namespace quorvan {

class MemoryGridView;
struct AccessRefusal;

class CTagDialog : public QDialog {
    Q_OBJECT
  public:
    // Applies the language, builds the grid and tries up to three refreshes before it returns.
    CTagDialog(MainWindowState& state, QWidget* parent = nullptr);
    ~CTagDialog() override;

    // Selects the tag of state.SelectedEpc, reads its first TID words and shows maker and model.
    // False when there is no tag text, the select fails or the TID names no designer.
    bool RefreshTagInfo();

    uint16_t GetDesignerId() const { return DesignerId; }
    uint16_t GetModelNumber() const { return ModelNumber; }
    MemoryGridView* GetMemoryGrid() const { return MemoryGrid; }

  private:
    void OnRead();
    void OnWrite();
    void OnNxpCommand();
    void ShowVendorPicture();
    void ShowResult(std::string_view key);
    void ShowRefusal(const AccessRefusal& refusal);
    void TellCellRefused();
    template <typename Dialog>
    void RunSubDialog();

    std::unique_ptr<Ui::CTagDialog> ui_;
    MainWindowState& state_;
    MemoryGridView* MemoryGrid = nullptr;
    uint16_t DesignerId = 0;
    uint16_t ModelNumber = 0;
};

}  // namespace quorvan
