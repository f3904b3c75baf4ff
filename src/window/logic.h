// The main window's behaviour apart from the toolkit: the current driver on chip and link
// changes, connect and disconnect over the serial link, as a TCP client and as the TCP service,
// the TCP link events, reset and reboot, the RF power and sensitivity sends, and what the status
// panes, the two buttons and the trackbars show as a result. The window feeds it the operator's
// choices and shows its Model(); everything runs on the user-interface thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kestavi/kestavi.h"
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

    // The status panes of the opening and its driver: chip AS3992 over COM.
    void Open(std::string_view linkText);
    void ChangeChip(int chip);
    void ChangeLink(int link, std::string_view linkText, bool serverMode);
    // Rewrites the connection pane (link change, client and server mode).
    void ShowConnection(std::string_view linkText, bool serverMode);

    ConnectOutcome Connect(const ConnectInput& input);
    void Disconnect(const ConnectInput& input);
    // One TCP link event, in order of arrival.
    void ApplyLinkEvent(const NotifyInfo& info);

    void Reset();
    void Reboot();
    // A release of the power or sensitivity trackbar at `position`.
    void SendPower(int position);
    void SendSensitivity(int position);

    // The status panes again in the active language (the language switch).
    void ShowPanesAgain(std::string_view linkText, bool serverMode);

    const WindowModel& Model() const { return model_; }

    // Base name of the chip picture ("AS3992", "R500_GRAY", ...).
    static std::string ChipPictureName(int chipIndex, bool connected);

  private:
    void SetPane(StatusPane pane, const std::optional<std::string>& text);
    // The note of key, remembered in NoteKey, when both the label and the key have texts.
    void SetNote(TextKey key);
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

    MainWindowState& state_;
    NotifyCallback notify_;
    WindowModel model_;
    std::string deviceValue_;      // pane 0's value, shown again after a language switch
    std::string endpointAddress_;  // what state_.Endpoint.address points at
};

}  // namespace quorvan
