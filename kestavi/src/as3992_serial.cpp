// The serial AS3992 exports: the shared command sequences over the serial line, whose answers are
// read with the channel's fixed-length reads and time-outs.
#include <array>
#include <cstdio>

#include "as3992_config.h"
#include "as3992_link.h"
#include "kestavi/kestavi.h"
#include "serial_channel.h"

using namespace kestavi;
using namespace kestavi::as3992;

namespace {

using std::chrono::milliseconds;

constexpr size_t kTagRecordAnswerBytes = 2000;
constexpr int kBankAnswerDeadlineMs = 5000;
constexpr size_t kBankAnswerBytes = 512;

// A port whose device is gone is down; its codes are those of a reader that does not answer, which
// is all a closed port shows.
constexpr LinkDownCodes kSerialDown{0xFF, 0xFF, -1, -1};

const Link kSerialLink{
    [] { return !serial::LinkLost(); },
    [](const Frame& request) { return serial::Write(request.data(), request.size()) ? 1 : 0; },
    [](uint8_t* frame, size_t capacity, int intervalMs, size_t held) {
        return static_cast<int>(serial::Read(frame + held, capacity - held, intervalMs));
    },
    [](uint8_t* buffer, size_t count, int intervalMs) {
        return static_cast<int>(serial::Read(buffer, count, intervalMs));
    },
    serial::DiscardInput,
    ParseSerialReport,
    {.version = 500,
     .reset = 2000,
     .shortAnswer = 500,
     .write = 500,
     .reportHeader = 5000,
     .reportBody = 2000,
     .firstPiece = 2000,
     .laterPiece = 2000,
     .versionGap = milliseconds(0),
     .readSettle = milliseconds(200),
     .writeSettle = milliseconds(500),
     .linkDownPause = milliseconds(100)},
    kSerialDown,
    true,
    false,
};

// The bank inventory's answer comes in pieces like a read's, with a shorter interval.
const Link kSerialBankLink = [] {
    Link link = kSerialLink;
    link.times.firstPiece = link.times.laterPiece = 1000;
    return link;
}();

}  // namespace

KESTAVI_AS3992_LINK_EXPORTS(as3992, kSerialLink)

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
    StopLeftoverStream(kSerialLink);
    if (!ReadVersions(kSerialLink, info->hardwareVersion, info->softwareVersion)) {
        serial::Close();
        return 0;
    }
    return 1;
}

int32_t as3992_disConnect(void) {
    return serial::Close() ? 1 : 0;
}

// The program ignores the result of this export, which has always been 1.
int32_t as3992_stop_inventory(void) {
    StopInventory(kSerialLink);
    return 1;
}

int32_t as3992_callInventoryBank(uint8_t bank, uint8_t wordPointer, uint8_t wordCount,
                                 BankReport* report) {
    if (report == nullptr || !kSerialLink.up()) return 0;
    if (kSerialLink.send(BuildReadRequest(kCmdInventoryBank, bank, wordPointer, wordCount)) <= 0)
        return 0;
    std::array<uint8_t, kBankAnswerBytes> answer;
    auto got =
        CollectPieces(kSerialBankLink, answer.data(), answer.size(), 0, kBankAnswerDeadlineMs);
    return got && ParseBankAnswer(*got, report) ? 1 : 0;
}

int32_t as3992_ReadTagRecord(TagRecordList* list) {
    if (list == nullptr) return -1;
    std::array<uint8_t, kTagRecordAnswerBytes> answer;
    auto got = Exchange(kSerialLink, BuildReadTagRecordRequest(), answer.data(), answer.size(),
                        kSerialLink.times.shortAnswer);
    return ParseTagRecordAnswer(got.value_or(Bytes()), list);
}

int32_t as3992_AddTagRecord(const uint8_t* data, uint8_t length) {
    if (data == nullptr && length != 0) return -1;
    return ExchangeStatus(kSerialLink, BuildTagRecordRequest(kCmdAddTagRecord, data, length));
}

int32_t as3992_DelTagRecord(const uint8_t* data, uint8_t length) {
    if (data == nullptr && length != 0) return -1;
    return ExchangeStatus(kSerialLink, BuildTagRecordRequest(kCmdDelTagRecord, data, length));
}

int32_t as3992_DelAllTagRecord(int32_t, int32_t) {
    return ExchangeStatus(kSerialLink, BuildDelAllTagRecordRequest());
}

}  // extern "C"
