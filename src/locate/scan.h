// The locate scan: a continuous inventory narrowed to one EPC, run on a thread of its own through
// the current driver. Where the chip has a select (the AS3992's select command, the R2000's Gen2
// select) it is sent on the EPC before the inventory; every report is also checked on the host,
// so only that EPC's reads are handed over, whatever the reader does with the select. Nothing of
// the scan reaches the main tag list.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "drivers/uhf.h"
#include "kestavi/kestavi.h"
#include "locate/meter.h"

namespace quorvan {

// How the scan keeps to one tag on a chip.
enum class LocateFilter {
    kSelectAndHost,  // a select on the EPC goes out; reports are checked on the host as well
    kHostOnly,       // the chip has no select: other tags answer and are dropped on the host
};
LocateFilter FilterForChip(int32_t chipType);

// The select sent for a PC+EPC (its EPC bank from bit 32 on), in the form the chip takes.
SelectParams LocateSelect(const std::vector<uint8_t>& pcEpc, int32_t chipType);

class LocateScan {
  public:
    // Reads held for the interface at most; older ones are dropped if it falls behind.
    static constexpr size_t kMaxPending = 4096;

    // `pcEpc`: the tag's PC word and EPC as the list shows them; the PC is not compared.
    LocateScan(UHF& driver, std::vector<uint8_t> pcEpc);
    ~LocateScan();  // stops
    LocateScan(const LocateScan&) = delete;
    LocateScan& operator=(const LocateScan&) = delete;

    void Start();
    // Stops the inventory and waits for the thread. Safe to call when stopped.
    void Stop();
    bool Running() const { return running_; }
    LocateFilter Filter() const { return filter_; }

    // The reads since the last call, oldest first.
    std::vector<LocateRead> Take();
    // Called on the scan thread after reads were queued (for a wake-up of the interface).
    void SetOnReads(std::function<void()> onReads) { onReads_ = std::move(onReads); }
    // Reports of other tags that reached the host and were dropped there.
    size_t OthersDropped() const { return othersDropped_; }
    size_t Rounds() const { return rounds_; }

    // The report handling of the scan thread, open for the benchmarks.
    void OnReports(const TagReport* reports, uint16_t count);

  private:
    void Loop();
    // Select, then Inventory calls until stopped (or one call when once).
    void RunRounds(UHF& driver, bool once);

    UHF& driver_;
    std::vector<uint8_t> epc_;
    std::vector<uint8_t> pcEpc_;
    LocateFilter filter_;
    std::function<void()> onReads_;
    std::mutex mutex_;
    std::vector<LocateRead> pending_;
    std::condition_variable left_;
    bool loopLeft_ = false;  // under mutex_
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::atomic<size_t> othersDropped_{0};
    std::atomic<size_t> rounds_{0};
    std::thread thread_;
};

}  // namespace quorvan
