/*
 * Turns the command line into a checked Options value, or into a message and exit code that end
 * the run. ParseCommandLine declares the options to CLI11, lets it fill local strings and Options
 * fields, then converts and cross-checks them with the small text parsers above it. Those parsers
 * report failure by false, an empty optional or 0, and the caller words the message or passes on
 * theirs. PEM files are opened during parsing, so a bad path fails early. The broker password is
 * fetched separately by ReadMqttPassword, which works from the MqttOptions that parsing filled in.
 */
#include "cli/options.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace quorvan::cli {
namespace {

// The help text and the --port error spell out COM19 themselves, so a change here must be made
// there too.
constexpr int kComPortCount = 19;
constexpr uint16_t kMqttPort = 1883;
constexpr uint16_t kMqttTlsPort = 8883;
// Bounds --duration and --listen-wait. The --duration error writes the same limit out as
// 1000000000, so the two must change together.
constexpr double kMaxDurationSeconds = 1e9;

// The port of "HOST:PORT": 1..65535.
bool ParsePort(const std::string& digits, uint16_t* port) {
    // Five digits reach at most 99999, so strtol below cannot overflow. Leading zeros count
    // towards the five: "00080" gives 80, while "000080" is refused.
    if (digits.empty() || digits.size() > 5) return false;
    // strtol by itself would accept leading spaces, a sign or trailing text, as in "+80" or "80x";
    // this loop refuses them first.
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    const long value = std::strtol(digits.c_str(), nullptr, 10);
    if (value < 1 || value > 65535) return false;
    *port = static_cast<uint16_t>(value);
    return true;
}

// "HOST:PORT" with a port of 1..65535.
bool SplitHostPort(const std::string& text, std::string* host, uint16_t* port) {
    // The last colon splits the text, so a host may hold colons itself: "::1:6000" gives host
    // "::1" and port 6000. Brackets are not removed here, unlike in ParseMqttAuthority. A colon at
    // position 0 means an empty host and is refused.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    // The port is checked before the host is stored, so a failed call leaves both outputs as they
    // were.
    if (!ParsePort(text.substr(colon + 1), port)) return false;
    *host = text.substr(0, colon);
    return true;
}

// The host and port of an MQTT address: HOST, HOST:PORT, [IPv6] or [IPv6]:PORT.
bool ParseMqttAuthority(const std::string& authority, MqttOptions* mqtt, std::string* error) {
    // Stays empty both when no port is written and when the address ends in a bare colon; the
    // check after the branches tells the two apart.
    std::string portText;
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) {
            *error = "--mqtt: an IPv6 address is written in brackets, as in mqtt://[::1]:1883/site";
            return false;
        }
        // Stores the address without its brackets: for "[::1]:1883" the host becomes "::1" and the
        // text left over is ":1883".
        mqtt->host = authority.substr(1, close - 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                *error = "--mqtt: only :PORT may follow the bracketed address";
                return false;
            }
            portText = after.substr(1);
        }
    } else {
        // With two or more colons outside brackets it is unclear where the host ends and the port
        // starts, so the address is refused instead of guessed at.
        if (std::count(authority.begin(), authority.end(), ':') > 1) {
            *error = "--mqtt: write an IPv6 address in brackets, as in mqtt://[::1]:1883/site";
            return false;
        }
        // Without a colon this is npos, and substr(0, npos) takes the whole text as the host.
        const size_t colon = authority.find(':');
        mqtt->host = authority.substr(0, colon);
        if (colon != std::string::npos) portText = authority.substr(colon + 1);
    }
    // "broker:" has an empty port text but ends in a colon, so it goes to ParsePort and is
    // refused. Without a port, mqtt->port keeps the default the caller stored. Calling back()
    // needs a non-empty authority, which ParseMqttUrl checks before it calls.
    if (!portText.empty() || authority.back() == ':') {
        if (!ParsePort(portText, &mqtt->port)) {
            *error = "--mqtt: the port after the host is a number from 1 to 65535";
            return false;
        }
    }
    // Reached by addresses such as "[]" or ":1883", whose port part is acceptable but whose host
    // is empty.
    if (mqtt->host.empty()) {
        *error = "--mqtt: the address names no host";
        return false;
    }
    return true;
}

