// The driver the windows and dialogs hold: every operation is a job of the reader session, run on
// its thread with the real driver current then, while the calling thread waits through the
// session's waiter. Chip and link type mirror the real driver's; changing them here and calling
// SelectDriver on this object picks the next real driver, as on any driver.
#pragma once

#include <chrono>
#include <cstdint>

#include "drivers/uhf.h"

namespace quorvan {

class ReaderSession;

class SessionDriver final : public UHF {
  public:
    explicit SessionDriver(ReaderSession& session) : session_(session) {}

    // Takes over chip and link type of the real driver.
    void Mirror(const UHF& driver);

    int32_t Reset() override;
    int32_t Reboot() override;
    int32_t Config(ReaderConfig* config, int32_t type) override;
    // A cancellable job: its progress goes to the job's SessionCall (and to progress, on the
    // session thread), and SessionCall::Cancel stops it before the next frequency.
    int32_t SetFrequencyPlan(ReaderConfig* config, const PlanProgress& progress) override;
    int32_t Reserved1(int32_t first, int32_t second) override;
    int32_t Connect(ConnectTarget target) override;
    int32_t Disconnect(ReaderInfo* info) override;
    // The reports come to callback on the calling thread once the round is over.
    int32_t InventoryOnce(int32_t unused, InventoryCallback callback) override;
    // A continuous scan belongs to the session (StartScan); here it is one job that runs until
    // stopped, its reports delivered when it ends.
    int32_t Inventory(int32_t unused, InventoryCallback callback) override;
    // Sent at once from the calling thread, which the library allows during an Inventory call.
    int32_t StopInventory() override;
    int32_t InventoryBank(uint8_t bank, uint8_t wordPointer, int32_t wordCount,
                          BankReport* report) override;
    int32_t Select(const SelectParams& params) override;
    int32_t Read(uint16_t bank, uint16_t wordPointer, uint16_t wordCount, uint32_t accessPassword,
                 TagReport* out) override;
    int32_t Write(uint8_t bank, uint16_t wordPointer, uint8_t wordCount, const uint16_t* words,
                  uint32_t accessPassword) override;
    int32_t Lock(int32_t action, int32_t areaOrMask, uint32_t accessPassword) override;
    int32_t Kill(uint32_t killPassword) override;
    int32_t Reserved2() override;
    int32_t ReadTagRecord(TagRecordList* list) override;
    int32_t AddTagRecord(const uint8_t* data, uint8_t length) override;
    int32_t DelTagRecord(const uint8_t* data, uint8_t length) override;
    int32_t DelAllTagRecord(const uint8_t* data, uint8_t length) override;

    ReaderSession& Session() const { return session_; }

  private:
    int32_t Collecting(const char* what, bool continuous, InventoryCallback callback);

    ReaderSession& session_;
};

// Pauses the exchanges with the reader for `time` (a tag settling after its select): a job of the
// session when driver is a session's, so the window keeps turning meanwhile; a sleep otherwise.
void PauseExchanges(UHF& driver, std::chrono::milliseconds time);

// Text keys of the busy note, naming what a job does.
namespace sessionkeys {
inline constexpr char kConnect[] = "IDS_SESSION_BUSY_CONNECT";
inline constexpr char kDisconnect[] = "IDS_SESSION_BUSY_DISCONNECT";
inline constexpr char kSettings[] = "IDS_SESSION_BUSY_SETTINGS";
inline constexpr char kReset[] = "IDS_SESSION_BUSY_RESET";
inline constexpr char kScan[] = "IDS_SESSION_BUSY_SCAN";
inline constexpr char kTagAccess[] = "IDS_SESSION_BUSY_TAG";
inline constexpr char kRecords[] = "IDS_SESSION_BUSY_RECORDS";
inline constexpr char kFrequencies[] = "IDS_SESSION_BUSY_FREQUENCIES";
}  // namespace sessionkeys

}  // namespace quorvan
