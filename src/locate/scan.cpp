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
constexpr size_t kBytesPerWord = 2;
constexpr int kPcLengthShift = 3;  // the EPC's length in words: the PC's top five bits
// A stop that goes out just before an Inventory call gets going is lost: while the call runs, the
// stop is repeated this often.
constexpr std::chrono::milliseconds kStopRepeat{300};
// Through a reader session the scan runs in slices, each one job, so that the jobs others submit
// meanwhile (a setting, a dialog's read) get their turn between two slices. The slice's time counts
// from when its job begins, not while it waits behind other jobs.
constexpr std::chrono::milliseconds kSessionSlice{500};
constexpr std::chrono::milliseconds kSliceStopRepeat{20};

size_t EpcBytesOfPc(uint8_t pcFirstByte) {
    return kBytesPerWord * (pcFirstByte >> kPcLengthShift);
}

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

bool LocateSupported(int32_t chipType, int32_t linkType) {
    if (chipType == kChipAS3992) return linkType == kLinkCom || linkType == kLinkTcp;
    return chipType == kChipR2000 && linkType == kLinkCom;
}

std::vector<uint8_t> PcEpcOfTagId(std::vector<uint8_t> tagIdBytes) {
    if (tagIdBytes.size() >= kPcBytes)
        tagIdBytes.resize(std::min(tagIdBytes.size(), kPcBytes + EpcBytesOfPc(tagIdBytes[0])));
    return tagIdBytes;
}

SelectParams LocateSelect(const std::vector<uint8_t>& pcEpc, int32_t chipType) {
    return BuildTagSelect(TagIdText(pcEpc.data(), static_cast<int>(pcEpc.size())), chipType)
        .value_or(SelectParams{});
}

LocateScan::LocateScan(UHF& driver, std::vector<uint8_t> pcEpc)
    : driver_(driver),
      pcEpc_(PcEpcOfTagId(std::move(pcEpc))),
      filter_(FilterForChip(driver.GetChipType())),
      signalPerFrame_(driver.GetChipType() != kChipR2000) {
    if (pcEpc_.size() > kPcBytes) {
        epc_.assign(pcEpc_.begin() + kPcBytes, pcEpc_.end());
        epcBytes_ = EpcBytesOfPc(pcEpc_[0]);
    }
}

LocateScan::~LocateScan() {
    Stop();
}

void LocateScan::Start() {
    if (running_) return;
    {
        std::lock_guard lock(control_);
        stop_ = false;
        sliceOver_ = false;
        loopLeft_ = false;
        inInventory_ = nullptr;
    }
    running_ = true;
    thread_ = std::thread([this] { Loop(); });
}

void LocateScan::Stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(control_);
        stop_ = true;
    }
    changed_.notify_all();
    for (;;) {
        StopOwnInventory();
        std::unique_lock lock(control_);
        if (changed_.wait_for(lock, kStopRepeat, [this] { return loopLeft_; })) break;
    }
    thread_.join();
    running_ = false;
}

void LocateScan::StopOwnInventory() {
    // Held across the stop: the Inventory call cannot end and another job begin on the reader
    // before the stop has gone out.
    std::lock_guard lock(control_);
    if (inInventory_ != nullptr) inInventory_->StopInventory();
}

void LocateScan::Loop() {
    if (auto* proxy = dynamic_cast<SessionDriver*>(&driver_))
        LoopSlices(proxy->Session());
    else
        RunRounds(driver_);
    std::lock_guard lock(control_);
    loopLeft_ = true;
    changed_.notify_all();
}

