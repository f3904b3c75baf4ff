/*
 * Translates between the caller's records and the reader's byte frames, without doing I/O or
 * keeping state between calls. Request builders collect a payload and hand it to BuildFrame, which
 * adds the start bytes, length, command and checksum; only the tag record request that carries
 * data lays out its own frame. Answer functions check the size before they index into the bytes,
 * then turn a status byte into the export's result code or copy fields into a record. Inventory
 * reports have one parser per link, because serial entries vary in size and TCP entries do not.
 */
#include "as3992_codec.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kestavi::as3992 {
namespace {

// What every answer of the command fixes: at least `minimum` bytes, the start byte, the command
// byte (the command + 1) and a length byte that counts the bytes held. The readers count the length
// in one byte, so a longer answer announces its length cut to 8 bits.
bool HasAnswerLayout(Bytes answer, uint8_t command, size_t minimum) {
    // The size test comes first and guards the indexing, so `minimum` must cover the command byte.
    // A 261-byte answer has to announce 5, which is 261 cut to 8 bits.
    return answer.size() >= minimum && answer[0] == kAnswerStart &&
           answer[kCommandOffset] == command + 1 &&
           answer[kLengthOffset] == static_cast<uint8_t>(answer.size());
}

// Appends the most significant byte first: 0x12345678 goes out as 12 34 56 78.
void PutPassword(Frame& f, uint32_t password) {
    for (int shift = 24; shift >= 0; shift -= 8)
        f.push_back(static_cast<uint8_t>(password >> shift));
}

// Signal and frequency belong to the whole report, so each tag in it gets the same values. The
// frequency is stored low byte first: 34 12 0E gives 0x0E1234. Nothing is bounds-checked here; the
// parsers test the size beforehand.
void FillReportFields(TagReport& tag, const uint8_t* frame) {
    tag.signal = frame[kReportSignalOffset];
    tag.frequency = frame[kReportFrequencyOffset] | frame[kReportFrequencyOffset + 1] << 8 |
                    frame[kReportFrequencyOffset + 2] << 16;
}

// Checksum of a report of announced length L, whose bytes past `received` are zero.
bool ReportChecksumValid(const uint8_t* frame, size_t received, size_t announced) {
    size_t held = std::min(received, announced);
    uint8_t sum = 0;
    // Leaves out the checksum byte and stops at the bytes held. Missing bytes count as zero and
    // would not change an XOR, so skipping them gives the same sum.
    for (size_t i = 0; i + 1 < announced && i < held; ++i)
        sum ^= frame[i];
    // When the checksum byte itself did not arrive it counts as zero too: with 20 bytes announced
    // and 15 received, the XOR of those 15 must be 0.
    uint8_t last = announced <= received ? frame[announced - 1] : 0;
    return sum == last;
}

}  // namespace

// XOR of `count` bytes from `start`, except the last, which is the slot of the checksum itself.
// Builders can therefore pass the full frame size before that slot is filled, and checkers the
// full size received. A count of 1 returns the single byte.
uint8_t FrameChecksum(const uint8_t* buffer, size_t start, size_t count) {
    if (count == 0) return 0;
    uint8_t sum = buffer[start];
    for (size_t i = 1; i + 1 < count; ++i)
        sum ^= buffer[start + i];
    return sum;
}

// A one-byte frame passes, since its only byte is compared with itself, so callers test the size
// as well.
bool ChecksumValid(Bytes frame) {
    return !frame.empty() && FrameChecksum(frame.data(), 0, frame.size()) == frame.back();
}

// The five extra bytes are two start bytes, length, command and checksum. The length byte counts
// the whole frame, so a payload may have at most 250 bytes before it wraps. The checksum is
// computed last because it covers all the fields before it.
Frame BuildFrame(uint8_t command, Bytes payload) {
    Frame f(payload.size() + 5);
    f[0] = kRequestStart0;
    f[1] = kRequestStart1;
    f[kLengthOffset] = static_cast<uint8_t>(f.size());
    f[kCommandOffset] = command;
    std::copy(payload.begin(), payload.end(), f.begin() + 4);
    f.back() = FrameChecksum(f.data(), 0, f.size());
    return f;
}

Frame BuildVersionRequest(uint8_t which) {
    return BuildFrame(kCmdVersion, std::array{which});
}

Frame BuildInventoryRequest(uint8_t mode) {
    return BuildFrame(kCmdInventory, std::array<uint8_t, 2>{0x01, mode});
}

Frame BuildResetRequest(uint8_t command) {
    return BuildFrame(command, std::array<uint8_t, 2>{0x00, 0xFA});
}

