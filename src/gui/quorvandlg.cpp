/*
 * Runs the main window: clicks, keys and list choices become calls on the logic and the scan
 * controller, and ShowModel then copies the logic's model into the widgets. Session and TCP link
 * events arrive on other threads, so they are queued to the window's thread and applied there.
 * Before a dialog that works with the reader or a tag opens, a running continuous scan is stopped.
 * The constructor builds the widgets first, then the session, then the scan controller that uses
 * both; the destructor ends the session's users before the session itself.
 */
#include "gui/quorvandlg.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolBar>
#include <QUrl>
#include <mutex>

#include "gui/configdialogs/aboutdlg.h"
#include "gui/configdialogs/as399xdialog.h"
#include "gui/configdialogs/indydialog.h"
#include "gui/configdialogs/recorddialog.h"
#include "gui/configdialogs/userguide.h"
#include "gui/dialogtexts.h"
#include "gui/encode/encodewindow.h"
#include "gui/locate/locatewindow.h"
#include "gui/quorvandlg_pictures.h"
#include "gui/quorvandlg_ports.h"
#include "gui/scan/scancontroller.h"
#include "gui/sessionwaiter.h"
#include "gui/tagdialogs/tagdialog.h"
#include "language/gbk.h"
#include "language/ini.h"
#include "language/language.h"
#include "window/host.h"
#include "window/lists.h"

namespace quorvan {
namespace {

constexpr char kProgramName[] = "Quorvan";
constexpr QSize kOpeningSize(1240, 760);

// The window that TCP link events go to; events that arrive when there is none are dropped.
std::mutex g_notifyMutex;
// Read and written only under g_notifyMutex. The constructor sets it last, so a link event cannot
// reach a half-built window.
CQuorvanDlg* g_notifyWindow = nullptr;

// Needs UTF-8 input; text in another encoding, such as the GBK of setting.ini, has to be converted
// first.
QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

void ShowMessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kProgramName), text, QMessageBox::Ok,
                    parent);
    box.exec();
}

// The maker's web page of the hot zone: key HomePage of section "Setting" in setting.ini. Only
// web addresses are opened; anything else in the file is no page.
QUrl HomePage() {
    const std::string text =
        GbkToUtf8(ReadIniString(AppLanguage().SettingFilePath(), "Setting", "HomePage", ""));
    // StrictMode turns malformed text into an invalid URL instead of repairing it. A missing key,
    // a malformed address or a scheme such as ftp or file all end in the empty URL, which
    // OnHotZoneMouse ignores.
    const QUrl url(Text(text), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
        return {};
    }
    return url;
}

}  // namespace

// The order of the steps matters: the waiter and the scan controller take widgets that must exist
// by then, and the controller and the logic take a pointer to the session, so the session is made
// before either is given it.
CQuorvanDlg::CQuorvanDlg(QWidget* parent)
    : QDialog(parent),
      logic_(state_, &CQuorvanDlg::OnNotify),
      clientAddress_(Text(std::string(kDefaultReaderAddress))),
      clientPort_(Text(std::string(kDefaultClientPort))) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8(kProgramName));
    setSizeGripEnabled(false);
    BuildWidgets();
    ReaderSession::Options options;
    options.onEvent = [this](const SessionEvent& event) {
        // On the session thread: handed to the window's thread in order.
        QMetaObject::invokeMethod(
            this, [this, event] { ApplySessionEvent(event); }, Qt::QueuedConnection);
    };
    session_ = std::make_unique<ReaderSession>(Drivers().uhf, std::move(options));
    // While the window waits for the session, the waiter has the note pane to write to and
    // switches the controls registered in HoldControlsWhileBusy through busyControls_.
    session_->SetWaiter(MakeWindowWaiter(StatusPaneLabel(kPaneNote),
                                         [this](bool busy) { busyControls_.SetBusy(busy); }));
    logic_.UseSession(session_.get());
    scanController_ = std::make_unique<CScanController>(state_, scan_, nullptr, ScanWorkerOptions{},
                                                        session_.get());
    // The lambda looks scanController_ up at each call, so the logic must not use it once the
    // destructor has reset the controller.
    logic_.SetScanStop([this] { scanController_->StopContinuous(); });
    // Push buttons in a QDialog are auto-default, and Enter would click one of them even without
    // the focus. keyPressEvent relies on there being no such button.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);
    resize(kOpeningSize);
    // Runs before ConnectSignals, so list changes made while opening do not trigger the change
    // handlers connected there.
    Open();
    ConnectSignals();
    BuildLocateEncode();
    HoldControlsWhileBusy();
    std::lock_guard lock(g_notifyMutex);
    g_notifyWindow = this;
}

