#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace quorvan::cli {
namespace {

constexpr int kComPortCount = 19;
constexpr uint16_t kMqttPort = 1883;
constexpr uint16_t kMqttTlsPort = 8883;

// "HOST:PORT" with a port of 1..65535.
bool SplitHostPort(const std::string& text, std::string* host, uint16_t* port) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::string digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5) return false;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    const long value = std::strtol(digits.c_str(), nullptr, 10);
    if (value < 1 || value > 65535) return false;
    *host = text.substr(0, colon);
    *port = static_cast<uint16_t>(value);
    return true;
}

// mqtt://HOST[:PORT]/PREFIX or mqtts://...; the prefix may hold slashes but no wildcards.
bool ParseMqttUrl(const std::string& url, MqttOptions* mqtt, std::string* error) {
    std::string rest;
    if (url.rfind("mqtt://", 0) == 0) {
        rest = url.substr(7);
        mqtt->tls = false;
    } else if (url.rfind("mqtts://", 0) == 0) {
        rest = url.substr(8);
        mqtt->tls = true;
    } else {
        *error = "--mqtt: the address starts with mqtt:// or mqtts://";
        return false;
    }
    const size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    std::string prefix = slash == std::string::npos ? "" : rest.substr(slash + 1);
    while (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();
    if (prefix.empty()) {
        *error = "--mqtt: name a topic prefix after the host, as in mqtt://broker/site1";
        return false;
    }
    if (prefix.find_first_of("+#") != std::string::npos) {
        *error = "--mqtt: the topic prefix may not hold + or #";
        return false;
    }
    mqtt->prefix = prefix;
    mqtt->port = mqtt->tls ? kMqttTlsPort : kMqttPort;
    if (authority.find(':') != std::string::npos) {
        if (!SplitHostPort(authority, &mqtt->host, &mqtt->port)) {
            *error = "--mqtt: the port after the host is a number from 1 to 65535";
            return false;
        }
    } else {
        mqtt->host = authority;
    }
    if (mqtt->host.empty()) {
        *error = "--mqtt: the address names no host";
        return false;
    }
    mqtt->enabled = true;
    return true;
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

int ComPortNumber(const std::string& text) {
    const std::string lower = Lower(text);
    if (lower.size() < 4 || lower.size() > 5 || lower.rfind("com", 0) != 0) return 0;
    int value = 0;
    for (size_t i = 3; i < lower.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(lower[i]))) return 0;
        value = value * 10 + (lower[i] - '0');
    }
    return value >= 1 && value <= kComPortCount ? value : 0;
}

