/*
 * Turns radio commands into lists of register writes, and the reader's packet stream into tag
 * reports, access outcomes and trace text on stdout. The Build functions only return the writes;
 * sending them in order is the caller's part. On the way back, HandlePacketsUntilSilent reads a
 * header, ParseIndyPacket decodes it and ParseBody picks the parser for its type. The parsers read
 * the body from the same source, so what they leave unread is what the next header read gets.
 */
#include "indy_codec.h"

#include <cstdio>

namespace kestavi::indy {
namespace {

constexpr uint8_t kRegisterWriteOpcode = 0x01;
constexpr uint8_t kDescriptorTypeString = 0x03;
constexpr size_t kDescriptorTextOffset = 2;
constexpr size_t kSerialNumberBytes = 40;

constexpr int kBodyIntervalMs = 1000;
constexpr size_t kCommandBodyBytes = 8;  // command begin and end: two 32-bit values
constexpr size_t kFixedBodyBytes = 12;   // inventory and tag access
constexpr size_t kInventorySignalOffset = 4;
constexpr size_t kInventoryRssiOffset = 8;
constexpr size_t kAccessCommandOffset = 4;
constexpr size_t kAccessErrorOffset = 5;

constexpr int kTraceWidth = 16;
constexpr int kErrorIndent = 9;

// Trace text of each packet type; null where the type prints nothing.
constexpr std::array<const char*, kPacketLastType + 1> kTraceTexts{
    "CMD BEGIN",
    "CMD END",
    " ANT CYC BEG (parsing is not implemented)\n",
    " ANT BEGIN (parsing is not implemented)\n",
    " INV RND BEG (parsing is not implemented)\n",
    nullptr,
    " TAG ACCESS",
    " ANT CYC END (parsing is not implemented)\n",
    " ANT END (parsing is not implemented)\n",
    " INV RND END (parsing is not implemented)\n",
    " INV CYC BEG (parsing is not implemented)\n",
    "INV CYC END (parsing is not implemented)\n",
    "CARRIER INFO (parsing is not implemented)\n",
    nullptr,
    "CYCFG EVENT (parsing is not implemented)\n",
};

// Reads the body of one packet. A read that comes up short means the line stayed quiet for the
// read's interval: the rest of the body is not coming, so later reads give up at once instead of
// each waiting out its own time limit.
class BodyReader {
  public:
    explicit BodyReader(ByteSource& source) : source_(source) {}

    size_t Read(uint8_t* buffer, size_t count) {
        if (quiet_ || count == 0) return 0;
        size_t got = source_.Read(buffer, count, kBodyIntervalMs);
        quiet_ = got < count;
        return got;
    }

    // Reads and drops count bytes, so that the next header read starts at the next packet.
    void Drop(size_t count) {
        // A short read sets quiet_ and so ends the loop too; otherwise 600 bytes go as 256, 256
        // and 88.
        std::array<uint8_t, 256> scrap;
        while (count > 0 && !quiet_)
            count -= Read(scrap.data(), std::min(count, scrap.size()));
    }

