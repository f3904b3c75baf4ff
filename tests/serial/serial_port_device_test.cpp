// The serial-port naming export: which device each port number opens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "kestavi/kestavi.h"
#include "readersim/as3992_reader.h"
#include "readersim/pty_line.h"

namespace {

constexpr int kPort = 31;

class SerialPortDevice : public ::testing::Test {
  protected:
    void SetUp() override { unsetenv(variable_.c_str()); }
    void TearDown() override { unsetenv(variable_.c_str()); }

    const std::string variable_ = "KESTAVI_COM" + std::to_string(kPort);
    readersim::As3992Reader reader_;
    readersim::PtyLine line_{reader_};
};

TEST_F(SerialPortDevice, NamesTheDeviceTheVariablePointsAt) {
    setenv(variable_.c_str(), line_.path().c_str(), 1);
    char device[64];
    ASSERT_EQ(kestavi_serialPortDevice(kPort, device, sizeof device), 1);
    EXPECT_EQ(std::string(device), line_.path());

    // What the list names is what a connect opens.
    intptr_t handle = -1;
    ASSERT_EQ(RFID_RadioOpen(kPort, 115200, &handle, 0), 1);
    EXPECT_EQ(as3992_disConnect(), 1);
}

TEST_F(SerialPortDevice, CutToTheBuffer) {
    setenv(variable_.c_str(), line_.path().c_str(), 1);
    char device[6];
    std::memset(device, 'x', sizeof device);
    ASSERT_EQ(kestavi_serialPortDevice(kPort, device, sizeof device), 1);
    EXPECT_EQ(std::string(device), line_.path().substr(0, 5));
    char one[1] = {'x'};
    EXPECT_EQ(kestavi_serialPortDevice(kPort, one, 1), 1);
    EXPECT_EQ(one[0], '\0');
}

TEST_F(SerialPortDevice, NoDevice) {
    char device[64];
    setenv(variable_.c_str(), "/nonexistent/ttyX0", 1);
    std::memset(device, 'x', sizeof device);
    EXPECT_EQ(kestavi_serialPortDevice(kPort, device, sizeof device), 0);
    EXPECT_EQ(device[0], '\0');
    // Far beyond any machine's serial devices.
    std::memset(device, 'x', sizeof device);
    EXPECT_EQ(kestavi_serialPortDevice(100000, device, sizeof device), 0);
    EXPECT_EQ(device[0], '\0');
}

TEST_F(SerialPortDevice, RefusedArgumentsWriteNothing) {
    setenv(variable_.c_str(), line_.path().c_str(), 1);
    char device[8] = "keep";
    EXPECT_EQ(kestavi_serialPortDevice(0, device, sizeof device), 0);
    EXPECT_EQ(kestavi_serialPortDevice(-3, device, sizeof device), 0);
    EXPECT_EQ(kestavi_serialPortDevice(kPort, device, 0), 0);
    EXPECT_EQ(kestavi_serialPortDevice(kPort, device, -1), 0);
    EXPECT_EQ(kestavi_serialPortDevice(kPort, nullptr, 8), 0);
    EXPECT_EQ(std::string(device), "keep");
}

}  // namespace