void LocateScan::LoopSlices(ReaderSession& session) {
    std::unique_lock lock(control_);
    while (!stop_) {
        sliceOver_ = false;
        sliceBegun_ = false;
        lock.unlock();
        auto call = session.Post("IDS_SESSION_BUSY_SCAN", [this](UHF& real, SessionCall& self) {
            {
                std::lock_guard begin(control_);
                if (self.Cancelled() || Ending()) return 0;
                sliceBegun_ = true;
            }
            changed_.notify_all();
            RunRounds(real);
            return 1;
        });
        lock.lock();
        // Behind another job the slice only waits: nothing of it reaches the reader.
        while (!stop_ && !sliceBegun_ && !call->Done())
            changed_.wait_for(lock, kSliceStopRepeat);
        const bool begun = sliceBegun_;
        if (begun) changed_.wait_for(lock, kSessionSlice, [this] { return stop_; });
        // A slice that has not begun never will; one that runs leaves its Inventory call.
        sliceOver_ = true;
        lock.unlock();
        call->Cancel();
        while (!call->Done()) {
            StopOwnInventory();
            lock.lock();
            changed_.wait_for(lock, kSliceStopRepeat);
            lock.unlock();
        }
        lock.lock();
        // A session that takes no more jobs (it is closing) finishes them at once: do not spin.
        if (!begun) changed_.wait_for(lock, kSessionSlice, [this] { return stop_; });
    }
}

bool LocateScan::RunInventory(UHF& driver) {
    {
        std::lock_guard lock(control_);
        if (Ending()) return false;
        inInventory_ = &driver;
    }
    driver.Inventory(0, &ThreadInventoryCallback);
    {
        std::lock_guard lock(control_);
        inInventory_ = nullptr;
    }
    changed_.notify_all();
    ++rounds_;
    return true;
}

void LocateScan::RunRounds(UHF& driver) {
    ScanSink sink(*this);
    ScopedReportSink scope(sink);
    if (filter_ == LocateFilter::kSelectAndHost) {
        {
            std::lock_guard lock(control_);
            if (Ending()) return;
        }
        driver.Select(LocateSelect(pcEpc_, driver.GetChipType()));
    }
    while (RunInventory(driver)) {
        // A driver without a working inventory returns at once; do not spin on it.
        if (driver.GetChipType() != kChipAS3992 && driver.GetChipType() != kChipR2000) {
            std::unique_lock lock(control_);
            changed_.wait_for(lock, std::chrono::milliseconds(50), [this] { return Ending(); });
        }
    }
}

bool LocateScan::IsOurs(const TagReport& r) const {
    // The PC's length field, not the report's length, says where the EPC ends: an R2000 report
    // carries the CRC behind it, a TCP report pads or cuts it to 12 bytes. The bytes both hold of
    // the EPC are compared.
    if (r.length < kPcBytes || EpcBytesOfPc(r.data[0]) != epcBytes_) return false;
    const size_t held = std::min<size_t>(r.length - kPcBytes, epcBytes_);
    return held >= epc_.size() && std::equal(epc_.begin(), epc_.end(), r.data + kPcBytes);
}

void LocateScan::OnReports(const TagReport* reports, uint16_t count) {
    const auto now = LocateClock::now();
    size_t ours = 0;
    for (uint16_t i = 0; i < count; ++i)
        ours += IsOurs(reports[i]) ? 1 : 0;
    othersDropped_ += count - ours;
    if (ours == 0) return;
    // The frame's one signal is the tag's own only when the frame holds no other tag.
    const bool shared = signalPerFrame_ && ours < count;
    {
        std::lock_guard lock(mutex_);
        for (uint16_t i = 0; i < count; ++i) {
            if (!IsOurs(reports[i])) continue;
            if (pending_.size() >= kMaxPending) pending_.erase(pending_.begin());
            if (shared)
                pending_.push_back({now, 0, 0});
            else
                pending_.push_back({now, reports[i].signal, reports[i].rssi});
        }
    }
    if (shared) sharedReads_ += ours;
    if (onReads_) onReads_();
}

std::vector<LocateRead> LocateScan::Take() {
    std::lock_guard lock(mutex_);
    std::vector<LocateRead> reads;
    reads.swap(pending_);
    return reads;
}

}  // namespace quorvan
