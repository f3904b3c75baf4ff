// The serial AS3992 exports: each writes one request frame and collects its answer the way the
// serial line requires (fixed-length reads with the channel's time-outs, or pieces until silence).
#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

#include "as3992_codec.h"
#include "kestavi/kestavi.h"
#include "serial_channel.h"

using namespace kestavi;
using namespace kestavi::as3992;

namespace {

constexpr int kShortAnswerIntervalMs = 500;
constexpr int kLongAnswerIntervalMs = 2000;
constexpr int kHeaderIntervalMs = 5000;
constexpr int kBankPieceIntervalMs = 1000;
constexpr size_t kVersionAnswerBytes = 50;
constexpr size_t kPieceBytes = 12;
constexpr size_t kTagRecordAnswerBytes = 2000;
constexpr auto kReadSettleTime = std::chrono::milliseconds(200);
constexpr auto kWriteSettleTime = std::chrono::milliseconds(500);

bool Send(const Frame& frame) {
    return serial::Write(frame.data(), frame.size());
}

// Reads a fixed-length answer into buffer; returns the bytes that arrived.
template <size_t N>
Bytes Receive(std::array<uint8_t, N>& buffer, int intervalMs) {
    buffer.fill(0);
    return {buffer.data(), serial::Read(buffer.data(), N, intervalMs)};
}

// Collects an answer that arrives in 12-byte pieces until a read returns nothing or, when
// untilAnnounced, the bytes held reach the frame length in byte 2. The count held is 8-bit, as the
// readers' own buffers are; the buffer has room for a piece behind any 8-bit position.
Bytes CollectPieces(std::array<uint8_t, 512>& buffer, int intervalMs, bool untilAnnounced) {
    buffer.fill(0);
    uint8_t held = 0;
    for (;;) {
        size_t n = serial::Read(buffer.data() + held, kPieceBytes, intervalMs);
        if (n == 0) break;
        held = static_cast<uint8_t>(held + n);
        if (untilAnnounced && held >= 3 && held == buffer[kLengthOffset]) break;
    }
    return {buffer.data(), held};
}

int32_t ExchangeStatus(const Frame& request) {
    std::array<uint8_t, 6> answer;
    Send(request);
    Bytes got = Receive(answer, kShortAnswerIntervalMs);
    return got.size() == answer.size() ? answer[kStatusOffset] : -1;
}

// Reads the rest of the report whose header is at the start of frame and hands its tags to the
// callback. Returns the number of tags delivered.
int ReadReport(std::array<uint8_t, 512>& frame, InventoryCallback callback) {
    if (!IsReportHeader(frame.data())) return 0;
    const size_t announced = frame[kLengthOffset];
    if (announced <= kReportHeaderBytes) return 0;
    size_t body = serial::Read(frame.data() + kReportHeaderBytes, announced - kReportHeaderBytes,
                               kLongAnswerIntervalMs);
    std::array<TagReport, kMaxTagsPerReport> tags{};
    bool crcFailed = false;
    int count = ParseSerialReport(frame.data(), kReportHeaderBytes + body, tags.data(), &crcFailed);
    if (crcFailed) {
        std::printf("CRC error\r\n");
        std::fflush(stdout);
    }
    if (count < 0) return 0;
    if (callback != nullptr) callback(tags.data(), count);
    return count;
}

// Reads one report header; 0 when the reader is silent.
size_t ReadHeader(std::array<uint8_t, 512>& frame) {
    frame.fill(0);
    return serial::Read(frame.data(), kReportHeaderBytes, kHeaderIntervalMs);
}

int32_t ResetLike(uint8_t command) {
    if (!Send(BuildResetRequest(command))) return 0;
    std::array<uint8_t, 6> answer;
    return IsAcknowledged(Receive(answer, kLongAnswerIntervalMs)) ? 1 : 0;
}

}  // namespace