// mqtt://HOST[:PORT]/PREFIX or mqtts://...; the prefix may hold slashes but no wildcards.
bool ParseMqttUrl(const std::string& url, MqttOptions* mqtt, std::string* error) {
    std::string rest;
    // rfind with position 0 can match only at the start, so this is a prefix test. The scheme must
    // be in lower case.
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
    // Everything before the first slash is host and port; everything after it is the topic prefix,
    // inner slashes included.
    const size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    // A password in the address would show in the process list and the shell's history.
    if (authority.find('@') != std::string::npos) {
        *error =
            "--mqtt: leave the user and password out of the address; name the user with "
            "--mqtt-user and give the password in --mqtt-password-file or "
            "$QUORVAN_MQTT_PASSWORD (a command line shows in the process list)";
        return false;
    }
    std::string prefix = slash == std::string::npos ? "" : rest.substr(slash + 1);
    // Trailing slashes are dropped, so "site1//" becomes "site1". A prefix made only of slashes
    // ends up empty and is refused below.
    while (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();
    if (prefix.empty()) {
        *error = "--mqtt: name a topic prefix after the host, as in mqtt://broker/site1";
        return false;
    }
    // + and # are the wildcards of MQTT subscriptions, and MQTT does not allow them in a topic
    // that is published to.
    if (prefix.find_first_of("+#") != std::string::npos) {
        *error = "--mqtt: the topic prefix may not hold + or #";
        return false;
    }
    if (prefix.front() == '$') {
        *error =
            "--mqtt: the topic prefix may not start with $ (those topics are the broker's own)";
        return false;
    }
    mqtt->prefix = prefix;
    mqtt->port = mqtt->tls ? kMqttTlsPort : kMqttPort;
    if (authority.empty()) {
        *error = "--mqtt: the address names no host";
        return false;
    }
    if (!ParseMqttAuthority(authority, mqtt, error)) return false;
    // Set last, so it is true only for an address that passed every check. Other fields may
    // already have changed when a check fails.
    mqtt->enabled = true;
    return true;
}

// A plain decimal number: no nan, inf or hexadecimal, nothing too large for a double.
std::optional<double> ParsePlainNumber(const std::string& text) {
    // strtod also takes leading spaces, "nan", "inf" and "0x10"; limiting the characters shuts
    // these out before it is called.
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) {
        return std::nullopt;
    }
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The end test refuses text that is a number only in part: "1-2" stops after the 1, and "1e"
    // before the e. A value too large, such as 1e999, sets errno.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Seconds for --duration: above 0 and at most kMaxDurationSeconds.
std::optional<double> ParseSeconds(const std::string& text) {
    const auto value = ParsePlainNumber(text);
    if (!value || *value <= 0 || *value > kMaxDurationSeconds) return std::nullopt;
    return value;
}

// Checks an option of seconds before its range is checked: a range lets nan through.
const CLI::Validator kPlainSeconds(
    [](std::string& text) {
        // CLI11 takes an empty string from a validator as a pass and any other text as the error
        // to show.
        return ParsePlainNumber(text) ? std::string() : "not a plain number of seconds: " + text;
    },
    "SECONDS");

// A count of 1..2^64-1 written in decimal digits.
std::optional<uint64_t> ParseCount(const std::string& text) {
    // 2^64-1 has 20 digits, so longer text cannot fit, leading zeros included. Allowing digits
    // alone also keeps out a minus sign, which strtoull would accept and wrap to a large number.
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != text.npos) {
        return std::nullopt;
    }
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    // Twenty digits can still be too many: 99999999999999999999 passes the length check and is
    // caught here by ERANGE.
    if (errno == ERANGE || value == 0) return std::nullopt;
    return static_cast<uint64_t>(value);
}