// The pointer is cleared first, so no further link event is posted to a window being taken down.
// The inner block releases the mutex before the resets below: a thread waiting for it in OnNotify
// could not finish while this one waits to join it.
CQuorvanDlg::~CQuorvanDlg() {
    {
        std::lock_guard lock(g_notifyMutex);
        if (g_notifyWindow == this) g_notifyWindow = nullptr;
    }
    // Locate and Encode first: their jobs stop and their threads are joined while the session
    // still takes jobs. Then the scan stops and the worker ends while the widgets it updates still
    // exist (the controller closes the session), and last the session goes.
    encodeWindow_.reset();
    locateWindow_.reset();
    scanController_.reset();
    session_.reset();
}

// The address and port are kept even in server mode, where the fields stay as they are;
// OnClientMode shows them at the next switch.
void CQuorvanDlg::SetSimulatedReaders(uint16_t clientPort) {
    simulated_ = true;
    clientAddress_ = QStringLiteral("127.0.0.1");
    clientPort_ = QString::number(clientPort);
    if (!ServerChecked()) {
        ShowAddresses({clientAddress_.toStdString()}, clientAddress_.toStdString());
        port_->setText(clientPort_);
    }
    ApplyTitle();
}

void CQuorvanDlg::ApplyTitle() {
    std::string suffix;
    if (!simulated_ || !LookupLanguageText(&suffix, "IDD102_175")) return;
    const QString title = windowTitle();
    const QString tail = QStringLiteral(" - ") + Text(suffix);
    // The check on the ending lets this run repeatedly without adding the same suffix twice.
    if (!title.endsWith(tail)) setWindowTitle(title + tail);
}

void CQuorvanDlg::OnNotify(NotifyInfo info) {
    // Runs on a library thread (or the one that noticed a lost link): hand the copy over. Events
    // posted from one thread keep their order, and so do those of the library's threads, which
    // notify one at a time.
    std::lock_guard lock(g_notifyMutex);
    // The lock stays held until the event is posted, so the destructor cannot clear the pointer
    // and go on in between. An event still queued when the window is destroyed is discarded by Qt,
    // since the window is its receiver.
    CQuorvanDlg* window = g_notifyWindow;
    if (window == nullptr) return;
    QMetaObject::invokeMethod(
        window, [window, info] { window->ApplyLinkEvent(info); }, Qt::QueuedConnection);
}

// Searches all descendants and returns the first match, or nullptr when no widget carries the id.
// The isValid test is needed because a widget without the property gives an empty QVariant, which
// converts to 0 and would match id 0.
QWidget* CQuorvanDlg::Control(int id) const {
    for (QWidget* child : findChildren<QWidget*>()) {
        const QVariant value = child->property(kControlIdProperty);
        if (value.isValid() && value.toInt() == id) return child;
    }
    return nullptr;
}

// Gives nullptr for a command that has no entry, so callers must check; ToolbarAction does the
// same.
QAction* CQuorvanDlg::MenuAction(Command command) const {
    const auto found = menuActions_.find(command);
    return found == menuActions_.end() ? nullptr : found->second;
}

QAction* CQuorvanDlg::ToolbarAction(Command command) const {
    const auto found = toolbarActions_.find(command);
    return found == toolbarActions_.end() ? nullptr : found->second;
}

void CQuorvanDlg::ConnectSignals() {
    // A menu entry is required, as at() throws when the command is missing; a toolbar entry is
    // optional. Both run the same slot.
    const auto onCommand = [this](int command, void (CQuorvanDlg::*slot)()) {
        connect(menuActions_.at(command), &QAction::triggered, this, slot);
        if (toolbarActions_.count(command) != 0) {
            connect(toolbarActions_.at(command), &QAction::triggered, this, slot);
        }
    };
    onCommand(kCommandReset, &CQuorvanDlg::OnReset);
    onCommand(kCommandReboot, &CQuorvanDlg::OnReboot);
    onCommand(kCommandReaderConfiguration, &CQuorvanDlg::OnReaderConfiguration);
    onCommand(kCommandOperations, &CQuorvanDlg::OnOperations);
    onCommand(kCommandHelp, &CQuorvanDlg::OnHelp);
    onCommand(kCommandAbout, &CQuorvanDlg::OnAbout);

    connect(exportAction_, &QAction::triggered, this,
            [this] { scanController_->ExportTagList(this); });
    connect(scanController_.get(), &CScanController::tagOpened, this, &CQuorvanDlg::OnTagOpened);

    connect(languageList_, &QComboBox::currentIndexChanged, this, &CQuorvanDlg::SwitchLanguage);
    connect(chipList_, &QComboBox::currentIndexChanged, this, &CQuorvanDlg::OnChipChanged);
    connect(linkList_, &QComboBox::currentIndexChanged, this, &CQuorvanDlg::OnLinkChanged);
    // Port numbers start at 1 while list rows start at 0, so row 2 is stored as 3. An emptied list
    // reports row -1 and stores 0.
    connect(portList_, &QComboBox::currentIndexChanged, this,
            [this](int index) { state_.Info.portNumber = static_cast<uint8_t>(index + 1); });
    // clicked is not emitted by setChecked, so choosing a mode from code does not run these
    // handlers.
    connect(client_, &QRadioButton::clicked, this, &CQuorvanDlg::OnClientMode);
    connect(server_, &QRadioButton::clicked, this, &CQuorvanDlg::OnServerMode);
    connect(connect_, &QPushButton::clicked, this, &CQuorvanDlg::OnConnect);
    connect(disconnect_, &QPushButton::clicked, this, &CQuorvanDlg::OnDisconnect);
    connect(radio6C_, &QRadioButton::clicked, this, [this] { OnProtocolRadio("6C"); });
    connect(radio6B_, &QRadioButton::clicked, this, [this] { OnProtocolRadio("6B"); });
    for (QSlider* trackbar : {power_, sensitivity_})
        trackbar->installEventFilter(this);
}

void CQuorvanDlg::HoldControlsWhileBusy() {
    // The link choice too: the driver must not change under a job.
    for (QWidget* control : std::initializer_list<QWidget*>{
             connect_, disconnect_, chipList_, linkList_, portList_, baudList_, server_, client_,
             scan_.singleScan, scan_.continuousScan, power_, sensitivity_}) {
        busyControls_.Add(control);
    }
    // These commands are held in both places they appear; a toolbar button left out would still
    // start a job while its menu entry is disabled.
    for (const Command command :
         {kCommandReset, kCommandReboot, kCommandReaderConfiguration, kCommandOperations}) {
        busyControls_.Add(menuActions_.at(command));
        if (toolbarActions_.count(command) != 0) busyControls_.Add(toolbarActions_.at(command));
    }
    for (QAction* action : {locateAction_, locateContextAction_, encodeAction_})
        busyControls_.Add(action);
}

void CQuorvanDlg::OnChipChanged(int chip) {
    // The index is put back with the list's signals blocked; otherwise the correction would call
    // this handler again.
    if (!logic_.ChangeChip(chip)) {
        // The lists are disabled while a link is open; a change from elsewhere is undone.
        QSignalBlocker block(chipList_);
        chipList_->setCurrentIndex(state_.Driver->GetChipType());
        return;
    }
    ShowModel();
}

// A refused change puts back the driver's own link type, silently as in OnChipChanged. An accepted
// one sets the controls for the new link, then tells the logic, then shows the result.
void CQuorvanDlg::OnLinkChanged(int link) {
    if (!logic_.LinkChoiceOpen()) {
        QSignalBlocker block(linkList_);
        linkList_->setCurrentIndex(state_.Driver->GetLinkType());
        return;
    }
    const LinkEnabling enabling = EnablingForLink(link);
    portList_->setEnabled(enabling.serialLists);
    baudList_->setEnabled(enabling.serialLists);
    // The address and port fields are switched here and not in ShowModel, which refreshes only the
    // radio buttons of this group.
    for (QWidget* control : {static_cast<QWidget*>(server_), static_cast<QWidget*>(client_),
                             static_cast<QWidget*>(address_), static_cast<QWidget*>(port_)}) {
        control->setEnabled(enabling.tcpControls);
    }
    logic_.ChangeLink(link, LinkText().toStdString(), ServerChecked());
    ShowModel();
}

