// The AS3992 command sequences, written once for both links. Each link hands in a table of its
// operations and of the time limits and result codes where the serial line and TCP differ; the
// exports of as3992_serial.cpp and as3992_tcp.cpp are one call each into these sequences.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "as3992_codec.h"
#include "kestavi/kestavi.h"

namespace kestavi::as3992 {

// Time limits of one link, in milliseconds. Serial limits are the read intervals of the channel
// (each read also ends after 10 ms a byte plus 50 ms); TCP limits bound each receive.
struct LinkTimes {
    int version;
    int reset;
    int shortAnswer;  // select, lock, kill, tag records
    int write;
    int reportHeader;
    int reportBody;
    int firstPiece;  // read answers, which come in pieces
    int laterPiece;
    std::chrono::milliseconds versionGap;  // before the second version request
    std::chrono::milliseconds readSettle;  // between a read request and its answer
    std::chrono::milliseconds writeSettle;
    std::chrono::milliseconds linkDownPause;  // an inventory asked while the link is down
};

// Results of the tag commands while the link is down or after it broke.
struct LinkDownCodes {
    int32_t read, write, lock, kill;
};

struct Link {
    // False while the link cannot carry a command: the call fails before anything is sent.
    bool (*up)();
    // > 0 sent, 0 not sent (or not completely), < 0 the link broke.
    int (*send)(const Frame& request);
    // Completes a frame of up to capacity bytes behind the `held` bytes already in it. Serial:
    // one read of the rest with the interval; TCP: receives until the length byte 2 announces,
    // within the time-out. Bytes added, 0 none, < 0 the link broke.
    int (*receiveFrame)(uint8_t* frame, size_t capacity, int timeoutMs, size_t held);
    // One piece of an answer that comes in pieces: up to count bytes, 0 silence, < 0 broke.
    int (*receivePiece)(uint8_t* buffer, size_t count, int timeoutMs);
    // Drops stale input before a read request; null when the link has nothing to drop.
    void (*discardInput)();
    int (*parseReport)(const uint8_t* frame, size_t received, TagReport* tags, bool* crcFailed);
    LinkTimes times;
    LinkDownCodes down;
    // Write status 0x83 counts as success on the serial line only.
    bool serialLink;
    // TCP fails a configuration at once when its first request did not go out or its first
    // answer never came, without an errorCode; on the serial line both count as a wrong-length
    // answer.
    bool strictFirstExchange;
};

// The largest word counts whose frames carry their length in one byte: a write request of
// 12 + 2n bytes, and read data that a TagReport counts in its 8-bit length.
constexpr uint8_t kMaxWriteWords = 121;
constexpr uint8_t kMaxReadWords = 127;

// Sends the request and collects an answer of up to capacity bytes into answer (cleared first),
// after settle. nullopt when the link is down or breaks; no bytes when the request could not go
// out or nothing came back.
std::optional<Bytes> Exchange(const Link& link, const Frame& request, uint8_t* answer,
                              size_t capacity, int timeoutMs,
                              std::chrono::milliseconds settle = {});

// A reader left in a continuous inventory (an earlier session ended without the stop) answers
// every request with reports. Sends the stop frame and drops what the reader sent until no report
// header arrives in time (the silence that ends an inventory), within about a second.
void StopLeftoverStream(const Link& link);
// Both version texts, hardware first. False when an answer is missing or not a version answer.
bool ReadVersions(const Link& link, char* hardwareVersion, char* softwareVersion);
// Reset or reboot: 1 acknowledged, else 0.
int32_t ResetLike(const Link& link, uint8_t command);
int32_t InventoryOnce(const Link& link, InventoryCallback callback);
int32_t Inventory(const Link& link, InventoryCallback callback);
// 1 when the stop frame went out, else 0.
int32_t StopInventory(const Link& link);
int32_t Select(const Link& link, const SelectParams& params);
int32_t Read(const Link& link, uint8_t bank, uint8_t wordPointer, uint8_t wordCount,
             TagReport* out);
int32_t Write(const Link& link, uint8_t bank, uint8_t wordPointer, uint8_t wordCount,
              const uint16_t* words, uint32_t accessPassword);
int32_t Lock(const Link& link, int32_t action, int32_t area, uint32_t accessPassword);
int32_t Kill(const Link& link, uint32_t killPassword);
// The status byte of a 6-byte answer, or -1.
int32_t ExchangeStatus(const Link& link, const Frame& request);
// An answer that arrives in pieces, collected into buffer: until it holds the length its byte 2
// announces (or `expected` bytes, when the announced length is `expected` cut to 8 bits), a piece
// comes back empty, the buffer is full or deadlineMs passes. The bytes of the answer; nullopt when
// the link broke.
std::optional<Bytes> CollectPieces(const Link& link, uint8_t* buffer, size_t capacity,
                                   size_t expected, int deadlineMs);

}  // namespace kestavi::as3992

// The exports both links share name for name, defined once: `family` is the export prefix
// (as3992, as3992Tcp) and `link` the link table the exports run over.
#define KESTAVI_AS3992_LINK_EXPORTS(family, link)                                                 \
    extern "C" int32_t family##_Reset(void) {                                                     \
        return kestavi::as3992::ResetLike(link, kestavi::as3992::kCmdReset);                      \
    }                                                                                             \
    extern "C" int32_t family##_Reboot(void) {                                                    \
        return kestavi::as3992::ResetLike(link, kestavi::as3992::kCmdReboot);                     \
    }                                                                                             \
    extern "C" int32_t family##_config(ReaderConfig* config, int32_t type) {                      \
        return kestavi::as3992::Configure(link, config, type);                                    \
    }                                                                                             \
    extern "C" int32_t family##_configPlan(ReaderConfig* config, PlanProgressCallback progress,   \
                                           void* context) {                                       \
        return kestavi::as3992::ConfigurePlan(link, config, progress, context);                   \
    }                                                                                             \
    extern "C" int32_t family##_inventoryOnce(TagReport*, InventoryCallback callback) {           \
        return kestavi::as3992::InventoryOnce(link, callback);                                    \
    }                                                                                             \
    extern "C" int32_t family##_inventory(TagReport*, InventoryCallback callback) {               \
        return kestavi::as3992::Inventory(link, callback);                                        \
    }                                                                                             \
    extern "C" int32_t family##_select(SelectParams params) {                                     \
        return kestavi::as3992::Select(link, params);                                             \
    }                                                                                             \
    /* The password is not part of the read request. */                                           \
    extern "C" int32_t family##_read(uint8_t bank, uint8_t wordPointer, uint8_t wordCount,        \
                                     uint32_t, TagReport* out) {                                  \
        return kestavi::as3992::Read(link, bank, wordPointer, wordCount, out);                    \
    }                                                                                             \
    extern "C" int32_t family##_write(uint8_t bank, uint8_t wordPointer, uint8_t wordCount,       \
                                      const uint16_t* words, uint32_t accessPassword) {           \
        return kestavi::as3992::Write(link, bank, wordPointer, wordCount, words, accessPassword); \
    }                                                                                             \
    extern "C" int32_t family##_lock(int32_t action, int32_t area, uint32_t accessPassword) {     \
        return kestavi::as3992::Lock(link, action, area, accessPassword);                         \
    }                                                                                             \
    extern "C" int32_t family##_kill(uint32_t killPassword) {                                     \
        return kestavi::as3992::Kill(link, killPassword);                                         \
    }