// Checks a PEM file the TLS settings name before anything starts: readable, and holding a
// certificate (the first of them) or, with `key`, a private key.
bool CheckPemFile(const char* option, const std::string& path, bool key, std::string* error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        *error = std::string(option) + ": cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Opening a folder for reading can succeed on Linux and fail only at the first read, which
    // would give the misleading message that the file holds no PEM data.
    if (S_ISDIR(info.st_mode)) {
        *error = std::string(option) + ": " + path + " is a folder, not a file";
        return false;
    }
    BIO* bio = BIO_new_file(path.c_str(), "r");
    if (bio == nullptr) {
        *error = std::string(option) + ": cannot read " + path + ": " + std::strerror(errno);
        // OpenSSL keeps errors in a queue for each thread. Entries left here could be taken for
        // the cause of a later TLS failure.
        ERR_clear_error();
        return false;
    }
    bool ok = false;
    if (key) {
        // No passphrase prompt: the program runs without a terminal.
        EVP_PKEY* pkey = PEM_read_bio_PrivateKey(
            bio, nullptr, [](char*, int, int, void*) { return -1; }, nullptr);
        // An encrypted key also gives null, since the callback's -1 refuses to supply a
        // passphrase. The key is parsed only to prove it can be read, then freed; freeing null
        // does nothing.
        ok = pkey != nullptr;
        EVP_PKEY_free(pkey);
        if (!ok) {
            *error = std::string(option) + ": " + path +
                     " holds no PEM private key readable without a passphrase";
        }
    } else {
        X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        ok = certificate != nullptr;
        X509_free(certificate);
        if (!ok) *error = std::string(option) + ": " + path + " holds no PEM certificate";
    }
    BIO_free(bio);
    // Clears what a failed PEM read queued, for the same reason as after a failed open.
    ERR_clear_error();
    return ok;
}

// The cast to unsigned char matters: tolower is undefined for the negative values a plain char can
// hold.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// The last part of a device path, with its folder when that part alone is only a number
// (/dev/pts/3 is "pts-3").
std::string DeviceReaderName(const std::string& device) {
    // "/dev/ttyUSB0" gives "ttyUSB0", and a path without a slash is returned whole. A path that
    // ends in a slash gives an empty name.
    const size_t slash = device.rfind('/');
    if (slash == std::string::npos) return device;
    std::string name = device.substr(slash + 1);
    const bool number = !name.empty() && name.find_first_not_of("0123456789") == name.npos;
    // slash > 0 keeps slash - 1 below from wrapping around. For "/dev/pts/3" the last slash is at
    // 8 and the one before at 4, so the folder is the three characters from 5, "pts". "/3" has no
    // folder and stays "3".
    if (number && slash > 0) {
        const size_t before = device.rfind('/', slash - 1);
        const std::string folder =
            device.substr(before == std::string::npos ? 0 : before + 1,
                          slash - (before == std::string::npos ? 0 : before + 1));
        if (!folder.empty()) name = folder + "-" + name;
    }
    return name;
}

// Returns 1 to kComPortCount, or 0 for text that is not such a port; ParseCommandLine relies on 0
// being no port. Case is ignored and at most two digits fit: "com7" and "COM07" both give 7,
// "COM20" gives 0.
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

