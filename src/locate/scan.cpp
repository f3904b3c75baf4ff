#include "locate/scan.h"

#include <algorithm>

#include "inventory/worker.h"
#include "session/session.h"
#include "session/sessiondriver.h"
#include "taglist/taglist.h"
#include "tagops/tagselect.h"

namespace quorvan {
namespace {

constexpr size_t kPcBytes = 2;
constexpr std::chrono::milliseconds kStopRepeat{300};
// Through a reader session the scan runs in slices, each one job, so that the jobs others submit
// meanwhile (a setting, a dialog's read) get their turn between two slices.
constexpr std::chrono::milliseconds kSessionSlice{500};
constexpr std::chrono::milliseconds kSliceStopRepeat{20};

class ScanSink : public ReportSink {
  public:
    explicit ScanSink(LocateScan& scan) : scan_(scan) {}
    void OnReports(const TagReport* reports, uint16_t count) override {
        scan_.OnReports(reports, count);
    }

  private:
    LocateScan& scan_;
};

}  // namespace

LocateFilter FilterForChip(int32_t chipType) {
    return chipType == kChipAS3992 || chipType == kChipR2000 ? LocateFilter::kSelectAndHost
                                                             : LocateFilter::kHostOnly;
}

SelectParams LocateSelect(const std::vector<uint8_t>& pcEpc, int32_t chipType) {
    return BuildTagSelect(TagIdText(pcEpc.data(), static_cast<int>(pcEpc.size())), chipType)
        .value_or(SelectParams{});
}

LocateScan::LocateScan(UHF& driver, std::vector<uint8_t> pcEpc)
    : driver_(driver), pcEpc_(std::move(pcEpc)), filter_(FilterForChip(driver.GetChipType())) {
    if (pcEpc_.size() > kPcBytes) epc_.assign(pcEpc_.begin() + kPcBytes, pcEpc_.end());
}

LocateScan::~LocateScan() {
    Stop();
}

void LocateScan::Start() {
    if (running_) return;
    stop_ = false;
    loopLeft_ = false;
    running_ = true;
    thread_ = std::thread([this] { Loop(); });
}

void LocateScan::Stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    left_.notify_all();
    // The one call the drivers allow while another thread is inside Inventory. A stop that goes
    // out just before the thread enters its next Inventory would be lost, so it is repeated until
    // the thread has left.
    std::unique_lock lock(mutex_);
    do {
        lock.unlock();
        driver_.StopInventory();
        lock.lock();
    } while (!left_.wait_for(lock, kStopRepeat, [this] { return loopLeft_; }));
    lock.unlock();
    thread_.join();
    running_ = false;
}

void LocateScan::Loop() {
    if (auto* proxy = dynamic_cast<SessionDriver*>(&driver_)) {
        ReaderSession& session = proxy->Session();
        while (!stop_) {
            auto call = session.Post("IDS_SESSION_BUSY_SCAN", [this](UHF& real, SessionCall&) {
                RunRounds(real, /*once=*/true);
                return 1;
            });
            std::unique_lock lock(mutex_);
            left_.wait_for(lock, kSessionSlice, [this] { return stop_.load(); });
            lock.unlock();
            // The stop of a slice that has not yet entered its Inventory would be lost: repeat it.
            while (!call->Done()) {
                driver_.StopInventory();
                std::this_thread::sleep_for(kSliceStopRepeat);
            }
        }
    } else {
        RunRounds(driver_, /*once=*/false);
    }
    std::lock_guard lock(mutex_);
    loopLeft_ = true;
    left_.notify_all();
}

void LocateScan::RunRounds(UHF& driver, bool once) {
    ScanSink sink(*this);
    ScopedReportSink scope(sink);
    if (filter_ == LocateFilter::kSelectAndHost)
        driver.Select(LocateSelect(pcEpc_, driver.GetChipType()));
    do {
        driver.Inventory(0, &ThreadInventoryCallback);
        ++rounds_;
        // A driver without a working inventory returns at once; do not spin on it.
        if (!stop_ && driver.GetChipType() != kChipAS3992 && driver.GetChipType() != kChipR2000)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (!stop_ && !once);
}

void LocateScan::OnReports(const TagReport* reports, uint16_t count) {
    const auto now = LocateClock::now();
    size_t added = 0;
    {
        std::lock_guard lock(mutex_);
        for (uint16_t i = 0; i < count; ++i) {
            const TagReport& r = reports[i];
            // The PC's length field, not the report's length, says where the EPC ends: some
            // readers report the CRC behind it.
            const size_t epcBytes = 2u * (r.data[0] >> 3);
            const bool same = r.length >= kPcBytes + epcBytes && epcBytes == epc_.size() &&
                              std::equal(epc_.begin(), epc_.end(), r.data + kPcBytes);
            if (!same) {
                ++othersDropped_;
                continue;
            }
            if (pending_.size() >= kMaxPending) pending_.erase(pending_.begin());
            pending_.push_back({now, r.signal, r.rssi});
            ++added;
        }
    }
    if (added > 0 && onReads_) onReads_();
}

std::vector<LocateRead> LocateScan::Take() {
    std::lock_guard lock(mutex_);
    std::vector<LocateRead> reads;
    reads.swap(pending_);
    return reads;
}

}  // namespace quorvan
