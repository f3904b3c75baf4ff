// The main window (layout 102): device and connection choice, connect and disconnect, the RF
// power and sensitivity trackbars, TCP link events, the menu, toolbar and status bar, and the
// language list. Its behaviour lives in MainWindowLogic; this class builds the widgets, feeds the
// logic the operator's choices and shows the result.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/busycontrols.h"
#include "gui/scanwidgets.h"
#include "kestavi/kestavi.h"
#include "session/session.h"
#include "window/logic.h"
#include "window/mainstate.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QToolBar;

namespace quorvan {

class CScanController;
class SerialPortList;

// Menu and toolbar commands, by their numbers in menu 129.
enum Command : int {
    kCommandReset = 32787,
    kCommandReboot = 32788,
    kCommandReaderConfiguration = 32792,
    kCommandOperations = 32794,
    kCommandHelp = 57670,
    kCommandAbout = 32791,
};

class CLocateWindow;
class CEncodeWindow;

class CQuorvanDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CQuorvanDlg(QWidget* parent = nullptr);
    ~CQuorvanDlg() override;

    // What the dialogs read and change: Driver, SelectedEpc, ReaderSettings and the rest.
    MainWindowState& State() { return state_; }
    const WindowModel& Model() const { return logic_.Model(); }
    const ScanWidgets& GetScanWidgets() const { return scan_; }
    // Inventory runs and the live tag list.
    CScanController& Scan() { return *scanController_; }
    // The reader session every exchange of the window and its dialogs runs on.
    ReaderSession& Session() { return *session_; }
    // "Export Tag List..." of menu "Control" (Ctrl+S).
    QAction* ExportAction() const { return exportAction_; }
    // The control with the given number (a descendant carrying that controlId), or null.
    QWidget* Control(int id) const;
    QAction* MenuAction(Command command) const;
    QAction* ToolbarAction(Command command) const;
    QLabel* StatusPaneLabel(StatusPane pane) const { return panes_[static_cast<size_t>(pane)]; }
    // The file name of the chip picture shown now (without folder), empty when none loaded.
    const QString& ChipPictureShown() const { return pictureShown_; }

    // The readers are simulated inside the process: the title says so, and the TCP client and
    // service use 127.0.0.1 (the client at clientPort) instead of a reader's address on a network.
    void SetSimulatedReaders(uint16_t clientPort);

    // Locate Tag (menu Control, Ctrl+L, and the list's context menu) and Encode Tags (menu
    // Config): quorvandlg_locate.cpp. Each opens its non-modal window, or raises the open one.
    QAction* LocateAction() const { return locateAction_; }
    QAction* EncodeAction() const { return encodeAction_; }
    CLocateWindow* OpenLocateWindow();
    CEncodeWindow* OpenEncodeWindow();

    // The TCP notify callback: copies the event and hands it to the window that lives now.
    static void OnNotify(NotifyInfo info);

  signals:
    // After a language switch has re-applied the window's texts; the tag list's receiver re-heads
    // the columns of the layout it shows.
    void languageSwitched();

  public slots:
    void OnConnect();
    void OnDisconnect();
    void OnReset();
    void OnReboot();
    // The dialog-opening commands: the chip rules are here, the dialogs are wired in later.
    void OnReaderConfiguration();
    void OnOperations();
    void OnHelp();
    void OnAbout();
    // Escape and the title bar's close button: asks first while a scan runs or the list holds
    // tags.
    void reject() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Building (quorvandlg_layout.cpp).
    void BuildWidgets();
    QWidget* BuildTopBar();
    QWidget* BuildLeftColumn();
    QWidget* BuildTagListColumn();
    QWidget* BuildRightColumn();
    void BuildMenu();
    void BuildToolbar();
    void BuildStatusBar();
    void ConnectSignals();
    void BuildLocateEncode();
    void ApplyLocateEncodeTexts();

    // Opening and language (quorvandlg_language.cpp).
    void Open();
    void FillLanguageList();
    void ApplyMenuTexts();
    void ApplyToolbarTexts();
    void SwitchLanguage();
    bool FirstLanguageSelected() const;

    // Handlers (quorvandlg.cpp).
    void OnChipChanged(int chip);
    void OnLinkChanged(int link);
    void OnClientMode();
    void OnServerMode();
    void OnProtocolRadio(const char* text);
    void OnPowerReleased();
    void OnSensitivityReleased();
    void OnHotZoneMouse(QEvent* event);
    void ApplyLinkEvent(const NotifyInfo& info);
    void ApplySessionEvent(const SessionEvent& event);
    // A dialog that talks to the reader is opening: a running scan stops, and the note says so.
    void StopScanForDialog();
    void OnTagOpened();
    // Whether the window may close now; asks the operator when a scan or the tags would be lost.
    bool CloseConfirmed();
    // The address field's drop-down entries and its text (selecting the entry that matches).
    void ShowAddresses(const std::vector<std::string>& entries, const std::string& shown);
    ConnectInput CurrentInput() const;
    QString LinkText() const;
    bool ServerChecked() const;
    // Shows the logic's panes, buttons and trackbars, and the chip picture.
    void ShowModel();
    void ShowChipPicture();
    void ApplyTitle();
    // The controls that start exchanges, disabled while a job runs (see BusyControls).
    void HoldControlsWhileBusy();

    MainWindowState state_;
    MainWindowLogic logic_;
    std::unique_ptr<ReaderSession> session_;
    BusyControls busyControls_;
    unsigned trackbarRevisionShown_ = ~0u;
    QString pictureShown_;
    bool simulated_ = false;
    QString clientAddress_;
    QString clientPort_;

    QMenuBar* menuBar_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    std::array<QMenu*, 3> menus_{};
    QAction* exportAction_ = nullptr;
    std::map<int, QAction*> menuActions_;
    std::map<int, QAction*> toolbarActions_;
    QAction* locateAction_ = nullptr;
    QAction* locateContextAction_ = nullptr;
    QAction* encodeAction_ = nullptr;
    std::array<QLabel*, kPaneCount> panes_{};
    ScanWidgets scan_{};
    std::unique_ptr<CScanController> scanController_;
    // The windows whose threads run jobs of the session come last, so they are gone (their scan
    // or job stopped and its thread joined) before the scan controller and the session.
    std::unique_ptr<CLocateWindow> locateWindow_;
    std::unique_ptr<CEncodeWindow> encodeWindow_;

    QComboBox* languageList_ = nullptr;   // 1001
    QLabel* banner_ = nullptr;            // 1005
    QLabel* hotZone_ = nullptr;           // 1166
    QLabel* chipPicture_ = nullptr;       // 1167
    QComboBox* chipList_ = nullptr;       // 1015
    QComboBox* linkList_ = nullptr;       // 1019
    SerialPortList* portList_ = nullptr;  // 1020
    QComboBox* baudList_ = nullptr;       // 1021
    QRadioButton* server_ = nullptr;      // 1169
    QRadioButton* client_ = nullptr;      // 1170
    QComboBox* address_ = nullptr;        // 1066
    QLineEdit* port_ = nullptr;           // 1037
    QPushButton* connect_ = nullptr;      // 1022
    QPushButton* disconnect_ = nullptr;   // 1023
    QRadioButton* radio6C_ = nullptr;     // 1175
    QRadioButton* radio6B_ = nullptr;     // 1176
    QSlider* power_ = nullptr;            // 1077
    QLabel* powerLabel_ = nullptr;        // 1093
    QSlider* sensitivity_ = nullptr;      // 1078
    QLabel* sensitivityLabel_ = nullptr;  // 1094
    QComboBox* sessionList_ = nullptr;    // 1075
};

}  // namespace quorvan
