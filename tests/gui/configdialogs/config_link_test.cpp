// The configuration dialog's three Set buttons through the real drivers to the simulated AS3992
// reader, over a serial pseudo-terminal and over a TCP client link on 127.0.0.1: the reader ends
// up holding the mode, the frequency plan and the Gen2 settings that were set.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "dialogtestutil.h"
#include "gui/configdialogs/as399xdialog.h"
#include "gui/configdialogs/spinedit.h"
#include "readersim/as3992_reader.h"
#include "readersim/pty_line.h"
#include "readersim/tcp_line.h"

namespace quorvan {
namespace {

using testing::Control;
using Bytes = std::vector<uint8_t>;

// Runs the dialog against a simulated reader, with a real driver and a real line between them, so
// a press is checked by what the reader then holds. SetUp first puts the reader on the line, then
// connects the driver and opens the dialog last; TearDown goes the other way. Each test runs once
// per Link value, with the same steps for the serial and the TCP link.
enum class Link { kSerial, kTcp };

constexpr int kSerialPort = 7;
constexpr uint8_t kSetFrequencyCommand = 0x08;
constexpr size_t kThresholdByte = 8;  // of a Cmd_Set_Freq request

class ConfigThroughDialog : public ::testing::TestWithParam<Link> {
  protected:
    void SetUp() override {
        testing::UseLanguage(testing::kEnglish);
        if (GetParam() == Link::kSerial) {
            pty_ = std::make_unique<readersim::PtyLine>(reader_);
            // The pseudo-terminal's path is published as KESTAVI_COM7 before Connect, which is
            // given just the port number 7.
            setenv(("KESTAVI_COM" + std::to_string(kSerialPort)).c_str(), pty_->path().c_str(), 1);
            ReaderInfo info{};
            info.portNumber = kSerialPort;
            info.baudRate = 115200;
            state_.Driver = &Drivers().as3992Com;
            ASSERT_EQ(state_.Driver->Connect(&info), 1);
        } else {
            tcp_ = readersim::TcpLine::Listen(reader_);
            const TcpEndpoint endpoint{"127.0.0.1", tcp_->port()};
            state_.Driver = &Drivers().as3992Tcp;
            ASSERT_EQ(state_.Driver->Connect(&endpoint), 1);
        }
        dialog_ = std::make_unique<CAS399xDialog>(state_, nullptr);
        dialog_->show();
    }
    void TearDown() override {
        // The dialog goes before the link it sends through. After a failed connect it was never
        // made, and the reset does nothing.
        dialog_.reset();
        if (state_.Driver != nullptr) state_.Driver->Disconnect(nullptr);
    }

    void Select(int id, const char* text) {
        auto* box = Control<QComboBox>(dialog_.get(), id);
        box->setCurrentIndex(box->findText(text));
    }
    // Returns the result line right after the click: the handler runs inside mouseClick, so the
    // exchange with the reader is over by then.
    QString Press(int id) {
        QTest::mouseClick(Control<QPushButton>(dialog_.get(), id), Qt::LeftButton);
        return Control<QLineEdit>(dialog_.get(), 1058)->text();
    }

    // Declared before the lines that are given it, so it is destroyed after them.
    readersim::As3992Reader reader_;
    std::unique_ptr<readersim::PtyLine> pty_;
    std::unique_ptr<readersim::TcpLine> tcp_;
    MainWindowState state_;
    std::unique_ptr<CAS399xDialog> dialog_;
};

TEST_P(ConfigThroughDialog, ReaderHoldsWhatEachButtonSet) {
    Select(1104, "Auto Power + UniqueEPC");
    EXPECT_EQ(Press(1116), "Set mode success");
    EXPECT_EQ(reader_.Settings().mode, 2);

    // A short plan keeps the test quick: every frequency costs the reader's pause.
    Select(1100, "Europe");
    // From 865700 to 867500 in steps of 900 gives 865700, 866600 and 867500, the end included. The
    // start increment of 210 would give nine frequencies.
    Control<CSpinEdit>(dialog_.get(), 1043)->SetText("900");
    EXPECT_EQ(Press(1036), "Set frequncy success");
    EXPECT_EQ(reader_.Settings().frequencies, (std::vector<uint32_t>{865700, 866600, 867500}));
    const auto requests = reader_.Requests();
    ASSERT_FALSE(requests.empty());
    // The command is checked first, since the threshold's position holds for this request only.
    EXPECT_EQ(requests.back()[3], kSetFrequencyCommand);
    EXPECT_EQ(requests.back()[kThresholdByte], 0xD8) << "-40 dBm in 8 bits";

    Select(1107, "320 KHz");
    Select(1106, "Miller 4");
    Select(1075, "S1");
    Control<CSpinEdit>(dialog_.get(), 1050)->SetText("4");
    EXPECT_EQ(Press(1042), "Set gen2 success");
    // Six pairs: 0x01 stands before each value set, 12 for the link frequency, 2 for the coding, 1
    // for the session and 4 for Q. The fourth and sixth pairs are zero.
    EXPECT_EQ(reader_.Settings().gen2, (Bytes{0x01, 12, 0x01, 2, 0x01, 1,  //
                                              0x00, 0x00, 0x01, 4, 0x00, 0x00}));
    EXPECT_EQ(reader_.Settings().mode, 2) << "the other groups are not sent again";
    EXPECT_EQ(reader_.Settings().frequencies.size(), 3u);
}

TEST_P(ConfigThroughDialog, SilentReaderShowsTheFailureTexts) {
    readersim::As3992Faults faults;
    faults.silent = true;
    // The reader falls silent after SetUp has connected, so it is the sets that fail and not the
    // connection.
    reader_.SetFaults(faults);
    EXPECT_EQ(Press(1116), "Set mode failed");
    EXPECT_EQ(Press(1042), "Set gen2 failed");
}

// The lambda's text ends each test's name, as in ReaderHoldsWhatEachButtonSet/Serial; GoogleTest
// needs these endings to be distinct and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(BothLinks, ConfigThroughDialog,
                         ::testing::Values(Link::kSerial, Link::kTcp),
                         [](const ::testing::TestParamInfo<Link>& info) {
                             return info.param == Link::kSerial ? "Serial" : "TcpClient";
                         });

}  // namespace
}  // namespace quorvan