void CQuorvanDlg::OnClientMode() {
    const ConnectCaptions captions = ClientModeCaptions(FirstLanguageSelected());
    connect_->setText(Text(captions.connect));
    disconnect_->setText(Text(captions.disconnect));
    logic_.ShowConnection(LinkText().toStdString(), false);
    // The fields are filled from the stored client address and port, not from what they held
    // before, so addresses shown for server mode do not carry over.
    ShowAddresses({clientAddress_.toStdString()}, clientAddress_.toStdString());
    port_->setText(clientPort_);
    ShowModel();
}

void CQuorvanDlg::OnServerMode() {
    const ConnectCaptions captions = ServerModeCaptions(FirstLanguageSelected());
    connect_->setText(Text(captions.connect));
    disconnect_->setText(Text(captions.disconnect));
    logic_.ShowConnection(LinkText().toStdString(), true);
    // The host name resolves to a loopback address on most Linux machines, where no reader on the
    // network reaches the service: the interfaces' own addresses come first.
    ServiceAddressChoices choices =
        ChooseServiceAddresses(InterfaceIpv4Addresses(), LocalHostAddress);
    if (simulated_) {
        // Simulated readers dial the service on the loopback address.
        choices.shown = "127.0.0.1";
        // The loopback entry goes to the front of the list, and ShowAddresses then selects it
        // because it is also the one shown.
        choices.entries.insert(choices.entries.begin(), choices.shown);
    }
    ShowAddresses(choices.entries, choices.shown);
    port_->setText(Text(std::string(kDefaultServicePort)));
    ShowModel();
}

void CQuorvanDlg::OnConnect() {
    // Only the port outcome raises a message box here; ShowModel runs for every outcome, so the
    // panes and buttons follow the model either way.
    if (logic_.Connect(CurrentInput()) == ConnectOutcome::kPortMessage) {
        ShowMessage(this, QString::fromUtf8(kPortMustBePositive));
    }
    ShowModel();
}

void CQuorvanDlg::OnDisconnect() {
    // The scan ends before the link closes.
    scanController_->StopContinuous();
    logic_.Disconnect(CurrentInput());
    ShowModel();
}

// The closure holds its own copy of the event and a QPointer, so it depends neither on the
// caller's reference nor on the window still existing when it runs. ApplyLinkEvent works the same
// way.
void CQuorvanDlg::ApplySessionEvent(const SessionEvent& event) {
    AfterSessionWaits([self = QPointer<CQuorvanDlg>(this), event] {
        if (self == nullptr) return;
        self->logic_.ApplySessionEvent(event);
        self->ShowModel();
    });
}

// Does nothing without a running scan, so the note appears only when a scan was really stopped.
// ShowModel is called here because the callers open a modal dialog next, and the note should be
// visible while it is open.
void CQuorvanDlg::StopScanForDialog() {
    if (!scanController_->Scanning()) return;
    scanController_->StopContinuous();
    logic_.Note("IDS_SESSION_SCAN_STOPPED");
    ShowModel();
}

void CQuorvanDlg::ApplyLinkEvent(const NotifyInfo& info) {
    AfterSessionWaits([self = QPointer<CQuorvanDlg>(this), info] {
        if (self == nullptr) return;
        self->logic_.ApplyLinkEvent(info);
        self->ShowModel();
    });
}

void CQuorvanDlg::OnReset() {
    logic_.Reset();
    ShowModel();
}

void CQuorvanDlg::OnReboot() {
    logic_.Reboot();
    ShowModel();
}

void CQuorvanDlg::OnReaderConfiguration() {
    const int chip = state_.Driver->GetChipType();
    // The scan is interrupted only for the chips that have a dialog below; for any other chip the
    // command does nothing and the scan goes on.
    if (chip == kChipAS3992 || chip == kChipR2000) StopScanForDialog();
    switch (chip) {
        case kChipAS3992:
            CAS399xDialog(state_, this).exec();
            break;
        case kChipR2000:
            CIndyDialog(state_, this).exec();
            break;
        default:
            break;
    }
}