// Only the mask and its length are sent. The length is in bits and includes the PC: 112 bits are
// 14 bytes, which leaves 12 EPC bytes, taken from mask[2] on.
Frame BuildSelectRequest(const SelectParams& params) {
    constexpr size_t kPcBytes = 2;
    // The EPC length is taken in 8 bits from the mask length; it never reaches past the mask.
    size_t n = static_cast<uint8_t>(params.maskLength / 8 - static_cast<int32_t>(kPcBytes));
    // A mask length of 0 gives -2, which is 254 in 8 bits; this bound cuts it to 62, the mask
    // bytes behind the PC.
    n = std::min(n, sizeof params.mask - kPcBytes);
    Frame payload{static_cast<uint8_t>(n)};
    payload.insert(payload.end(), params.mask + kPcBytes, params.mask + kPcBytes + n);
    return BuildFrame(kCmdSelect, payload);
}

Frame BuildReadRequest(uint8_t command, uint8_t bank, uint8_t wordPointer, uint8_t wordCount) {
    return BuildFrame(command, std::array{bank, wordPointer, wordCount});
}

// `words` must hold `wordCount` elements. Seven payload bytes precede the words, so 121 words make
// a frame of 7 + 242 + 5 = 254 bytes, the longest the length byte can still count.
Frame BuildWriteRequest(uint8_t bank, uint8_t wordPointer, uint8_t wordCount, const uint16_t* words,
                        uint32_t password) {
    Frame payload{bank, wordPointer};
    PutPassword(payload, password);
    payload.push_back(wordCount);
    for (size_t i = 0; i < wordCount; ++i) {
        // Words go out high byte first whatever the host's byte order: 0x1234 becomes 12 34.
        payload.push_back(static_cast<uint8_t>(words[i] >> 8));
        payload.push_back(static_cast<uint8_t>(words[i]));
    }
    return BuildFrame(kCmdWrite, payload);
}

// The area precedes the action on the wire, the reverse of the argument order of the lock exports.
Frame BuildLockRequest(uint8_t area, uint8_t action, uint32_t password) {
    Frame payload{area, action};
    PutPassword(payload, password);
    return BuildFrame(kCmdLock, payload);
}

Frame BuildKillRequest(uint32_t password) {
    Frame payload;
    PutPassword(payload, password);
    payload.push_back(0x00);
    return BuildFrame(kCmdKill, payload);
}

Frame BuildTagRecordRequest(uint8_t command, const uint8_t* data, uint8_t length) {
    // The length byte says 6 whatever the size: the reader finds the record length in byte 4.
    // Longer records would not fit the fixed 64-byte request.
    size_t n = std::min<size_t>(length, kTagRecordMaxData);
    // Zero-filled, so the bytes behind the checksum of a short record have a defined value.
    Frame f(kTagRecordRequestBytes, 0);
    f[0] = kRequestStart0;
    f[1] = kRequestStart1;
    f[kLengthOffset] = 0x06;
    f[kCommandOffset] = command;
    f[4] = static_cast<uint8_t>(n);
    std::copy(data, data + n, f.begin() + 5);
    // The checksum follows the data directly instead of closing the frame. With 12 data bytes it
    // sits in byte 17 and covers bytes 0 to 16.
    f[5 + n] = FrameChecksum(f.data(), 0, 6 + n);
    return f;
}

Frame BuildReadTagRecordRequest() {
    return BuildFrame(kCmdReadTagRecord, std::array<uint8_t, 1>{0});
}

Frame BuildDelAllTagRecordRequest() {
    return BuildFrame(kCmdDelAllTagRecord, std::array<uint8_t, 1>{0});
}

// `text40` must have room for 40 bytes. It receives no terminator and stays untouched when the
// answer is refused.
bool TakeVersionAnswer(Bytes answer, char* text40) {
    constexpr size_t kVersionTextOffset = 5;
    constexpr size_t kVersionTextMax = 40;
    if (answer.size() < 6 || answer[0] != kAnswerStart || answer[kCommandOffset] != kCmdVersion + 1)
        return false;
    // Five bytes before the text and the checksum behind it are not text: a 16-byte answer yields
    // 10 characters, a 6-byte answer none.
    size_t n = std::min(answer.size() - 6, kVersionTextMax);
    std::memcpy(text40, answer.data() + kVersionTextOffset, n);
    return true;
}

bool IsAcknowledged(Bytes answer) {
    return answer.size() == 6 && ChecksumValid(answer) && answer[kStatusOffset] == 0x01;
}

