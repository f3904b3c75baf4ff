// The session with scripted drivers: jobs in order on one thread, the scan paused around a job
// and resumed, readings carrying the chip of the driver that read them, and an end that a reader
// ignoring stops cannot hold up.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <type_traits>

#include "inventory/worker.h"
#include "session/session.h"
#include "session_support.h"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using testing::Applier;
using testing::Eventually;

constexpr auto kPatience = 10s;

// A reader that streams one report a millisecond until stopped (or, ignoring stops, until its
// link is closed), and records on which thread and in which order its exchanges ran.
class ScriptedDriver : public UHF {
  public:
    explicit ScriptedDriver(int32_t chip, bool ignoresStops = false) : ignoresStops_(ignoresStops) {
        SetChipType(chip);
    }
    int32_t Reset() override {
        std::lock_guard lock(mutex_);
        threads_.push_back(std::this_thread::get_id());
        overlapped_ = overlapped_ || inInventory_.load();
        return ++resets_;
    }
    int32_t Inventory(int32_t, InventoryCallback callback) override {
        stopped_ = false;
        inInventory_ = true;
        TagReport report{};
        report.length = 4;
        while (!(ignoresStops_ ? closed_.load() : stopped_.load())) {
            callback(&report, 1);
            std::this_thread::sleep_for(1ms);
        }
        inInventory_ = false;
        return 1;
    }
    int32_t StopInventory() override {
        stopped_ = true;
        return 1;
    }
    int32_t Disconnect(ReaderInfo*) override {
        closed_ = true;
        return 1;
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    bool Overlapped() {
        std::lock_guard lock(mutex_);
        return overlapped_;
    }
    bool InInventory() const { return inInventory_.load(); }
    bool Closed() const { return closed_.load(); }

  private:
    const bool ignoresStops_;
    std::mutex mutex_;
    std::vector<std::thread::id> threads_;
    int32_t resets_ = 0;
    bool overlapped_ = false;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> closed_{false};
    std::atomic<bool> inInventory_{false};
};

class SessionJobs : public ::testing::Test {
  protected:
    void StartWorker() {
        session_.AttachWorker(&worker_);
        worker_.Start();
    }
    ScriptedDriver driver_{kChipAS3992};
    InventoryQueue queue_{512};
    Applier applier_{queue_};
    InventoryWorker worker_{queue_, {.startDelay = 0ms, .announce = false, .onPaused = {}}};
    ReaderSession session_{driver_};
};

TEST_F(SessionJobs, JobsRunInTheOrderSubmittedOnOneThreadThatIsNotTheCaller) {
    std::vector<int> order;
    std::mutex orderMutex;
    const auto job = [&](int n) {
        return [&, n](UHF& d, SessionCall&) {
            d.Reset();
            std::lock_guard lock(orderMutex);
            order.push_back(n);
            return 1;
        };
    };
    // Posted jobs and waited-for calls share one queue.
    for (int n = 0; n < 20; ++n)
        session_.Post("", job(n));
    EXPECT_EQ(session_.Call("", job(20)), 1);
    std::vector<int> expected(21);
    for (int n = 0; n < 21; ++n)
        expected[static_cast<size_t>(n)] = n;
    EXPECT_EQ(order, expected);
    const auto threads = driver_.Threads();
    ASSERT_EQ(threads.size(), 21u);
    for (const auto id : threads) {
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST_F(SessionJobs, TheWaiterSeesTheJobAndReturnsOnlyWhenItEnded) {
    std::string seen;
    session_.SetWaiter([&](SessionCall& call) {
        seen = call.What();
        call.WaitDone();
    });
    EXPECT_EQ(session_.Call("IDS_SESSION_BUSY_RESET",
                            [](UHF& d, SessionCall&) {
                                std::this_thread::sleep_for(20ms);
                                return d.Reset();
                            }),
              1);
    EXPECT_EQ(seen, "IDS_SESSION_BUSY_RESET");
}

TEST_F(SessionJobs, AJobDuringAScanRunsBetweenInventoryCallsAndTheScanGoesOn) {
    StartWorker();
    session_.StartScan(false);
    ASSERT_TRUE(Eventually([&] { return applier_.Readings() > 50; }, kPatience));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(session_.Proxy().Reset(), i + 1);
    EXPECT_FALSE(driver_.Overlapped());
    EXPECT_TRUE(session_.ScanWanted());
    const size_t before = applier_.Readings();
    EXPECT_TRUE(Eventually([&] { return applier_.Readings() > before + 50; }, kPatience));
    session_.StopScan();
    EXPECT_TRUE(worker_.WaitIdle(kPatience));
}

TEST_F(SessionJobs, AStoppedScanIsNotResumedByTheNextJob) {
    StartWorker();
    session_.StartScan(false);
    ASSERT_TRUE(Eventually([&] { return driver_.InInventory(); }, kPatience));
    session_.StopScan();
    session_.Proxy().Reset();
    EXPECT_TRUE(worker_.WaitIdle(kPatience));
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(driver_.InInventory());
    EXPECT_TRUE(worker_.ScanStopped());
}

TEST_F(SessionJobs, ReadingsCarryTheChipOfTheDriverThatReadThem) {
    ScriptedDriver r2000(kChipR2000);
    StartWorker();
    session_.StartScan(false);
    ASSERT_TRUE(Eventually([&] { return applier_.Readings() > 20; }, kPatience));
    // The chip changes while the AS3992 call still runs.
    session_.SetCurrent(r2000);
    const size_t before = applier_.Readings();
    ASSERT_TRUE(Eventually([&] { return applier_.Readings() > before + 20; }, kPatience));
    session_.StopScan();
    ASSERT_TRUE(worker_.WaitIdle(kPatience));
    for (const int32_t chip : applier_.ChipTypes())
        ASSERT_EQ(chip, kChipAS3992);
}

// Inventory calls that end by themselves, as every R2000 round does; one of them asks the
// session's own driver for a job from inside the round, as a scan handed that driver would.
class RoundsDriver : public UHF {
  public:
    explicit RoundsDriver(ReaderSession* session = nullptr) : session_(session) {
        SetChipType(kChipR2000);
    }
    int32_t Inventory(int32_t, InventoryCallback callback) override {
        TagReport report{};
        report.length = 4;
        for (int i = 0; i < 3; ++i) {
            callback(&report, 1);
            std::this_thread::sleep_for(1ms);
        }
        if (session_ != nullptr) refused_ = session_->Proxy().Reset() == 0;
        ++rounds_;
        return 1;
    }
    int32_t Reset() override { return 1; }
    int Rounds() const { return rounds_.load(); }
    bool Refused() const { return refused_.load(); }

  private:
    ReaderSession* session_;
    std::atomic<int> rounds_{0};
    std::atomic<bool> refused_{false};
};

// Only the session hands the scan its driver, and never its own.
static_assert(!std::is_default_constructible_v<ScanDriverKey>);

TEST(SessionScan, RoundsThatEndByThemselvesGoOnAroundJobs) {
    RoundsDriver driver;
    InventoryQueue queue(512);
    Applier applier(queue);
    InventoryWorker worker(queue, {.startDelay = 0ms, .announce = false, .onPaused = {}});
    ReaderSession session(driver);
    // The session's own driver is refused as the real one, whichever type it is passed as.
    session.SetCurrent(static_cast<UHF&>(session.Proxy()));
    EXPECT_EQ(&session.Current(), &driver);
    session.AttachWorker(&worker);
    worker.Start();
    session.StartScan(false);
    for (int job = 0; job < 50; ++job) {
        const int before = driver.Rounds();
        ASSERT_EQ(session.Proxy().Reset(), 1) << "job " << job;
        ASSERT_TRUE(Eventually([&] { return driver.Rounds() > before; }, kPatience))
            << "the scan stopped after job " << job;
    }
    session.StopScan();
    EXPECT_TRUE(worker.WaitIdle(kPatience));
}

TEST(SessionScan, AJobAskedForFromInsideTheScanIsRefusedNotWaitedFor) {
    InventoryQueue queue(512);
    Applier applier(queue);
    InventoryWorker worker(queue, {.startDelay = 0ms, .announce = false, .onPaused = {}});
    RoundsDriver first;
    ReaderSession session(first);
    RoundsDriver asking(&session);
    session.SetCurrent(asking);
    session.AttachWorker(&worker);
    worker.Start();
    session.StartScan(false);
    ASSERT_TRUE(Eventually([&] { return asking.Rounds() > 3; }, kPatience));
    EXPECT_TRUE(asking.Refused());
    EXPECT_EQ(session.Proxy().Reset(), 1) << "a job from outside still runs";
    session.StopScan();
    EXPECT_TRUE(worker.WaitIdle(kPatience));
}

// Disconnect's cancel may come at any moment of the session's answer to a loss: afterwards the
// session is never left reconnecting.
TEST(SessionReconnect, ACancelRacingTheLossLeavesNoReconnectBehind) {
    ScriptedDriver driver(kChipAS3992);
    ReaderSession session(driver, {.firstReconnectPause = 1ms});
    session.LinkOpened([](UHF&) { return 0; });
    for (int round = 0; round < 300; ++round) {
        session.LinkLost();
        for (int spin = 0; spin < round % 50; ++spin)
            std::this_thread::yield();
        session.CancelReconnect();
        ASSERT_FALSE(session.Reconnecting()) << "round " << round;
        std::this_thread::sleep_for(std::chrono::microseconds(round % 7 * 20));
        ASSERT_FALSE(session.Reconnecting()) << "round " << round;
    }
}

TEST(SessionClose, AnInventoryThatIgnoresStopsHasItsLinkClosedAfterABoundedWait) {
    ScriptedDriver deaf(kChipAS3992, /*ignoresStops=*/true);
    InventoryQueue queue(512);
    Applier applier(queue);
    InventoryWorker worker(queue, {.startDelay = 0ms, .announce = false, .onPaused = {}});
    ReaderSession session(deaf, {.closeBound = 300ms});
    session.AttachWorker(&worker);
    worker.Start();
    session.StartScan(false);
    ASSERT_TRUE(Eventually([&] { return deaf.InInventory(); }, kPatience));
    const auto start = std::chrono::steady_clock::now();
    session.Close();
    EXPECT_TRUE(deaf.Closed());
    EXPECT_FALSE(deaf.InInventory());
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPatience);
}

}  // namespace
}  // namespace quorvan
