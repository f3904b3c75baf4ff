// The session, the scan worker and the window logic without widgets, against the demonstration
// readers, for a minute of continuous scanning on each link while the readers pause and end their
// rounds by themselves: reads keep coming, a power change goes through during the scan, and Stop,
// a power change, tag access, a locate scan and Disconnect work afterwards. This is the soak that
// runs under ThreadSanitizer; the window's own runs in the widget tests. QUORVAN_SOAK_SECONDS sets
// the scan's length (default 60).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "inventory/worker.h"
#include "locate/scan.h"
#include "readersim/demo_readers.h"
#include "readersim/tags.h"
#include "session/session.h"
#include "session_support.h"
#include "support/language_fixture.h"
#include "support/loopback_port.h"
#include "support/notify_queue.h"
#include "support/stdout_capture.h"
#include "taglist/taglist.h"
#include "tagops/tagselect.h"
#include "window/logic.h"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using testing::Applier;
using testing::EventQueue;
using testing::Eventually;
using testing::NotifyQueue;

constexpr auto kPatience = 20s;
// Reads may pause with the reader; this long without one is a scan that stopped.
constexpr auto kLongestSilence = 10s;
constexpr uint8_t kTidBank = 2;

std::chrono::seconds SoakLength() {
    const char* text = std::getenv("QUORVAN_SOAK_SECONDS");
    const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 60);
}

enum class Link { kSerialAs3992, kSerialR2000, kTcpClient, kTcpService };

struct LinkCase {
    const char* name;
    Link link;
};

void PrintTo(const LinkCase& c, std::ostream* out) {
    *out << c.name;
}

// The demonstration field's locate tag: PC word and 96-bit EPC.
std::vector<uint8_t> LocateTag() {
    std::vector<uint8_t> pcEpc(2 + readersim::kLocateEpc.size());
    pcEpc[0] = 0x30;
    std::copy(readersim::kLocateEpc.begin(), readersim::kLocateEpc.end(), pcEpc.begin() + 2);
    return pcEpc;
}

class SessionSoak : public ::testing::TestWithParam<LinkCase> {
  protected:
    void SetUp() override {
        NotifyQueue::Clear();
        readersim::DemoOptions options;
        options.clientPort = 0;
        options.servicePort = testing::ClosedLoopbackPort();
        demo_ = std::make_unique<readersim::DemoReaders>(options);
        demo_->ExportPorts();
        logic_.UseSession(&session_);
        session_.AttachWorker(&worker_);
        worker_.Start();
        logic_.Open("COM");
    }
    void TearDown() override {
        session_.StopScan();
        session_.CancelReconnect();
        session_.Close();
        Drivers().as3992Com.Disconnect(nullptr);
        Drivers().r2000Com.Disconnect(nullptr);
        if (state_.ServiceRunning) Drivers().as3992Tcp.StopService();
        Drivers().as3992Tcp.Disconnect(nullptr);
        Drivers().as3992Tcp.SetNotifyCallBack(nullptr);
        demo_.reset();
    }

    // The TCP events reach the logic on this thread, as the window hands them to its own.
    void ApplyEvents() {
        while (const auto info = NotifyQueue::Wait(0ms))
            logic_.ApplyLinkEvent(*info);
        while (const auto event = events_.Wait(0ms))
            logic_.ApplySessionEvent(*event);
    }

    void Connect(Link link) {
        const bool serial = link == Link::kSerialAs3992 || link == Link::kSerialR2000;
        ASSERT_TRUE(logic_.ChangeChip(link == Link::kSerialR2000 ? kChipR2000 : kChipAS3992));
        ASSERT_TRUE(logic_.ChangeLink(serial ? kLinkCom : kLinkTcp, serial ? "COM" : "TCP",
                                      link == Link::kTcpService));
        ConnectInput input;
        input.chipIndex = link == Link::kSerialR2000 ? kChipR2000 : kChipAS3992;
        input.serialPortIndex = link == Link::kSerialR2000 ? 1 : 0;
        input.serverMode = link == Link::kTcpService;
        input.addressText = "127.0.0.1";
        input.portText =
            std::to_string(link == Link::kTcpService ? demo_->ServicePort() : demo_->ClientPort());
        input_ = input;
        logic_.Connect(input);
        ASSERT_TRUE(Eventually(
            [&] {
                ApplyEvents();
                return state_.Connected;
            },
            kPatience));
    }