// `out` is written only when the result is 0; its data and length are set and its other fields
// keep their values.
uint8_t ReadAnswerResult(Bytes answer, TagReport* out) {
    constexpr size_t kWordsOffset = 5;
    constexpr size_t kDataOffset = 6;
    constexpr size_t kStatusAnswerBytes = 6;
    if (answer.empty()) return 0xFF;
    // Line noise or a stale answer of another command can carry a sound checksum (twelve equal
    // bytes do): what the layout fixes is checked before anything is taken from it.
    if (!HasAnswerLayout(answer, kCmdRead, kStatusAnswerBytes) || !ChecksumValid(answer))
        return 0xFE;
    // The status is judged before the word count because a refusal may be only 6 bytes long and
    // carry no words. A status not listed here is no failure by itself; the layout test below
    // decides.
    switch (answer[kStatusOffset]) {
        case 0x0A:
            return 0xFD;
        case 0xFF:
            return 0xFC;
        case 0x84:
            return 0xFB;
        case 0x09:
            return 0xFA;
        default:
            break;
    }
    // The words fill the frame from the word count to the checksum, exactly.
    if (answer.size() <= kDataOffset ||
        answer.size() - kDataOffset - 1 != 2u * answer[kWordsOffset])
        return 0xFE;
    // Four words make a 15-byte answer: six bytes in front, 8 data bytes and the checksum.
    const size_t n = answer.size() - kDataOffset - 1;
    std::memcpy(out->data, answer.data() + kDataOffset, n);
    out->length = static_cast<uint8_t>(n);
    return 0;
}

// The result codes are not the status bytes: status 0xFF becomes 0xFD, while result 0xFF means a
// short answer or an unlisted status.
uint8_t WriteAnswerResult(Bytes answer, bool serialLink) {
    if (answer.size() < 7) return 0xFF;
    if (!ChecksumValid(answer)) return 0xFE;
    switch (answer[kStatusOffset]) {
        case 0x00:
        case 0x04:
            return 0;
        case 0x83:
            // Status 0x83 is a success on the serial link only; over TCP it is treated like an
            // unlisted status.
            return serialLink ? 0 : 0xFF;
        case 0xFF:
            return 0xFD;
        case 0x09:
            return 0xFC;
        case 0x01:
            return 0xFB;
        default:
            return 0xFF;
    }
}

// The size is tested before the checksum, so a damaged answer of the wrong length reports -1, not
// -2.
int32_t LockAnswerResult(Bytes answer) {
    if (answer.size() != 6) return -1;
    if (!ChecksumValid(answer)) return -2;
    switch (answer[kStatusOffset]) {
        case 0x00:
            return 0;
        case 0x02:
            return -5;
        case 0x84:
            return -4;
        default:
            return -3;
    }
}

int32_t KillAnswerResult(Bytes answer) {
    if (answer.size() != 6) return -1;
    if (!ChecksumValid(answer)) return -2;
    return answer[kStatusOffset] == 0x00 ? 0 : -3;
}

// Either mark is enough. The caller must supply the bytes up to and including the command byte.
bool IsReportHeader(const uint8_t* header) {
    return header[0] == kAnswerStart || header[kCommandOffset] == kCmdInventory + 1;
}

// Returns the number of tags stored, or -1 for a refused report; `crcFailed` tells a bad checksum
// from a report that is too short. `tags` needs room for kMaxTagsPerReport records.
int ParseSerialReport(const uint8_t* frame, size_t received, TagReport* tags, bool* crcFailed) {
    *crcFailed = false;
    if (received < kReportMinimumBytes) return -1;
    const size_t announced = frame[kLengthOffset];
    if (announced < kReportMinimumBytes) return -1;
    if (!ReportChecksumValid(frame, received, announced)) {
        *crcFailed = true;
        return -1;
    }
    // Entries end before the checksum and never past the bytes that arrived, whatever byte 9 and
    // the PC words announce.
    const size_t end = std::min(announced - 1, received);
    size_t remaining = frame[kReportEntryBytesOffset];
    size_t position = kReportFirstEntryOffset;
    int count = 0;
    while (remaining != 0 && count < kMaxTagsPerReport && position < end) {
        // The top five bits of the PC count the EPC words: 0x30 gives 6 words, 12 bytes, and with
        // the PC itself the entry takes 14.
        size_t k = 2u * ((frame[position] >> 3) & 0x1F);
        if (k > 62) break;
        k += 2;
        // An entry cut off by the end of the frame is dropped whole; the tags stored before it
        // still count.
        if (position + k > end) break;
        TagReport& tag = tags[count++];
        FillReportFields(tag, frame);
        tag.length = static_cast<uint8_t>(k);
        std::memcpy(tag.data, frame + position, k);
        position += k;
        // An entry larger than the announced rest is kept, but the walk ends here, as the unsigned
        // subtraction below would wrap.
        if (k > remaining) break;
        remaining -= k;
    }
    return count;
}