  private:
    ByteSource& source_;
    bool quiet_ = false;
};

void Trace(const char* text) {
    std::printf("%-*s", kTraceWidth, text);
}

// Builds one report from the fixed part and the tag bytes behind it. The report lives on this
// stack frame, so the callback may use its pointer only during the call. With no callback the tag
// still counts as delivered.
int ParseInventory(BodyReader& body, size_t bodyBytes, InventoryCallback callback) {
    // A body without room for its fixed part carries no tag.
    if (bodyBytes < kFixedBodyBytes) {
        body.Drop(bodyBytes);
        return kNothingDelivered;
    }
    std::array<uint8_t, kFixedBodyBytes> fixed{};
    body.Read(fixed.data(), fixed.size());
    const size_t n = bodyBytes - kFixedBodyBytes;
    if (n >= kInventoryTagBytesLimit) return kNothingDelivered;
    TagReport report{};
    const size_t got = body.Read(report.data, std::min(n, kMaxRecordData));
    body.Drop(n - got);
    constexpr size_t kMinimumTagBytes = 9;
    // Judged by the bytes that arrived, not those announced: a body of 24 bytes announces 12 tag
    // bytes, but if only 8 come nothing is delivered.
    if (got < kMinimumTagBytes) return kNothingDelivered;
    report.signal = fixed[kInventorySignalOffset];
    // Low byte first and signed: 38 FF gives 0xFF38, which is -200.
    report.rssi =
        static_cast<int16_t>(fixed[kInventoryRssiOffset] | fixed[kInventoryRssiOffset + 1] << 8);
    report.length = static_cast<uint8_t>(got);
    if (callback != nullptr) callback(&report, 1);
    return kInventoryDelivered;
}

// The data of a completed read: the body after its fixed part, less the padding.
void TakeReadData(BodyReader& body, const PacketHeader& header, size_t rest, TagReport* record) {
    // The flag bits from kPaddingShift up count the padding bytes at the body's end. With 8 bytes
    // left and a padding of 2, 6 are data; a padding larger than what is left gives none instead
    // of wrapping round.
    const size_t padding = header.flags >> kPaddingShift;
    const size_t n = rest > padding ? rest - padding : 0;
    size_t got = 0;
    if (n != 0 && record != nullptr) {
        std::array<uint8_t, kMaxRecordData> data;
        got = body.Read(data.data(), std::min(n, data.size()));
        std::printf("%-*sDATA[", kTraceWidth, "");
        for (size_t i = 0; i < got; ++i)
            std::printf("%s%02X", i == 0 ? "" : ":", data[i]);
        std::printf("]\n\n");
        std::memcpy(record->data, data.data(), got);
        record->length = static_cast<uint8_t>(got);
    }
    // Takes the padding, whatever exceeded the record, and the whole rest when no record was
    // given. After a short read it returns at once.
    body.Drop(rest - got);
}

// Notes the verdict in outcome, traces it, and goes on to the data only for a packet without the
// error flag. The verdict is written before any return, so the caller has it whatever the result
// code says.
int ParseTagAccess(BodyReader& body, const PacketHeader& header, size_t bodyBytes,
                   TagReport* record, AccessOutcome* outcome) {
    std::array<uint8_t, kFixedBodyBytes> fixed{};
    const bool whole = body.Read(fixed.data(), fixed.size()) == fixed.size();
    const uint8_t command = fixed[kAccessCommandOffset];
    const uint8_t error = fixed[kAccessErrorOffset];
    // The backscatter flag counts only together with the error flag: both set means the tag itself
    // sent an error code, the error flag alone a reply that failed its CRC.
    if (outcome != nullptr) {
        // A packet cut short carries no trustworthy verdict: like a reply that failed its CRC.
        if (!whole || (header.flags & kFlagError && !(header.flags & kFlagBackscatterError)))
            *outcome = {INDY_ACCESS_CRC_ERROR, 0};
        else if (header.flags & kFlagError)
            *outcome = {INDY_ACCESS_TAG_ERROR, error};
        else
            *outcome = {INDY_ACCESS_COMPLETED, 0};
    }
    std::printf("ms_ctr[%08lX] cmd[%04X] err_code[%02X]\n",
                static_cast<unsigned long>(LittleEndian32(fixed.data())), unsigned{command},
                unsigned{error});
    if (header.flags & kFlagError) {
        if (header.flags & kFlagBackscatterError)
            std::printf("%-*sERROR: Tag backscattered error 0x%.8lX on access\n", kErrorIndent, "",
                        static_cast<unsigned long>(error));
        else
            std::printf("%-*sERROR: Tag response failed CRC check\n", kErrorIndent, "");
        return kNothingDelivered;
    }
    if (command == kAccessRead) {
        TakeReadData(body, header, bodyBytes > kFixedBodyBytes ? bodyBytes - kFixedBodyBytes : 0,
                     record);
        return kAccessCompleted;
    }
    return command == kAccessWrite ? kAccessCompleted : kNothingDelivered;
}

void ParseCommandEdge(BodyReader& body, uint16_t type) {
    std::array<uint8_t, kCommandBodyBytes> values{};
    body.Read(values.data(), values.size());
    const auto first = static_cast<unsigned long>(LittleEndian32(values.data()));
    const auto second = static_cast<unsigned long>(LittleEndian32(values.data() + 4));
    if (type == kPacketCommandBegin)  // the command comes first but is printed second
        std::printf("ms_ctr[%08lX] command[%08lX]\n", second, first);
    else
        std::printf("ms_ctr[%08lX] status[%08lX]\n", first, second);
}

int ParseBody(ByteSource& source, const PacketHeader& header, TagReport* record,
              InventoryCallback callback, AccessOutcome* outcome) {
    // Must come before the table lookup below, which has entries only up to kPacketLastType.
    if (header.type > kPacketLastType) return kNothingDelivered;
    const size_t bodyBytes = size_t{header.bodyWords} * 4;
    BodyReader body(source);
    if (const char* text = kTraceTexts[header.type]) Trace(text);
    switch (header.type) {
        case kPacketCommandBegin:
        case kPacketCommandEnd:
            ParseCommandEdge(body, header.type);
            return kNothingDelivered;
        case kPacketInventory:
            return ParseInventory(body, bodyBytes, callback);
        case kPacketTagAccess:
            return ParseTagAccess(body, header, bodyBytes, record, outcome);
        default:
            // Only traced: the body stays in the input and the next read takes it as a header.
            return kNothingDelivered;
    }
}

}  // namespace

uint32_t LittleEndian32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

HostPacket EncodeRegisterWrite(uint16_t address, uint32_t value) {
    return {kRegisterWriteOpcode,
            0x00,
            static_cast<uint8_t>(address),
            static_cast<uint8_t>(address >> 8),
            static_cast<uint8_t>(value),
            static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

RegisterWrites BuildSelect(const SelectParams& params) {
    const auto target = static_cast<uint32_t>(params.target);
    const auto action = static_cast<uint32_t>(params.action);
    const auto truncate = static_cast<uint32_t>(params.truncate);
    // The select configuration packs its fields by sums: truncate 1, action 3 and target 2 give
    // 128 + 48 + 4 + 1 = 181. Nothing is masked, so target and action must lie in 0 to 7 or they
    // run into the next field.
    RegisterWrites writes{
        {kRegRoundOptions, kRoundOptionsSelect},
        {kRegRoundConfig, kRoundConfigSelect},
        {kRegSelectIndex, 0},
        {kRegSelectConfig, truncate * 128 + action * 16 + target * 2 + 1},
        {kRegSelectBank, static_cast<uint32_t>(params.bank)},
        {kRegSelectPointer, static_cast<uint32_t>(params.bitPointer)},
        {kRegSelectLength, static_cast<uint32_t>(params.maskLength)},
    };
    // Writes every mask register whatever maskLength says, so no bits of an earlier, longer mask
    // remain. Register i takes mask bytes 4i to 4i + 3.
    for (size_t i = 0; i < kSelectMaskRegisters; ++i)
        writes.push_back(
            {static_cast<uint16_t>(kRegSelectMask + i), LittleEndian32(params.mask + 4 * i)});
    return writes;
}

// The command register comes last in this and the other command lists, since writing it starts the
// command with the registers as they then stand.
RegisterWrites BuildInventory() {
    return {{kRegRoundConfig, kRoundConfigInventory}, {kRegCommand, kCmdInventory}};
}

RegisterWrites BuildRead(uint16_t bank, uint16_t wordPointer, uint16_t wordCount,
                         uint32_t accessPassword) {
    return {{kRegAccessBank, bank},
            {kRegAccessPointer, wordPointer},
            {kRegAccessCount, wordCount},
            {kRegAccessPassword, accessPassword},
            {kRegCommand, kCmdRead}};
}

RegisterWrites BuildWrite(uint16_t bank, uint16_t wordPointer, uint16_t wordCount,
                          const uint16_t* words, uint32_t accessPassword) {
    RegisterWrites writes{
        {kRegAccessBank, bank}, {kRegAccessPointer, wordPointer}, {kRegAccessCount, wordCount}};
    // Each data register takes the word's index in its upper half and the word in its lower:
    // 0xBEEF at index 2 goes to kRegWriteData + 2 as 0x0002BEEF. With a count of 0, words is not
    // touched and may be null.
    for (uint32_t i = 0; i < wordCount; ++i)
        writes.push_back({static_cast<uint16_t>(kRegWriteData + i), i << 16 | words[i]});
    writes.push_back({kRegAccessPassword, accessPassword});
    writes.push_back({kRegCommand, kCmdWrite});
    return writes;
}

// The mask is cut to kLockMaskBits before it is shifted above the action bits. The action bits are
// added as they come, so they must stay below bit kLockMaskShift.
RegisterWrites BuildLock(uint32_t actionBits, uint32_t maskBits, uint32_t accessPassword) {
    return {{kRegAccessPassword, accessPassword},
            {kRegLockConfig, actionBits + ((maskBits & kLockMaskBits) << kLockMaskShift)},
            {kRegCommand, kCmdLock}};
}

RegisterWrites BuildKill(uint32_t killPassword) {
    return {{kRegKillPassword, killPassword}, {kRegCommand, kCmdKill}};
}

// Tries each byte pair as a descriptor's length and type, and returns the length of the last pair
// that fits, or 0 with out40 untouched. For 0A 03 and eight text bytes it copies 8 bytes and
// returns 10. A text shorter than 40 bytes gets no terminator.
int32_t ScanSerialNumber(std::span<const uint8_t> answer, uint8_t* out40) {
    int32_t found = 0;
    for (size_t i = 1; i < answer.size(); ++i) {
        const size_t length = answer[i - 1];
        if (answer[i] != kDescriptorTypeString || length < kDescriptorTextOffset ||
            length > answer.size())
            continue;
        // The text is taken from the start of the answer, where a clean descriptor begins.
        std::memcpy(out40, answer.data() + kDescriptorTextOffset,
                    std::min(length - kDescriptorTextOffset, kSerialNumberBytes));
        found = static_cast<int32_t>(length);
    }
    return found;
}

// Uses header byte 1, bytes 2 and 3, and bytes 4 and 5; the other three are ignored.
PacketHeader DecodeHeader(uint32_t first, uint32_t second) {
    return {static_cast<uint8_t>(first >> 8), static_cast<uint16_t>(first >> 16),
            static_cast<uint16_t>(second)};
}

int ParseIndyPacket(ByteSource& source, uint32_t header0, uint32_t header1, TagReport* record,
                    InventoryCallback callback, AccessOutcome* outcome) {
    int result = ParseBody(source, DecodeHeader(header0, header1), record, callback, outcome);
    std::fflush(stdout);
    return result;
}

// Returns the result of the last packet only: one that follows a completed access replaces its
// result, while outcome is written by tag-access packets alone and so outlasts it. The total time
// has no limit; the loop runs as long as packets keep coming.
int HandlePacketsUntilSilent(ByteSource& source, int headerIntervalMs, TagReport* record,
                             InventoryCallback callback, const char* successText,
                             AccessOutcome* outcome) {
    int result = kNothingDelivered;
    std::array<uint8_t, kPacketHeaderBytes> header;
    for (;;) {
        // Bytes missing from a short header stay 0xFF, which decodes to a type that is ignored.
        header.fill(0xFF);
        if (source.Read(header.data(), header.size(), headerIntervalMs) == 0) return result;
        result = ParseIndyPacket(source, LittleEndian32(header.data()),
                                 LittleEndian32(header.data() + 4), record, callback, outcome);
        if (result == kAccessCompleted && successText != nullptr) {
            std::printf("%s", successText);
            std::fflush(stdout);
        }
    }
}

}  // namespace kestavi::indy
