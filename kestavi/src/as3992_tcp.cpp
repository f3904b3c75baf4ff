// The AS3992 commands over the TCP data socket: the frames of the serial link, sent only while the
// link is up, with the answers collected within socket time-outs and the TCP report rule.
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "as3992_codec.h"
#include "as3992_config.h"
#include "deadline.h"
#include "kestavi/kestavi.h"
#include "socket.h"

using namespace kestavi;
using namespace kestavi::as3992;

namespace {

constexpr int kVersionTimeoutMs = 1000;
constexpr int kLongTimeoutMs = 2000;
constexpr int kShortTimeoutMs = 500;
constexpr int kWriteTimeoutMs = 1000;
constexpr int kHeaderTimeoutMs = 50;
constexpr int kReportBodyTimeoutMs = 100;
constexpr int kFirstPieceTimeoutMs = 208;
constexpr int kLaterPieceTimeoutMs = 100;
constexpr size_t kVersionAnswerBytes = 50;
constexpr size_t kPieceBytes = 12;
constexpr auto kLinkDownPause = std::chrono::milliseconds(100);
constexpr auto kVersionGap = std::chrono::milliseconds(10);
constexpr auto kWriteSettleTime = std::chrono::milliseconds(1000);

// Results while the link is down or after it broke.
constexpr int32_t kReadLinkDown = 0xF9;
constexpr int32_t kWriteLinkDown = 0xFA;
constexpr int32_t kLockLinkDown = -6;
constexpr int32_t kKillLinkDown = -4;

int Send(const Frame& frame) {
    return tcp::SocketSend(frame.data(), frame.size());
}

// Collects a frame behind the `held` bytes already in it, until it holds `capacity` bytes or the
// length its byte 2 announces, or timeoutMs passes. TCP keeps no message boundaries: a frame may
// arrive in several pieces, and one receive could stop inside it and leave the rest to be taken for
// the next frame. Returns the bytes added (0 none), or -1 when the link broke.
int ReceiveFrame(uint8_t* frame, size_t capacity, int timeoutMs, size_t held = 0) {
    const Deadline deadline(timeoutMs);
    const size_t start = held;
    while (held < capacity && (held <= kLengthOffset || held < frame[kLengthOffset])) {
        int n = tcp::SocketReceive(frame + held, capacity - held, deadline.RemainingMs());
        if (n < 0) return -1;
        if (n == 0) break;
        held += static_cast<size_t>(n);
    }
    return static_cast<int>(held - start);
}

// Sends the request and collects an answer of up to N bytes. nullopt when the link is down or
// breaks; no bytes when the request could not go out or nothing came back.
template <size_t N>
std::optional<Bytes> Exchange(const Frame& request, std::array<uint8_t, N>& answer, int timeoutMs,
                              std::chrono::milliseconds settle = {}) {
    if (!tcp::LinkUp()) return std::nullopt;
    int sent = Send(request);
    if (sent < 0) return std::nullopt;
    answer.fill(0);
    if (sent == 0) return Bytes();
    std::this_thread::sleep_for(settle);
    int received = ReceiveFrame(answer.data(), N, timeoutMs);
    if (received < 0) return std::nullopt;
    return Bytes(answer.data(), static_cast<size_t>(received));
}

int32_t ResetLike(uint8_t command) {
    std::array<uint8_t, 6> answer;
    auto got = Exchange(BuildResetRequest(command), answer, kLongTimeoutMs);
    return got && IsAcknowledged(*got) ? 1 : 0;
}

// Reads the rest of the report whose header starts the frame and hands its tags to the callback.
// Returns the number of tags delivered.
int ReadReport(std::array<uint8_t, 512>& frame, InventoryCallback callback) {
    const size_t announced = frame[kLengthOffset];
    if (!IsReportHeader(frame.data()) || announced <= kReportHeaderBytes) return 0;
    int body = ReceiveFrame(frame.data(), announced, kReportBodyTimeoutMs, kReportHeaderBytes);
    if (body < 0) return 0;
    std::array<TagReport, kMaxTagsPerReport> tags{};
    bool crcFailed = false;
    int count = ParseTcpReport(frame.data(), kReportHeaderBytes + static_cast<size_t>(body),
                               tags.data(), &crcFailed);
    if (crcFailed) {
        std::printf("CRC error\r\n");
        std::fflush(stdout);
    }
    if (count < 0) return 0;
    if (callback != nullptr) callback(tags.data(), count);
    return count;
}

// Receives one report. Returns the header's receive result when no header came (0 silence, -1
// broken link); otherwise 1, with the tags delivered in *delivered.
int ReceiveReport(InventoryCallback callback, int* delivered) {
    std::array<uint8_t, 512> frame{};
    int header = ReceiveFrame(frame.data(), kReportHeaderBytes, kHeaderTimeoutMs);
    if (header <= 0) return header;
    *delivered = ReadReport(frame, callback);
    return 1;
}

// Sends an inventory request; 0 or less when the link is down or the request did not go out.
int StartInventory(uint8_t mode) {
    if (!tcp::LinkUp()) {
        std::this_thread::sleep_for(kLinkDownPause);
        return 0;
    }
    return Send(BuildInventoryRequest(mode));
}

const ConfigLink kTcpLink{
    tcp::LinkUp,
    Send,
    [](uint8_t* buffer, size_t count, int timeoutMs) {
        return ReceiveFrame(buffer, count, timeoutMs);
    },
    true,
};

}  // namespace