    Link link() const { return GetParam().link; }

    testing::ProgramFolder folder_;
    std::unique_ptr<readersim::DemoReaders> demo_;
    InventoryQueue queue_{4096};
    Applier applier_{queue_};
    InventoryWorker worker_{queue_, {.startDelay = 0ms, .announce = false, .onPaused = {}}};
    EventQueue events_;
    ReaderSession session_{Drivers().uhf,
                           {.onEvent = [this](const SessionEvent& e) { events_.Push(e); }}};
    MainWindowState state_;
    MainWindowLogic logic_{state_, &NotifyQueue::Callback};
    ConnectInput input_;
};

TEST_P(SessionSoak, AMinuteOfScanningThenEveryStepStillWorks) {
    StdoutCapture quiet;  // the drivers' trace lines
    ASSERT_NO_FATAL_FAILURE(Connect(link()));
    session_.StartScan(false);

    const auto start = std::chrono::steady_clock::now();
    const auto length = SoakLength();
    auto lastGrowth = start;
    size_t last = applier_.Readings();
    bool powerChanged = false;
    while (std::chrono::steady_clock::now() - start < length) {
        std::this_thread::sleep_for(100ms);
        ApplyEvents();
        if (applier_.Readings() > last) {
            last = applier_.Readings();
            lastGrowth = std::chrono::steady_clock::now();
        }
        ASSERT_LT(std::chrono::steady_clock::now() - lastGrowth, kLongestSilence)
            << "reads stopped after " << (lastGrowth - start) / 1ms << " ms";
        if (!powerChanged && std::chrono::steady_clock::now() - start > length / 2) {
            powerChanged = true;
            logic_.SendPower(-20);
        }
    }
    EXPECT_TRUE(session_.ScanWanted());
    EXPECT_TRUE(state_.Connected);

    session_.StopScan();
    ASSERT_TRUE(worker_.WaitIdle(kPatience)) << "the scan did not wind down";
    logic_.SendPower(-10);

    // Tag access: the locate tag's TID through its select.
    const std::vector<uint8_t> tag = LocateTag();
    const auto select = BuildTagSelect(TagIdText(tag.data(), static_cast<int>(tag.size())),
                                       state_.Driver->GetChipType());
    ASSERT_TRUE(select);
    bool read = false;
    for (int attempt = 0; attempt < 5 && !read; ++attempt) {
        TagReport tid{};
        read = state_.Driver->Select(*select) != 0 &&
               state_.Driver->Read(kTidBank, 0, 2, 0, &tid) == 0 && tid.length == 4;
    }
    EXPECT_TRUE(read) << "the TID of the locate tag";

    // A locate scan through the session's driver finds the tag.
    {
        LocateScan locate(*state_.Driver, tag);
        locate.Start();
        size_t reads = 0;
        EXPECT_TRUE(Eventually(
            [&] {
                reads += locate.Take().size();
                return reads > 0;
            },
            kPatience));
        locate.Stop();
    }

    logic_.Disconnect(input_);
    EXPECT_FALSE(state_.Connected);
    EXPECT_FALSE(state_.ServiceRunning);
}

INSTANTIATE_TEST_SUITE_P(Links, SessionSoak,
                         ::testing::Values(LinkCase{"SerialAs3992", Link::kSerialAs3992},
                                           LinkCase{"SerialR2000", Link::kSerialR2000},
                                           LinkCase{"TcpClient", Link::kTcpClient},
                                           LinkCase{"TcpService", Link::kTcpService}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvan
