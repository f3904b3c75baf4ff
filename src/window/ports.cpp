/*
 * Resolves COM numbers to devices through the link library, builds and parses the entries of the
 * port list, and words the note after a failed connect. SerialPortOfEntry reads back what
 * SerialPortEntry builds, so the prefix and the blank after the number must stay the same in both.
 * No device name is kept: SerialConnectFailedNote resolves the port again after the diagnosis, so
 * its text follows the devices present at that moment.
 */
#include "window/ports.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

#include "kestavi/kestavi.h"
#include "language/language.h"
#include "window/status.h"

namespace quorvan {
namespace {

constexpr std::string_view kComPrefix = "COM";
constexpr std::string_view kDevFolder = "/dev/";
constexpr int kDevicePathBytes = 256;

}  // namespace

std::string SerialPortDevice(int port) {
    std::array<char, kDevicePathBytes> device{};
    // A result other than 1 counts as no device, and the buffer is then not read.
    if (kestavi_serialPortDevice(port, device.data(), static_cast<int>(device.size())) != 1) {
        return {};
    }
    return device.data();
}

std::string SerialPortEntry(int port, std::string_view device, std::string_view description) {
    std::string entry = std::string(kComPrefix) + std::to_string(port);
    if (device.empty()) return entry;
    if (device.substr(0, kDevFolder.size()) == kDevFolder) device.remove_prefix(kDevFolder.size());
    entry += "  " + std::string(device);
    if (!description.empty()) entry += " (" + std::string(description) + ")";
    return entry;
}

int SerialPortOfEntry(std::string_view entry) {
    if (entry.substr(0, kComPrefix.size()) != kComPrefix) return 0;
    entry.remove_prefix(kComPrefix.size());
    int port = 0;
    const auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), port);
    // The number must end at a blank or at the end of the entry: "COM12" gives 12, "COM12x" gives
    // 0, and so does a number too large for an int.
    if (error != std::errc() || (end != entry.data() + entry.size() && *end != ' ')) return 0;
    return port;
}

SerialFailure DiagnoseSerialPort(int port) {
    const std::string device = SerialPortDevice(port);
    if (device.empty()) return SerialFailure::kNoDevice;
    if (access(device.c_str(), R_OK | W_OK) != 0) {
        // errno is read straight after access, before another call can change it.
        return errno == EACCES || errno == EPERM ? SerialFailure::kPermissionDenied
                                                 : SerialFailure::kNoDevice;
    }
    return SerialFailure::kUnknown;
}

std::string SerialConnectFailedNote(int port) {
    std::string note;
    if (!LookupLanguageText(&note, keys::kConnectFailed)) return {};
    const SerialFailure failure = DiagnoseSerialPort(port);
    if (failure == SerialFailure::kUnknown) return note;
    std::string reason;
    const TextKey reasonKey =
        failure == SerialFailure::kNoDevice ? keys::kNoSerialDevice : keys::kSerialPermissionDenied;
    if (!LookupLanguageText(&reason, reasonKey)) return note;
    note += " - " + std::string(kComPrefix) + std::to_string(port);
    const std::string device = SerialPortDevice(port);
    if (!device.empty()) note += " (" + device + ")";
    return note + ": " + reason;
}

}  // namespace quorvan
