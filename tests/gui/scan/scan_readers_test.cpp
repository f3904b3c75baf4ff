// The scan controller end to end against the simulated readers: an AS3992 on a pseudo-terminal,
// an AS3992 over TCP on 127.0.0.1 and an R2000 on a pseudo-terminal. Start, reports land, a clear
// during the scan, stop, the worker pauses, and nothing read before the clear is applied after it.
#include <QTest>
#include <cstdlib>
#include <memory>

#include "readersim/as3992_reader.h"
#include "readersim/indy_reader.h"
#include "readersim/pty_line.h"
#include "readersim/tcp_line.h"
#include "scan_rig.h"
#include "support/stdout_capture.h"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using testing::ScanWindow;
using testing::Spin;
using testing::WaitUntil;

constexpr int kStopPatienceMs = 10000;  // a loaded machine may stretch the reader's silence

class ScanReaders : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::UseLanguage("English");
        scan_ = std::make_unique<CScanController>(state_, rig_.widgets, nullptr,
                                                  ScanWorkerOptions{0ms, false});
        scan_->SetUpTagList();
        scan_->StartWorker();
        rig_.window.show();
    }
    void TearDown() override {
        scan_.reset();
        if (state_.Driver != nullptr) {
            StdoutCapture quiet;
            state_.Driver->Disconnect(nullptr);
        }
    }

    void ConnectSerial(UHF& driver, int port, const readersim::PtyLine& line) {
        setenv(("KESTAVI_COM" + std::to_string(port)).c_str(), line.path().c_str(), 1);
        state_.Info = {};
        state_.Info.portNumber = static_cast<uint8_t>(port);
        state_.Info.baudRate = 115200;
        StdoutCapture quiet;
        ASSERT_EQ(driver.Connect(&state_.Info), 1);
        state_.Driver = &driver;
        // As SelectDriver leaves it: the driver carries its chip.
        driver.SetChipType(&driver == &Drivers().r2000Com ? kChipR2000 : kChipAS3992);
    }

    // The run every link goes through, whether the reader streams until told to stop or each
    // call ends by itself.
    void ScanClearStop(size_t tags, const std::function<bool()>& readerQuiet) {
        auto& list = *rig_.widgets.tagList;
        scan_->StartContinuous();
        ASSERT_TRUE(WaitUntil([&] {
            return scan_->UniqueCount() == tags && scan_->TotalCount() >= 4 * tags;
        })) << scan_->UniqueCount()
            << " tags, " << scan_->TotalCount() << " reads";
        EXPECT_EQ(list.GetItemCount(), static_cast<int>(tags));
        EXPECT_EQ(rig_.widgets.unique->text(), QString::number(tags));

        scan_->ClearTags();
        const uint32_t atClear = scan_->TotalCount();
        ASSERT_TRUE(WaitUntil([&] { return scan_->TotalCount() > atClear; }));
        QElapsedTimer stopping;
        stopping.start();
        scan_->StopContinuous();
        ASSERT_TRUE(WaitUntil([&] { return scan_->WorkerIdle(); }, kStopPatienceMs));
        RecordProperty("stop_ms", static_cast<int>(stopping.elapsed()));
        EXPECT_TRUE(WaitUntil(readerQuiet, kStopPatienceMs)) << "the reader stopped sending";
        // The list cleared at the click, also during a streaming inventory: only reads after the
        // clear are in it, numbered afresh.
        if (list.GetItemCount() > 0) {
            uint32_t reads = 0;
            for (int row = 0; row < list.GetItemCount(); ++row)
                reads += list.GetItemText(row, 4).toUInt();
            EXPECT_LE(reads, scan_->TotalCount() - atClear);
            EXPECT_EQ(list.GetItemText(0, 0), "1");
        }
        EXPECT_GT(scan_->TotalCount(), atClear) << "the total kept counting";
        const QString total = rig_.widgets.total->text();
        Spin(200);
        EXPECT_EQ(rig_.widgets.total->text(), total) << "nothing arrives after the pause";
        EXPECT_TRUE(rig_.widgets.speed->text().endsWith("/s"));
    }

    StdoutCapture quietConstruction_;  // the drivers print their constructor traces once
    ScanWindow rig_;
    MainWindowState state_;
    std::unique_ptr<CScanController> scan_;
};

TEST_F(ScanReaders, As3992OverAPseudoTerminal) {
    quietConstruction_.Text();
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(5));
    readersim::PtyLine line(reader);
    ConnectSerial(Drivers().as3992Com, 21, line);
    if (HasFatalFailure()) return;
    ScanClearStop(5, [&] { return !reader.Streaming(); });
    if (HasFatalFailure()) return;

    // The link is free again for a single scan, which numbers from 1.
    scan_->SingleScan();
    EXPECT_EQ(rig_.widgets.tagList->GetItemCount(), 5);
    EXPECT_EQ(rig_.widgets.tagList->GetItemText(0, 0), "1");
    EXPECT_EQ(rig_.widgets.tagList->GetCellData(0, 2).progressMax, 255u);
}

TEST_F(ScanReaders, As3992OverTcp) {
    quietConstruction_.Text();
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(4));
    reader.SetTcpReports(true);
    auto line = readersim::TcpLine::Listen(reader);
    state_.Endpoint = {"127.0.0.1", line->port()};
    {
        StdoutCapture quiet;
        ASSERT_EQ(Drivers().as3992Tcp.Connect(&state_.Endpoint), 1);
    }
    state_.Driver = &Drivers().as3992Tcp;
    state_.Driver->SetChipType(kChipAS3992);
    ScanClearStop(4, [&] { return !reader.Streaming(); });
}

TEST_F(ScanReaders, R2000OverAPseudoTerminal) {
    quietConstruction_.Text();
    readersim::IndyReader reader(readersim::TagPopulation::Demo(3));
    readersim::PtyLine line(reader);
    ConnectSerial(Drivers().r2000Com, 22, line);
    if (HasFatalFailure()) return;
    ScanClearStop(3, [&] { return !reader.Running(); });
    if (HasFatalFailure()) return;
    scan_->StartContinuous();
    ASSERT_TRUE(WaitUntil([&] { return scan_->UniqueCount() == 3; }));
    scan_->StopContinuous();
    ASSERT_TRUE(WaitUntil([&] { return scan_->WorkerIdle(); }, kStopPatienceMs));
    EXPECT_EQ(rig_.widgets.tagList->GetCellData(0, 3).progressMax, 80u);
}

}  // namespace
}  // namespace quorvan
