/*
 * Joins language texts with raw reader values into the strings of the status bar and the two
 * connect buttons. PaneTextOfKey looks up its value and then goes through PaneText, so the rule
 * for a missing label sits in one place. The version and address buffers pass through Bounded,
 * which keeps reads inside their fixed sizes. Nothing is stored here, so a caller asks again after
 * a language switch.
 */
#include "window/status.h"

#include <cstring>

namespace quorvan {
namespace {

constexpr std::array<TextKey, kPaneCount> kPaneLabels = {"IDD102_103", "IDD102_104", "IDD102_105",
                                                         "IDD102_106"};
constexpr size_t kVersionBytes = 40;
constexpr size_t kPeerAddressBytes = 20;

std::string Bounded(const char* text, size_t size) {
    // strnlen stops at size, so a buffer filled to its last byte, with no zero, is not read past
    // its end.
    return {text, strnlen(text, size)};
}

}  // namespace

TextKey PaneLabelKey(StatusPane pane) {
    // The table follows the order of StatusPane; kPaneCount is the size and not a valid pane.
    return kPaneLabels[static_cast<size_t>(pane)];
}

std::optional<std::string> PaneText(StatusPane pane, std::string_view value) {
    std::string label;
    if (!LookupLanguageText(&label, PaneLabelKey(pane))) return std::nullopt;
    return label + std::string(value);
}

std::optional<std::string> PaneTextOfKey(StatusPane pane, TextKey valueKey) {
    std::string value;
    LookupLanguageText(&value, valueKey);
    return PaneText(pane, value);
}

std::string ConnectionValue(std::string_view linkText, bool serverMode) {
    std::string value(linkText);
    // Other link texts come back unchanged, and serverMode then has no effect.
    if (linkText == "TCP") {
        std::string suffix;
        LookupLanguageText(&suffix, serverMode ? keys::kServerSuffix : keys::kClientSuffix);
        value += "  " + suffix;
    }
    return value;
}

std::string VersionsValue(const char* hardwareVersion, const char* softwareVersion) {
    return "HV:" + Bounded(hardwareVersion, kVersionBytes) +
           ", SV:" + Bounded(softwareVersion, kVersionBytes);
}

std::string SerialNumberValue(const uint16_t (&serialNumber)[20]) {
    std::string value = "SN:";
    for (uint16_t character : serialNumber) {
        if (character == 0) break;
        // The mask drops the high byte: 0x0041 adds "A".
        value += static_cast<char>(character & 0xFF);
    }
    return value;
}

std::string PeerConnectedNote(const char* peerAddress, uint16_t peerPort) {
    std::string note;
    if (LookupLanguageText(&note, keys::kReaderConnected)) note += "   ";
    return note + "ip:  " + Bounded(peerAddress, kPeerAddressBytes) +
           "    port:  " + std::to_string(peerPort);
}

ConnectCaptions ClientModeCaptions(bool firstLanguageSelected) {
    if (firstLanguageSelected) return {"联机", "断开"};
    return {"Connect", "DisConnect"};
}

ConnectCaptions ServerModeCaptions(bool firstLanguageSelected) {
    if (firstLanguageSelected) return {"启动服务", "停止服务"};
    return {"Start Service", "Stop Service"};
}

ConnectCaptions ServerCaptionsAfterSwitch(bool firstLanguageSelected) {
    if (firstLanguageSelected) return {"启动服务", "停止服务"};
    return {"Start Sevice", "Stop Sevice"};
}

}  // namespace quorvan
