// The hand-over queue and the inventory worker with a scripted driver: order, bounds, the pause
// that cannot lose a start, clears and shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "inventory/queue.h"
#include "inventory/worker.h"
#include "session/session.h"
#include "support/stdout_capture.h"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
constexpr auto kPatience = 10s;  // bounds for waits that should end at once

HandOver Numbered(uint8_t n) {
    HandOver entry;
    entry.reading.length = 1;
    entry.reading.data[0] = n;
    return entry;
}

// Takes entries as the user-interface thread would, on a thread of its own, and keeps them.
class Applier {
  public:
    explicit Applier(InventoryQueue& queue) : queue_(queue), thread_([this] { Loop(); }) {}
    ~Applier() {
        stop_ = true;
        thread_.join();
    }
    std::vector<HandOver> Applied() {
        std::lock_guard lock(mutex_);
        return applied_;
    }
    size_t Count() {
        std::lock_guard lock(mutex_);
        return applied_.size();
    }

  private:
    void Loop() {
        std::vector<HandOver> batch;
        while (!stop_) {
            queue_.Take(16, batch);
            {
                std::lock_guard lock(mutex_);
                applied_.insert(applied_.end(), batch.begin(), batch.end());
            }
            queue_.MarkApplied(batch.size());
            if (batch.empty()) std::this_thread::sleep_for(100us);
        }
    }
    InventoryQueue& queue_;
    std::mutex mutex_;
    std::vector<HandOver> applied_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(InventoryQueue, KeepsOrderAndWaitsForRoom) {
    int wakes = 0;
    InventoryQueue queue(4, [&] { ++wakes; });
    for (uint8_t i = 0; i < 4; ++i)
        ASSERT_TRUE(queue.Push(Numbered(i)));
    EXPECT_EQ(wakes, 1) << "one wake until the taker has taken everything";
    std::atomic<bool> pushed{false};
    std::thread producer([&] {
        queue.Push(Numbered(4));  // no room until something is applied
        pushed = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(pushed) << "a full queue makes the producer wait";
    std::vector<HandOver> batch;
    EXPECT_TRUE(queue.Take(2, batch));
    EXPECT_FALSE(pushed) << "taken is not yet applied: the memory is still in use";
    queue.MarkApplied(batch.size());
    producer.join();
    std::vector<int> order;
    while (queue.Take(1, batch) || !batch.empty()) {
        order.push_back(batch[0].reading.data[0]);
        queue.MarkApplied(1);
    }
    EXPECT_EQ(order, (std::vector<int>{2, 3, 4}));
    queue.Push(Numbered(5));
    EXPECT_EQ(wakes, 2) << "the queue ran empty, so the next push wakes again";
}

TEST(InventoryQueue, WaitAppliedEndsWithTheLastAppliedDiscardedOrClosed) {
    InventoryQueue queue(8);
    queue.Push(Numbered(1));
    queue.Push(Numbered(2));
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        queue.WaitApplied();
        done = true;
    });
    std::vector<HandOver> batch;
    queue.Take(1, batch);
    queue.MarkApplied(1);
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(done) << "one entry is still waiting";
    queue.Discard();
    waiter.join();
    EXPECT_EQ(queue.Outstanding(), 0u);

    // A closed queue refuses pushes and lets every waiter go.
    for (uint8_t i = 0; i < 8; ++i)
        queue.Push(Numbered(i));
    std::thread blocked([&] { EXPECT_FALSE(queue.Push(Numbered(9))); });
    std::thread waiting([&] { queue.WaitApplied(); });
    std::this_thread::sleep_for(20ms);
    queue.Close();
    blocked.join();
    waiting.join();
    queue.Reopen();
    EXPECT_EQ(queue.Outstanding(), 0u);
    EXPECT_TRUE(queue.Push(Numbered(1)));
}

// A driver whose Inventory reports `perCall` tags numbered by call and returns, or with
// untilStopped keeps reporting until StopInventory.
class ScriptedDriver : public UHF {
  public:
    int32_t Inventory(int32_t, InventoryCallback callback) override {
        const int call = ++calls;
        do {
            TagReport reports[3]{};
            for (int i = 0; i < perCall; ++i) {
                reports[i].length = 2;
                reports[i].data[0] = static_cast<uint8_t>(call);
                reports[i].data[1] = static_cast<uint8_t>(i);
            }
            if (beforeReport) beforeReport(call);
            callback(reports, perCall);
            if (untilStopped) std::this_thread::sleep_for(1ms);
        } while (untilStopped && !stopped.exchange(false));
        return 0;
    }
    int32_t StopInventory() override {
        stopped = true;
        return 1;
    }

