// The main window's status texts: the four panes, each a label directly followed by a value, and
// the keys of the values. A pane is written only when its label has a text; a value whose key
// has none is left out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "language/language.h"

namespace quorvan {

enum StatusPane : int { kPaneDevice, kPaneConnection, kPaneWorkState, kPaneNote, kPaneCount };

// Keys of the texts the status bar shows.
namespace keys {
inline constexpr TextKey kConnected = "IDD102_117";
inline constexpr TextKey kDisconnected = "IDD102_118";
inline constexpr TextKey kConnectSuccess = "IDD102_119";
inline constexpr TextKey kConnectFailed = "IDD102_120";
inline constexpr TextKey kDisconnectSuccess = "IDD102_121";
inline constexpr TextKey kResetSuccess = "IDD102_151";
inline constexpr TextKey kResetFailed = "IDD102_152";
inline constexpr TextKey kRebootSuccess = "IDD102_153";
inline constexpr TextKey kRebootFailed = "IDD102_154";
inline constexpr TextKey kClientSuffix = "IDD102_164";
inline constexpr TextKey kServerSuffix = "IDD102_165";
inline constexpr TextKey kLinkFailedOrLost = "IDD102_166";
inline constexpr TextKey kClientConnectFailed = "IDD102_167";
inline constexpr TextKey kServiceStarted = "IDD102_168";
inline constexpr TextKey kServiceStartFailed = "IDD102_169";
inline constexpr TextKey kServiceStopped = "IDD102_170";
inline constexpr TextKey kReaderConnected = "IDD102_171";
inline constexpr TextKey kReaderDisconnected = "IDD102_172";
inline constexpr TextKey kNoSerialDevice = "IDD102_173";
inline constexpr TextKey kSerialPermissionDenied = "IDD102_174";
}  // namespace keys

// The label key of a pane.
TextKey PaneLabelKey(StatusPane pane);

// Label + value, or nothing when the label has no text.
std::optional<std::string> PaneText(StatusPane pane, std::string_view value = {});
// Label + the text of valueKey (the label alone when valueKey has none), or nothing when the
// label has no text.
std::optional<std::string> PaneTextOfKey(StatusPane pane, TextKey valueKey);

// Value of the connection pane: the link text, and for "TCP" two blanks and the mode's suffix.
std::string ConnectionValue(std::string_view linkText, bool serverMode);

// "HV:%s, SV:%s" from two version buffers of 40 bytes that need not end in a zero.
std::string VersionsValue(const char* hardwareVersion, const char* softwareVersion);
// "SN:%s": the low byte of each character up to the first zero, at most 20.
std::string SerialNumberValue(const uint16_t (&serialNumber)[20]);
// Note of a service event: the reader-connected text and three blanks (when it has a text),
// then "ip:  " address, four blanks, "port:  " port. The address is a 20-byte buffer.
std::string PeerConnectedNote(const char* peerAddress, uint16_t peerPort);

// Captions of Connect (1022) and Disconnect (1023) that the language files do not hold. The
// Chinese ones go with the first entry of the language list.
struct ConnectCaptions {
    std::string connect;
    std::string disconnect;
};
ConnectCaptions ClientModeCaptions(bool firstLanguageSelected);
ConnectCaptions ServerModeCaptions(bool firstLanguageSelected);
// What a language switch gives the buttons in server mode (spelt as the switch always spelt it).
ConnectCaptions ServerCaptionsAfterSwitch(bool firstLanguageSelected);

}  // namespace quorvan
