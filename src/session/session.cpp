#include "session/session.h"

#include <algorithm>

namespace quorvan {
namespace {

using namespace std::chrono_literals;

// A stop that crossed the start of an Inventory call is sent again this often until it returns.
constexpr auto kRestopInterval = 200ms;
// How often an idle session looks whether the serial device of its open link has gone away (the
// library notices on the link's next read or write, a scan's reads included).
constexpr auto kSerialLookInterval = 250ms;

}  // namespace

bool SessionCall::Done() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void SessionCall::WaitDone() const {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return finished_; });
}

void SessionCall::OnDone(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        if (!finished_) {
            onDone_ = std::move(fn);
            return;
        }
    }
    fn();
}

int32_t SessionCall::Result() const {
    std::lock_guard lock(mutex_);
    return result_;
}

void SessionCall::SetProgress(int done, int total) {
    std::lock_guard lock(mutex_);
    progress_ = {done, total};
}

std::pair<int, int> SessionCall::Progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

void SessionCall::Finish(int32_t result) {
    std::function<void()> onDone;
    {
        std::lock_guard lock(mutex_);
        result_ = result;
        finished_ = true;
        onDone = std::move(onDone_);
    }
    done_.notify_all();
    if (onDone) onDone();
}

ReaderSession::ReaderSession(UHF& initial, Options options)
    : options_(std::move(options)), proxy_(*this), current_(&initial) {
    proxy_.Mirror(initial);
    thread_ = std::thread([this] { Run(); });
}

ReaderSession::~ReaderSession() {
    Close();
}

void ReaderSession::SetCurrent(UHF& driver) {
    // A session's driver handed in as a plain driver is refused as well.
    if (dynamic_cast<SessionDriver*>(&driver) != nullptr) return;
    current_.store(&driver);
    proxy_.Mirror(driver);
    if (InventoryWorker* worker = worker_.load()) worker->SetDriver(&driver, ScanDriverKey());
}

void ReaderSession::SetWaiter(SessionWaiter waiter) {
    waiter_ = std::move(waiter);
}

int32_t ReaderSession::Call(std::string what, SessionJob job, bool cancellable) {
    auto call = std::make_shared<SessionCall>(std::move(what));
    call->SetCancellable(cancellable);
    if (std::this_thread::get_id() == threadId_.load()) return job(*current_.load(), *call);
    if (InventoryWorker* worker = worker_.load(); worker != nullptr && worker->OnWorkerThread())
        return 0;
    {
        std::lock_guard lock(mutex_);
        if (quit_) return 0;
        jobs_.push_back({call, std::move(job), {}});
    }
    changed_.notify_all();
    if (waiter_) {
        waiter_(*call);
    }
    call->WaitDone();
    return call->Result();
}

std::shared_ptr<SessionCall> ReaderSession::Post(std::string what, SessionJob job,
                                                 std::function<void(int32_t)> done) {
    auto call = std::make_shared<SessionCall>(std::move(what));
    {
        std::lock_guard lock(mutex_);
        if (quit_) {
            call->Finish(0);
            return call;
        }
        jobs_.push_back({call, std::move(job), std::move(done)});
    }
    changed_.notify_all();
    return call;
}

void ReaderSession::AttachWorker(InventoryWorker* worker) {
    worker_.store(worker);
    if (worker != nullptr) worker->SetDriver(current_.load(), ScanDriverKey());
}

void ReaderSession::StartScan(bool clearFirst) {
    scanWanted_.store(true);
    auto call = std::make_shared<SessionCall>("IDS_SESSION_BUSY_SCAN");
    {
        std::lock_guard lock(mutex_);
        if (quit_) return;
        Entry entry{call, {}, {}};
        entry.startScan = true;
        entry.clearFirst = clearFirst;
        jobs_.push_back(std::move(entry));
    }
    changed_.notify_all();
}

UHF* ReaderSession::StopScan() {
    std::lock_guard lock(scanMutex_);
    scanWanted_.store(false);
    InventoryWorker* worker = worker_.load();
    if (worker == nullptr) return nullptr;
    UHF* active = worker->StopScan();
    if (active != nullptr) active->StopInventory();
    return active;
}

bool ReaderSession::PauseScan() {
    InventoryWorker* worker = worker_.load();
    if (worker == nullptr) return false;
    UHF* active = nullptr;
    {
        std::lock_guard lock(scanMutex_);
        if (worker->ScanStopped()) {
            active = worker->ActiveDriver();
        } else {
            active = worker->StopScan();
            if (active != nullptr) active->StopInventory();
        }
    }
    // The job needs the link to itself: wait until the call has returned, repeating the stop
    // for a call that began just as it was sent.
    while (!worker->WaitIdle(kRestopInterval)) {
        if (UHF* driver = worker->ActiveDriver()) driver->StopInventory();
    }
    (void)active;
    return true;
}

void ReaderSession::ResumeScan() {
    InventoryWorker* worker = worker_.load();
    if (worker == nullptr) return;
    std::lock_guard lock(scanMutex_);
    if (scanWanted_.load() && worker->ScanStopped()) {
        worker->SetDriver(current_.load(), ScanDriverKey());
        worker->StartScan(false);
    }
}

void ReaderSession::LinkOpened(std::function<int32_t(UHF&)> reconnect) {
    {
        std::lock_guard lock(mutex_);
        reconnectWith_ = std::move(reconnect);
    }
    linkOpen_.store(true);
    // The idle session starts looking after the serial device.
    changed_.notify_all();
}

