// AS3992 frames: checksum, request builders, answer checks and report parsers. Pure functions on
// bytes, shared by the serial and TCP links; no I/O and no global state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kestavi/kestavi.h"

namespace kestavi::as3992 {

using Frame = std::vector<uint8_t>;
using Bytes = std::span<const uint8_t>;

// Request frame: 03 AA, total length, command, payload, checksum.
constexpr uint8_t kRequestStart0 = 0x03;
constexpr uint8_t kRequestStart1 = 0xAA;
// Answer frame: 02, -, total length, command + 1, status, data, checksum.
constexpr uint8_t kAnswerStart = 0x02;
constexpr size_t kLengthOffset = 2;
constexpr size_t kCommandOffset = 3;
constexpr size_t kStatusOffset = 4;

enum Command : uint8_t {
    kCmdVersion = 0x02,
    kCmdSetGen2 = 0x03,
    kCmdInventory = 0x05,
    kCmdSelect = 0x06,
    kCmdWrite = 0x07,
    kCmdFrequency = 0x08,
    kCmdRead = 0x09,
    kCmdKill = 0x0A,
    kCmdLock = 0x0B,
    kCmdSetRfPower = 0x16,
    kCmdReset = 0x18,
    kCmdReboot = 0x19,
    kCmdSetSensitivity = 0x1F,
    kCmdSetMode = 0x21,
    kCmdInventoryBank = 0x25,
    kCmdReadTagRecord = 0x2F,
    kCmdAddTagRecord = 0x31,
    kCmdDelTagRecord = 0x33,
    kCmdDelAllTagRecord = 0x35,
};

constexpr uint8_t kInventoryStop = 0x00;
constexpr uint8_t kInventoryContinuous = 0x01;
constexpr uint8_t kInventorySingle = 0x02;
constexpr uint8_t kVersionSoftware = 0x00;
constexpr uint8_t kVersionHardware = 0x01;

// Inventory reports: 10 bytes of header and report fields, then tag entries, then the checksum.
constexpr size_t kReportHeaderBytes = 4;
constexpr size_t kReportSignalOffset = 5;
constexpr size_t kReportFrequencyOffset = 6;
constexpr size_t kReportEntryBytesOffset = 9;
constexpr size_t kReportFirstEntryOffset = 10;
constexpr size_t kReportMinimumBytes = 11;
constexpr int kMaxTagsPerReport = 50;
constexpr size_t kTcpEntryBytes = 14;          // TCP reports: PC + 12-byte EPC, fixed
constexpr size_t kTcpReportMinimumBytes = 21;  // header and report fields, one entry, checksum

constexpr size_t kTagRecordRequestBytes = 64;
constexpr size_t kTagRecordMaxData = 58;
constexpr size_t kTagRecordSlotBytes = 20;

// XOR of the count - 1 bytes from start: every byte of a count-byte frame but its last.
uint8_t FrameChecksum(const uint8_t* buffer, size_t start, size_t count);
// True when the last of the bytes is the checksum of the others.
bool ChecksumValid(Bytes frame);

// Request frames.
Frame BuildFrame(uint8_t command, Bytes payload);
Frame BuildVersionRequest(uint8_t which);
Frame BuildInventoryRequest(uint8_t mode);
Frame BuildResetRequest(uint8_t command);  // reset or reboot
Frame BuildSelectRequest(const SelectParams& params);
Frame BuildReadRequest(uint8_t command, uint8_t bank, uint8_t wordPointer, uint8_t wordCount);
Frame BuildWriteRequest(uint8_t bank, uint8_t wordPointer, uint8_t wordCount, const uint16_t* words,
                        uint32_t password);
Frame BuildLockRequest(uint8_t area, uint8_t action, uint32_t password);
Frame BuildKillRequest(uint32_t password);
Frame BuildTagRecordRequest(uint8_t command, const uint8_t* data, uint8_t length);
Frame BuildReadTagRecordRequest();
Frame BuildDelAllTagRecordRequest();

// Answers.
// A version answer: at least 6 bytes, 02 in byte 0 and 03 in byte 3 (its checksum is not
// examined). Copies the text between status and checksum, at most 40 bytes, unterminated.
bool TakeVersionAnswer(Bytes answer, char* text40);
// Reset and reboot: exactly 6 bytes, a valid checksum and status 0x01.
bool IsAcknowledged(Bytes answer);
// Read: 0 with the words in out, or the 8-bit error code. An answer that is not laid out as a read
// answer (start byte, command byte, length byte counting the bytes held, word count filling the
// frame) is a checksum failure, whatever its checksum says.
uint8_t ReadAnswerResult(Bytes answer, TagReport* out);
// Write: the 7-byte answer's code. Status 0x83 is a success on the serial link only.
uint8_t WriteAnswerResult(Bytes answer, bool serialLink);
int32_t LockAnswerResult(Bytes answer);
int32_t KillAnswerResult(Bytes answer);

// Inventory report frames, header included: the `received` bytes that arrived (bytes the frame
// announces beyond them count as zero, as in the cleared receive buffer). Return the number of
// records filled in tags (up to 50), or -1 when the report is dropped because it is too short or
// fails its checksum (crcFailed tells which).
int ParseSerialReport(const uint8_t* frame, size_t received, TagReport* tags, bool* crcFailed);
int ParseTcpReport(const uint8_t* frame, size_t received, TagReport* tags, bool* crcFailed);
// True when a 4-byte header starts a report the parser should read on.
bool IsReportHeader(const uint8_t* header);

// Bank inventory answer into report; false when it is not a 0x26 answer whose length byte counts
// the bytes held and whose EPC and bank-data lengths fill the frame, or its checksum fails.
bool ParseBankAnswer(Bytes answer, BankReport* report);

// Tag record list answer: -1 short, 0 empty, else the first entry's length byte.
int32_t ParseTagRecordAnswer(Bytes answer, TagRecordList* list);

}  // namespace kestavi::as3992