void CQuorvanDlg::OnOperations() {
    // The row the operator has selected now: a double-clicked row index moves with sorting and
    // new rows.
    state_.SelectedEpc = scanController_->SelectedTagId();
    const int chip = state_.Driver->GetChipType();
    // The selection above is stored even when the chip has no operations dialog and the method
    // ends here.
    if (chip != kChipAS3992 && chip != kChipR2000) return;
    StopScanForDialog();
    CRecordDialog(state_, this).exec();
}

void CQuorvanDlg::OnHelp() {
    ShowUserGuide(this);
}

void CQuorvanDlg::OnAbout() {
    CAboutDlg(this).exec();
}

// Unlike the two commands above, this opens its dialog for every chip type.
void CQuorvanDlg::OnTagOpened() {
    StopScanForDialog();
    CTagDialog(state_, this).exec();
}

void CQuorvanDlg::OnProtocolRadio(const char* text) {
    ShowMessage(this, QString::fromUtf8(text));
}

// Reached from eventFilter when the left button is released, so a drag sends one value, the final
// one, instead of every step on the way.
void CQuorvanDlg::OnPowerReleased() {
    const int position = power_->value();
    powerLabel_->setText(Text(PowerLabelOnRelease(position)));
    logic_.SendPower(position);
}

void CQuorvanDlg::OnSensitivityReleased() {
    const int position = sensitivity_->value();
    sensitivityLabel_->setText(Text(SensitivityLabel(position)));
    logic_.SendSensitivity(position);
}

void CQuorvanDlg::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && event->modifiers() == Qt::NoModifier) {
        // The window has no default button: Enter closes it like Escape, except that a push
        // button with the focus takes the key, as in any dialog.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
        } else if (CloseConfirmed()) {
            // accept() does not pass through reject(), so the question is asked here. Escape and
            // the title bar's close button both reach reject(), which asks there; each way out
            // asks once.
            accept();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

void CQuorvanDlg::reject() {
    if (CloseConfirmed()) QDialog::reject();
}

bool CQuorvanDlg::CloseConfirmed() {
    const CScanController& scan = *scanController_;
    // A scan stopped but not yet wound down still has reads to hand over.
    const bool scanRunning = scan.Scanning() || !scan.WorkerIdle();
    if (!CloseAsksFirst(scanRunning, scan.UniqueCount())) return true;
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kProgramName),
                    Text(CloseQuestionText()), QMessageBox::Yes | QMessageBox::No, this);
    // Enter and Escape both answer No, so a stray key keeps the window and its tag list.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// Watches the trackbars and the hot zone. Returning true tells Qt the event is finished; all other
// events go on to their widget.
bool CQuorvanDlg::eventFilter(QObject* watched, QEvent* event) {
    const bool release = event->type() == QEvent::MouseButtonRelease &&
                         static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    if (watched == power_) {
        // A changed position repaints the trackbar, so its label follows the handle during a drag
        // without anything being sent. The paint event itself passes on and draws the trackbar.
        if (event->type() == QEvent::Paint) {
            powerLabel_->setText(Text(PowerLabelOnDraw(power_->value())));
        } else if (release) {
            // The trackbar takes the release first, so that the position is its final one.
            power_->event(event);
            OnPowerReleased();
            return true;
        }
    } else if (watched == sensitivity_) {
        if (event->type() == QEvent::Paint) {
            sensitivityLabel_->setText(Text(SensitivityLabel(sensitivity_->value())));
        } else if (release) {
            // The slider is given the release by hand, so the filter must return true afterwards,
            // or the slider would handle it a second time.
            sensitivity_->event(event);
            OnSensitivityReleased();
            return true;
        }
    } else if (watched == hotZone_) {
        OnHotZoneMouse(event);
    }
    return QDialog::eventFilter(watched, event);
}

