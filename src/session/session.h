// The reader session: the current driver and the one thread that exchanges with the reader. Every
// exchange is a job run there in the order submitted; the submitting thread waits through an
// injected waiter (a plain wait in tests, an event loop that keeps the window turning in the
// program). The continuous scan is the session's long job: the inventory worker calls Inventory
// only while no job runs, and a job submitted during a scan first stops the Inventory call, runs,
// and lets the scan go on. Around a lost link the session reconnects with a growing pause.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "drivers/uhf.h"
#include "inventory/worker.h"
#include "session/sessiondriver.h"

namespace quorvan {

// One job as the waiting thread sees it: what runs, whether it has ended, its progress.
class SessionCall {
  public:
    explicit SessionCall(std::string what) : what_(std::move(what)) {}
    SessionCall(const SessionCall&) = delete;
    SessionCall& operator=(const SessionCall&) = delete;

    // Text key of what runs, for the busy note.
    const std::string& What() const { return what_; }
    bool Done() const;
    void WaitDone() const;
    // fn runs once when the job has ended: on the session thread, or at once on the caller's
    // thread when it has already ended.
    void OnDone(std::function<void()> fn);
    int32_t Result() const;

    // A long job tells how far it is (n of total) and looks at Cancelled between its steps.
    void SetProgress(int done, int total);
    std::pair<int, int> Progress() const;
    void Cancel() { cancelled_.store(true); }
    bool Cancelled() const { return cancelled_.load(); }
    bool Cancellable() const { return cancellable_; }
    void SetCancellable(bool on) { cancellable_ = on; }

    // The session's side.
    void Finish(int32_t result);

  private:
    const std::string what_;
    mutable std::mutex mutex_;
    mutable std::condition_variable done_;
    bool finished_ = false;  // under mutex_
    int32_t result_ = 0;     // under mutex_
    std::function<void()> onDone_;
    std::pair<int, int> progress_{0, 0};  // under mutex_
    std::atomic<bool> cancelled_{false};
    bool cancellable_ = false;  // set before the job is submitted
};

// The work of a job: runs on the session thread with the driver current when it starts.
using SessionJob = std::function<int32_t(UHF& driver, SessionCall& call)>;

// How the submitting thread waits for a job it called: until call.Done().
using SessionWaiter = std::function<void(SessionCall& call)>;

// What the session tells the window about its link, on the session thread (the window hands it
// over to its own thread).
struct SessionEvent {
    enum class Kind : uint8_t {
        kReconnecting,    // attempt: the number of the attempt about to be made after a pause
        kReconnected,     // the link is back (a scan that ran goes on)
        kReconnectEnded,  // cancelled by Disconnect or the session's end
    };
    Kind kind = Kind::kReconnecting;
    int attempt = 0;
};

class ReaderSession {
  public:
    struct Options {
        // The longest pause between two reconnect attempts.
        std::chrono::milliseconds maxReconnectPause{30000};
        std::chrono::milliseconds firstReconnectPause{1000};
        // How long a scan's Inventory call may ignore stops before the link is closed under it
        // when the session ends.
        std::chrono::milliseconds closeBound{2000};
        std::function<void(const SessionEvent&)> onEvent;
    };

    explicit ReaderSession(UHF& initial) : ReaderSession(initial, Options{}) {}
    ReaderSession(UHF& initial, Options options);
    // Ends the session (see Close).
    ~ReaderSession();
    ReaderSession(const ReaderSession&) = delete;
    ReaderSession& operator=(const ReaderSession&) = delete;

    // The driver the dialogs use: every operation is a job of this session.
    SessionDriver& Proxy() { return proxy_; }
    // The real driver jobs run on. Changed only from the submitting thread while no job runs.
    // A session's own driver is never current: its operations are jobs of a session, and the
    // scan would wait on a job that waits on the scan.
    UHF& Current() const { return *current_.load(); }
    void SetCurrent(UHF& driver);
    void SetCurrent(SessionDriver& driver) = delete;

    void SetWaiter(SessionWaiter waiter);

    // Runs job after every job submitted before it and waits for it through the waiter. On the
    // session's thread (a job calling the session's driver) it runs at once; the scan thread is
    // refused (0), since the session waits for the scan before it runs a job.
    int32_t Call(std::string what, SessionJob job, bool cancellable = false);
    // Runs job after every job submitted before it; does not wait. done (if any) runs on the
    // session thread with the job's result.
    std::shared_ptr<SessionCall> Post(std::string what, SessionJob job,
                                      std::function<void(int32_t)> done = {});

    // --- the continuous scan ---
    // The worker whose Inventory calls this session orders with its jobs; it gets the current
    // driver from the session.
    void AttachWorker(InventoryWorker* worker);
    // Starts the scan once the jobs submitted before have run.
    void StartScan(bool clearFirst);
    // Ends the scan at once: the Inventory call running is sent its stop (StopInventory from this
    // thread, which the library allows); returns its driver for repeated stops (null when none).
    UHF* StopScan();
    bool ScanWanted() const { return scanWanted_.load(); }

    // --- the link ---
    // A link the current driver opened (connect job) or closed (disconnect job). Reconnect uses
    // the last connect job.
    void LinkOpened(std::function<int32_t(UHF&)> reconnect);
    void LinkClosed();
    bool LinkOpen() const { return linkOpen_.load(); }
    // The link was lost (from any thread): the session tries to connect again with a growing
    // pause, until it succeeds or CancelReconnect.
    void LinkLost();
    // Ends the reconnect attempts at once (Disconnect).
    void CancelReconnect();
    bool Reconnecting() const { return reconnecting_.load(); }

    // Ends the session: pending jobs are dropped, a scan is stopped; an Inventory call that does
    // not end within closeBound has its link closed under it; the threads are joined.
    void Close();

  private:
    struct Entry {
        std::shared_ptr<SessionCall> call;
        SessionJob job;
        std::function<void(int32_t)> done;
        bool startScan = false;
        bool clearFirst = false;
    };

    void Run();
    void RunEntry(Entry& entry);
    // Stops the worker's Inventory call and waits until it has returned; true when a scan ran.
    bool PauseScan();
    void ResumeScan();
    void ReconnectLoop();
    void Emit(const SessionEvent& event);

    Options options_;
    SessionDriver proxy_;
    std::atomic<UHF*> current_;
    SessionWaiter waiter_;
    std::atomic<InventoryWorker*> worker_{nullptr};
    std::atomic<bool> scanWanted_{false};
    std::atomic<bool> linkOpen_{false};
    std::atomic<bool> reconnecting_{false};  // written under mutex_, always equal to lost_

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Entry> jobs_;                      // under mutex_
    bool quit_ = false;                           // under mutex_
    bool lost_ = false;                           // under mutex_: a reconnect is asked for
    uint64_t reconnectEpoch_ = 0;                 // under mutex_: bumped by CancelReconnect
    std::function<int32_t(UHF&)> reconnectWith_;  // under mutex_
    std::mutex scanMutex_;  // orders StartScan/StopScan with a job's pause and resume
    std::atomic<std::thread::id> threadId_{};
    std::thread thread_;
};

}  // namespace quorvan
