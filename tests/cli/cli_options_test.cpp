#include <gtest/gtest.h>

#include <cstdlib>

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
        {"no verb", {"--demo"}, "subcommand"},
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
        {"zero count", {"--demo", "inventory", "--count", "0"}, "--count"},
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
        {"slash in name", {"--demo", "--name", "a/b", "inventory"}, "--name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseResult result = Parse(c.args);
        EXPECT_FALSE(result.options);
        EXPECT_EQ(result.exitCode, kExitUsage);
        EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
    }
}

TEST(CliOptions, HelpExitsZeroWithTheVerbs) {
    const ParseResult result = Parse({"--help"});
    EXPECT_FALSE(result.options);
    EXPECT_EQ(result.exitCode, kExitOk);
    for (const char* verb : {"inventory", "info", "read", "write", "power"}) {
        EXPECT_NE(result.message.find(verb), std::string::npos) << verb;
    }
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

    o = Parse({"--demo", "write", "--epc", "E2-00-34-12", "--bank", "USER", "--addr", "4", "--data",
               "ABCD1234", "--password", "01-02-03-04"});
    ASSERT_TRUE(o.options) << o.message;
    EXPECT_EQ(o.options->bank, 3);
    EXPECT_EQ(o.options->address, 4);
    EXPECT_EQ(o.options->password, 0x01020304u);
}

TEST(CliOptions, PasswordFromFileBeforeEnvironment) {
    char dir[] = "/tmp/cliopts.XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/pw";
    FILE* f = std::fopen(file.c_str(), "w");
    std::fputs("from-file\r\nsecond line\n", f);
    std::fclose(f);
    ::setenv("QUORVAN_MQTT_PASSWORD", "from-env", 1);
    MqttOptions mqtt;
    std::optional<std::string> password;
    std::string error;
    ASSERT_TRUE(ReadMqttPassword(mqtt, &password, &error));
    EXPECT_EQ(password, "from-env");
    mqtt.passwordFile = file;
    ASSERT_TRUE(ReadMqttPassword(mqtt, &password, &error));
    EXPECT_EQ(password, "from-file");
    mqtt.passwordFile = file + ".missing";
    EXPECT_FALSE(ReadMqttPassword(mqtt, &password, &error));
    EXPECT_NE(error.find("password file"), std::string::npos);
    ::unsetenv("QUORVAN_MQTT_PASSWORD");
    std::remove(file.c_str());
    ::rmdir(dir);
}

}  // namespace
}  // namespace quorvan::cli