void CQuorvanDlg::OnHotZoneMouse(QEvent* event) {
    if (event->type() != QEvent::MouseMove && event->type() != QEvent::MouseButtonPress) return;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    // One test decides both the cursor and the click, so the hand cursor shows exactly where a
    // click can open the page.
    const bool inside = StrictlyInside(hotZone_->width(), hotZone_->height(), at.x(), at.y());
    if (inside) {
        hotZone_->setCursor(Qt::PointingHandCursor);
    } else {
        hotZone_->unsetCursor();
    }
    if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && inside) {
        // The setting is read at each click, so an edited setting.ini takes effect without a
        // restart.
        const QUrl page = HomePage();
        if (!page.isEmpty()) QDesktopServices::openUrl(page);
    }
}

// Takes a snapshot of the connection fields for the logic. Nothing is checked here: a list without
// a selection gives index -1, and the port is passed on as typed.
ConnectInput CQuorvanDlg::CurrentInput() const {
    ConnectInput input;
    input.chipIndex = chipList_->currentIndex();
    input.serialPortIndex = portList_->currentIndex();
    input.baudIndex = baudList_->currentIndex();
    input.serverMode = ServerChecked();
    input.addressText = address_->currentText().toStdString();
    input.portText = port_->text().toStdString();
    return input;
}

void CQuorvanDlg::ShowAddresses(const std::vector<std::string>& entries, const std::string& shown) {
    address_->clear();
    for (const std::string& entry : entries)
        address_->addItem(Text(entry));
    // findText gives -1 when the shown address is not among the entries, which leaves nothing
    // selected; setEditText then still puts it in the edit field.
    address_->setCurrentIndex(address_->findText(Text(shown)));
    address_->setEditText(Text(shown));
}

QString CQuorvanDlg::LinkText() const {
    return linkList_->currentText();
}

bool CQuorvanDlg::ServerChecked() const {
    return server_->isChecked();
}

// Call it after a change to the logic, from the window's thread. It can be repeated freely, since
// the trackbars and the picture are touched only when they have changed.
void CQuorvanDlg::ShowModel() {
    const WindowModel& model = logic_.Model();
    for (size_t i = 0; i < panes_.size(); ++i)
        panes_[i]->setText(Text(model.panes[i]));
    connect_->setEnabled(model.connectEnabled);
    disconnect_->setEnabled(model.disconnectEnabled);
    // The driver that opened the link is the one that closes it.
    const bool choice = logic_.LinkChoiceOpen();
    // Both conditions must hold: with a serial link open, the serial lists suit the link but stay
    // disabled because the choice is closed.
    const LinkEnabling enabling = EnablingForLink(linkList_->currentIndex());
    chipList_->setEnabled(choice);
    linkList_->setEnabled(choice);
    portList_->setEnabled(choice && enabling.serialLists);
    baudList_->setEnabled(choice && enabling.serialLists);
    server_->setEnabled(choice && enabling.tcpControls);
    client_->setEnabled(choice && enabling.tcpControls);
    // The positions are applied once per revision; otherwise each refresh would pull a trackbar
    // back from where the operator has moved it.
    if (model.trackbarRevision != trackbarRevisionShown_) {
        trackbarRevisionShown_ = model.trackbarRevision;
        // The minimum goes first because setValue clamps to the current range: going from minimum
        // 10 to 0 with position 5, the reverse order would leave the trackbar at 10.
        power_->setMinimum(model.trackbars.power.minimum);
        power_->setValue(model.trackbars.power.position);
        sensitivity_->setMinimum(model.trackbars.sensitivity.minimum);
        sensitivity_->setValue(model.trackbars.sensitivity.position);
    }
    ShowChipPicture();
}

void CQuorvanDlg::ShowChipPicture() {
    const QString name =
        Text(MainWindowLogic::ChipPictureName(chipList_->currentIndex(), state_.Connected));
    const QString file = name + QStringLiteral(".png");
    // Compares names, so the picture is loaded again only when the chip or the connected state
    // leads to another one.
    if (file == pictureShown_) return;
    const QPixmap picture = LoadPicture(name);
    if (picture.isNull()) {
        // No picture: the frame keeps its size and shows nothing.
        chipPicture_->setPixmap(QPixmap());
        // An empty name never equals one ending in .png, so the next ShowModel tries to load the
        // picture again.
        pictureShown_.clear();
        return;
    }
    chipPicture_->setFixedSize(picture.size());
    chipPicture_->setPixmap(picture);
    pictureShown_ = file;
}

}  // namespace quorvan