extern "C" {

int32_t RFID_RadioOpen(int32_t port, int32_t baud, intptr_t* handleOut, int32_t) {
    if (handleOut == nullptr) return 0;
    int fd = -1;
    bool ok = serial::Open(port, baud, &fd);
    *handleOut = fd;
    return ok ? 1 : 0;
}

int32_t as3992_connect(ReaderInfo* info) {
    if (info == nullptr) return 0;
    intptr_t handle = -1;
    if (RFID_RadioOpen(info->portNumber, static_cast<int32_t>(info->baudRate), &handle, 0) == 0)
        return 0;
    for (auto [which, text] : {std::pair{kVersionHardware, info->hardwareVersion},
                               std::pair{kVersionSoftware, info->softwareVersion}}) {
        std::array<uint8_t, kVersionAnswerBytes> answer;
        Send(BuildVersionRequest(which));
        if (!TakeVersionAnswer(Receive(answer, kShortAnswerIntervalMs), text)) {
            serial::Close();
            return 0;
        }
    }
    return 1;
}

int32_t as3992_disConnect(void) {
    return serial::Close() ? 1 : 0;
}

int32_t as3992_Reset(void) {
    return ResetLike(kCmdReset);
}

int32_t as3992_Reboot(void) {
    return ResetLike(kCmdReboot);
}

int32_t as3992_inventoryOnce(TagReport*, InventoryCallback callback) {
    Send(BuildInventoryRequest(kInventorySingle));
    std::array<uint8_t, 512> frame;
    size_t header = ReadHeader(frame);
    return header == 0 ? 0 : ReadReport(frame, callback);
}

int32_t as3992_inventory(TagReport*, InventoryCallback callback) {
    Send(BuildInventoryRequest(kInventoryContinuous));
    std::array<uint8_t, 512> frame;
    // Runs until the reader falls silent, normally after a stop from another thread.
    while (ReadHeader(frame) != 0)
        ReadReport(frame, callback);
    return 0;
}

int32_t as3992_stop_inventory(void) {
    Send(BuildInventoryRequest(kInventoryStop));
    return 1;
}

int32_t as3992_callInventoryBank(uint8_t bank, uint8_t wordPointer, uint8_t wordCount,
                                 BankReport* report) {
    if (report == nullptr) return 0;
    Send(BuildReadRequest(kCmdInventoryBank, bank, wordPointer, wordCount));
    std::array<uint8_t, 512> answer;
    return ParseBankAnswer(CollectPieces(answer, kBankPieceIntervalMs, true), report) ? 1 : 0;
}

int32_t as3992_select(SelectParams params) {
    constexpr int kRetries = 10;
    const Frame request = BuildSelectRequest(params);
    // A refusal, a short or a corrupt answer each use up one retry, so a reader that keeps
    // answering badly cannot hold the caller.
    for (int attempt = 0; attempt <= kRetries; ++attempt) {
        std::array<uint8_t, 6> answer;
        Send(request);
        Bytes got = Receive(answer, kShortAnswerIntervalMs);
        if (got.empty()) return 0;
        if (got.size() == answer.size() && ChecksumValid(got) && answer[kStatusOffset] == 0)
            return 1;
    }
    return 0;
}

int32_t as3992_read(uint8_t bank, uint8_t wordPointer, uint8_t wordCount, uint32_t,
                    TagReport* out) {
    if (out == nullptr) return 0xFF;
    serial::DiscardInput();
    Send(BuildReadRequest(kCmdRead, bank, wordPointer, wordCount));
    std::this_thread::sleep_for(kReadSettleTime);
    std::array<uint8_t, 512> answer;
    return ReadAnswerResult(CollectPieces(answer, kLongAnswerIntervalMs, false), out);
}

int32_t as3992_write(uint8_t bank, uint8_t wordPointer, uint8_t wordCount, const uint16_t* words,
                     uint32_t accessPassword) {
    if (wordCount == 0 || words == nullptr) return 0xFF;
    // Writes go out completely before Send returns, so nothing is pending to flush.
    Send(BuildWriteRequest(bank, wordPointer, wordCount, words, accessPassword));
    std::this_thread::sleep_for(kWriteSettleTime);
    std::array<uint8_t, 7> answer;
    return WriteAnswerResult(Receive(answer, kShortAnswerIntervalMs), true);
}

int32_t as3992_lock(int32_t action, int32_t area, uint32_t accessPassword) {
    Send(
        BuildLockRequest(static_cast<uint8_t>(area), static_cast<uint8_t>(action), accessPassword));
    std::array<uint8_t, 6> answer;
    return LockAnswerResult(Receive(answer, kShortAnswerIntervalMs));
}

int32_t as3992_kill(uint32_t killPassword) {
    Send(BuildKillRequest(killPassword));
    std::array<uint8_t, 6> answer;
    return KillAnswerResult(Receive(answer, kShortAnswerIntervalMs));
}

int32_t as3992_ReadTagRecord(TagRecordList* list) {
    if (list == nullptr) return -1;
    Send(BuildReadTagRecordRequest());
    std::array<uint8_t, kTagRecordAnswerBytes> answer;
    return ParseTagRecordAnswer(Receive(answer, kShortAnswerIntervalMs), list);
}

int32_t as3992_AddTagRecord(const uint8_t* data, uint8_t length) {
    if (data == nullptr && length != 0) return -1;
    return ExchangeStatus(BuildTagRecordRequest(kCmdAddTagRecord, data, length));
}

int32_t as3992_DelTagRecord(const uint8_t* data, uint8_t length) {
    if (data == nullptr && length != 0) return -1;
    return ExchangeStatus(BuildTagRecordRequest(kCmdDelTagRecord, data, length));
}

int32_t as3992_DelAllTagRecord(int32_t, int32_t) {
    return ExchangeStatus(BuildDelAllTagRecordRequest());
}

}  // extern "C"
