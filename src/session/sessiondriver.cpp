/*
 * Forwards driver operations to the real driver by wrapping each in a lambda that the session runs
 * as a job, and hands the job's result back. The call returns only once the job has ended or been
 * refused, so the lambdas may hold the caller's pointers and references without copying what they
 * point to. StopInventory bypasses the queue, and the inventory rounds gather their reports during
 * the job and deliver them after it. A result of 0 can also mean that the session has ended or
 * that the scan thread made the call.
 */
#include "session/sessiondriver.h"

#include <thread>
#include <vector>

#include "inventory/worker.h"
#include "session/session.h"

namespace quorvan {
namespace {

constexpr int32_t kConfigFrequencies = 0;

// Keeps the reports of a round run on the session thread for the caller's callback.
class CollectingSink : public ReportSink {
  public:
    void OnReports(const TagReport* reports, uint16_t count) override {
        // Copied, so the reports outlive the array passed in, and appended, so those of several
        // calls in one round keep their order.
        reports_.insert(reports_.end(), reports, reports + count);
    }
    std::vector<TagReport>& Reports() { return reports_; }

  private:
    std::vector<TagReport> reports_;
};

// What a callback is handed at most in one call: the count travels in 16 bits.
constexpr size_t kMostPerCallback = 0xFFFF;

}  // namespace

void PauseExchanges(UHF& driver, std::chrono::milliseconds time) {
    auto* proxy = dynamic_cast<SessionDriver*>(&driver);
    if (proxy == nullptr) {
        std::this_thread::sleep_for(time);
        return;
    }
    // The sleep occupies the session thread: jobs submitted later wait behind it, and a running
    // scan is paused before it begins.
    proxy->Session().Call(sessionkeys::kTagAccess, [time](UHF&, SessionCall&) {
        std::this_thread::sleep_for(time);
        return 1;
    });
}

// The session calls this in its constructor and in SetCurrent; without it the proxy would keep the
// chip and link type of the former driver.
void SessionDriver::Mirror(const UHF& driver) {
    SetChipType(driver.GetChipType());
    SetLinkType(driver.GetLinkType());
}

int32_t SessionDriver::Reset() {
    return session_.Call(sessionkeys::kReset, [](UHF& d, SessionCall&) { return d.Reset(); });
}

int32_t SessionDriver::Reboot() {
    return session_.Call(sessionkeys::kReset, [](UHF& d, SessionCall&) { return d.Reboot(); });
}

int32_t SessionDriver::Config(ReaderConfig* config, int32_t type) {
    const char* what =
        type == kConfigFrequencies ? sessionkeys::kFrequencies : sessionkeys::kSettings;
    return session_.Call(what,
                         [config, type](UHF& d, SessionCall&) { return d.Config(config, type); });
}

int32_t SessionDriver::SetFrequencyPlan(ReaderConfig* config, const PlanProgress& progress) {
    return session_.Call(
        sessionkeys::kFrequencies,
        [config, &progress](UHF& d, SessionCall& call) {
            // A cancel that came while the job was still queued ends it before the driver is
            // called at all.
            if (call.Cancelled()) return kPlanCancelled;
            return d.SetFrequencyPlan(config, [&](int done, int total) {
                call.SetProgress(done, total);
                // An empty progress function counts as consent. Cancelled is read after the
                // callback, so a cancel made inside it already takes effect at this step.
                const bool goOn = !progress || progress(done, total);
                return goOn && !call.Cancelled();
            });
        },
        true);
}

int32_t SessionDriver::Reserved1(int32_t first, int32_t second) {
    return session_.Call(sessionkeys::kSettings, [first, second](UHF& d, SessionCall&) {
        return d.Reserved1(first, second);
    });
}

// Nothing here calls LinkOpened, so this job by itself does not give the session a reconnect
// function.
int32_t SessionDriver::Connect(ConnectTarget target) {
    return session_.Call(sessionkeys::kConnect,
                         [target](UHF& d, SessionCall&) { return d.Connect(target); });
}

int32_t SessionDriver::Disconnect(ReaderInfo* info) {
    return session_.Call(sessionkeys::kDisconnect,
                         [info](UHF& d, SessionCall&) { return d.Disconnect(info); });
}

int32_t SessionDriver::Collecting(const char* what, bool continuous, InventoryCallback callback) {
    // Needs no lock of its own: the job fills it before Finish and the caller reads it after
    // WaitDone, and both take the call's mutex. If the job is refused it stays empty and the
    // callback is not called.
    std::vector<TagReport> reports;
    const int32_t result = session_.Call(what, [&](UHF& d, SessionCall&) {
        CollectingSink sink;
        ScopedReportSink scoped(sink);
        const int32_t r = continuous ? d.Inventory(0, &ThreadInventoryCallback)
                                     : d.InventoryOnce(0, &ThreadInventoryCallback);
        reports = std::move(sink.Reports());
        return r;
    });
    // 70000 reports go out as 65535 from index 0 and 4465 from index 65535. A null callback drops
    // them but keeps the result.
    for (size_t at = 0; callback != nullptr && at < reports.size(); at += kMostPerCallback) {
        const size_t count = std::min(kMostPerCallback, reports.size() - at);
        callback(reports.data() + at, static_cast<int32_t>(count));
    }
    return result;
}

int32_t SessionDriver::InventoryOnce(int32_t, InventoryCallback callback) {
    return Collecting(sessionkeys::kScan, false, callback);
}

int32_t SessionDriver::Inventory(int32_t, InventoryCallback callback) {
    return Collecting(sessionkeys::kScan, true, callback);
}

int32_t SessionDriver::StopInventory() {
    // As a job, the stop would wait behind an Inventory job started through this driver, which is
    // the very call it has to end.
    return session_.Current().StopInventory();
}

int32_t SessionDriver::InventoryBank(uint8_t bank, uint8_t wordPointer, int32_t wordCount,
                                     BankReport* report) {
    return session_.Call(sessionkeys::kTagAccess, [=](UHF& d, SessionCall&) {
        return d.InventoryBank(bank, wordPointer, wordCount, report);
    });
}

// Select and a following Read or Write are separate jobs, so other jobs or a resumed scan can come
// between them. Inside one session job these calls run at once, without queueing, and the sequence
// stays together.
int32_t SessionDriver::Select(const SelectParams& params) {
    return session_.Call(sessionkeys::kTagAccess,
                         [&params](UHF& d, SessionCall&) { return d.Select(params); });
}

int32_t SessionDriver::Read(uint16_t bank, uint16_t wordPointer, uint16_t wordCount,
                            uint32_t accessPassword, TagReport* out) {
    return session_.Call(sessionkeys::kTagAccess, [=](UHF& d, SessionCall&) {
        return d.Read(bank, wordPointer, wordCount, accessPassword, out);
    });
}

int32_t SessionDriver::Write(uint8_t bank, uint16_t wordPointer, uint8_t wordCount,
                             const uint16_t* words, uint32_t accessPassword) {
    // Only the pointer is captured; the words stay in the caller's buffer and must not change
    // until this returns.
    return session_.Call(sessionkeys::kTagAccess, [=](UHF& d, SessionCall&) {
        return d.Write(bank, wordPointer, wordCount, words, accessPassword);
    });
}

int32_t SessionDriver::Lock(int32_t action, int32_t areaOrMask, uint32_t accessPassword) {
    return session_.Call(sessionkeys::kTagAccess, [=](UHF& d, SessionCall&) {
        return d.Lock(action, areaOrMask, accessPassword);
    });
}

int32_t SessionDriver::Kill(uint32_t killPassword) {
    return session_.Call(sessionkeys::kTagAccess,
                         [=](UHF& d, SessionCall&) { return d.Kill(killPassword); });
}

int32_t SessionDriver::Reserved2() {
    return session_.Call(sessionkeys::kSettings,
                         [](UHF& d, SessionCall&) { return d.Reserved2(); });
}

int32_t SessionDriver::ReadTagRecord(TagRecordList* list) {
    return session_.Call(sessionkeys::kRecords,
                         [=](UHF& d, SessionCall&) { return d.ReadTagRecord(list); });
}

// Passes data and length on as given; the limit of kMaxRecordBytes is kept by ParseRecordBytes
// when the text is read.
int32_t SessionDriver::AddTagRecord(const uint8_t* data, uint8_t length) {
    return session_.Call(sessionkeys::kRecords,
                         [=](UHF& d, SessionCall&) { return d.AddTagRecord(data, length); });
}

int32_t SessionDriver::DelTagRecord(const uint8_t* data, uint8_t length) {
    return session_.Call(sessionkeys::kRecords,
                         [=](UHF& d, SessionCall&) { return d.DelTagRecord(data, length); });
}

int32_t SessionDriver::DelAllTagRecord(const uint8_t* data, uint8_t length) {
    return session_.Call(sessionkeys::kRecords,
                         [=](UHF& d, SessionCall&) { return d.DelAllTagRecord(data, length); });
}

}  // namespace quorvan