// Skips spaces, dashes and colons wherever they stand, then joins digits in pairs: "E2-00 34:12"
// gives the four bytes E2 00 34 12. Empty text, an odd number of digits or any other character
// gives no value. Callers apply their own limits on length.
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
        // Each pair was checked to be two hexadecimal digits, so stoul cannot throw and the value
        // fits a byte.
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Works in three stages: declare the options, let CLI11 parse, then check what CLI11 cannot
// express. The first check that fails ends the call through `fail`. result.options is filled only
// at the very end, so a result that carries a message carries no half-checked options.
ParseResult ParseCommandLine(int argc, const char* const* argv, bool outputIsTerminal) {
    Options o;
    CLI::App app{"quorvan-cli: scan UHF RFID readers and read or write tags from the command line",
                 "quorvan-cli"};
    app.require_subcommand(1);
    // Lets shared options stand after the verb, as in "inventory --tcp HOST:PORT". Verbs inherit
    // the setting when they are created, so it must come before the add_subcommand calls.
    app.fallthrough();
    app.set_help_all_flag("--help-all", "Show the options of every verb");
    app.set_version_flag("--version", std::string("quorvan-cli ") + ProgramVersion(),
                         "Show the program's version");
    app.footer(
        "inventory ends after --duration or --count, or at Ctrl+C, SIGTERM or SIGHUP.\n"
        "Exit status: 0 done; 1 the operation failed or the output could not be written;\n"
        "2 bad arguments; 3 the reader could not be reached; 4 the link to the reader was lost\n"
        "during a scan; 5 the MQTT broker refused the connection; 6 reads were not delivered to\n"
        "the broker; 128 + n a verb other than inventory stopped by signal n while --listen\n"
        "waited.");

    // The link, shared by every verb.
    std::string chip = "as3992", port, tcp, listen, mqttUrl, format, bank = "epc", passwordHex;
    // Taken as text and converted after parsing by ParseSeconds and ParseCount, which apply
    // stricter rules and give their own messages.
    std::string duration, count;
    // A check accepts or refuses but does not rewrite the text, so "R2000" stays as typed and is
    // lowered where it is used. --format and --bank work the same way.
    app.add_option("--chip", chip, "Reader chip: as3992 or r2000")
        ->check(CLI::IsMember({"as3992", "r2000"}, CLI::ignore_case))
        ->capture_default_str();
    auto* portOption = app.add_option("--port", port, "Serial port COM1 to COM19");
    auto* deviceOption = app.add_option("--device", o.link.device, "Serial device path");
    app.add_option("--baud", o.link.baud, "Serial baud rate")
        ->check(CLI::Range(1u, 4000000u))
        ->capture_default_str();
    auto* tcpOption = app.add_option("--tcp", tcp, "Connect to a reader at HOST:PORT");
    auto* listenOption =
        app.add_option("--listen", listen, "Run the service readers dial, at [ADDR:]PORT");
    app.add_option("--listen-wait", o.link.listenWaitSeconds,
                   "Seconds to wait for a reader to dial the service")
        ->check(kPlainSeconds)
        ->check(CLI::Range(0.01, kMaxDurationSeconds))
        ->capture_default_str();
    app.add_flag("--demo", o.link.demo, "Use the simulated readers inside the program");
    app.add_flag("--reconnect", o.link.reconnect, "Reconnect when the link is lost during a scan");
    app.add_option("--reader-name,--name", o.link.name,
                   "The reader's name in reads and MQTT topics (default: COMn, the device's name, "
                   "HOST:PORT or service-PORT)");
    // --port, --device, --tcp and --listen shut each other out in pairs, so at most one link is
    // left to sort out after parsing. --demo is missing here because it may go with --tcp or
    // --listen; its conflicts are checked further down.
    deviceOption->excludes(portOption);
    tcpOption->excludes(portOption)->excludes(deviceOption);
    listenOption->excludes(portOption)->excludes(deviceOption)->excludes(tcpOption);

    app.add_option("--format", format,
                   "Output: jsonl, csv or table (default: table on a terminal, else jsonl)")
        ->check(CLI::IsMember({"jsonl", "csv", "table"}, CLI::ignore_case));
    app.add_option("--output", o.outputFile, "Write the output to this file");
    app.add_flag("--quiet", o.quiet, "No status line or summary on standard error");
    app.add_flag("--trace", o.trace, "Show the reader library's trace lines on standard error");

    app.add_option("--mqtt", mqttUrl,
                   "Publish reads to mqtt://HOST[:PORT]/PREFIX or mqtts://... (ports 1883, 8883)");
    app.add_option("--mqtt-ca", o.mqtt.caFile,
                   "CA certificate (PEM) for mqtts:// (default: the system's certificates)");
    app.add_option("--mqtt-cert", o.mqtt.certFile, "Client certificate (PEM) for mutual TLS");
    app.add_option("--mqtt-key", o.mqtt.keyFile, "Client private key (PEM) for mutual TLS");
    app.add_option("--mqtt-user", o.mqtt.user, "Broker user name");
    app.add_option("--mqtt-password-file", o.mqtt.passwordFile,
                   "File whose first line is the broker password (else $QUORVAN_MQTT_PASSWORD)");
    app.add_option("--mqtt-client-id", o.mqtt.clientId,
                   "MQTT client id (default: a random one for each run)");
    app.add_option("--mqtt-keepalive", o.mqtt.keepAliveSeconds,
                   "Seconds between keep-alive messages to the broker")
        ->check(CLI::Range(5, 65535))
        ->capture_default_str();
    app.add_option("--mqtt-batch-reads", o.mqtt.batchReads, "Most reads in one published batch")
        ->check(CLI::Range(size_t{1}, size_t{100000}))
        ->capture_default_str();
    app.add_option("--mqtt-batch-bytes", o.mqtt.batchBytes,
                   "Most bytes in one published batch (lowered to what the broker announces)")
        ->check(CLI::Range(size_t{1024}, size_t{268435455}))
        ->capture_default_str();
    app.add_option("--mqtt-wait", o.mqtt.waitSeconds,
                   "At the end, seconds to wait for the broker to take the reads that wait")
        ->check(kPlainSeconds)
        ->check(CLI::Range(0.0, 3600.0))
        ->capture_default_str();
    app.add_option("--qos", o.mqtt.qos, "MQTT quality of service for reads: 0 or 1")
        ->check(CLI::IsMember({0, 1}))
        ->capture_default_str();
    app.add_flag("--local", o.mqtt.alsoLocal,
                 "With --mqtt, also write reads to standard output or --output");

    auto* inventory = app.add_subcommand("inventory", "Scan and print each read");
    inventory->add_flag("--unique", o.unique, "Print each new tag once");
    inventory->add_option("--duration", duration,
                          "Stop after this many seconds (default: until stopped)");
    inventory->add_option("--count", count, "Stop after this many reads (default: until stopped)");

    app.add_subcommand("info", "Versions, serial number, RF power and sensitivity");

    // The keys must cover every word the --bank check accepts, because the lookup after parsing
    // uses at(), which throws on an unknown key.
    std::map<std::string, uint16_t> banks{{"reserved", 0}, {"epc", 1}, {"tid", 2}, {"user", 3}};
    // read and write bind these options to the same variables. They cannot clash, because a run
    // takes exactly one verb.
    auto addTagOptions = [&](CLI::App* verb) {
        verb->add_option("--epc", o.epcHex, "EPC of the tag, hexadecimal")->required();
        verb->add_option("--bank", bank, "Memory bank: reserved, epc, tid or user")
            ->check(CLI::IsMember({"reserved", "epc", "tid", "user"}, CLI::ignore_case))
            ->capture_default_str();
        verb->add_option("--addr", o.address, "Word address")
            ->check(CLI::Range(0, 255))
            ->capture_default_str();
        verb->add_option("--password", passwordHex,
                         "Access password, 8 hexadecimal digits (default: 00000000)");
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
    // Captures `result` by reference and returns a copy, so each error path can be a single return
    // statement.
    auto fail = [&](const std::string& message) {
        result.exitCode = kExitUsage;
        result.message = "quorvan-cli: " + message + "\nRun quorvan-cli --help for the options.";
        return result;
    };
    const std::string verbs = "inventory, info, read, write or power";
    // CLI11 reports help and version requests as exceptions derived from ParseError. Their
    // handlers must come before the ParseError one, or asking for help would count as a usage
    // error.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // help() hands over to the chosen verb if there is one, so "read --help" describes read.
        result.message = app.help();
        return result;
    } catch (const CLI::CallForAllHelp&) {
        result.message = app.help("", CLI::AppFormatMode::All);
        return result;
    } catch (const CLI::CallForVersion& e) {
        result.message = e.what();
        return result;
    } catch (const CLI::ParseError& e) {
        // CLI11's own message is replaced only when no verb was recognised. Once a verb is known,
        // its message about the option at fault is passed on.
        if (app.get_subcommands().empty()) {
            // The first word that is neither an option nor its value is the verb mistyped.
            for (const std::string& word : app.remaining()) {
                if (!word.empty() && word.front() != '-') {
                    return fail("unknown verb \"" + word + "\"; the verbs are " + verbs);
                }
            }
            // Here no verb was recognised and no stray word was found, so a RequiredError means
            // that the verb itself is missing.
            if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
                return fail("name a verb: " + verbs);
            }
        }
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

    // Empty text stands for an option that was not given, here and in the checks of the other text
    // options below.
    if (!duration.empty()) {
        o.durationSeconds = ParseSeconds(duration);
        if (!o.durationSeconds) {
            return fail("--duration: seconds above 0 and at most 1000000000, not \"" + duration +
                        "\" (leave it out to scan until stopped)");
        }
    }
    if (!count.empty()) {
        o.count = ParseCount(count);
        if (!o.count) {
            return fail("--count: a whole number of reads from 1 to 18446744073709551615, not \"" +
                        count + "\"");
        }
    }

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
    // ParsePort never yields 0, so a listen port other than 0 means that --listen was given.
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
    // Options that start with a default value are never empty, so count() is used to see whether
    // they were typed. The others show it by being non-empty.
    const bool brokerOptions =
        !o.mqtt.caFile.empty() || !o.mqtt.certFile.empty() || !o.mqtt.keyFile.empty() ||
        !o.mqtt.user.empty() || !o.mqtt.passwordFile.empty() || !o.mqtt.clientId.empty() ||
        app.count("--mqtt-keepalive") > 0 || app.count("--mqtt-batch-reads") > 0 ||
        app.count("--mqtt-batch-bytes") > 0 || app.count("--mqtt-wait") > 0;
    if (!mqttUrl.empty()) {
        std::string error;
        // Must come first in this block, because it sets the tls flag that the next check reads.
        if (!ParseMqttUrl(mqttUrl, &o.mqtt, &error)) return fail(error);
        if (!o.mqtt.tls &&
            (!o.mqtt.caFile.empty() || !o.mqtt.certFile.empty() || !o.mqtt.keyFile.empty())) {
            return fail("--mqtt-ca, --mqtt-cert and --mqtt-key need an mqtts:// address");
        }
        // True when exactly one of the two is given.
        if (o.mqtt.certFile.empty() != o.mqtt.keyFile.empty()) {
            return fail("--mqtt-cert and --mqtt-key go together");
        }
        if (o.verb != Verb::kInventory) return fail("--mqtt publishes the reads of inventory");
        // The checks that need only the text come before this one, so files are opened only once
        // the options agree with each other.
        if (!o.mqtt.caFile.empty() && !CheckPemFile("--mqtt-ca", o.mqtt.caFile, false, &error)) {
            return fail(error);
        }
        // The certificate and key were shown above to come together, so testing one path is
        // enough.
        if (!o.mqtt.certFile.empty() &&
            (!CheckPemFile("--mqtt-cert", o.mqtt.certFile, false, &error) ||
             !CheckPemFile("--mqtt-key", o.mqtt.keyFile, true, &error))) {
            return fail(error);
        }
    } else if (brokerOptions) {
        return fail("the broker options need --mqtt");
    }
    // Uses count() instead of testing for empty text, so that an explicit --reader-name "" is
    // refused. --name is an alias of the same option and is counted too.
    if (app.count("--reader-name") > 0) {
        const std::string& name = o.link.name;
        // The cast keeps bytes from 0x80 up, as in UTF-8 names, from looking negative and so
        // counting as control characters.
        const bool control = std::any_of(name.begin(), name.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        });
        // The name becomes part of MQTT topics, where / separates levels and + and # are
        // wildcards.
        if (name.empty() || control || name.find_first_of("/+#") != std::string::npos) {
            return fail(
                "--reader-name: a reader name is not empty and holds no /, + , # or "
                "control characters");
        }
    }

    if (format.empty()) {
        // A table is chosen only when the output really goes to a terminal; with --output the
        // default is jsonl even if standard output is one.
        o.format = outputIsTerminal && o.outputFile.empty() ? Format::kTable : Format::kJsonl;
    } else {
        const std::string f = Lower(format);
        o.format = f == "csv" ? Format::kCsv : f == "table" ? Format::kTable : Format::kJsonl;
    }

    if (o.verb == Verb::kRead || o.verb == Verb::kWrite) {
        o.bank = banks.at(Lower(bank));
        const auto epc = ParseHexBytes(o.epcHex);
        // A tag is addressed in 16-bit words, so the byte count must be even, and 62 bytes make 31
        // words. The example in the message has 24 digits, which is 12 bytes or 6 words. The
        // parsed bytes serve only this check; o.epcHex keeps the text as typed.
        if (!epc || epc->size() % 2 != 0 || epc->size() > 62) {
            return fail(
                "--epc: the tag's EPC as hexadecimal words, as in E2003412AABBCCDD00112233");
        }
        if (!passwordHex.empty()) {
            const auto bytes = ParseHexBytes(passwordHex);
            if (!bytes || bytes->size() != 4) {
                return fail("--password: 8 hexadecimal digits, as in 00000000 or 00-00-00-00");
            }
            // The first byte is the highest: "12-34-56-78" gives 0x12345678. Widening to uint32_t
            // before the shift matters, since a byte of 0x80 or more moved up 24 places would
            // overflow int.
            o.password = (uint32_t{(*bytes)[0]} << 24) | (uint32_t{(*bytes)[1]} << 16) |
                         (uint32_t{(*bytes)[2]} << 8) | (*bytes)[3];
        }
        if (o.verb == Verb::kWrite) {
            // Checked but not stored, like the EPC; o.dataHex stays text. The limit of 121 words
            // is 242 bytes or 484 digits.
            const auto data = ParseHexBytes(o.dataHex);
            if (!data || data->size() % 2 != 0 || data->size() / 2 > 121) {
                return fail("--data: whole words (4 hexadecimal digits each), at most 121 of them");
            }
        }
    }
    result.options = o;
    return result;
}