extern "C" {

int32_t as3992Tcp_Getversion(char* hardwareVersion, char* softwareVersion) {
    if (hardwareVersion == nullptr || softwareVersion == nullptr) return 0;
    for (auto [which, text] : {std::pair{kVersionHardware, hardwareVersion},
                               std::pair{kVersionSoftware, softwareVersion}}) {
        if (which == kVersionSoftware) std::this_thread::sleep_for(kVersionGap);
        std::array<uint8_t, kVersionAnswerBytes> answer;
        auto got = Exchange(BuildVersionRequest(which), answer, kVersionTimeoutMs);
        if (!got || !TakeVersionAnswer(*got, text)) return 0;
    }
    return 1;
}

int32_t as3992Tcp_Reset(void) {
    return ResetLike(kCmdReset);
}

int32_t as3992Tcp_Reboot(void) {
    return ResetLike(kCmdReboot);
}

int32_t as3992Tcp_config(ReaderConfig* config, int32_t type) {
    return Configure(kTcpLink, config, type);
}

int32_t as3992Tcp_inventoryOnce(TagReport*, InventoryCallback callback) {
    int sent = StartInventory(kInventorySingle);
    if (sent <= 0) return sent;
    int delivered = 0;
    int received = ReceiveReport(callback, &delivered);
    return received <= 0 ? received : delivered;
}

int32_t as3992Tcp_inventory(TagReport*, InventoryCallback callback) {
    int sent = StartInventory(kInventoryContinuous);
    if (sent <= 0) return sent;
    // Runs until no report header arrives for 50 ms, normally after a stop from another thread.
    int delivered = 0;
    int received;
    while ((received = ReceiveReport(callback, &delivered)) > 0) {
    }
    return received;
}

int32_t as3992Tcp_stop_inventory(void) {
    if (!tcp::LinkUp()) return 0;
    return Send(BuildInventoryRequest(kInventoryStop)) < 0 ? 0 : 1;
}

int32_t as3992Tcp_select(SelectParams params) {
    constexpr int kRetries = 10;
    const Frame request = BuildSelectRequest(params);
    // A refusal, a short or a corrupt answer each use up one retry, as on the serial link, so a
    // reader that keeps answering badly cannot hold the caller.
    for (int attempt = 0; attempt <= kRetries; ++attempt) {
        std::array<uint8_t, 6> answer;
        auto got = Exchange(request, answer, kShortTimeoutMs);
        if (!got || got->empty()) return 0;
        if (got->size() == answer.size() && ChecksumValid(*got) && answer[kStatusOffset] == 0)
            return 1;
    }
    return 0;
}

int32_t as3992Tcp_read(uint8_t bank, uint8_t wordPointer, uint8_t wordCount, uint32_t,
                       TagReport* out) {
    if (out == nullptr) return 0xFF;
    if (!tcp::LinkUp() || Send(BuildReadRequest(kCmdRead, bank, wordPointer, wordCount)) < 0)
        return kReadLinkDown;
    // The answer comes in pieces until the reader falls quiet.
    std::array<uint8_t, 512> answer{};
    size_t held = 0;
    int timeoutMs = kFirstPieceTimeoutMs;
    while (held + kPieceBytes <= answer.size()) {
        int n = tcp::SocketReceive(answer.data() + held, kPieceBytes, timeoutMs);
        if (n < 0) return kReadLinkDown;
        if (n == 0) break;
        held += static_cast<size_t>(n);
        timeoutMs = kLaterPieceTimeoutMs;
    }
    return ReadAnswerResult(Bytes(answer.data(), held), out);
}

int32_t as3992Tcp_write(uint8_t bank, uint8_t wordPointer, uint8_t wordCount, const uint16_t* words,
                        uint32_t accessPassword) {
    if (wordCount == 0 || words == nullptr) return 0xFF;
    std::array<uint8_t, 7> answer;
    auto got = Exchange(BuildWriteRequest(bank, wordPointer, wordCount, words, accessPassword),
                        answer, kWriteTimeoutMs, kWriteSettleTime);
    return got ? WriteAnswerResult(*got, false) : kWriteLinkDown;
}

int32_t as3992Tcp_lock(int32_t action, int32_t area, uint32_t accessPassword) {
    std::array<uint8_t, 6> answer;
    auto got = Exchange(
        BuildLockRequest(static_cast<uint8_t>(area), static_cast<uint8_t>(action), accessPassword),
        answer, kShortTimeoutMs);
    return got ? LockAnswerResult(*got) : kLockLinkDown;
}

int32_t as3992Tcp_kill(uint32_t killPassword) {
    std::array<uint8_t, 6> answer;
    auto got = Exchange(BuildKillRequest(killPassword), answer, kShortTimeoutMs);
    return got ? KillAnswerResult(*got) : kKillLinkDown;
}

}  // extern "C"
