#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "cli/options.h"

namespace quorvan::cli {
namespace {

ParseResult Parse(std::vector<std::string> args, bool terminal = false) {
    std::vector<const char*> argv{"quorvan-cli"};
    for (const auto& a : args)
        argv.push_back(a.c_str());
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), terminal);
}

struct BadCase {
    const char* name;
    std::vector<std::string> args;
    const char* says;  // part of the message
};

TEST(CliOptions, BadArgumentsExitTwoWithTheReason) {
    const std::vector<BadCase> cases = {
        {"no verb", {"--demo"}, "name a verb: inventory, info, read, write or power"},
        {"mistyped verb",
         {"--demo", "inventroy", "--count", "5"},
         "unknown verb \"inventroy\"; the verbs are inventory, info, read, write or power"},
        {"no link", {"inventory"}, "--port, --device, --tcp, --listen or --demo"},
        {"COM0", {"--port", "COM0", "info"}, "COM1 to COM19"},
        {"COM20", {"--port", "COM20", "info"}, "COM1 to COM19"},
        {"ttyUSB0 as port", {"--port", "/dev/ttyUSB0", "info"}, "COM1 to COM19"},
        {"port and device", {"--port", "COM1", "--device", "/dev/x", "info"}, "excludes"},
        {"tcp without port", {"--tcp", "10.0.0.5", "info"}, "HOST:PORT"},
        {"tcp port 0", {"--tcp", "10.0.0.5:0", "info"}, "HOST:PORT"},
        {"tcp port too big", {"--tcp", "10.0.0.5:70000", "info"}, "HOST:PORT"},
        {"r2000 over tcp", {"--chip", "r2000", "--tcp", "h:4001", "info"}, "serial port only"},
        {"unknown chip", {"--chip", "r500", "--demo", "info"}, "--chip"},
        {"unknown format", {"--demo", "--format", "xml", "info"}, "--format"},
        {"read without epc", {"--demo", "read", "--words", "2"}, "--epc"},
        {"odd epc", {"--demo", "read", "--epc", "ABC", "--words", "2"}, "--epc"},
        {"epc not hex", {"--demo", "read", "--epc", "XY12", "--words", "2"}, "--epc"},
        {"short password",
         {"--demo", "read", "--epc", "E200", "--words", "1", "--password", "1234"},
         "--password"},
        {"half a word of data", {"--demo", "write", "--epc", "E200", "--data", "123"}, "--data"},
        {"zero words", {"--demo", "read", "--epc", "E200", "--words", "0"}, "--words"},
        {"unknown bank",
         {"--demo", "read", "--epc", "E200", "--words", "1", "--bank", "x"},
         "--bank"},
        {"power out of range", {"--demo", "power", "--set", "40"}, "--set"},
        {"negative duration", {"--demo", "inventory", "--duration", "-1"}, "--duration"},
        {"huge duration", {"--demo", "inventory", "--duration", "1e300"}, "--duration: seconds"},
        {"nan duration", {"--demo", "inventory", "--duration", "nan"}, "--duration: seconds"},
        {"inf duration", {"--demo", "inventory", "--duration", "inf"}, "--duration: seconds"},
        {"hexadecimal duration", {"--demo", "inventory", "--duration", "0x10"}, "--duration"},
        {"nan listen wait", {"--listen", "4001", "--listen-wait", "nan", "info"}, "--listen-wait"},
        {"nan mqtt wait",
         {"--demo", "--mqtt", "mqtt://b/p", "--mqtt-wait", "nan", "inventory"},
         "--mqtt-wait"},
        {"zero count", {"--demo", "inventory", "--count", "0"}, "--count"},
        {"count past 64 bits",
         {"--demo", "inventory", "--count", "99999999999999999999999"},
         "--count: a whole number of reads from 1 to 18446744073709551615"},
        {"negative count", {"--demo", "inventory", "--count", "-3"}, "--count"},
        {"password on the command line",
         {"--demo", "--mqtt", "mqtt://b/p", "--mqtt-password", "secret", "inventory"},
         "--mqtt-password"},
        {"mqtt scheme", {"--demo", "--mqtt", "http://b/p", "inventory"}, "mqtt://"},
        {"mqtt without prefix", {"--demo", "--mqtt", "mqtt://broker", "inventory"}, "prefix"},
        {"mqtt wildcard prefix", {"--demo", "--mqtt", "mqtt://b/site/#", "inventory"}, "+ or #"},
        {"mqtt bad port", {"--demo", "--mqtt", "mqtt://b:x/p", "inventory"}, "port"},
        {"mqtt for info", {"--demo", "--mqtt", "mqtt://b/p", "info"}, "inventory"},
        {"ca without tls",
         {"--demo", "--mqtt", "mqtt://b/p", "--mqtt-ca", "/dev/null", "inventory"},
         "mqtts://"},
        {"broker options without mqtt", {"--demo", "--mqtt-user", "u", "inventory"}, "--mqtt"},
        {"qos 2", {"--demo", "--mqtt", "mqtt://b/p", "--qos", "2", "inventory"}, "--qos"},
        {"slash in name", {"--demo", "--name", "a/b", "inventory"}, "--reader-name"},
        {"empty reader name", {"--demo", "--reader-name", "", "inventory"}, "--reader-name"},
        {"control character in reader name",
         {"--demo", "--reader-name", "dock\t4", "inventory"},
         "--reader-name"},
        {"user and password in the address",
         {"--demo", "--mqtt", "mqtt://gate3:s3cret@broker/site", "inventory"},
         "--mqtt-password-file"},
        {"user in the address",
         {"--demo", "--mqtt", "mqtt://gate3@broker/site", "inventory"},
         "--mqtt-user"},
        {"prefix under $", {"--demo", "--mqtt", "mqtt://b/$SYS/x", "inventory"}, "start with $"},
        {"ipv6 without brackets",
         {"--demo", "--mqtt", "mqtt://::1:1883/site", "inventory"},
         "brackets"},
        {"certificate without key",
         {"--demo", "--mqtt", "mqtts://b/p", "--mqtt-cert", "/dev/null", "inventory"},
         "go together"},
        {"client certificate without tls",
         {"--demo", "--mqtt", "mqtt://b/p", "--mqtt-cert", "/dev/null", "--mqtt-key", "/dev/null",
          "inventory"},
         "mqtts://"},
        {"keep-alive too short",
         {"--demo", "--mqtt", "mqtt://b/p", "--mqtt-keepalive", "2", "inventory"},
         "--mqtt-keepalive"},
        {"batch of no reads",
         {"--demo", "--mqtt", "mqtt://b/p", "--mqtt-batch-reads", "0", "inventory"},
         "--mqtt-batch-reads"},
        {"batch bytes too few",
         {"--demo", "--mqtt", "mqtt://b/p", "--mqtt-batch-bytes", "100", "inventory"},
         "--mqtt-batch-bytes"},
        {"batch options without mqtt",
         {"--demo", "--mqtt-batch-reads", "5", "inventory"},
         "--mqtt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseResult result = Parse(c.args);
        EXPECT_FALSE(result.options);
        EXPECT_EQ(result.exitCode, kExitUsage);
        EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
    }
}

TEST(CliOptions, HelpExitsZeroWithTheVerbsAndTheDefaults) {
    const ParseResult result = Parse({"--help"});
    EXPECT_FALSE(result.options);
    EXPECT_EQ(result.exitCode, kExitOk);
    for (const char* verb : {"inventory", "info", "read", "write", "power"}) {
        EXPECT_NE(result.message.find(verb), std::string::npos) << verb;
    }
    for (const char* shown : {"--baud",
                              "=115200",
                              "--listen-wait",
                              "=30",
                              "--mqtt-keepalive",
                              "=10",
                              "--mqtt-batch-reads",
                              "=500",
                              "--mqtt-batch-bytes",
                              "=65536",
                              "--mqtt-wait",
                              "=5",
                              "--qos",
                              "=1",
                              "--mqtt-client-id",
                              "--mqtt-cert",
                              "--mqtt-key",
                              "--reader-name",
                              "--version",
                              "Exit status:",
                              "6 reads were not delivered"}) {
        EXPECT_NE(result.message.find(shown), std::string::npos) << shown;
    }
    const ParseResult version = Parse({"--version"});
    EXPECT_EQ(version.exitCode, kExitOk);
    EXPECT_EQ(version.message, std::string("quorvan-cli ") + ProgramVersion());
}

// Values at the edges are taken exactly.
TEST(CliOptions, DurationAndCountTakenExactly) {
    auto o =
        Parse({"--demo", "inventory", "--duration", "0.01", "--count", "18446744073709551615"});
    ASSERT_TRUE(o.options) << o.message;
    EXPECT_EQ(o.options->durationSeconds, 0.01);
    EXPECT_EQ(o.options->count, UINT64_MAX);
    o = Parse({"--demo", "inventory", "--duration", "1e9"});
    ASSERT_TRUE(o.options) << o.message;
    EXPECT_EQ(o.options->durationSeconds, 1e9);
}

TEST(CliOptions, ReaderNameFromTheDevicePath) {
    EXPECT_EQ(DeviceReaderName("/dev/ttyUSB0"), "ttyUSB0");
    EXPECT_EQ(DeviceReaderName("/dev/pts/3"), "pts-3");
    EXPECT_EQ(DeviceReaderName("/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"),
              "usb-FTDI_FT232R-if00-port0");
    EXPECT_EQ(DeviceReaderName("ttyS1"), "ttyS1");
    auto o = Parse({"--demo", "--reader-name", "dock 4", "inventory"});
    ASSERT_TRUE(o.options) << o.message;
    EXPECT_EQ(o.options->link.name, "dock 4");
    o = Parse({"--demo", "--name", "gate3", "inventory"});
    ASSERT_TRUE(o.options) << o.message;
    EXPECT_EQ(o.options->link.name, "gate3");
}

TEST(CliOptions, LinkOptionsMayFollowTheVerb) {
    const ParseResult result = Parse({"inventory", "--port", "com7", "--baud", "57600"});
    ASSERT_TRUE(result.options) << result.message;
    EXPECT_EQ(result.options->link.port, 7);
    EXPECT_EQ(result.options->link.baud, 57600u);
}

TEST(CliOptions, FormatFollowsTheOutput) {
    EXPECT_EQ(Parse({"--demo", "inventory"}, false).options->format, Format::kJsonl);
    EXPECT_EQ(Parse({"--demo", "inventory"}, true).options->format, Format::kTable);
    EXPECT_EQ(Parse({"--demo", "--output", "x", "inventory"}, true).options->format,
              Format::kJsonl);
    EXPECT_EQ(Parse({"--demo", "--format", "CSV", "inventory"}, true).options->format,
              Format::kCsv);
}

TEST(CliOptions, MqttAddressAndTagAccess) {
    auto o = Parse({"--demo", "--mqtt", "mqtts://broker.site:8884/plant/line1/", "inventory"});
    ASSERT_TRUE(o.options) << o.message;
    EXPECT_TRUE(o.options->mqtt.tls);
    EXPECT_EQ(o.options->mqtt.host, "broker.site");
    EXPECT_EQ(o.options->mqtt.port, 8884);
    EXPECT_EQ(o.options->mqtt.prefix, "plant/line1");
    EXPECT_EQ(Parse({"--demo", "--mqtt", "mqtt://b/p", "inventory"}).options->mqtt.port, 1883);
    EXPECT_EQ(Parse({"--demo", "--mqtt", "mqtts://b/p", "inventory"}).options->mqtt.port, 8883);
    o = Parse({"--demo", "--mqtt", "mqtt://[::1]:1884/site", "inventory"});
    ASSERT_TRUE(o.options) << o.message;
    EXPECT_EQ(o.options->mqtt.host, "::1");
    EXPECT_EQ(o.options->mqtt.port, 1884);
    o = Parse({"--demo", "--mqtt", "mqtts://[fd00::5]/site", "inventory"});
    ASSERT_TRUE(o.options) << o.message;
    EXPECT_EQ(o.options->mqtt.host, "fd00::5");
    EXPECT_EQ(o.options->mqtt.port, 8883);

    o = Parse({"--demo", "write", "--epc", "E2-00-34-12", "--bank", "USER", "--addr", "4", "--data",
               "ABCD1234", "--password", "01-02-03-04"});
    ASSERT_TRUE(o.options) << o.message;
    EXPECT_EQ(o.options->bank, 3);
    EXPECT_EQ(o.options->address, 4);
    EXPECT_EQ(o.options->password, 0x01020304u);
}

class TempDir {
  public:
    TempDir() {
        char path[] = "/tmp/cliopts.XXXXXX";
        if (::mkdtemp(path) == nullptr) std::abort();
        path_ = path;
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string Write(const std::string& name, const std::string& text, mode_t mode) const {
        const std::string file = path_ + "/" + name;
        std::ofstream(file) << text;
        ::chmod(file.c_str(), mode);
        return file;
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

TEST(CliOptions, PasswordFromFileBeforeEnvironment) {
    TempDir dir;
    const std::string file = dir.Write("pw", "from-file\r\nsecond line\n", 0600);
    ::setenv("QUORVAN_MQTT_PASSWORD", "from-env", 1);
    MqttOptions mqtt;
    mqtt.user = "gate3";
    std::optional<std::string> password;
    std::string error, warning;
    ASSERT_TRUE(ReadMqttPassword(mqtt, &password, &error, &warning)) << error;
    EXPECT_EQ(password, "from-env");
    mqtt.passwordFile = file;
    ASSERT_TRUE(ReadMqttPassword(mqtt, &password, &error, &warning)) << error;
    EXPECT_EQ(password, "from-file");
    EXPECT_EQ(warning, "");
    ::unsetenv("QUORVAN_MQTT_PASSWORD");
}

// A password needs its user; a password file must be a readable file, and one that others may
// read is worth a warning.
TEST(CliOptions, PasswordFileFaultsSayWhy) {
    TempDir dir;
    const std::string open = dir.Write("open", "pw\n", 0644);
    MqttOptions mqtt;
    std::optional<std::string> password;
    std::string error, warning;

    mqtt.passwordFile = open;
    EXPECT_FALSE(ReadMqttPassword(mqtt, &password, &error, &warning));
    EXPECT_NE(error.find("needs --mqtt-user"), std::string::npos) << error;
    mqtt.passwordFile.clear();
    ::setenv("QUORVAN_MQTT_PASSWORD", "from-env", 1);
    EXPECT_FALSE(ReadMqttPassword(mqtt, &password, &error, &warning));
    EXPECT_NE(error.find("$QUORVAN_MQTT_PASSWORD) needs --mqtt-user"), std::string::npos) << error;
    ::unsetenv("QUORVAN_MQTT_PASSWORD");

    mqtt.user = "gate3";
    struct Case {
        std::string file;
        const char* says;
    };
    for (const Case& c : std::vector<Case>{
             {dir.path(), "is a folder"},
             {dir.path() + "/missing", "No such file or directory"},
         }) {
        mqtt.passwordFile = c.file;
        EXPECT_FALSE(ReadMqttPassword(mqtt, &password, &error, &warning)) << c.file;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find(c.file), std::string::npos) << error;
    }
    mqtt.passwordFile = open;
    ASSERT_TRUE(ReadMqttPassword(mqtt, &password, &error, &warning)) << error;
    EXPECT_EQ(password, "pw");
    EXPECT_NE(warning.find("can be read by others (mode 0644)"), std::string::npos) << warning;
    EXPECT_NE(warning.find("chmod 600"), std::string::npos) << warning;
}

// TLS files are checked before anything starts: a CA that is not a certificate is a bad
// argument, not a broker that cannot be reached.
TEST(CliOptions, TlsFilesThatCannotBeReadOrParsedAreBadArguments) {
    TempDir dir;
    const std::string junk = dir.Write("junk.pem", "not a certificate\n", 0644);
    const std::string ca = dir.path() + "/ca.crt";
    const std::string key = dir.path() + "/ca.key";
    ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
                           "-nodes -days 2 -subj /CN=t -keyout '" +
                           key + "' -out '" + ca + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    const std::string tls = "mqtts://b/p";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"ca is junk", {"--mqtt-ca", junk}, "--mqtt-ca: " + junk + " holds no PEM certificate"},
        {"ca missing", {"--mqtt-ca", junk + ".gone"}, "No such file or directory"},
        {"ca is a folder", {"--mqtt-ca", dir.path()}, "is a folder"},
        {"key is a certificate", {"--mqtt-cert", ca, "--mqtt-key", ca}, "holds no PEM private key"},
        {"certificate is junk", {"--mqtt-cert", junk, "--mqtt-key", key}, "--mqtt-cert"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--demo", "--mqtt", tls};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("inventory");
        const ParseResult result = Parse(args);
        EXPECT_FALSE(result.options);
        EXPECT_EQ(result.exitCode, kExitUsage);
        EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
    }
    const ParseResult good = Parse({"--demo", "--mqtt", tls, "--mqtt-ca", ca, "--mqtt-cert", ca,
                                    "--mqtt-key", key, "inventory"});
    EXPECT_TRUE(good.options) << good.message;
}

}  // namespace
}  // namespace quorvan::cli