void ReaderSession::LinkClosed() {
    linkOpen_.store(false);
}

void ReaderSession::LinkLost() {
    {
        std::lock_guard lock(mutex_);
        if (quit_ || !reconnectWith_ || lost_) return;
        lost_ = true;
        // Reconnecting from the moment the loss is known, not from when the session thread
        // gets to it: a caller that asks right after this call must not see an idle session.
        reconnecting_.store(true);
    }
    changed_.notify_all();
}

void ReaderSession::CancelReconnect() {
    bool was = false;
    {
        std::lock_guard lock(mutex_);
        was = lost_;
        lost_ = false;
        reconnecting_.store(false);
        ++reconnectEpoch_;
    }
    changed_.notify_all();
    if (was) Emit({SessionEvent::Kind::kReconnectEnded, 0});
}

void ReaderSession::Emit(const SessionEvent& event) {
    if (options_.onEvent) options_.onEvent(event);
}

void ReaderSession::Close() {
    std::deque<Entry> dropped;
    {
        std::lock_guard lock(mutex_);
        if (quit_ && !thread_.joinable()) return;
        quit_ = true;
        dropped.swap(jobs_);
    }
    changed_.notify_all();
    for (Entry& entry : dropped)
        entry.call->Finish(0);
    if (InventoryWorker* worker = worker_.load()) {
        StopScan();
        // A reader that ignores stops keeps the Inventory call running: after a bounded wait the
        // link is closed under it, which ends the call.
        const auto deadline = std::chrono::steady_clock::now() + options_.closeBound;
        while (!worker->WaitIdle(kRestopInterval)) {
            UHF* driver = worker->ActiveDriver();
            if (driver == nullptr) continue;
            if (std::chrono::steady_clock::now() < deadline) {
                driver->StopInventory();
            } else {
                driver->Disconnect(nullptr);
            }
        }
    }
    if (thread_.joinable()) thread_.join();
}

void ReaderSession::Run() {
    threadId_.store(std::this_thread::get_id());
    std::unique_lock lock(mutex_);
    int attempt = 0;
    auto pause = options_.firstReconnectPause;
    auto nextAttempt = std::chrono::steady_clock::time_point::max();
    uint64_t epoch = reconnectEpoch_;
    for (;;) {
        if (quit_) return;
        if (!jobs_.empty()) {
            Entry entry = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            RunEntry(entry);
            lock.lock();
            continue;
        }
        if (!lost_) {
            attempt = 0;
            if (!linkOpen_.load() || current_.load()->GetLinkType() != kLinkCom) {
                changed_.wait(lock);
                continue;
            }
            changed_.wait_for(lock, kSerialLookInterval);
            if (!lost_ && jobs_.empty() && !quit_ && linkOpen_.load() && reconnectWith_ &&
                kestavi_serialLinkLost() != 0) {
                lost_ = true;
                reconnecting_.store(true);
            }
            continue;
        }
        if (epoch != reconnectEpoch_ || attempt == 0) {
            // A new loss: the first attempt after the first pause.
            epoch = reconnectEpoch_;
            attempt = 1;
            pause = options_.firstReconnectPause;
            nextAttempt = std::chrono::steady_clock::now() + pause;
            lock.unlock();
            linkOpen_.store(false);
            PauseScan();
            Emit({SessionEvent::Kind::kReconnecting, attempt});
            lock.lock();
            continue;
        }
        if (std::chrono::steady_clock::now() < nextAttempt) {
            changed_.wait_until(lock, nextAttempt);
            continue;
        }
        std::function<int32_t(UHF&)> reconnect = reconnectWith_;
        lock.unlock();
        UHF& driver = *current_.load();
        // The old link's port or socket is freed before the new one is opened.
        driver.Disconnect(nullptr);
        const bool back = reconnect && reconnect(driver) == 1;
        lock.lock();
        if (epoch != reconnectEpoch_ || quit_) {
            // Cancelled meanwhile: a link that came back anyway is closed again.
            if (back) {
                lock.unlock();
                driver.Disconnect(nullptr);
                lock.lock();
            }
            continue;
        }
        if (back) {
            lost_ = false;
            reconnecting_.store(false);
            attempt = 0;
            // Open before the lock goes: a Disconnect from now on finds a link to close.
            linkOpen_.store(true);
            lock.unlock();
            Emit({SessionEvent::Kind::kReconnected, 0});
            ResumeScan();
            lock.lock();
            continue;
        }
        ++attempt;
        pause = std::min(pause * 2, options_.maxReconnectPause);
        nextAttempt = std::chrono::steady_clock::now() + pause;
        lock.unlock();
        Emit({SessionEvent::Kind::kReconnecting, attempt});
        lock.lock();
    }
}

void ReaderSession::RunEntry(Entry& entry) {
    if (entry.startScan) {
        if (InventoryWorker* worker = worker_.load()) {
            std::lock_guard lock(scanMutex_);
            // While the link is being found again the scan waits for it.
            if (scanWanted_.load() && !reconnecting_.load()) {
                worker->SetDriver(current_.load(), ScanDriverKey());
                worker->StartScan(entry.clearFirst);
            }
        }
        entry.call->Finish(1);
        return;
    }
    const bool scanned = PauseScan();
    const int32_t result = entry.job ? entry.job(*current_.load(), *entry.call) : 0;
    if (scanned && !reconnecting_.load()) ResumeScan();
    if (entry.done) entry.done(result);
    entry.call->Finish(result);
}

}  // namespace quorvan
