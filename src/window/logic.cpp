/*
 * Carries the operator's actions and the queued link events to the current driver and turns the
 * results into the model's panes, buttons and trackbars. Open chooses the driver that the other
 * calls go through, so it comes first, and UseSession before it. Connected, ServiceRunning and
 * reconnecting_ decide which actions and events count. With a session, a lost client link becomes
 * a search that ApplySessionEvent follows until the link is back or Disconnect ends it. Notes and
 * work states are remembered as functions and keys, not as finished text, so that ShowPanesAgain
 * can make them anew in another language.
 */
#include "window/logic.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "language/language.h"
#include "window/lists.h"
#include "window/ports.h"

namespace quorvan {
namespace {

constexpr size_t kVersionBytes = 40;
constexpr int32_t kClientLinkMode = 1;
constexpr const char* kGray = "_GRAY";
constexpr char kCloseQuestionKey[] = "IDS_WINDOW_CLOSE_QUESTION";
constexpr char kCloseQuestion[] = "The tag list holds tags or a scan is running. Close anyway?";
constexpr char kScanStoppedForReaderKey[] = "IDS_SESSION_SCAN_STOPPED_READER";

void Trace(const char* line) {
    std::fputs(line, stdout);
    // Flushed so that the line appears at once even when the output is a pipe or a file, which is
    // buffered in blocks.
    std::fflush(stdout);
}

}  // namespace

bool CloseAsksFirst(bool scanRunning, size_t tagsInList) {
    return scanRunning || tagsInList > 0;
}

std::string CloseQuestionText() {
    std::string text;
    if (!LookupLanguageText(&text, kCloseQuestionKey)) text = kCloseQuestion;
    return text;
}

// The state is held by reference and must outlive this object.
MainWindowLogic::MainWindowLogic(MainWindowState& state, NotifyCallback notify)
    : state_(state), notify_(notify) {}

void MainWindowLogic::Open(std::string_view linkText) {
    state_.Connected = false;
    state_.ServiceRunning = false;
    state_.ReaderSettings.mode = 0;
    SetPane(kPaneDevice, PaneText(kPaneDevice));
    SetPane(kPaneConnection, PaneText(kPaneConnection, linkText));
    SetWorkState(keys::kDisconnected);
    SetComposedNote({});
    SetTrackbars(OpeningTrackbars());
    UHF& base = Drivers().uhf;
    // The pair is set on the base driver first, because SelectDriver chooses by the chip and link
    // of the driver it is given.
    base.SetChipType(kInitialChip);
    base.SetLinkType(kInitialLink);
    UHF& first = SelectDriver(base);
    if (session_ != nullptr) {
        session_->SetCurrent(first);
        // With a session the state holds the proxy from here on; later changes of driver happen
        // behind it, through SetCurrent.
        state_.Driver = &session_->Proxy();
    } else {
        state_.Driver = &first;
    }
    SetButtonsConnected(false);
}

bool MainWindowLogic::LinkChoiceOpen() const {
    // A search counts as an open link although Connected is false by then: the session still
    // repeats the connect on the driver that opened it.
    return !state_.Connected && !state_.ServiceRunning && !reconnecting_;
}

void MainWindowLogic::PickDriver() {
    UHF& next = SelectDriver(*state_.Driver);
    if (session_ == nullptr) {
        state_.Driver = &next;
        return;
    }
    // SelectDriver gave back its argument, which is the proxy here. Handing that to SetCurrent
    // would make the proxy stand for itself.
    if (&next == state_.Driver) {
        // No driver for the pair: the real one stays and takes the pair, as without a session.
        UHF& real = session_->Current();
        real.SetChipType(next.GetChipType());
        real.SetLinkType(next.GetLinkType());
        return;
    }
    session_->SetCurrent(next);
}

bool MainWindowLogic::ChangeChip(int chip) {
    if (!LinkChoiceOpen()) return false;
    // Written to the driver before PickDriver runs, which reads the chip and link from there.
    state_.Driver->SetChipType(chip);
    PickDriver();
    // When there is nothing for this chip, the trackbars and their revision stay as they are.
    if (const auto trackbars = TrackbarsForChip(chip)) SetTrackbars(*trackbars);
    return true;
}

bool MainWindowLogic::ChangeLink(int link, std::string_view linkText, bool serverMode) {
    if (!LinkChoiceOpen()) return false;
    state_.Driver->SetLinkType(link);
    PickDriver();
    ShowConnection(linkText, serverMode);
    return true;
}

// The driver that the session hands to the job is ignored, so fn itself names the one it means,
// such as as3992Tcp. fn is passed on by reference and often refers to its caller's locals, which
// requires Call to return only after the job has run.
int32_t MainWindowLogic::Exchange(const char* what, std::function<int32_t()> fn) {
    if (session_ == nullptr) return fn();
    return session_->Call(what, [&fn](UHF&, SessionCall&) { return fn(); });
}

void MainWindowLogic::RememberLink() {
    if (session_ == nullptr) return;
    // What a reconnect repeats: the same connect with the same parameters.
    if (state_.Driver->GetLinkType() == kLinkTcp) {
        // The address is captured as a string of its own and the endpoint built anew for each
        // attempt, because state_.Endpoint.address points into endpointAddress_, which the next
        // TakeEndpoint overwrites.
        session_->LinkOpened([address = endpointAddress_, port = state_.Endpoint.port](UHF& d) {
            TcpEndpoint endpoint{};
            endpoint.address = address.c_str();
            endpoint.port = port;
            return d.Connect(&endpoint);
        });
    } else {
        // Connect takes a pointer and can fill in the structure, as SerialConnect relies on for
        // the versions. Each attempt therefore gets a copy, and the remembered parameters stay
        // unchanged.
        session_->LinkOpened([info = state_.Info](UHF& d) {
            ReaderInfo copy = info;
            return d.Connect(&copy);
        });
    }
}

void MainWindowLogic::ShowConnection(std::string_view linkText, bool serverMode) {
    SetPane(kPaneConnection, PaneText(kPaneConnection, ConnectionValue(linkText, serverMode)));
}

// kDone says only that no port message is due: a connect that failed returns it as well, and its
// failure is told through the panes.
ConnectOutcome MainWindowLogic::Connect(const ConnectInput& input) {
    switch (state_.Driver->GetLinkType()) {
        case kLinkCom:
            SerialConnect(input);
            break;
        case kLinkTcp:
            // The callback has to be in place before the connect, since ClientConnect leaves the
            // report of a failure to it.
            Exchange(sessionkeys::kConnect, [this] {
                Drivers().as3992Tcp.SetNotifyCallBack(notify_);
                return 1;
            });
            if (!TakeEndpoint(input)) return ConnectOutcome::kPortMessage;
            if (input.serverMode) {
                StartService();
            } else {
                ClientConnect();
            }
            break;
        default:
            break;
    }
    return ConnectOutcome::kDone;
}

void MainWindowLogic::Disconnect(const ConnectInput& input) {
    if (session_ != nullptr) {
        // The scan ends before the link closes, and a reconnect under way ends at once.
        session_->StopScan();
        session_->CancelReconnect();
    }
    if (reconnecting_) {
        // Connected has been false since the link was lost, so this flag is what still kept the
        // chip and link lists locked.
        reconnecting_ = false;
        SetButtonsConnected(false);
        ShowDevice({});
        SetWorkState(keys::kDisconnected);
        SetNote(keys::kDisconnectSuccess);
        // Nothing is open between attempts, but an attempt may have succeeded just now: this job
        // runs after it, on the session's thread, and closes what it opened.
        if (session_ != nullptr) {
            session_->Call(sessionkeys::kDisconnect, [this](UHF& driver, SessionCall&) {
                // Asked inside the job, because an attempt could still open the link between a
                // test made out here and the job's turn.
                if (session_->LinkOpen()) driver.Disconnect(nullptr);
                session_->LinkClosed();
                return 1;
            });
        }
        return;
    }
    switch (state_.Driver->GetLinkType()) {
        case kLinkCom:
            DisconnectLink();
            break;
        case kLinkTcp:
            Exchange(sessionkeys::kDisconnect, [this] {
                Drivers().as3992Tcp.SetNotifyCallBack(notify_);
                return 1;
            });
            if (input.serverMode) {
                StopService();
            } else {
                DisconnectLink();
            }
            break;
        default:
            break;
    }
}

void MainWindowLogic::SerialConnect(const ConnectInput& input) {
    // Emptied so that the versions and serial number of an earlier reader are not carried into
    // this connect.
    state_.Info = {};
    // Entry 0 of the port list is COM1, so the port number is the index plus one.
    const int port = input.serialPortIndex + 1;
    state_.Info.portNumber = static_cast<uint8_t>(port);
    state_.Info.baudRate = BaudRateForIndex(input.baudIndex);
    if (state_.Driver->Connect(&state_.Info) != 1) {
        // The text is made once to see whether there is any; if not, the note pane is left alone.
        // The function handed over keeps the port by value, to make the note again after a
        // language switch.
        if (!SerialConnectFailedNote(port).empty())
            SetComposedNote([port] { return SerialConnectFailedNote(port); }, keys::kConnectFailed);
        return;
    }
    SetButtonsConnected(true);
    state_.Connected = true;
    RememberLink();
    // An AS3992 shows its versions and has its power and sensitivity read back; an R2000 shows its
    // serial number and gets a given set of trackbars below. With other chips the device pane and
    // the trackbars keep what they had.
    if (input.chipIndex == kChipAS3992) {
        ShowDevice(VersionsValue(state_.Info.hardwareVersion, state_.Info.softwareVersion));
        ReadBackSettings();
    } else if (input.chipIndex == kChipR2000) {
        ShowDevice(SerialNumberValue(state_.Info.serialNumber));
    }
    SetWorkState(keys::kConnected);
    SetNote(keys::kConnectSuccess);
    if (input.chipIndex == kChipR2000) SetTrackbars(R2000ConnectedTrackbars());
}

bool MainWindowLogic::TakeEndpoint(const ConnectInput& input) {
    state_.Endpoint = {};
    // The endpoint holds a bare pointer to these characters, so the string is a member and the
    // pointer is taken again after each assignment.
    endpointAddress_ = AddressFieldText(input.addressText);
    state_.Endpoint.address = endpointAddress_.c_str();
    const std::optional<int32_t> port = ParsePortField(input.portText);
    if (!port) return false;
    state_.Endpoint.port = static_cast<uint32_t>(*port);
    return true;
}

void MainWindowLogic::ClientConnect() {
    if (state_.Driver->Connect(&state_.Endpoint) != 1) return;  // the notify callback reports it
    SetButtonsConnected(true);
    state_.Connected = true;
    RememberLink();
    ReadVersionsOverTcp();
    ReadBackSettings();
    SetWorkState(keys::kConnected);
    SetNote(keys::kConnectSuccess);
}

void MainWindowLogic::StartService() {
    if (Exchange(sessionkeys::kConnect,
                 [this] { return Drivers().as3992Tcp.StartService(&state_.Endpoint); }) == 1) {
        SetButtonsConnected(true);
        // Connected is not set here: it follows when a reader dials in and ApplyLinkEvent hears of
        // it.
        state_.ServiceRunning = true;
        SetWorkState(keys::kServiceStarted);
    } else {
        SetWorkState(keys::kServiceStartFailed);
    }
    SetComposedNote({});
}

void MainWindowLogic::DisconnectLink() {
    SetButtonsConnected(false);
    if (!state_.Connected) return;
    if (state_.Driver->Disconnect(&state_.Info) != 1) return;
    // Told only after the driver has closed the link. ApplyLinkEvent asks the session's LinkOpen
    // to decide whether an event means a loss worth a search.
    if (session_ != nullptr) session_->LinkClosed();
    ShowDevice({});
    SetWorkState(keys::kDisconnected);
    SetNote(keys::kDisconnectSuccess);
    state_.Connected = false;
}

void MainWindowLogic::StopService() {
    SetButtonsConnected(false);
    if (!state_.ServiceRunning) return;
    Exchange(sessionkeys::kDisconnect, [] { return Drivers().as3992Tcp.StopService(); });
    ShowDevice({});
    SetWorkState(keys::kServiceStopped);
    SetComposedNote({});
    // A reader that had dialed in goes with the service, so both flags fall together.
    state_.Connected = false;
    state_.ServiceRunning = false;
}

// In client mode only a failure or a loss matters, since ClientConnect shows a success itself. In
// server mode both directions count, a reader dialing in and a reader leaving.
void MainWindowLogic::ApplyLinkEvent(const NotifyInfo& info) {
    if (info.linkMode == kClientLinkMode) {
        // The attempts of a reconnect report themselves through the session.
        if (info.clientConnected != 0 || reconnecting_) return;
        if (session_ != nullptr && state_.Connected && session_->LinkOpen()) {
            // A link that was up is looked for again; Disconnect ends the search.
            state_.Connected = false;
            reconnecting_ = true;
            SetNote(keys::kLinkFailedOrLost);
            // The first attempt is shown here, without waiting for an event of the session, and
            // before LinkLost hands the search over to it.
            ShowReconnecting(1);
            session_->LinkLost();
            return;
        }
        ShowDevice({});
        // Connected still tells how things stood before the event: true means that a link was
        // lost, false that a connect failed. Hence it is cleared only after this choice.
        SetWorkState(state_.Connected ? keys::kDisconnected : keys::kClientConnectFailed);
        SetNote(keys::kLinkFailedOrLost);
        state_.Connected = false;
        return;
    }
    // Events are applied after they were queued; one that was on its way while the operator
    // stopped the service describes a link that no longer exists.
    if (!state_.ServiceRunning) return;
    if (info.serverConnected != 0) {
        state_.Connected = true;
        // peerAddress is a fixed array that may be full to its last byte, so strnlen bounds the
        // read.
        const std::string address(info.peerAddress,
                                  strnlen(info.peerAddress, sizeof info.peerAddress));
        const uint16_t peerPort = info.peerPort;
        bool scanStopped = false;
        // The scan ran on the reader this one replaced, and the exchanges below need the link to
        // themselves: it ends here instead of going on with a reader nobody started it on.
        if (session_ != nullptr && session_->ScanWanted()) {
            if (scanStop_) {
                scanStop_();
            } else {
                session_->StopScan();
            }
            scanStopped = true;
        }
        // The function holds the address, port and flag by value, because it runs again at each
        // language switch, when info is long gone. The key names the scan message only if a scan
        // was stopped; otherwise it is empty.
        SetComposedNote(
            [address, peerPort, scanStopped] {
                std::string note = PeerConnectedNote(address.c_str(), peerPort);
                std::string stopped;
                if (scanStopped && LookupLanguageText(&stopped, kScanStoppedForReaderKey))
                    note += "   " + stopped;
                return note;
            },
            scanStopped ? TextKey(kScanStoppedForReaderKey) : TextKey());
        ReadVersionsOverTcp();
        ReadBackSettings();
    } else {
        // ServiceRunning stays true, so the next reader that dials in is still taken.
        state_.Connected = false;
        SetNote(keys::kReaderDisconnected);
    }
}

void MainWindowLogic::ShowReconnecting(int attempt) {
    std::string format;
    if (!LookupLanguageText(&format, "IDS_SESSION_RECONNECTING")) return;
    std::string text = format;
    // The number is put in by hand, so text from the language file is not used as a printf format.
    // With "Try %d now" and attempt 3, at is 4, the two characters of "%d" are skipped and "Try 3
    // now" results. A text without "%d" is shown as it is.
    if (const size_t at = format.find("%d"); at != std::string::npos)
        text = format.substr(0, at) + std::to_string(attempt) + format.substr(at + 2);
    SetPane(kPaneWorkState, PaneText(kPaneWorkState, text));
    reconnectAttempt_ = attempt;
    // Disconnect has to stay usable during the search, as it is the operator's way to end it.
    model_.connectEnabled = false;
    model_.disconnectEnabled = true;
}

void MainWindowLogic::ApplySessionEvent(const SessionEvent& event) {
    if (!reconnecting_ && state_.Connected && event.kind == SessionEvent::Kind::kReconnecting) {
        // The session found the link gone by itself (a serial device that went away).
        state_.Connected = false;
        reconnecting_ = true;
        SetNote(keys::kLinkFailedOrLost);
    }
    // Events queued before a Disconnect describe attempts that have ended.
    if (!reconnecting_) return;
    switch (event.kind) {
        case SessionEvent::Kind::kReconnecting:
            ShowReconnecting(event.attempt);
            break;
        case SessionEvent::Kind::kReconnected:
            reconnecting_ = false;
            state_.Connected = true;
            SetButtonsConnected(true);
            // The value from the first connect is still there, since the loss did not clear it;
            // the reader is not asked again.
            ShowDevice(deviceValue_);
            SetWorkState(keys::kConnected);
            SetNote("IDS_SESSION_RECONNECTED");
            break;
        case SessionEvent::Kind::kReconnectEnded:
            break;
    }
}

void MainWindowLogic::Reset() {
    SetNote(state_.Driver->Reset() == 1 ? keys::kResetSuccess : keys::kResetFailed);
}

void MainWindowLogic::Reboot() {
    SetNote(state_.Driver->Reboot() == 1 ? keys::kRebootSuccess : keys::kRebootFailed);
}

void MainWindowLogic::SendPower(int position) {
    // Config gets the whole settings structure and a type that says which setting is meant, so the
    // new value is stored there first. The outcome goes to standard output, not to a pane.
    state_.ReaderSettings.rfPower = RfPowerToSend(position);
    const bool done = state_.Driver->Config(&state_.ReaderSettings, kConfigRfPower) != 0;
    Trace(done ? "Set rf power success\r\n" : "Set rf power failed\r\n");
}

void MainWindowLogic::SendSensitivity(int position) {
    state_.ReaderSettings.sensitivity = SensitivityToSend(position);
    const bool done = state_.Driver->Config(&state_.ReaderSettings, kConfigSensitivity) != 0;
    Trace(done ? "Set sensitivity success\r\n" : "Set sensitivity failed\r\n");
}

void MainWindowLogic::ShowPanesAgain(std::string_view linkText, bool serverMode) {
    // The device pane shows what the reader said at connect time, whichever link and chip, and
    // goes on showing it while the link is looked for again.
    SetPane(kPaneDevice, PaneText(kPaneDevice, state_.Connected || reconnecting_ ? deviceValue_
                                                                                 : std::string()));
    ShowConnection(linkText, serverMode);
    // During a search workStateKey_ still names the state before the loss, so the attempt's text
    // is built from its remembered number instead.
    if (reconnecting_) {
        ShowReconnecting(reconnectAttempt_);
    } else if (!workStateKey_.empty()) {
        SetWorkState(workStateKey_);
    }
    // Running note_ again, rather than keeping its last text, is what brings the note into the new
    // language with its values intact.
    SetPane(kPaneNote, note_ ? PaneText(kPaneNote, note_()) : PaneText(kPaneNote));
}

std::string MainWindowLogic::ChipPictureName(int chipIndex, bool connected) {
    // An index outside the list, such as -1 for no selection, gives "R2000_GRAY" even when
    // connected is true.
    if (chipIndex < 0 || chipIndex >= kChipCount) return std::string("R2000") + kGray;
    static constexpr const char* kNames[kChipCount] = {"AS3991", "AS3992", "AS3993", "R500",
                                                       "R2000"};
    return std::string(kNames[chipIndex]) + (connected ? "" : kGray);
}

void MainWindowLogic::SetPane(StatusPane pane, const std::optional<std::string>& text) {
    // Without a text the pane keeps what it showed before.
    if (text) model_.panes[static_cast<size_t>(pane)] = *text;
}

void MainWindowLogic::SetNote(TextKey key) {
    std::string text;
    if (!LookupLanguageText(&text, key) || !PaneText(kPaneNote, text)) return;
    // The function owns a copy of the key and looks it up at each run, so the note follows the
    // language active at that time.
    SetComposedNote(
        [key = std::string(key)] {
            std::string now;
            LookupLanguageText(&now, key);
            return now;
        },
        key);
}

void MainWindowLogic::SetComposedNote(std::function<std::string()> compose, TextKey key) {
    // Made before anything is changed: if the pane has no text for it, the pane, note_ and NoteKey
    // all keep the previous note and still agree.
    const std::optional<std::string> pane =
        compose ? PaneText(kPaneNote, compose()) : PaneText(kPaneNote);
    if (!pane) return;
    SetPane(kPaneNote, pane);
    note_ = std::move(compose);
    state_.NoteKey = std::string(key);
}

void MainWindowLogic::SetWorkState(TextKey key) {
    // Copied first: key may be the remembered one itself.
    std::string remembered(key);
    SetPane(kPaneWorkState, PaneTextOfKey(kPaneWorkState, remembered));
    workStateKey_ = std::move(remembered);
}

void MainWindowLogic::ShowDevice(std::string value) {
    deviceValue_ = std::move(value);
    SetPane(kPaneDevice, PaneText(kPaneDevice, deviceValue_));
}

void MainWindowLogic::SetTrackbars(const Trackbars& trackbars) {
    model_.trackbars = trackbars;
    ++model_.trackbarRevision;
}

void MainWindowLogic::SetButtonsConnected(bool connected) {
    model_.connectEnabled = !connected;
    model_.disconnectEnabled = connected;
}

void MainWindowLogic::ReadVersionsOverTcp() {
    // Zeroed, so that both read as empty strings if GetVersion writes nothing; its result is not
    // looked at.
    char hardware[kVersionBytes] = {};
    char software[kVersionBytes] = {};
    Exchange(sessionkeys::kSettings,
             [&] { return Drivers().as3992Tcp.GetVersion(hardware, software); });
    ShowDevice(VersionsValue(hardware, software));
}

void MainWindowLogic::ReadBackSettings() {
    ReaderConfig& settings = state_.ReaderSettings;
    // The request value goes out in the same field that the answer is then read from, so it is set
    // again before each exchange. If either exchange fails, the trackbars stay as they are, even
    // when the power had already been read.
    settings.rfPower = kAskReaderValue;
    if (state_.Driver->Config(&settings, kConfigRfPower) != 1) return;
    settings.sensitivity = kAskReaderValue;
    if (state_.Driver->Config(&settings, kConfigSensitivity) != 1) return;
    SetTrackbars(ReadBackTrackbars(settings.rfPower, settings.sensitivity));
}

}  // namespace quorvan
