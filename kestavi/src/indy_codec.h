// Indy host packets: register-write requests, control packets, the serial-number descriptor and
// the response packet stream. Pure code over an abstract byte source, so that the parser runs the
// same on the serial line, in unit tests and under a fuzzer. The one side effect is the packet
// trace on standard output.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "kestavi/kestavi.h"

namespace kestavi::indy {

// Every host packet is 8 bytes: register writes, control packets and the serial-number query.
constexpr size_t kHostPacketBytes = 8;
using HostPacket = std::array<uint8_t, kHostPacketBytes>;

constexpr HostPacket kCancelPacket{0x40, 0x01, 0, 0, 0, 0, 0, 0};
constexpr HostPacket kResetPacket{0x40, 0x02, 0, 0, 0, 0, 0, 0};
constexpr HostPacket kAbortPacket{0x40, 0x03, 0, 0, 0, 0, 0, 0};
constexpr HostPacket kSerialNumberQuery{0xC0, 0x06, 0, 0, 0, 0, 0, 0};

enum Register : uint16_t {
    kRegSelectIndex = 0x0800,
    kRegSelectConfig = 0x0801,  // enable bit, target, action, truncate
    kRegSelectBank = 0x0802,
    kRegSelectPointer = 0x0803,  // bits
    kRegSelectLength = 0x0804,   // bits
    kRegSelectMask = 0x0805,     // three registers, 4 mask bytes each
    kRegRoundConfig = 0x0900,
    kRegRoundOptions = 0x0901,
    kRegAccessBank = 0x0A02,
    kRegAccessPointer = 0x0A03,  // words
    kRegAccessCount = 0x0A04,    // words
    kRegLockConfig = 0x0A05,
    kRegAccessPassword = 0x0A06,
    kRegKillPassword = 0x0A07,
    kRegWriteData = 0x0A09,  // one register per word
    kRegCommand = 0xF000,
};

constexpr size_t kSelectMaskRegisters = 3;
constexpr uint32_t kRoundConfigSelect = 0x01C0;
constexpr uint32_t kRoundConfigInventory = 0x00C0;
constexpr uint32_t kRoundOptionsSelect = 0x4001;
constexpr uint32_t kLockMaskShift = 10;
constexpr uint32_t kLockMaskBits = 0xFFFFFF;

enum Command : uint32_t {
    kCmdInventory = 0x0F,
    kCmdRead = 0x10,
    kCmdWrite = 0x11,
    kCmdLock = 0x12,
    kCmdKill = 0x13,
};

struct RegisterWrite {
    uint16_t address;
    uint32_t value;
};
using RegisterWrites = std::vector<RegisterWrite>;

// 01 00, address and value least significant byte first.
HostPacket EncodeRegisterWrite(uint16_t address, uint32_t value);

// The register writes of each command, in the order the reader expects them; all but the select
// end with the command register, which starts the command.
RegisterWrites BuildSelect(const SelectParams& params);
RegisterWrites BuildInventory();
RegisterWrites BuildRead(uint16_t bank, uint16_t wordPointer, uint16_t wordCount,
                         uint32_t accessPassword);
// words holds wordCount words (it may be null when wordCount is 0).
RegisterWrites BuildWrite(uint16_t bank, uint16_t wordPointer, uint16_t wordCount,
                          const uint16_t* words, uint32_t accessPassword);
// The lock register carries the action bits as they are and the low 24 mask bits above them.
RegisterWrites BuildLock(uint32_t actionBits, uint32_t maskBits, uint32_t accessPassword);
RegisterWrites BuildKill(uint32_t killPassword);

// Finds a string descriptor (length L, type 3, UTF-16LE text) in the serial-number answer and
// copies its L - 2 text bytes, at most 40, into out. Returns the last L found, or 0.
int32_t ScanSerialNumber(std::span<const uint8_t> answer, uint8_t* out40);

// Response packets: an 8-byte header, then a body of bodyWords 32-bit words.
constexpr size_t kPacketHeaderBytes = 8;
constexpr uint8_t kFlagError = 0x01;
constexpr uint8_t kFlagBackscatterError = 0x02;
constexpr unsigned kPaddingShift = 6;  // flags bits 7..6: padding bytes at the end of the body

enum PacketType : uint16_t {
    kPacketCommandBegin = 0,
    kPacketCommandEnd = 1,
    kPacketInventory = 5,
    kPacketTagAccess = 6,
    kPacketLastType = 14,
};

constexpr uint8_t kAccessRead = 0xC2;
constexpr uint8_t kAccessWrite = 0xC3;

// What ParseIndyPacket delivered.
constexpr int kNothingDelivered = 0;
constexpr int kInventoryDelivered = 1;
constexpr int kAccessCompleted = 2;

// The most data bytes a record can count in its 8-bit length.
constexpr size_t kMaxRecordData = 255;
// An inventory packet whose tag bytes (body less its fixed part) reach this many is no record: so
// long a body is a corrupt length, and reading it would swallow the packets that follow.
constexpr size_t kInventoryTagBytesLimit = 1023;

// What the tag did in the tag accesses of a run: one of the INDY_ACCESS_ values of the header and
// the tag's error code. A run without a tag-access packet leaves it untouched.
struct AccessOutcome {
    int32_t result = INDY_ACCESS_NO_TAG;
    int32_t tagError = 0;
};

struct PacketHeader {
    uint8_t flags;
    uint16_t type;
    uint16_t bodyWords;
};

uint32_t LittleEndian32(const uint8_t* bytes);
// From header bytes 0..3 and 4..7, each read as a little-endian 32-bit value.
PacketHeader DecodeHeader(uint32_t first, uint32_t second);

// Where response bytes come from.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Up to count bytes into buffer; fewer when the source falls quiet for intervalMs after a
    // byte or runs into its own time limit; 0 when it is silent.
    virtual size_t Read(uint8_t* buffer, size_t count, int intervalMs) = 0;
};

// A source over bytes already held, for tests and fuzzing.
class SpanSource : public ByteSource {
  public:
    explicit SpanSource(std::span<const uint8_t> bytes) : rest_(bytes) {}
    size_t Read(uint8_t* buffer, size_t count, int) override {
        size_t n = std::min(count, rest_.size());
        if (n > 0) std::memcpy(buffer, rest_.data(), n);
        rest_ = rest_.subspan(n);
        return n;
    }
    size_t Left() const { return rest_.size(); }

  private:
    std::span<const uint8_t> rest_;
};

// Handles the body of the packet whose header is given: traces it, reads the body bytes its type
// needs from source, and delivers inventory records to callback or read data into record (either
// may be null). Returns kNothingDelivered, kInventoryDelivered or kAccessCompleted. Inventory and
// read data are cut to kMaxRecordData bytes; the rest of those bodies is read and dropped. A
// tag-access packet is recorded in *outcome when outcome is not null.
int ParseIndyPacket(ByteSource& source, uint32_t header0, uint32_t header1, TagReport* record,
                    InventoryCallback callback, AccessOutcome* outcome = nullptr);

// Reads and handles packets until a header read gets nothing, tracing successText whenever a
// packet completes a tag access. Returns the last packet's result (kNothingDelivered when none
// arrived).
int HandlePacketsUntilSilent(ByteSource& source, int headerIntervalMs, TagReport* record,
                             InventoryCallback callback, const char* successText,
                             AccessOutcome* outcome = nullptr);

}  // namespace kestavi::indy
