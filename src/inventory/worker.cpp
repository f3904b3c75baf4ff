#include "inventory/worker.h"

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace quorvan {
namespace {

thread_local ReportSink* t_sink = nullptr;

// Readings handed over in one piece; an AS3992 report carries at most 50.
constexpr size_t kHandOverChunk = 64;
// How much less the worker weighs than the interface thread when both want a core.
constexpr int kWorkerNiceness = 5;

}  // namespace

int32_t ThreadInventoryCallback(TagReport* reports, int32_t count) {
    // The count travels in the low 16 bits.
    const auto n = static_cast<uint16_t>(count & 0xFFFF);
    if (t_sink != nullptr && reports != nullptr && n > 0) t_sink->OnReports(reports, n);
    return 0;
}

ScopedReportSink::ScopedReportSink(ReportSink& sink) : previous_(std::exchange(t_sink, &sink)) {}

ScopedReportSink::~ScopedReportSink() {
    t_sink = previous_;
}

int64_t WallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Copies the reports of the worker's Inventory call into the queue.
class InventoryWorker::QueueSink : public ReportSink {
  public:
    QueueSink(InventoryQueue& queue, const std::atomic<int32_t>& chip)
        : queue_(queue), chip_(chip) {}
    void OnReports(const TagReport* reports, uint16_t count) override {
        const int64_t now = WallClockMs();
        const int32_t chip = chip_.load();
        std::array<HandOver, kHandOverChunk> chunk;
        size_t filled = 0;
        for (uint16_t i = 0; i < count; ++i) {
            chunk[filled].chipType = chip;
            chunk[filled++].reading = ReadingOf(reports[i], now);
            if (filled == chunk.size() || i + 1 == count) {
                if (!queue_.Push(std::span(chunk.data(), filled))) return;  // shutting down
                filled = 0;
            }
        }
    }

  private:
    InventoryQueue& queue_;
    const std::atomic<int32_t>& chip_;
};

InventoryWorker::InventoryWorker(InventoryQueue& queue, Options options)
    : queue_(queue), options_(std::move(options)) {}

InventoryWorker::~InventoryWorker() {
    Shutdown();
}

void InventoryWorker::Start() {
    if (thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        quit_ = false;
    }
    queue_.Reopen();
    thread_ = std::thread([this] { Run(); });
}

bool InventoryWorker::OnWorkerThread() const {
    return std::this_thread::get_id() == threadId_.load();
}

void InventoryWorker::SetDriver(UHF* driver, ScanDriverKey) {
    if (driver_.exchange(driver) == driver) return;
    // Taking the lock after the store means a worker waiting for another driver either sees it
    // or is already waiting when the notification comes.
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

void InventoryWorker::StartScan(bool clearFirst) {
    // The clear is requested before the scan shows as started, so the worker cannot make its
    // first call before it has seen the request.
    if (clearFirst) RequestClear();
    {
        std::lock_guard lock(mutex_);
        scanStopped_ = false;
    }
    changed_.notify_all();
}

UHF* InventoryWorker::StopScan() {
    UHF* active = nullptr;
    {
        std::lock_guard lock(mutex_);
        scanStopped_ = true;
        active = active_;
    }
    changed_.notify_all();
    return active;
}

UHF* InventoryWorker::ActiveDriver() const {
    std::lock_guard lock(mutex_);
    return active_;
}

bool InventoryWorker::ScanStopped() const {
    std::lock_guard lock(mutex_);
    return scanStopped_;
}

bool InventoryWorker::Paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

bool InventoryWorker::WaitPaused(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return paused_; });
}

bool InventoryWorker::WaitIdle(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout,
                             [&] { return (scanStopped_ || quit_) && active_ == nullptr; });
}

void InventoryWorker::Shutdown() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        scanStopped_ = true;
    }
    changed_.notify_all();
    queue_.Close();
    thread_.join();
    threadId_.store({});
}

void InventoryWorker::HandOverClear() {
    HandOver clear;
    clear.kind = HandOver::Kind::kClear;
    if (queue_.Push(clear)) queue_.WaitApplied();
}

void InventoryWorker::Run() {
    threadId_.store(std::this_thread::get_id());
    // The interface thread comes first: a flood of reports parsed here must not take the time
    // the window needs to turn. Linux applies a niceness to one thread.
    const auto self = static_cast<id_t>(gettid());
    errno = 0;
    const int niceness = getpriority(PRIO_PROCESS, self);
    if (errno == 0) setpriority(PRIO_PROCESS, self, niceness + kWorkerNiceness);
    QueueSink sink(queue_, activeChip_);
    ScopedReportSink scoped(sink);
    if (options_.announce) {
        std::fputs("OK\r\n", stdout);
        std::fflush(stdout);
    }
    {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, options_.startDelay, [&] { return quit_; })) return;
    }
    for (;;) {
        // A clear asked for during a scan that has stopped since is done before the pause, not
        // left for the next scan.
        if (clearRequested_.exchange(false)) HandOverClear();
        // Paused means done: the last reports of the scan are applied before the pause shows.
        if (ScanStopped()) queue_.WaitApplied();
        {
            std::unique_lock lock(mutex_);
            if (scanStopped_ && !quit_) {
                paused_ = true;
                changed_.notify_all();
                if (options_.onPaused) {
                    lock.unlock();
                    options_.onPaused();
                    lock.lock();
                }
                changed_.wait(lock, [&] { return !scanStopped_ || quit_; });
                paused_ = false;
            }
            if (quit_) return;
        }
        if (clearRequested_.exchange(false)) HandOverClear();
        // Every report of the last call is applied before the next call begins.
        queue_.WaitApplied();
        // The call is made only while the scan runs, and a stop sees which driver to stop.
        UHF* driver = driver_.load();
        {
            std::lock_guard lock(mutex_);
            if (scanStopped_ || quit_) continue;
            active_ = driver;
        }
        int32_t result = 0;
        if (driver != nullptr) {
            activeChip_.store(driver->GetChipType());
            result = driver->Inventory(0, &ThreadInventoryCallback);
        }
        {
            std::lock_guard lock(mutex_);
            active_ = nullptr;
        }
        changed_.notify_all();
        HandOver idleCheck;
        idleCheck.kind = HandOver::Kind::kIdleCheck;
        queue_.Push(idleCheck);
        if (driver == nullptr || result == kResultNotSupported) {
            // Nothing to call, or a driver without a reader that returns at once: wait for the
            // scan to stop or another driver rather than spin.
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return scanStopped_ || quit_ || driver_.load() != driver; });
        }
    }
}

}  // namespace quorvan