const char* ProgramVersion() {
    return QUORVAN_VERSION;
}

// The password file takes precedence, and the environment variable is read only when no file is
// named. On success an empty optional means no password was given, which differs from a password
// that is an empty string. A warning can be set whether the call succeeds or fails; `error` is
// written only on failure and is not cleared at the start.
bool ReadMqttPassword(const MqttOptions& mqtt, std::optional<std::string>* password,
                      std::string* error, std::string* warning) {
    password->reset();
    warning->clear();
    if (!mqtt.passwordFile.empty()) {
        const std::string& path = mqtt.passwordFile;
        // Opened first and examined through the descriptor, so the type and mode checked below
        // belong to the very file that is read, even if the path is replaced meanwhile. O_CLOEXEC
        // keeps the descriptor from programs started with exec.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            *error = "cannot read the password file " + path + ": " + std::strerror(errno);
            // Closed only after the message is built, because close may change errno.
            if (fd >= 0) ::close(fd);
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            ::close(fd);
            *error = "the password file " + path + " is a folder";
            return false;
        }
        // Any permission bit for group or others brings the warning, not just the read bits.
        // Reading goes on regardless.
        if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
            *warning = "warning: the password file " + path + " can be read by others (mode " +
                       mode + "); make it private: chmod 600 " + path;
        }
        std::string text;
        char buffer[4096];
        ssize_t n = 0;
        // Reads in blocks until a newline has arrived, the file ends or read fails. Once a newline
        // is found read is not called again, so n keeps its last positive value and a negative n
        // always means a failed read.
        while (text.find('\n') == std::string::npos &&
               (n = ::read(fd, buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<size_t>(n));
        }
        // Saved before close can overwrite it; it has meaning only when n is negative.
        const int readError = errno;
        ::close(fd);
        if (n < 0) {
            *error = "cannot read the password file " + path + ": " + std::strerror(readError);
            return false;
        }
        // Without a newline, find gives npos and the whole text is the line. A carriage return
        // before the newline is dropped, so "abc\r\n" gives "abc", but spaces are kept. An empty
        // file gives an empty password, not a missing one.
        std::string line = text.substr(0, text.find('\n'));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        *password = line;
    } else if (const char* value = std::getenv("QUORVAN_MQTT_PASSWORD"); value != nullptr) {
        *password = value;
    }
    // Tests whether a password is present, not whether it has text, so a variable set to an empty
    // string also needs a user name.
    if (*password && mqtt.user.empty()) {
        *error = std::string("a broker password (") +
                 (mqtt.passwordFile.empty() ? "$QUORVAN_MQTT_PASSWORD" : "--mqtt-password-file") +
                 ") needs --mqtt-user to name its user";
        // Makes sure that a failed call hands no password back.
        password->reset();
        return false;
    }
    return true;
}

}  // namespace quorvan::cli
