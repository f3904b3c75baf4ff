// The main window's behaviour apart from the toolkit: the current driver on chip and link
// changes, connect and disconnect over the serial link, as a TCP client and as the TCP service,
// the TCP link events, reset and reboot, the RF power and sensitivity sends, and what the status
// panes, the two buttons and the trackbars show as a result. The window feeds it the operator's
// choices and shows its Model(); everything runs on the user-interface thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "kestavi/kestavi.h"
#include "session/session.h"
#include "window/mainstate.h"
#include "window/status.h"
#include "window/trackbars.h"

namespace quorvan {

// Text of the message box of a port field that no TCP port can be.
inline constexpr char kPortMustBePositive[] = "端口号必须大于0";

// Config types of the settings the trackbars exchange.
inline constexpr int32_t kConfigSensitivity = 6;
inline constexpr int32_t kConfigRfPower = 7;
// An RF power or sensitivity of 255 asks the reader for its current value.
inline constexpr uint8_t kAskReaderValue = 255;

// The window's selections at the time of a connect or disconnect.
struct ConnectInput {
    int chipIndex = 1;
    int serialPortIndex = 0;
    int baudIndex = 6;
    bool serverMode = false;
    std::string addressText;
    std::string portText;
};

struct WindowModel {
    std::array<std::string, kPaneCount> panes;
    bool connectEnabled = true;
    bool disconnectEnabled = false;
    Trackbars trackbars = OpeningTrackbars();
    // Counts every setting of the trackbars, so that the window re-applies even equal values
    // over positions the operator has moved.
    unsigned trackbarRevision = 0;
};

// Whether closing the window asks the operator first: the scan would be cut off, and the tags in
// the list lost.
bool CloseAsksFirst(bool scanRunning, size_t tagsInList);
// The question, in the active language (English when the file lacks it).
std::string CloseQuestionText();

enum class ConnectOutcome {
    kDone,
    kPortMessage,  // show kPortMustBePositive; nothing was attempted
};

class MainWindowLogic {
  public:
    // notify: the TCP notify callback registered before every TCP connect, disconnect, service
    // start and stop; it must hand the event to the user-interface thread (ApplyLinkEvent).
    MainWindowLogic(MainWindowState& state, NotifyCallback notify);

    // From now on every exchange is a job of session, and state.Driver is the session's driver
    // (set by Open). Without a session the logic calls the drivers itself.
    void UseSession(ReaderSession* session) { session_ = session; }
    // How the logic ends a continuous scan itself (a reader dialing the service): the window's own
    // stop, so that its scan button and figures follow. Without one the session's scan is stopped.
    void SetScanStop(std::function<void()> stop) { scanStop_ = std::move(stop); }

    // The status panes of the opening and its driver: chip AS3992 over COM.
    void Open(std::string_view linkText);
    // Both are refused (false, nothing changed) while a link is open or the service runs: the
    // driver that opened the link is the one that closes it.
    bool ChangeChip(int chip);
    bool ChangeLink(int link, std::string_view linkText, bool serverMode);
    // Whether the chip, link, Server/Client, port and baud lists may be changed now.
    bool LinkChoiceOpen() const;
    // Rewrites the connection pane (link change, client and server mode).
    void ShowConnection(std::string_view linkText, bool serverMode);

    ConnectOutcome Connect(const ConnectInput& input);
    void Disconnect(const ConnectInput& input);
    // One TCP link event, in order of arrival.
    void ApplyLinkEvent(const NotifyInfo& info);
    // One event of the session's reconnect, in order of arrival.
    void ApplySessionEvent(const SessionEvent& event);
    bool Reconnecting() const { return reconnecting_; }

    void Reset();
    void Reboot();
    // A release of the power or sensitivity trackbar at `position`.
    void SendPower(int position);
    void SendSensitivity(int position);

    // The note of key in the note pane (remembered for a language switch).
    void Note(TextKey key) { SetNote(key); }

    // The status panes again in the active language (the language switch).
    void ShowPanesAgain(std::string_view linkText, bool serverMode);

    const WindowModel& Model() const { return model_; }

    // Base name of the chip picture ("AS3992", "R500_GRAY", ...).
    static std::string ChipPictureName(int chipIndex, bool connected);

  private:
    void SetPane(StatusPane pane, const std::optional<std::string>& text);
    // The note of key, remembered in NoteKey, when both the label and the key have texts.
    void SetNote(TextKey key);
    // A note made of texts of the active language and values: made again on a language switch.
    void SetComposedNote(std::function<std::string()> compose, TextKey key = {});
    // The work state pane shows the text of key (remembered for a language switch).
    void SetWorkState(TextKey key);
    void ShowDevice(std::string value);
    void SetTrackbars(const Trackbars& trackbars);
    void SetButtonsConnected(bool connected);
    bool TakeEndpoint(const ConnectInput& input);
    void SerialConnect(const ConnectInput& input);
    void ClientConnect();
    void StartService();
    void DisconnectLink();
    void StopService();
    void ReadVersionsOverTcp();
    void ReadBackSettings();
    // Picks the real driver for the chip and link now set in state_.Driver.
    void PickDriver();
    // Runs fn as a job of the session (or at once without one).
    int32_t Exchange(const char* what, std::function<int32_t()> fn);
    void RememberLink();
    void ShowReconnecting(int attempt);

    MainWindowState& state_;
    ReaderSession* session_ = nullptr;
    std::function<void()> scanStop_;
    bool reconnecting_ = false;
    NotifyCallback notify_;
    WindowModel model_;
    std::string deviceValue_;   // pane 0's value, shown again after a language switch
    std::string workStateKey_;  // what pane 2 shows; a reconnect shows its attempt
    int reconnectAttempt_ = 0;
    std::function<std::string()> note_;  // pane 3's value in the active language
    std::string endpointAddress_;        // what state_.Endpoint.address points at
};

}  // namespace quorvan
