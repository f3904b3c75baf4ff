// The main window's members that the tag, record and configuration dialogs read and change. The
// main window owns one; each dialog is handed a reference when it is created, so a dialog can be
// exercised against a state of its own without a main window.
#pragma once

#include <string>

#include "drivers/uhf.h"
#include "kestavi/kestavi.h"

namespace quorvan {

struct MainWindowState {
    // The current reader driver: always one of the process-wide driver objects.
    UHF* Driver = nullptr;
    // Tag ID text (PC and EPC bytes, "30-00-E2-00-...") of the row the operator last opened.
    std::string SelectedEpc;
    // The configuration record exchanged with the reader (RF power, sensitivity, mode, Gen2 ...).
    ReaderConfig ReaderSettings{};
    // Serial connect parameters and the versions the reader returned.
    ReaderInfo Info{};
    // Address and port of the TCP client or service.
    TcpEndpoint Endpoint{};
    bool Connected = false;
    bool ServiceRunning = false;
    // Key of the note shown in status pane 3, so a language switch can show it again.
    std::string NoteKey;
};

}  // namespace quorvan
