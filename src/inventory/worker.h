// The inventory worker thread. It pauses while no continuous scan runs; otherwise it calls
// Inventory on the current driver again and again. Its callback copies the reports into the
// hand-over queue; before a clear and before every Inventory call it waits until the user
// interface has applied everything handed over. The pause waits on a condition, so a start that
// comes between the worker's look at the flag and its pause is never lost.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "drivers/uhf.h"
#include "inventory/queue.h"
#include "kestavi/kestavi.h"

namespace quorvan {

// Where the inventory callback of the calling thread delivers its reports.
class ReportSink {
  public:
    virtual ~ReportSink() = default;
    virtual void OnReports(const TagReport* reports, uint16_t count) = 0;
};

// The callback every scan hands its driver: forwards to the sink the calling thread has set.
// Reports on a thread without a sink are dropped.
int32_t ThreadInventoryCallback(TagReport* reports, int32_t count);

// Sets the calling thread's sink for its lifetime.
class ScopedReportSink {
  public:
    explicit ScopedReportSink(ReportSink& sink);
    ~ScopedReportSink();
    ScopedReportSink(const ScopedReportSink&) = delete;
    ScopedReportSink& operator=(const ScopedReportSink&) = delete;

  private:
    ReportSink* previous_;
};

// Wall clock in milliseconds since 1970, the time stamp of a reading.
int64_t WallClockMs();

class ReaderSession;

// Only the reader session points the worker at a driver, and what it hands over is its real
// driver. The session's own driver (the one the dialogs hold) would turn each Inventory call into
// a job, which waits for the worker to go idle while the worker waits for the job.
class ScanDriverKey {
  private:
    friend class ReaderSession;
    ScanDriverKey() = default;
};

class InventoryWorker {
  public:
    struct Options {
        std::chrono::milliseconds startDelay{500};  // the sleep before the first pause
        bool announce = true;                       // print "OK\r\n" when the thread starts
        // Called on the worker thread each time it pauses (after the last report of a scan has
        // been handed over and applied).
        std::function<void()> onPaused;
    };

    InventoryWorker(InventoryQueue& queue, Options options);
    // Ends the thread (see Shutdown).
    ~InventoryWorker();
    InventoryWorker(const InventoryWorker&) = delete;
    InventoryWorker& operator=(const InventoryWorker&) = delete;

    void Start();
    bool Started() const { return thread_.joinable(); }

    // The driver of the next Inventory call, read afresh on every pass. A worker waiting after a
    // driver without a reader (kResultNotSupported) goes on with the new one.
    void SetDriver(UHF* driver, ScanDriverKey);
    // True on the worker's own thread: the scan path, which must never wait for a session job.
    bool OnWorkerThread() const;

    // ScanStopped false and the worker woken. With clearFirst the list is cleared before the
    // first Inventory call of the scan.
    void StartScan(bool clearFirst);
    // ScanStopped true. Returns the driver whose Inventory call is running or about to run (null
    // when none is); the caller stops it with StopInventory. A call not yet begun is skipped.
    UHF* StopScan();
    // The driver of the running Inventory call; null when none runs.
    UHF* ActiveDriver() const;
    bool ScanStopped() const;
    // Waits in its pause (the scan stopped and its last Inventory call returned).
    bool Paused() const;
    bool WaitPaused(std::chrono::milliseconds timeout) const;
    // Waits until the scan is stopped and no Inventory call runs (the link is free), without
    // waiting for the user interface to apply what was handed over.
    bool WaitIdle(std::chrono::milliseconds timeout) const;

    // ClearRequested: the worker clears the list before its next Inventory call (or before its
    // pause when the scan has stopped).
    void RequestClear() { clearRequested_.store(true); }
    bool ClearRequested() const { return clearRequested_.load(); }
    void CancelClear() { clearRequested_.store(false); }

    // Stops the scan flag, closes the queue and joins the thread; the caller has stopped a
    // running Inventory call first. Safe to call twice.
    void Shutdown();

  private:
    class QueueSink;
    void Run();
    void HandOverClear();

    InventoryQueue& queue_;
    Options options_;
    std::atomic<UHF*> driver_{nullptr};
    std::atomic<bool> clearRequested_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool scanStopped_ = true;  // under mutex_
    bool paused_ = false;      // under mutex_
    bool quit_ = false;        // under mutex_
    UHF* active_ = nullptr;    // under mutex_: set only while the scan runs
    // Chip type of the driver of the running call, handed over with each of its readings.
    std::atomic<int32_t> activeChip_{-1};
    std::atomic<std::thread::id> threadId_{};
    std::thread thread_;
};

}  // namespace quorvan
