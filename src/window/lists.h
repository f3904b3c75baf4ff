// The fixed contents of the main window's lists and what their entries mean to a connect.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvan {

// Chip list (1015): entry i is chip type i.
inline constexpr std::array<const char*, 5> kChipNames = {"AS3991", "AS3992", "AS3993", "R500",
                                                          "R2000"};
// Link list (1019): entry i is link type i.
inline constexpr std::array<const char*, 3> kLinkNames = {"COM", "USB", "TCP"};
inline constexpr std::array<const char*, 9> kBaudRateNames = {
    "9600", "14400", "19200", "38400", "56000", "57600", "115200", "128000", "256000"};
inline constexpr std::array<const char*, 4> kSessionNames = {"Session0", "Session1", "Session2",
                                                             "Session3"};
// Serial port list (1020): "COM1" to "COM19"; entry i is port number i + 1.
inline constexpr int kSerialPortCount = 19;

// Selections when the window opens.
inline constexpr int kInitialChip = 1;
inline constexpr int kInitialLink = 0;
inline constexpr int kInitialSerialPort = 0;
inline constexpr int kInitialBaudRate = 6;
inline constexpr int kInitialSession = 0;

// Address and port fields in client mode, and the service port in server mode.
inline constexpr std::string_view kDefaultReaderAddress = "192.168.1.234";
inline constexpr std::string_view kDefaultClientPort = "4001";
inline constexpr std::string_view kDefaultServicePort = "6001";

// Which link controls the operator can use: the serial port and baud rate lists, or the four TCP
// controls (mode radio buttons, address, port).
struct LinkEnabling {
    bool serialLists;
    bool tcpControls;
};
LinkEnabling EnablingForLink(int link);

// The baud rate of a baud list entry; anything not in the table is 115200.
uint32_t BaudRateForIndex(int index);

// The port field read as a signed integer, as a connect takes it: empty when its low 16 bits are
// 0 (0, 65536, an empty field or one that is not a number), which no TCP port can be.
std::optional<int32_t> ParsePortField(std::string_view text);

// The address field's text as a connect takes it: four numbers formatted "%d.%d.%d.%d", a
// missing or unreadable one counting as 0.
std::string AddressFieldText(std::string_view text);

}  // namespace quorvan
