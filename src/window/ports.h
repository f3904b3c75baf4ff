// Serial ports as Linux names them: each COM number of the port list resolves to a device by the
// link library's own rule, and a failed connect names the cause the program can see.
#pragma once

#include <string>
#include <string_view>

namespace quorvan {

// The device port n (1-based) resolves to now, e.g. "/dev/ttyUSB0"; empty when none exists.
std::string SerialPortDevice(int port);

// The list entry of port n: "COM<n>", and when a device is behind it two blanks and the device's
// name ("COM1  ttyUSB0"), followed by the adapter's description in parentheses when known.
std::string SerialPortEntry(int port, std::string_view device, std::string_view description = {});

// The COM number of a list entry ("COM12  ttyS3" -> 12); 0 when the entry names none.
int SerialPortOfEntry(std::string_view entry);

enum class SerialFailure {
    kUnknown,           // a device is there and may be opened: the reader did not answer
    kNoDevice,          // nothing is behind the COM number
    kPermissionDenied,  // the device exists but this user may not open it
};

// Why a connect through port n could not have worked, as far as the file system tells.
SerialFailure DiagnoseSerialPort(int port);

// The note after a failed serial connect: the connect-failed text, then the port, its device and
// the reason when one is known. Empty when the connect-failed text is missing.
std::string SerialConnectFailedNote(int port);

}  // namespace quorvan
