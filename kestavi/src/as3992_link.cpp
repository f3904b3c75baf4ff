#include "as3992_link.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <thread>

#include "deadline.h"

namespace kestavi::as3992 {
namespace {

constexpr size_t kVersionAnswerBytes = 50;
constexpr size_t kPieceBytes = 12;
constexpr size_t kAnswerBufferBytes = 512;
constexpr size_t kStatusAnswerBytes = 6;
constexpr size_t kWriteAnswerBytes = 7;
// A read answer: start, -, length, command, status, word count, the words, checksum.
constexpr size_t kReadAnswerOverhead = 7;
// However long the reader keeps sending, a read answer is complete or abandoned by then.
constexpr int kReadAnswerDeadlineMs = 3000;
constexpr int kSelectRetries = 10;
// A stopped reader finishes the report it is sending; one at the slowest baud rates takes a
// quarter of a second.
constexpr int kLeftoverStreamCapMs = 1000;

// The whole of a fixed answer buffer.
template <size_t N>
std::optional<Bytes> Exchange(const Link& link, const Frame& request,
                              std::array<uint8_t, N>& answer, int timeoutMs,
                              std::chrono::milliseconds settle = {}) {
    return Exchange(link, request, answer.data(), N, timeoutMs, settle);
}

// Reads the rest of the report whose header starts the frame and hands its tags to the callback.
// Returns the number of tags delivered.
int ReadReport(const Link& link, std::array<uint8_t, kAnswerBufferBytes>& frame,
               InventoryCallback callback) {
    const size_t announced = frame[kLengthOffset];
    if (!IsReportHeader(frame.data()) || announced <= kReportHeaderBytes) return 0;
    const int body =
        link.receiveFrame(frame.data(), announced, link.times.reportBody, kReportHeaderBytes);
    if (body < 0) return 0;
    std::array<TagReport, kMaxTagsPerReport> tags{};
    bool crcFailed = false;
    const int count = link.parseReport(frame.data(), kReportHeaderBytes + static_cast<size_t>(body),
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
int ReceiveReport(const Link& link, InventoryCallback callback, int* delivered) {
    std::array<uint8_t, kAnswerBufferBytes> frame{};
    const int header =
        link.receiveFrame(frame.data(), kReportHeaderBytes, link.times.reportHeader, 0);
    if (header <= 0) return header;
    *delivered = ReadReport(link, frame, callback);
    return 1;
}

// Sends an inventory request; 0 or less when the link is down or the request did not go out.
int StartInventory(const Link& link, uint8_t mode) {
    if (!link.up()) {
        std::this_thread::sleep_for(link.times.linkDownPause);
        return 0;
    }
    return link.send(BuildInventoryRequest(mode));
}

}  // namespace

std::optional<Bytes> Exchange(const Link& link, const Frame& request, uint8_t* answer,
                              size_t capacity, int timeoutMs, std::chrono::milliseconds settle) {
    if (!link.up()) return std::nullopt;
    const int sent = link.send(request);
    if (sent < 0) return std::nullopt;
    std::fill(answer, answer + capacity, 0);
    if (sent == 0) return Bytes();
    std::this_thread::sleep_for(settle);
    const int received = link.receiveFrame(answer, capacity, timeoutMs, 0);
    if (received < 0) return std::nullopt;
    return Bytes(answer, static_cast<size_t>(received));
}

void StopLeftoverStream(const Link& link) {
    if (!link.up() || link.send(BuildInventoryRequest(kInventoryStop)) <= 0) return;
    if (link.discardInput != nullptr) link.discardInput();
    const Deadline cap(kLeftoverStreamCapMs);
    std::array<uint8_t, kReportHeaderBytes> dropped;
    while (!cap.Passed() &&
           link.receiveFrame(dropped.data(), dropped.size(), link.times.reportHeader, 0) > 0) {
    }
}

bool ReadVersions(const Link& link, char* hardwareVersion, char* softwareVersion) {
    for (auto [which, text] : {std::pair{kVersionHardware, hardwareVersion},
                               std::pair{kVersionSoftware, softwareVersion}}) {
        if (which == kVersionSoftware) std::this_thread::sleep_for(link.times.versionGap);
        std::array<uint8_t, kVersionAnswerBytes> answer;
        auto got = Exchange(link, BuildVersionRequest(which), answer, link.times.version);
        if (!got || !TakeVersionAnswer(*got, text)) return false;
    }
    return true;
}

int32_t ResetLike(const Link& link, uint8_t command) {
    std::array<uint8_t, kStatusAnswerBytes> answer;
    auto got = Exchange(link, BuildResetRequest(command), answer, link.times.reset);
    return got && IsAcknowledged(*got) ? 1 : 0;
}

int32_t InventoryOnce(const Link& link, InventoryCallback callback) {
    const int sent = StartInventory(link, kInventorySingle);
    if (sent <= 0) return sent;
    int delivered = 0;
    const int received = ReceiveReport(link, callback, &delivered);
    return received <= 0 ? received : delivered;
}

int32_t Inventory(const Link& link, InventoryCallback callback) {
    const int sent = StartInventory(link, kInventoryContinuous);
    if (sent <= 0) return sent;
    // Runs until no report header arrives in time, normally after a stop from another thread.
    int delivered = 0;
    int received;
    while ((received = ReceiveReport(link, callback, &delivered)) > 0) {
    }
    return received;
}

int32_t StopInventory(const Link& link) {
    return link.up() && link.send(BuildInventoryRequest(kInventoryStop)) > 0 ? 1 : 0;
}

int32_t Select(const Link& link, const SelectParams& params) {
    const Frame request = BuildSelectRequest(params);
    // A refusal, a short or a corrupt answer each use up one retry, so a reader that keeps
    // answering badly cannot hold the caller.
    for (int attempt = 0; attempt <= kSelectRetries; ++attempt) {
        std::array<uint8_t, kStatusAnswerBytes> answer;
        auto got = Exchange(link, request, answer, link.times.shortAnswer);
        if (!got || got->empty()) return 0;
        if (got->size() == answer.size() && ChecksumValid(*got) && answer[kStatusOffset] == 0)
            return 1;
    }
    return 0;
}

std::optional<Bytes> CollectPieces(const Link& link, uint8_t* buffer, size_t capacity,
                                   size_t expected, int deadlineMs) {
    const Deadline deadline(deadlineMs);
    std::fill(buffer, buffer + capacity, 0);
    size_t held = 0;
    size_t target = capacity;
    int timeoutMs = link.times.firstPiece;
    while (held < target && !deadline.Passed()) {
        const int n =
            link.receivePiece(buffer + held, std::min(kPieceBytes, target - held), timeoutMs);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        held += static_cast<size_t>(n);
        timeoutMs = link.times.laterPiece;
        if (held > kLengthOffset) {
            // The readers count an answer's length in one byte: a long answer announces its
            // length cut to 8 bits.
            const size_t announced = buffer[kLengthOffset];
            target = std::min(
                capacity, expected != 0 && announced == (expected & 0xFF) ? expected : announced);
        }
    }
    return Bytes(buffer, std::min(held, target));
}

int32_t Read(const Link& link, uint8_t bank, uint8_t wordPointer, uint8_t wordCount,
             TagReport* out) {
    // A TagReport counts at most 255 bytes: longer reads cannot be handed back.
    if (out == nullptr || wordCount > kMaxReadWords) return 0xFF;
    if (!link.up()) return link.down.read;
    if (link.discardInput != nullptr) link.discardInput();
    const int sent = link.send(BuildReadRequest(kCmdRead, bank, wordPointer, wordCount));
    if (sent < 0) return link.down.read;
    std::array<uint8_t, kAnswerBufferBytes> answer{};
    if (sent == 0) return ReadAnswerResult({}, out);
    std::this_thread::sleep_for(link.times.readSettle);
    const size_t expected = kReadAnswerOverhead + 2u * wordCount;
    const auto got =
        CollectPieces(link, answer.data(), answer.size(), expected, kReadAnswerDeadlineMs);
    return got ? ReadAnswerResult(*got, out) : link.down.read;
}

int32_t Write(const Link& link, uint8_t bank, uint8_t wordPointer, uint8_t wordCount,
              const uint16_t* words, uint32_t accessPassword) {
    // A longer request would announce a wrapped length.
    if (wordCount == 0 || words == nullptr || wordCount > kMaxWriteWords) return 0xFF;
    std::array<uint8_t, kWriteAnswerBytes> answer;
    auto got =
        Exchange(link, BuildWriteRequest(bank, wordPointer, wordCount, words, accessPassword),
                 answer, link.times.write, link.times.writeSettle);
    return got ? WriteAnswerResult(*got, link.serialLink) : link.down.write;
}

int32_t Lock(const Link& link, int32_t action, int32_t area, uint32_t accessPassword) {
    std::array<uint8_t, kStatusAnswerBytes> answer;
    auto got = Exchange(
        link,
        BuildLockRequest(static_cast<uint8_t>(area), static_cast<uint8_t>(action), accessPassword),
        answer, link.times.shortAnswer);
    return got ? LockAnswerResult(*got) : link.down.lock;
}

int32_t Kill(const Link& link, uint32_t killPassword) {
    std::array<uint8_t, kStatusAnswerBytes> answer;
    auto got = Exchange(link, BuildKillRequest(killPassword), answer, link.times.shortAnswer);
    return got ? KillAnswerResult(*got) : link.down.kill;
}

int32_t ExchangeStatus(const Link& link, const Frame& request) {
    std::array<uint8_t, kStatusAnswerBytes> answer;
    auto got = Exchange(link, request, answer, link.times.shortAnswer);
    return got && got->size() == answer.size() ? answer[kStatusOffset] : -1;
}

}  // namespace kestavi::as3992