int ParseTcpReport(const uint8_t* frame, size_t received, TagReport* tags, bool* crcFailed) {
    *crcFailed = false;
    // `received` includes the report header. The test keeps the unsigned subtraction from wrapping
    // when less than a header arrived.
    const size_t body = received > kReportHeaderBytes ? received - kReportHeaderBytes : 0;
    if (body < kTcpReportMinimumBytes) return -1;
    const size_t announced = frame[kLengthOffset];
    if (announced < kReportMinimumBytes) return -1;
    if (!ReportChecksumValid(frame, received, announced)) {
        *crcFailed = true;
        return -1;
    }
    // The entry count comes from the bytes received, not from the report's entry-bytes field. A
    // body of 40 leaves 33, which is two whole 14-byte entries; the rest is ignored.
    size_t remaining = (body - 7) / kTcpEntryBytes * kTcpEntryBytes;
    size_t position = kReportFirstEntryOffset;
    int count = 0;
    while (remaining != 0 && count < kMaxTagsPerReport && position + kTcpEntryBytes <= received) {
        TagReport& tag = tags[count++];
        FillReportFields(tag, frame);
        tag.length = kTcpEntryBytes;
        std::memcpy(tag.data, frame + position, kTcpEntryBytes);
        position += kTcpEntryBytes;
        remaining -= kTcpEntryBytes;
    }
    return count;
}

// The report is cleared and filled only after all checks pass, so a refused answer leaves it as it
// was.
bool ParseBankAnswer(Bytes answer, BankReport* report) {
    constexpr size_t kEpcLengthOffset = 4;
    constexpr size_t kEpcOffset = 5;
    // Header, EPC length, bank-data length and checksum around the two fields.
    constexpr size_t kBankAnswerOverhead = 7;
    if (!HasAnswerLayout(answer, kCmdInventoryBank, kBankAnswerOverhead) || !ChecksumValid(answer))
        return false;
    // The two lengths and their fields fill the frame exactly.
    const size_t epcLength = answer[kEpcLengthOffset];
    const size_t bankLengthOffset = kEpcOffset + epcLength;
    // The bank length byte must lie before the checksum; without this test a large EPC length
    // would index past the answer.
    if (bankLengthOffset >= answer.size() - 1) return false;
    const size_t bankLength = answer[bankLengthOffset];
    // This equality also bounds both copies below. An EPC of 12 and a bank of 8 need 27 bytes:
    // bank length in byte 17, data in 18 to 25, checksum in 26.
    if (kBankAnswerOverhead + epcLength + bankLength != answer.size()) return false;
    std::memset(report, 0, sizeof *report);
    report->epcLength = static_cast<uint8_t>(epcLength);
    std::memcpy(report->epc, answer.data() + kEpcOffset, epcLength);
    report->bankLength = static_cast<int32_t>(bankLength);
    std::memcpy(report->bank, answer.data() + bankLengthOffset + 1, bankLength);
    return true;
}

// Results -1 and 0 for a zero count leave the list untouched, including its count. A first entry
// of length 0 also returns 0, but then the list is filled.
int32_t ParseTagRecordAnswer(Bytes answer, TagRecordList* list) {
    constexpr size_t kCountOffset = 4;
    constexpr size_t kFirstEntryOffset = 5;
    if (answer.size() < 6) return -1;
    const size_t count = answer[kCountOffset];
    if (count == 0) return 0;
    size_t position = kFirstEntryOffset;
    size_t filled = 0;
    // The walk stops at the end of what arrived; the count says how many slots hold an entry.
    while (filled < count && position < answer.size()) {
        TagRecordEntry& slot = list->entries[filled++];
        const size_t length = answer[position];
        // The smallest of announced length, slot size and bytes left; the loop condition keeps the
        // last term from wrapping.
        const size_t n = std::min({length, kTagRecordSlotBytes, answer.size() - position - 1});
        slot.length = static_cast<uint8_t>(length);
        std::memset(slot.data, 0, sizeof slot.data);
        std::memcpy(slot.data, answer.data() + position + 1, n);
        // Advances by the announced length, not the copied one, so an entry cut to its slot does
        // not shift the next: length 30 stores 20 bytes and skips 31.
        position += 1 + length;
    }
    list->count = static_cast<uint8_t>(filled);
    return answer[kFirstEntryOffset];
}

}  // namespace kestavi::as3992
