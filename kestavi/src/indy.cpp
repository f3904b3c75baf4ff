// The Indy exports: each writes its registers and then handles the packets the reader streams
// until it falls silent.
#include <array>
#include <chrono>
#include <mutex>
#include <thread>

#include "deadline.h"
#include "indy_codec.h"
#include "kestavi/kestavi.h"
#include "serial_channel.h"

using namespace kestavi;
using namespace kestavi::indy;

namespace {

constexpr int kSerialNumberIntervalMs = 1000;
constexpr size_t kSerialNumberAnswerBytes = 255;
constexpr int kCommandHeaderIntervalMs = 1000;
constexpr int kInventoryHeaderIntervalMs = 5000;
// A stopped reader finishes the packet it is sending.
constexpr int kLeftoverRunCapMs = 1000;
// An inventory asked while the device is gone: the caller that asks again at once does not spin.
constexpr auto kLinkLostPause = std::chrono::milliseconds(100);

class SerialSource final : public ByteSource {
  public:
    size_t Read(uint8_t* buffer, size_t count, int intervalMs) override {
        return serial::Read(buffer, count, intervalMs);
    }
};

bool Send(const HostPacket& packet) {
    return serial::Write(packet.data(), packet.size());
}

bool WriteRegister(uint16_t address, uint32_t value) {
    return Send(EncodeRegisterWrite(address, value));
}

// A failed write is not checked: the reader then starts nothing and the first header read
// finds the line silent.
void WriteRegisters(const RegisterWrites& writes) {
    for (const RegisterWrite& w : writes)
        WriteRegister(w.address, w.value);
}

// A reader left running by an earlier session (an inventory that goes on until aborted) answers
// the serial-number query among its packets. The abort ends the run; what the reader sent is
// dropped until a header read finds the line silent, within about a second.
void AbortLeftoverRun() {
    if (!Send(kAbortPacket)) return;
    serial::DiscardInput();
    const Deadline cap(kLeftoverRunCapMs);
    std::array<uint8_t, kPacketHeaderBytes> dropped;
    while (!cap.Passed() &&
           serial::Read(dropped.data(), dropped.size(), kCommandHeaderIntervalMs) > 0) {
    }
}

// The tag's verdict of the last tag-access command, for indy_lastAccessResult.
struct LastAccess {
    std::mutex mutex;
    AccessOutcome outcome;
};

LastAccess& TheLastAccess() {
    static LastAccess last;
    return last;
}

void RememberAccess(const AccessOutcome& outcome) {
    LastAccess& last = TheLastAccess();
    std::lock_guard lock(last.mutex);
    last.outcome = outcome;
}

int32_t RunCommand(const RegisterWrites& writes, TagReport* record, const char* successText) {
    WriteRegisters(writes);
    SerialSource source;
    AccessOutcome outcome;
    const int32_t result = HandlePacketsUntilSilent(source, kCommandHeaderIntervalMs, record,
                                                    nullptr, successText, &outcome);
    RememberAccess(outcome);
    return result;
}

}  // namespace

extern "C" {

int32_t indy_connect(ReaderInfo* info) {
    if (info == nullptr) return 0;
    intptr_t handle = -1;
    if (RFID_RadioOpen(info->portNumber, static_cast<int32_t>(info->baudRate), &handle, 0) == 0)
        return 0;
    AbortLeftoverRun();
    // A reader that does not name itself leaves the port open.
    return (getSerialNumber(info->serialNumber) & 0xFFFF) != 0 ? 1 : 0;
}

int32_t indy_disConnnect(void) {
    return serial::Close() ? 1 : 0;
}

int32_t getSerialNumber(uint16_t* serialNumber) {
    if (serialNumber == nullptr) return 0;
    Send(kSerialNumberQuery);
    std::array<uint8_t, kSerialNumberAnswerBytes> answer{};
    size_t got = serial::Read(answer.data(), answer.size(), kSerialNumberIntervalMs);
    return ScanSerialNumber({answer.data(), got}, reinterpret_cast<uint8_t*>(serialNumber));
}

int32_t indy_cancel(void) {
    return Send(kCancelPacket) ? 1 : 0;
}

int32_t indy_reset(void) {
    return Send(kResetPacket) ? 1 : 0;
}

int32_t indy_abort(void) {
    return Send(kAbortPacket) ? 1 : 0;
}

int32_t indy_select(SelectParams params) {
    Send(kAbortPacket);
    WriteRegisters(BuildSelect(params));
    return 1;
}

int32_t indy_inventory(TagReport*, InventoryCallback callback) {
    if (serial::LinkLost()) {
        std::this_thread::sleep_for(kLinkLostPause);
        return 0;
    }
    WriteRegisters(BuildInventory());
    SerialSource source;
    HandlePacketsUntilSilent(source, kInventoryHeaderIntervalMs, nullptr, callback, nullptr);
    return 0;
}

int32_t indy_read(uint16_t bank, uint16_t wordPointer, uint16_t wordCount, uint32_t accessPassword,
                  TagReport* out) {
    return RunCommand(BuildRead(bank, wordPointer, wordCount, accessPassword), out,
                      "Read success\r\n");
}

int32_t indy_write(uint16_t bank, uint16_t wordPointer, uint16_t wordCount, const uint16_t* words,
                   uint32_t accessPassword) {
    if (words == nullptr && wordCount != 0) {
        RememberAccess({});
        return 0;
    }
    return RunCommand(BuildWrite(bank, wordPointer, wordCount, words, accessPassword), nullptr,
                      "Write success\r\n");
}

int32_t indy_lock(uint32_t actionBits, uint32_t maskBits, uint32_t accessPassword) {
    return RunCommand(BuildLock(actionBits, maskBits, accessPassword), nullptr, "Lock success\r\n");
}

int32_t indy_kill(uint32_t killPassword) {
    return RunCommand(BuildKill(killPassword), nullptr, "kill success\r\n");
}

int32_t indy_lastAccessResult(int32_t* tagErrorCode) {
    LastAccess& last = TheLastAccess();
    std::lock_guard lock(last.mutex);
    if (tagErrorCode != nullptr) *tagErrorCode = last.outcome.tagError;
    return last.outcome.result;
}

}  // extern "C"