    int perCall = 3;
    bool untilStopped = false;
    std::function<void(int call)> beforeReport;
    std::atomic<int> calls{0};
    std::atomic<bool> stopped{false};
};

struct WorkerRig {
    WorkerRig() {
        session.AttachWorker(&worker);
        worker.Start();
    }
    ~WorkerRig() {
        worker.StopScan();
        driver.StopInventory();
        worker.Shutdown();
    }
    bool WaitFor(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(200us);
        }
        return true;
    }

    StdoutCapture quiet;  // driver constructor trace
    ScriptedDriver driver;
    InventoryQueue queue{64};
    InventoryWorker worker{queue, {.startDelay = 0ms, .announce = false}};
    Applier applier{queue};
    // Only a session points the worker at a driver; it goes before the worker.
    ReaderSession session{driver};
};

TEST(InventoryWorker, AnnouncesItselfAndPausesUntilAScanStarts) {
    StdoutCapture capture;
    ScriptedDriver driver;
    InventoryQueue queue(8);
    InventoryWorker worker(queue, {.startDelay = 20ms});
    ReaderSession session(driver);
    session.AttachWorker(&worker);
    const auto started = std::chrono::steady_clock::now();
    worker.Start();
    ASSERT_TRUE(worker.WaitPaused(kPatience));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 20ms) << "the start-up sleep comes first";
    EXPECT_TRUE(worker.ScanStopped());
    EXPECT_EQ(driver.calls, 0);
    worker.Shutdown();
    const std::string text = capture.Text();
    EXPECT_NE(text.find("OK\r\n"), std::string::npos) << text;
}

// Every report of a call is applied, in order, before the next call starts.
TEST(InventoryWorker, AppliesEachCallBeforeTheNext) {
    WorkerRig rig;
    std::atomic<bool> early{false};
    rig.driver.beforeReport = [&](int call) {
        // By the time call n reports, the 3 reports of each earlier call are applied.
        if (rig.applier.Count() < static_cast<size_t>(3 * (call - 1)) + (call - 1)) early = true;
    };
    rig.worker.StartScan(false);
    ASSERT_TRUE(rig.WaitFor([&] { return rig.driver.calls >= 20; }));
    rig.worker.StopScan();
    ASSERT_TRUE(rig.worker.WaitPaused(kPatience));
    EXPECT_FALSE(early);
    int lastCall = 0, lastIndex = -1;
    for (const HandOver& entry : rig.applier.Applied()) {
        if (entry.kind != HandOver::Kind::kReading) continue;
        const int call = entry.reading.data[0], index = entry.reading.data[1];
        EXPECT_TRUE(call > lastCall || (call == lastCall && index == lastIndex + 1))
            << "call " << call << " report " << index << " after " << lastCall << "/" << lastIndex;
        lastCall = call;
        lastIndex = index;
    }
}

// Start the scan at the moment the worker goes to its pause, many times: every start is seen.
TEST(InventoryWorker, AStartRacingThePauseIsNeverLost) {
    WorkerRig rig;
    rig.driver.perCall = 1;
    for (int round = 0; round < 300; ++round) {
        const int before = rig.driver.calls;
        rig.worker.StartScan(false);
        ASSERT_TRUE(rig.WaitFor([&] { return rig.driver.calls > before; })) << "round " << round;
        rig.worker.StopScan();
        if (round % 2 == 0) {
            ASSERT_TRUE(rig.worker.WaitPaused(kPatience));
        }
        // Odd rounds start again while the worker may be on its way into the pause.
    }
}

TEST(InventoryWorker, ClearFirstComesBeforeTheFirstReport) {
    WorkerRig rig;
    rig.worker.StartScan(true);
    ASSERT_TRUE(rig.WaitFor([&] { return rig.driver.calls >= 2; }));
    rig.worker.StopScan();
    ASSERT_TRUE(rig.worker.WaitPaused(kPatience));
    const auto applied = rig.applier.Applied();
    ASSERT_FALSE(applied.empty());
    EXPECT_EQ(applied.front().kind, HandOver::Kind::kClear);
    EXPECT_FALSE(rig.worker.ClearRequested());
}

// A clear asked for during a streaming call is handed over when the call returns: after every
// report read before it, and before the next call.
TEST(InventoryWorker, ClearDuringACallFollowsItsReports) {
    WorkerRig rig;
    rig.driver.untilStopped = true;
    rig.worker.StartScan(false);
    ASSERT_TRUE(rig.WaitFor([&] { return rig.applier.Count() > 30; }));
    rig.worker.RequestClear();
    const size_t readBeforeClear = rig.applier.Count();
    rig.worker.StopScan();
    rig.driver.StopInventory();
    ASSERT_TRUE(rig.worker.WaitPaused(kPatience));
    const auto applied = rig.applier.Applied();
    size_t clearAt = applied.size();
    for (size_t i = 0; i < applied.size(); ++i) {
        if (applied[i].kind == HandOver::Kind::kClear) clearAt = i;
    }
    ASSERT_LT(clearAt, applied.size()) << "the clear was handed over before the pause";
    EXPECT_GE(clearAt, readBeforeClear);
    for (size_t i = clearAt; i < applied.size(); ++i)
        EXPECT_NE(applied[i].kind, HandOver::Kind::kReading) << "nothing read before it follows";
}

// Shutdown while the worker waits for room in a full queue nobody drains.
TEST(InventoryWorker, ShutdownEndsAWorkerBlockedOnAFullQueue) {
    StdoutCapture quiet;
    ScriptedDriver driver;
    driver.untilStopped = true;
    InventoryQueue queue(4);
    InventoryWorker worker(queue, {.startDelay = 0ms, .announce = false});
    ReaderSession session(driver);
    session.AttachWorker(&worker);
    worker.Start();
    worker.StartScan(false);
    while (queue.Outstanding() < 4)
        std::this_thread::sleep_for(1ms);
    driver.StopInventory();
    const auto start = std::chrono::steady_clock::now();
    worker.Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPatience);
    EXPECT_FALSE(worker.Started());
}

// A placeholder chip's Inventory returns at once with no reader behind it: the worker calls it
// once and waits for the scan to stop or another driver, instead of calling it back to back
// (with a trace line each time).
TEST(InventoryWorker, BacksOffFromADriverWithoutAReader) {
    struct Placeholder : AS3991 {
        int32_t Inventory(int32_t unused, InventoryCallback callback) override {
            ++calls;
            return AS3991::Inventory(unused, callback);
        }
        std::atomic<int> calls{0};
    };
    Placeholder placeholder;
    WorkerRig rig;
    rig.session.SetCurrent(placeholder);
    rig.worker.StartScan(false);
    ASSERT_TRUE(rig.WaitFor([&] { return placeholder.calls == 1; }));
    // The applier idles ~10000 times in this window; a spinning worker follows it.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(placeholder.calls, 1);
    const std::string trace = rig.quiet.Text();
    const size_t line = trace.find("AS3991 Inventory\r\n");
    EXPECT_NE(line, std::string::npos) << trace;
    EXPECT_EQ(trace.find("AS3991 Inventory", line + 1), std::string::npos) << trace;

    // Another driver chosen during the scan is called at once.
    rig.session.SetCurrent(rig.driver);
    EXPECT_TRUE(rig.WaitFor([&] { return rig.driver.calls > 0; }));
    rig.session.SetCurrent(placeholder);
    ASSERT_TRUE(rig.WaitFor([&] { return placeholder.calls == 2; }));
    rig.worker.StopScan();
    EXPECT_TRUE(rig.worker.WaitPaused(kPatience));
}

TEST(InventoryWorker, TheCallbackHandsOverOnlyOnAThreadWithASink) {
    struct Counting : ReportSink {
        void OnReports(const TagReport*, uint16_t n) override { count += n; }
        int count = 0;
    } sink;
    TagReport reports[2]{};
    ThreadInventoryCallback(reports, 2);
    {
        ScopedReportSink scoped(sink);
        ThreadInventoryCallback(reports, 0x10002);  // the count travels in the low 16 bits
        std::thread([&] { ThreadInventoryCallback(reports, 2); }).join();
    }
    ThreadInventoryCallback(reports, 2);
    EXPECT_EQ(sink.count, 2);
}

}  // namespace
}  // namespace quorvan
