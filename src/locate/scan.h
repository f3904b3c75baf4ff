// The locate scan: a continuous inventory narrowed to one EPC, run on a thread of its own through
// the current driver. Where the chip has a select (the AS3992's select command, the R2000's Gen2
// select) it is sent on the EPC before the inventory; every report is also checked on the host,
// so only that EPC's reads are handed over, whatever the reader does with the select. Nothing of
// the scan reaches the main tag list.
//
// A stop goes to the reader only while one of the scan's own Inventory calls runs: through a
// reader session another job (a tag write) may hold the reader meanwhile, and on the R2000 the
// stop is an abort that would cut that job short.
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

class ReaderSession;

// How the scan keeps to one tag on a chip.
enum class LocateFilter {
    kSelectAndHost,  // a select on the EPC goes out; reports are checked on the host as well
    kHostOnly,       // the chip has no select: other tags answer and are dropped on the host
};
LocateFilter FilterForChip(int32_t chipType);

// Whether the driver of a chip and link has an inventory to locate with: the AS3992 over serial or
// TCP and the R2000 over serial. The others are placeholders without a reader behind them.
bool LocateSupported(int32_t chipType, int32_t linkType);

// The PC and EPC of a tag ID as far as its PC's length field reaches: bytes behind the EPC (the
// CRC an R2000 report carries, a TCP report's padding) are no part of the tag. A text holding less
// than its PC announces (a TCP report cuts the EPC at 12 bytes) stays as it is.
std::vector<uint8_t> PcEpcOfTagId(std::vector<uint8_t> tagIdBytes);
// The select sent for a PC+EPC (its EPC bank from bit 32 on), in the form the chip takes.
SelectParams LocateSelect(const std::vector<uint8_t>& pcEpc, int32_t chipType);

class LocateScan {
  public:
    // Reads held for the interface at most; older ones are dropped if it falls behind.
    static constexpr size_t kMaxPending = 4096;

    // `pcEpc`: the tag's PC word and EPC as the list shows them. Of the PC only its length field
    // is compared; bytes beyond that length are dropped (PcEpcOfTagId).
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
    // Reads of the tag that came in a report frame with other tags: an AS3992 frame carries one
    // signal for all its tags, so these are handed over without a signal (they count for the
    // rate, not the level).
    size_t SharedReads() const { return sharedReads_; }
    size_t Rounds() const { return rounds_; }

    // The report handling of the scan thread, open for the benchmarks.
    void OnReports(const TagReport* reports, uint16_t count);

  private:
    void Loop();
    // Through a reader session: one slice after another, each a job of the session.
    void LoopSlices(ReaderSession& session);
    // Select, then Inventory calls until the scan (or the slice) ends: an R2000 round ends by
    // itself, and a slice takes as many as fit its time.
    void RunRounds(UHF& driver);
    // One Inventory call, unless the scan or the slice is ending; false when it did not run.
    bool RunInventory(UHF& driver);
    // Sends the stop when, and only when, one of this scan's Inventory calls runs.
    void StopOwnInventory();
    bool Ending() const { return stop_ || sliceOver_; }  // under control_
    bool IsOurs(const TagReport& report) const;

    UHF& driver_;
    std::vector<uint8_t> pcEpc_;
    std::vector<uint8_t> epc_;  // the EPC bytes known, at most the PC's length
    size_t epcBytes_ = 0;       // the EPC's length by the PC
    LocateFilter filter_;
    bool signalPerFrame_ = false;  // one signal for all tags of a report frame
    std::function<void()> onReads_;
    std::mutex mutex_;  // the reads handed over
    std::vector<LocateRead> pending_;
    // The scan's course. Held while a stop is sent, so that no Inventory call of the scan begins
    // or ends in between; never taken inside an Inventory call.
    mutable std::mutex control_;
    std::condition_variable changed_;
    bool stop_ = false;           // under control_
    bool loopLeft_ = false;       // under control_
    UHF* inInventory_ = nullptr;  // under control_: the driver whose Inventory call runs
    bool sliceOver_ = false;      // under control_: the slice's time is up or the scan ends
    bool sliceBegun_ = false;     // under control_
    std::atomic<bool> running_{false};
    std::atomic<size_t> othersDropped_{0};
    std::atomic<size_t> sharedReads_{0};
    std::atomic<size_t> rounds_{0};
    std::thread thread_;
};

}  // namespace quorvan
