// The main window's rules that need neither a reader nor a toolkit: lists, fields, trackbar
// mappings, status texts and captions.
#include <gtest/gtest.h>

#include <string>

#include "support/language_fixture.h"
#include "window/lists.h"
#include "window/logic.h"
#include "window/ports.h"
#include "window/status.h"
#include "window/trackbars.h"

namespace quorvan {
namespace {

// Checks pure functions behind the main window by comparing fixed inputs with exact results, so a
// changed label, range or rounding shows up as a failure. Table-driven cases stream their input
// into the failure message, which tells which row broke. The tests share no state. The one on
// connection panes and captions also sets up a program folder, because pane texts follow the
// language chosen there.
TEST(WindowLists, BaudRateByListIndex) {
    // Index 6 is 115200, and indexes outside the list, here -1 and 9, fall back to that same rate.
    const std::pair<int, uint32_t> cases[] = {{0, 9600},   {3, 38400},   {4, 56000},
                                              {5, 57600},  {6, 115200},  {7, 128000},
                                              {8, 256000}, {-1, 115200}, {9, 115200}};
    for (const auto& [index, rate] : cases)
        EXPECT_EQ(BaudRateForIndex(index), rate) << index;
}

TEST(WindowLists, PortFieldAsAConnectReadsIt) {
    struct Case {
        const char* text;
        std::optional<int32_t> port;
    };
    // A value whose low 16 bits are zero counts as no port: 0, 65536 (0x10000) and 131072
    // (0x20000) are refused, while 70000 and -1 pass through unchanged. Surrounding spaces are
    // accepted, trailing letters are not, and 99999999999 does not fit an int32_t.
    const Case cases[] = {
        {"4001", 4001},
        {"0", std::nullopt},
        {"65536", std::nullopt},
        {"70000", 70000},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"12ab", std::nullopt},
        {" 6001 ", 6001},
        {"-1", -1},
        {"131072", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParsePortField(c.text), c.port) << '"' << c.text << '"';
}

TEST(WindowLists, AddressFieldFormatsFourNumbers) {
    const std::pair<const char*, const char*> cases[] = {
        {"192.168.1.234", "192.168.1.234"}, {"", "0.0.0.0"},          {"10.0.0", "10.0.0.0"},
        {"127.000.000.001", "127.0.0.1"},   {"1.2.3.999", "1.2.3.0"}, {"a.b.c.d", "0.0.0.0"}};
    for (const auto& [text, address] : cases)
        EXPECT_EQ(AddressFieldText(text), address) << text;
}

TEST(WindowLists, LinkEnabling) {
    EXPECT_TRUE(EnablingForLink(0).serialLists);
    EXPECT_FALSE(EnablingForLink(0).tcpControls);
    EXPECT_TRUE(EnablingForLink(1).serialLists);
    EXPECT_FALSE(EnablingForLink(2).serialLists);
    EXPECT_TRUE(EnablingForLink(2).tcpControls);
}

TEST(WindowTrackbars, LabelsAndSentValues) {
    struct Case {
        int position;
        const char* drawLabel;
        const char* releaseLabel;
        uint8_t rfPower;
    };
    // The draw label is 8 minus the position, so -10 shows 18dbm, whereas the release label
    // follows a scale of its own and shows 14dbm there. The power sent is 19 plus the position,
    // held at 0 from -19 downwards: -9 sends 10, -33 sends 0.
    const Case cases[] = {
        {-9, "17dbm", "12dbm", 10}, {-19, "27dbm", "27dbm", 0}, {-10, "18dbm", "14dbm", 9},
        {0, "8dbm", "0dbm", 19},    {-21, "29dbm", "29dbm", 0}, {-33, "41dbm", "46dbm", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PowerLabelOnDraw(c.position), c.drawLabel) << c.position;
        EXPECT_EQ(PowerLabelOnRelease(c.position), c.releaseLabel) << c.position;
        EXPECT_EQ(RfPowerToSend(c.position), c.rfPower) << c.position;
    }
    // The negative position travels as an unsigned byte, so -69 becomes 256 - 69 = 187.
    EXPECT_EQ(SensitivityToSend(-69), 187);
    EXPECT_EQ(SensitivityToSend(0), 0);
    EXPECT_EQ(SensitivityToSend(-86), 170);
    EXPECT_EQ(SensitivityLabel(-69), "-69dbm");
    EXPECT_EQ(SensitivityLabel(0), "-0dbm");
}

TEST(WindowTrackbars, RangesByChipAndReadBack) {
    EXPECT_EQ(OpeningTrackbars(), (Trackbars{{-33, -30}, {-86, -80}}));
    EXPECT_EQ(TrackbarsForChip(1), (Trackbars{{-27, -26}, {-84, -69}}));
    EXPECT_EQ(TrackbarsForChip(4), (Trackbars{{-33, -30}, {-86, -74}}));
    for (int chip : {0, 2, 3})
        EXPECT_FALSE(TrackbarsForChip(chip)) << chip;
    // Reading back reverses the sent values: power 10 gives position 10 - 19 = -9, and sensitivity
    // 187 gives 187 - 256 = -69.
    EXPECT_EQ(ReadBackTrackbars(10, 187), (Trackbars{{-19, -9}, {-84, -69}}));
    EXPECT_EQ(R2000ConnectedTrackbars(), (Trackbars{{-33, -30}, {-86, -74}}));
}

TEST(WindowStatus, ValuesOfThePanes) {
    const char hardware[40] = "HW 1";
    char software[40];
    std::fill(std::begin(software), std::end(software), 'S');  // 40 bytes without a terminator
    EXPECT_EQ(VersionsValue(hardware, software), "HV:HW 1, SV:" + std::string(40, 'S'));
    // The unit 0x0127 comes out as its low byte 0x27, an apostrophe. The remaining units are zero
    // and end the text.
    const uint16_t serial[20] = {'R', '2', 'K', '-', 'S', 'I', 'M', '-', '0', '4', 0x0127};
    EXPECT_EQ(SerialNumberValue(serial), "SN:R2K-SIM-04'");
    // With no zero unit, the text must stop at the array's 20 units.
    uint16_t full[20];
    std::fill(std::begin(full), std::end(full), 'x');
    EXPECT_EQ(SerialNumberValue(full), "SN:" + std::string(20, 'x'));
}

TEST(WindowStatus, PicturesByChipAndConnection) {
    EXPECT_EQ(MainWindowLogic::ChipPictureName(3, true), "R500");
    EXPECT_EQ(MainWindowLogic::ChipPictureName(3, false), "R500_GRAY");
    EXPECT_EQ(MainWindowLogic::ChipPictureName(1, true), "AS3992");
    // Chip numbers without a picture of their own get the grey R2000 one, even while connected.
    EXPECT_EQ(MainWindowLogic::ChipPictureName(7, true), "R2000_GRAY");
    EXPECT_EQ(MainWindowLogic::ChipPictureName(-1, false), "R2000_GRAY");
}

TEST(WindowStatus, ConnectionPaneAndCaptionsInBothLanguages) {
    testing::ProgramFolder folder;
    EXPECT_EQ(PaneText(kPaneConnection, ConnectionValue("TCP", true)), "Connection:TCP  Server");
    EXPECT_EQ(PaneText(kPaneConnection, ConnectionValue("TCP", false)), "Connection:TCP  Client");
    // Only TCP names a role; for COM the server flag leaves the text unchanged.
    EXPECT_EQ(PaneText(kPaneConnection, ConnectionValue("COM", true)), "Connection:COM");
    folder.UseChinese();
    EXPECT_EQ(PaneText(kPaneConnection, ConnectionValue("TCP", true)), "连接方式:TCP  服务器");
    EXPECT_EQ(PaneText(kPaneConnection, ConnectionValue("TCP", false)), "连接方式:TCP  客户端");

    // These captions take their language from the argument, so the English ones still appear while
    // the folder is set to Chinese.
    EXPECT_EQ(ServerModeCaptions(true).connect, "启动服务");
    EXPECT_EQ(ServerModeCaptions(true).disconnect, "停止服务");
    EXPECT_EQ(ServerModeCaptions(false).connect, "Start Service");
    EXPECT_EQ(ServerCaptionsAfterSwitch(false).disconnect, "Stop Sevice");
    EXPECT_EQ(ClientModeCaptions(false).disconnect, "DisConnect");
    EXPECT_EQ(ClientModeCaptions(true).connect, "联机");
}

TEST(WindowPorts, EntriesNameTheDevice) {
    EXPECT_EQ(SerialPortEntry(1, "/dev/ttyUSB0"), "COM1  ttyUSB0");
    EXPECT_EQ(SerialPortEntry(2, "/dev/ttyUSB1", "FT232R USB UART"),
              "COM2  ttyUSB1 (FT232R USB UART)");
    EXPECT_EQ(SerialPortEntry(19, ""), "COM19");
    // Only the leading /dev/ is cut, so a device in a subfolder keeps that part of its path.
    EXPECT_EQ(SerialPortEntry(3, "/dev/pts/4"), "COM3  pts/4");
    EXPECT_EQ(SerialPortOfEntry("COM12  ttyS3"), 12);
    EXPECT_EQ(SerialPortOfEntry("COM1"), 1);
    // An entry without digits after COM yields 0.
    EXPECT_EQ(SerialPortOfEntry("COMx"), 0);
}

}  // namespace
}  // namespace quorvan
