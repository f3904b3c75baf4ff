// The command line of quorvan-cli: verbs, the link every verb shares, output and MQTT settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvan::cli {

// Exit statuses scripts can test.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,       // the reader answered, but the operation did not succeed
    kExitUsage = 2,        // bad arguments
    kExitUnreachable = 3,  // the reader could not be reached
    kExitLinkLost = 4,     // the link broke during a scan (without --reconnect)
    kExitBroker = 5,       // the MQTT broker refused the connection (credentials, authorisation)
    kExitUndelivered = 6,  // reads were not delivered to the broker (never reached, gone, dropped)
};

enum class Verb { kInventory, kInfo, kRead, kWrite, kPower };
enum class Chip { kAs3992, kR2000 };
enum class Format { kJsonl, kCsv, kTable };

struct LinkOptions {
    Chip chip = Chip::kAs3992;
    int port = 0;        // COM<port>; 0 when another link is named
    std::string device;  // a serial device path instead of a COM number
    uint32_t baud = 115200;
    std::string tcpHost;  // client of a reader listening at tcpHost:tcpPort
    uint16_t tcpPort = 0;
    std::string listenAddress = "0.0.0.0";
    uint16_t listenPort = 0;  // a service readers dial; 0 when not listening
    double listenWaitSeconds = 30;
    bool demo = false;
    bool reconnect = false;
    std::string name;  // the reader's name in reads and topics; empty: from the link
};

// Defaults the help text and the README show.
inline constexpr size_t kDefaultBatchReads = 500;
inline constexpr size_t kDefaultBatchBytes = 65536;
inline constexpr int kDefaultKeepAliveSeconds = 10;
inline constexpr double kDefaultMqttWaitSeconds = 5;

struct MqttOptions {
    bool enabled = false;
    bool tls = false;
    std::string host;
    uint16_t port = 1883;
    std::string prefix;  // topic prefix, without a trailing slash
    std::string caFile;
    std::string certFile;  // client certificate and key for mutual TLS
    std::string keyFile;
    std::string user;
    std::string passwordFile;
    std::string clientId;  // empty: the library picks a random one
    int keepAliveSeconds = kDefaultKeepAliveSeconds;
    int qos = 1;
    size_t batchReads = kDefaultBatchReads;
    size_t batchBytes = kDefaultBatchBytes;        // of a batch's payload
    double waitSeconds = kDefaultMqttWaitSeconds;  // at the end, for the broker to take the reads
    bool alsoLocal = false;                        // local output beside the broker
};

struct Options {
    Verb verb = Verb::kInventory;
    LinkOptions link;
    MqttOptions mqtt;
    Format format = Format::kJsonl;
    std::string outputFile;
    bool quiet = false;
    bool trace = false;  // the library's and drivers' trace lines on standard error
    // inventory
    bool unique = false;
    std::optional<double> durationSeconds;
    std::optional<uint64_t> count;
    // read and write
    std::string epcHex;
    uint16_t bank = 1;
    uint16_t address = 0;
    uint16_t words = 0;
    std::string dataHex;
    uint32_t password = 0;
    // power
    std::optional<int> setPowerDbm;
};

struct ParseResult {
    std::optional<Options> options;  // none: exit with `exitCode` after printing `message`
    int exitCode = kExitOk;
    std::string message;  // help text (exit 0) or the error (exit 2)
};

// Parses argv. The output format defaults to jsonl unless `outputIsTerminal` (then table).
// The MQTT password is not read here: see ReadMqttPassword.
ParseResult ParseCommandLine(int argc, const char* const* argv, bool outputIsTerminal);

// The broker password: the first line of the file when one is named, else the environment
// variable QUORVAN_MQTT_PASSWORD, else none. False with *error set when the file cannot be read
// (missing, a folder) or a password comes without --mqtt-user; *warning is set when the file can
// be read by others.
bool ReadMqttPassword(const MqttOptions& mqtt, std::optional<std::string>* password,
                      std::string* error, std::string* warning);

// The program's version, as --version prints it.
const char* ProgramVersion();

// The reader's name for a serial device path: its last part, with the folder in front when that
// part is only a number ("/dev/ttyUSB0" is "ttyUSB0", "/dev/pts/3" is "pts-3").
std::string DeviceReaderName(const std::string& device);

// "COM7" (any case) to 7; 0 for anything else or a number outside 1..19.
int ComPortNumber(const std::string& text);

// Even-length hexadecimal text (separators " -:" allowed between bytes) to bytes.
std::optional<std::vector<uint8_t>> ParseHexBytes(const std::string& text);

}  // namespace quorvan::cli