std::optional<std::vector<uint8_t>> ParseHexBytes(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c == ' ' || c == '-' || c == ':') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        digits += c;
    }
    if (digits.empty() || digits.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

ParseResult ParseCommandLine(int argc, const char* const* argv, bool outputIsTerminal) {
    Options o;
    CLI::App app{"quorvan-cli: scan UHF RFID readers and read or write tags from the command line",
                 "quorvan-cli"};
    app.require_subcommand(1);
    app.fallthrough();
    app.set_help_all_flag("--help-all", "Show the options of every verb");

    // The link, shared by every verb.
    std::string chip = "as3992", port, tcp, listen, mqttUrl, format, bank = "epc", passwordHex;
    app.add_option("--chip", chip, "Reader chip: as3992 or r2000")
        ->check(CLI::IsMember({"as3992", "r2000"}, CLI::ignore_case));
    auto* portOption = app.add_option("--port", port, "Serial port COM1 to COM19");
    auto* deviceOption = app.add_option("--device", o.link.device, "Serial device path");
    app.add_option("--baud", o.link.baud, "Serial baud rate")->check(CLI::Range(1u, 4000000u));
    auto* tcpOption = app.add_option("--tcp", tcp, "Connect to a reader at HOST:PORT");
    auto* listenOption =
        app.add_option("--listen", listen, "Run the service readers dial, at [ADDR:]PORT");
    app.add_option("--listen-wait", o.link.listenWaitSeconds,
                   "Seconds to wait for a reader to dial the service")
        ->check(CLI::PositiveNumber);
    app.add_flag("--demo", o.link.demo, "Use the simulated readers inside the program");
    app.add_flag("--reconnect", o.link.reconnect, "Reconnect when the link is lost during a scan");
    app.add_option("--name", o.link.name, "The reader's name in reads and MQTT topics");
    deviceOption->excludes(portOption);
    tcpOption->excludes(portOption)->excludes(deviceOption);
    listenOption->excludes(portOption)->excludes(deviceOption)->excludes(tcpOption);

    app.add_option("--format", format, "Output: jsonl, csv or table")
        ->check(CLI::IsMember({"jsonl", "csv", "table"}, CLI::ignore_case));
    app.add_option("--output", o.outputFile, "Write the output to this file");
    app.add_flag("--quiet", o.quiet, "No status line or summary on standard error");
    app.add_flag("--trace", o.trace, "Show the reader library's trace lines on standard error");

    app.add_option("--mqtt", mqttUrl, "Publish reads to mqtt://HOST[:PORT]/PREFIX or mqtts://...");
    app.add_option("--mqtt-ca", o.mqtt.caFile, "CA certificate for mqtts://")
        ->check(CLI::ExistingFile);
    app.add_option("--mqtt-user", o.mqtt.user, "Broker user name");
    app.add_option("--mqtt-password-file", o.mqtt.passwordFile,
                   "File whose first line is the broker password (else $QUORVAN_MQTT_PASSWORD)");
    app.add_option("--qos", o.mqtt.qos, "MQTT quality of service for reads: 0 or 1")
        ->check(CLI::IsMember({0, 1}));
    app.add_flag("--local", o.mqtt.alsoLocal,
                 "With --mqtt, also write reads to standard output or --output");

    auto* inventory = app.add_subcommand("inventory", "Scan and print each read");
    inventory->add_flag("--unique", o.unique, "Print each new tag once");
    inventory->add_option("--duration", o.durationSeconds, "Stop after this many seconds")
        ->check(CLI::PositiveNumber);
    inventory->add_option("--count", o.count, "Stop after this many reads")
        ->check(CLI::Range(uint64_t{1}, UINT64_MAX));

    app.add_subcommand("info", "Versions, serial number, RF power and sensitivity");

    std::map<std::string, uint16_t> banks{{"reserved", 0}, {"epc", 1}, {"tid", 2}, {"user", 3}};
    auto addTagOptions = [&](CLI::App* verb) {
        verb->add_option("--epc", o.epcHex, "EPC of the tag, hexadecimal")->required();
        verb->add_option("--bank", bank, "Memory bank: reserved, epc, tid or user")
            ->check(CLI::IsMember({"reserved", "epc", "tid", "user"}, CLI::ignore_case));
        verb->add_option("--addr", o.address, "Word address")->check(CLI::Range(0, 255));
        verb->add_option("--password", passwordHex, "Access password, 8 hexadecimal digits");
    };
    auto* read = app.add_subcommand("read", "Select a tag by its EPC and read words");
    addTagOptions(read);
    read->add_option("--words", o.words, "Words to read")->required()->check(CLI::Range(1, 127));
    auto* write = app.add_subcommand("write", "Select a tag by its EPC and write words");
    addTagOptions(write);
    write->add_option("--data", o.dataHex, "Words to write, hexadecimal")->required();
    auto* power = app.add_subcommand("power", "Show the RF power, or set it");
    power->add_option("--set", o.setPowerDbm, "RF power to set, dBm (8 to 27)")
        ->check(CLI::Range(8, 27));

    ParseResult result;
    auto fail = [&](const std::string& message) {
        result.exitCode = kExitUsage;
        result.message = "quorvan-cli: " + message + "\nRun quorvan-cli --help for the options.";
        return result;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        result.message = app.help();
        return result;
    } catch (const CLI::CallForAllHelp&) {
        result.message = app.help("", CLI::AppFormatMode::All);
        return result;
    } catch (const CLI::ParseError& e) {
        return fail(e.what());
    }

    if (app.got_subcommand(inventory))
        o.verb = Verb::kInventory;
    else if (app.got_subcommand("info"))
        o.verb = Verb::kInfo;
    else if (app.got_subcommand(read))
        o.verb = Verb::kRead;
    else if (app.got_subcommand(write))
        o.verb = Verb::kWrite;
    else
        o.verb = Verb::kPower;

    o.link.chip = Lower(chip) == "r2000" ? Chip::kR2000 : Chip::kAs3992;
    if (!port.empty()) {
        o.link.port = ComPortNumber(port);
        if (o.link.port == 0)
            return fail("--port: a port from COM1 to COM19, not \"" + port + "\"");
    }
    if (!tcp.empty() && !SplitHostPort(tcp, &o.link.tcpHost, &o.link.tcpPort)) {
        return fail("--tcp: HOST:PORT with a port from 1 to 65535, not \"" + tcp + "\"");
    }
    if (!listen.empty()) {
        std::string address;
        if (listen.find(':') == std::string::npos) listen = "0.0.0.0:" + listen;
        if (!SplitHostPort(listen, &address, &o.link.listenPort)) {
            return fail("--listen: [ADDR:]PORT with a port from 1 to 65535");
        }
        o.link.listenAddress = address;
    }
    const bool tcpLink = !o.link.tcpHost.empty() || o.link.listenPort != 0;
    if (!o.link.demo && o.link.port == 0 && o.link.device.empty() && !tcpLink) {
        return fail("name the reader's link: --port, --device, --tcp, --listen or --demo");
    }
    if (o.link.demo && (o.link.port != 0 || !o.link.device.empty())) {
        return fail("--demo brings its own serial readers; leave out --port and --device");
    }
    if (o.link.chip == Chip::kR2000 && tcpLink) {
        return fail("the R2000 is reached over a serial port only");
    }
    if (!mqttUrl.empty()) {
        std::string error;
        if (!ParseMqttUrl(mqttUrl, &o.mqtt, &error)) return fail(error);
        if (!o.mqtt.caFile.empty() && !o.mqtt.tls)
            return fail("--mqtt-ca needs an mqtts:// address");
        if (o.verb != Verb::kInventory) return fail("--mqtt publishes the reads of inventory");
    } else if (!o.mqtt.caFile.empty() || !o.mqtt.user.empty() || !o.mqtt.passwordFile.empty()) {
        return fail("the broker options need --mqtt");
    }
    if (!o.link.name.empty() && o.link.name.find_first_of("/+#") != std::string::npos) {
        return fail("--name: a reader name may not hold /, + or #");
    }

    if (format.empty()) {
        o.format = outputIsTerminal && o.outputFile.empty() ? Format::kTable : Format::kJsonl;
    } else {
        const std::string f = Lower(format);
        o.format = f == "csv" ? Format::kCsv : f == "table" ? Format::kTable : Format::kJsonl;
    }

    if (o.verb == Verb::kRead || o.verb == Verb::kWrite) {
        o.bank = banks.at(Lower(bank));
        const auto epc = ParseHexBytes(o.epcHex);
        if (!epc || epc->size() % 2 != 0 || epc->size() > 62) {
            return fail(
                "--epc: the tag's EPC as hexadecimal words, as in E2003412AABBCCDD00112233");
        }
        if (!passwordHex.empty()) {
            const auto bytes = ParseHexBytes(passwordHex);
            if (!bytes || bytes->size() != 4) {
                return fail("--password: 8 hexadecimal digits, as in 00000000 or 00-00-00-00");
            }
            o.password = (uint32_t{(*bytes)[0]} << 24) | (uint32_t{(*bytes)[1]} << 16) |
                         (uint32_t{(*bytes)[2]} << 8) | (*bytes)[3];
        }
        if (o.verb == Verb::kWrite) {
            const auto data = ParseHexBytes(o.dataHex);
            if (!data || data->size() % 2 != 0 || data->size() / 2 > 121) {
                return fail("--data: whole words (4 hexadecimal digits each), at most 121 of them");
            }
        }
    }
    result.options = o;
    return result;
}

bool ReadMqttPassword(const MqttOptions& mqtt, std::optional<std::string>* password,
                      std::string* error) {
    password->reset();
    if (!mqtt.passwordFile.empty()) {
        std::ifstream in(mqtt.passwordFile);
        if (!in) {
            *error = "cannot read the password file " + mqtt.passwordFile;
            return false;
        }
        std::string line;
        std::getline(in, line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        *password = line;
        return true;
    }
    if (const char* value = std::getenv("QUORVAN_MQTT_PASSWORD"); value != nullptr) {
        *password = value;
    }
    return true;
}

}  // namespace quorvan::cli
