// Indy host packets: register writes, control packets, the serial-number descriptor and the
// response packet parser, fed from byte buffers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "indy_codec.h"
#include "support/stdout_capture.h"

using namespace kestavi::indy;
using Bytes = std::vector<uint8_t>;

namespace {

using Writes = std::vector<std::pair<uint16_t, uint32_t>>;

// Turns the register writes into plain pairs, which compare with == and can be listed in braces,
// so a test states a whole sequence and its order in one expectation.
Writes Pairs(const RegisterWrites& writes) {
    Writes pairs;
    for (const auto& w : writes)
        pairs.emplace_back(w.address, w.value);
    return pairs;
}

// A response packet: header (version 1, flags, type, body length in words) and body. bodyWords
// defaults to the body's own length; the body is not padded here.
Bytes Packet(uint16_t type, uint8_t flags, const Bytes& body, int bodyWords = -1) {
    // Whole words are counted, so a body whose size is no multiple of four would announce less
    // than it holds. A bodyWords of zero or more overrides the count and lets a test announce a
    // length that the body does not have.
    const auto words = static_cast<uint16_t>(bodyWords >= 0 ? bodyWords : body.size() / 4);
    Bytes packet{0x01, flags};
    // The fields go low byte first, and the zero field at the end fills the header to eight bytes:
    // type 6 with 7 words gives 06 00 07 00 00 00 after the version and the flags.
    for (uint16_t field : {type, words, uint16_t{0}})
        packet.insert(packet.end(),
                      {static_cast<uint8_t>(field), static_cast<uint8_t>(field >> 8)});
    packet.insert(packet.end(), body.begin(), body.end());
    return packet;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The values wrap after 0xFF, so a sequence of more than 256 bytes repeats itself.
Bytes Sequence(size_t count, uint8_t first = 0) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// Inventory fixed part: ms counter, signal at byte 4, RSSI at bytes 8..9.
Bytes InventoryBody(uint8_t signal, int16_t rssi, const Bytes& tagData) {
    // The RSSI is signed and goes low byte first. It is cast to unsigned before the shift so that
    // its bit pattern is split: -455 is 0xFE39 and becomes 39 FE. The tag's data starts at byte
    // 12.
    Bytes body{0x10,
               0x00,
               0x00,
               0x00,
               signal,
               0,
               0,
               0,
               static_cast<uint8_t>(rssi),
               static_cast<uint8_t>(static_cast<uint16_t>(rssi) >> 8),
               0,
               0};
    body.insert(body.end(), tagData.begin(), tagData.end());
    return body;
}

// Tag access fixed part: ms counter, access command, error code.
Bytes AccessBody(uint8_t command, uint8_t error, const Bytes& data = {}) {
    // The counter reads 0x120, which the traces below show as ms_ctr[00000120]. The command is at
    // byte 4, the error code at byte 5, and data read from the tag starts at byte 12.
    Bytes body{0x20, 0x01, 0x00, 0x00, command, error, 0, 0, 0, 0, 0, 0};
    body.insert(body.end(), data.begin(), data.end());
    return body;
}

// Put behind another packet, this one shows whether the parser found the next header where it
// starts: its counter 0x30 and status 0 then turn up in the trace.
const Bytes kCommandEnd = Packet(kPacketCommandEnd, 0, {0x30, 0, 0, 0, 0, 0, 0, 0});

// The callback is a plain function with no argument for a context, so what it collects has to live
// in globals. PacketRun clears them at its start, so they hold the records of the latest run.
std::vector<TagReport> g_reports;
int g_calls = 0;

int32_t Collect(TagReport* reports, int32_t count) {
    // The number of records is taken from the low 16 bits of count; the bits above are masked off
    // and do not lengthen the copy.
    g_reports.insert(g_reports.end(), reports, reports + (count & 0xFFFF));
    ++g_calls;
    return 0;
}

// Reads one header from source and handles its packet.
int ParseOne(SpanSource& source, InventoryCallback callback) {
    // Takes the eight header bytes from the source and hands them on as two little-endian words.
    // What ParseIndyPacket does not read of the body stays in the source, where a test can count
    // it with Left.
    Bytes header(kPacketHeaderBytes);
    source.Read(header.data(), header.size(), 0);
    return ParseIndyPacket(source, LittleEndian32(header.data()), LittleEndian32(&header[4]),
                           nullptr, callback);
}

// Runs the packet loop over the bytes, collecting inventory records and the trace.
struct PacketRun {
    // The whole run happens in the constructor. The capture lives just for its length, so the
    // trace is copied out before the capture ends, and the bytes not consumed are counted last.
    // Failures that a test reports afterwards are therefore not caught in the trace.
    explicit PacketRun(const Bytes& stream, TagReport* record = nullptr,
                       const char* successText = nullptr) {
        g_reports.clear();
        g_calls = 0;
        SpanSource source(stream);
        StdoutCapture capture;
        result = HandlePacketsUntilSilent(source, 1000, record, Collect, successText);
        trace = capture.Text();
        left = source.Left();
    }
    // Belongs to the packet handled last, so a command-end packet behind a completed access leaves
    // kNothingDelivered here.
    int result;
    std::string trace;
    size_t left;
};

}  // namespace

TEST(IndyRequests, RegisterWriteIsLittleEndian) {
    // After 01 00 come the address and the value, both low byte first: 0x0A05 as 05 0A and
    // 0x00030080 as 80 00 03 00.
    EXPECT_EQ(EncodeRegisterWrite(0x0A05, 0x00030080),
              (HostPacket{0x01, 0x00, 0x05, 0x0A, 0x80, 0x00, 0x03, 0x00}));
}

TEST(IndyRequests, KillWritesPasswordThenCommand) {
    // The order is part of the contract: the password must be in its register before the write to
    // 0xF000 gives the command.
    const RegisterWrites writes = BuildKill(0x12345678);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(EncodeRegisterWrite(writes[0].address, writes[0].value),
              (HostPacket{0x01, 0x00, 0x07, 0x0A, 0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(EncodeRegisterWrite(writes[1].address, writes[1].value),
              (HostPacket{0x01, 0x00, 0x00, 0xF0, 0x13, 0x00, 0x00, 0x00}));
}

TEST(IndyRequests, LockRegisterCarriesMaskAboveActionBits) {
    struct Case {
        uint32_t action, mask, value;
    };
    // The register holds the mask shifted left by ten bits, combined with the action: 0x00C0
    // becomes 0x30000, and with action 0x0080 the value is 0x30080. The access password goes out
    // before it and the command after it.
    const Case cases[] = {
        {0x0080, 0x00C0, 0x00030080},  // mask bits 6 and 7 land in bits 16 and 17
        {0x0300, 0x0300, 0x000C0300},
        {0x0000, 0xFF000003, 0x00000C00},  // only the low 24 mask bits count
    };
    for (const auto& c : cases)
        EXPECT_EQ(Pairs(BuildLock(c.action, c.mask, 0xCAFEF00D)),
                  (Writes{{0x0A06, 0xCAFEF00D}, {0x0A05, c.value}, {0xF000, 0x12}}))
            << std::hex << c.action << " " << c.mask;
}

TEST(IndyRequests, SelectWritesItsRegistersInOrder) {
    SelectParams params{};
    params.bank = 1;
    params.bitPointer = 32;
    params.maskLength = 112;
    // Distinct byte values make the packing visible: mask bytes go four to a register, the first
    // in the lowest byte, so A0 A1 A2 A3 becomes 0xA3A2A1A0.
    for (size_t i = 0; i < 14; ++i)
        params.mask[i] = static_cast<uint8_t>(0xA0 + i);
    // Target, action and truncate share register 0x0801: the target is counted in sixteens, the
    // action in twos, and truncate is the lowest bit. With the fixed 128 this makes 128 + 64 + 4 +
    // 1 = 197.
    params.target = 4;
    params.action = 2;
    params.truncate = 1;
    EXPECT_EQ(Pairs(BuildSelect(params)), (Writes{
                                              {0x0901, 0x4001},
                                              {0x0900, 0x01C0},
                                              {0x0800, 0},
                                              {0x0801, 128 + 2 * 16 + 4 * 2 + 1},
                                              {0x0802, 1},
                                              {0x0803, 32},
                                              {0x0804, 112},
                                              {0x0805, 0xA3A2A1A0},
                                              {0x0806, 0xA7A6A5A4},
                                              {0x0807, 0xABAAA9A8},
                                          }));
}

TEST(IndyRequests, CommandSequences) {
    EXPECT_EQ(Pairs(BuildInventory()), (Writes{{0x0900, 0xC0}, {0xF000, 0x0F}}));
    EXPECT_EQ(
        Pairs(BuildRead(2, 1, 4, 0x11223344)),
        (Writes{{0x0A02, 2}, {0x0A03, 1}, {0x0A04, 4}, {0x0A06, 0x11223344}, {0xF000, 0x10}}));
    // Each data register holds the word in its low half and the word's index in its high half, so
    // the second word 0xABCD goes to 0x0A0A as 0x0001ABCD. The registers count up from 0x0A09, and
    // the password and the command follow the data.
    const uint16_t words[] = {0x1234, 0xABCD, 0x0001};
    EXPECT_EQ(Pairs(BuildWrite(3, 2, 3, words, 0x55)), (Writes{
                                                           {0x0A02, 3},
                                                           {0x0A03, 2},
                                                           {0x0A04, 3},
                                                           {0x0A09, 0x00001234},
                                                           {0x0A0A, 0x0001ABCD},
                                                           {0x0A0B, 0x00020001},
                                                           {0x0A06, 0x55},
                                                           {0xF000, 0x11},
                                                       }));
    // With no words the bank, the offset, the count, the password and the command remain, which
    // makes five writes; the null pointer is allowed because there is no word to fetch.
    EXPECT_EQ(BuildWrite(3, 0, 0, nullptr, 0).size(), 5u);
}

TEST(IndyRequests, ControlPackets) {
    // Whole packets are compared, so the zero bytes that fill them to eight are checked along with
    // the codes.
    EXPECT_EQ(kCancelPacket, (HostPacket{0x40, 0x01, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(kResetPacket, (HostPacket{0x40, 0x02, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(kAbortPacket, (HostPacket{0x40, 0x03, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(kSerialNumberQuery, (HostPacket{0xC0, 0x06, 0, 0, 0, 0, 0, 0}));
}

TEST(IndySerialNumber, DescriptorScan) {
    struct Case {
        const char* name;
        Bytes answer;
        int32_t length;
        size_t copied;
    };
    // The length byte counts its own two-byte head: 10 stands for the head and these eight bytes,
    // so 10 is returned and 8 are copied.
    const Bytes text8{'S', 0, 'N', 0, '4', 0, '2', 0};
    Bytes longDescriptor{60, 0x03};
    // Length 60 leaves 58 bytes behind the head. The copy stops at 40, while the returned length
    // still tells the full 60.
    longDescriptor.resize(60, 'x');
    const Case cases[] = {
        {"descriptor", Join({{0x0A, 0x03}, text8}), 10, 8},
        {"nothing", {}, 0, 0},
        {"no string type", Join({{0x0A, 0x04}, text8}), 0, 0},
        {"length beyond the answer", Join({{0x0B, 0x03}, text8}), 0, 0},
        {"length below the head", Join({{0x01, 0x03}, text8}), 0, 0},
        {"at most 40 bytes", longDescriptor, 60, 40},
        {"the last one counts", Join({{0x0A, 0x03}, text8, {0x04, 0x03}}), 4, 8},
    };
    for (const auto& c : cases) {
        std::array<uint8_t, 48> out;
        // The buffer is larger than the copy limit and filled with a marker, so a write past the
        // copied bytes, even of a terminating zero, would show.
        out.fill(0xEE);
        EXPECT_EQ(ScanSerialNumber(c.answer, out.data()), c.length) << c.name;
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i], i < c.copied ? c.answer[2 + i] : 0xEE) << c.name << " byte " << i;
    }
}

TEST(IndyPackets, HeaderFields) {
    // The type and the body length are read low byte first, so 07 01 is 0x0107. The last two bytes
    // are set to AA BB to show that they do not leak into the length.
    const Bytes header{0x01, 0x83, 0x06, 0x00, 0x07, 0x01, 0xAA, 0xBB};
    PacketHeader h = DecodeHeader(LittleEndian32(header.data()), LittleEndian32(&header[4]));
    EXPECT_EQ(h.flags, 0x83);
    EXPECT_EQ(h.type, 6);
    EXPECT_EQ(h.bodyWords, 0x0107);
}

TEST(IndyPackets, CommandBeginAndEndAreTraced) {
    // The two bodies differ in order: a begin packet has the command first and the counter second,
    // an end packet the counter first and the status second. Equal values would hide a swap, so
    // they all differ.
    PacketRun run(Join({Packet(kPacketCommandBegin, 0, {0x0F, 0, 0, 0, 0x64, 0, 0, 0}),
                        Packet(kPacketCommandEnd, 0, {0x78, 0x56, 0x34, 0x12, 0x02, 0, 0, 0})}));
    EXPECT_EQ(run.result, kNothingDelivered);
    EXPECT_EQ(run.trace,
              "CMD BEGIN       ms_ctr[00000064] command[0000000F]\n"
              "CMD END         ms_ctr[12345678] status[00000002]\n");
}

TEST(IndyPackets, InventoryDeliversOneRecordPerPacket) {
    const Bytes tag = Sequence(16, 0x30);
    // The two RSSI values test different things: -455 needs the sign kept, and 300, which is
    // 0x012C, needs the high byte. Both tags are longer than eight bytes, so both are delivered.
    PacketRun run(Join({Packet(kPacketInventory, 0, InventoryBody(0x47, -455, tag)),
                        Packet(kPacketInventory, 0, InventoryBody(0x21, 300, Sequence(12)))}));
    EXPECT_EQ(run.result, kInventoryDelivered);
    EXPECT_EQ(run.trace, "");
    ASSERT_EQ(g_calls, 2);
    ASSERT_EQ(g_reports.size(), 2u);
    const TagReport& r = g_reports[0];
    EXPECT_EQ(r.length, 16);
    EXPECT_EQ(Bytes(r.data, r.data + r.length), tag);
    EXPECT_EQ(r.signal, 0x47);
    EXPECT_EQ(r.rssi, -455);
    // An inventory packet brings no value for these fields, so they must be zero and not left over
    // from memory.
    EXPECT_EQ(r.row, 0);
    EXPECT_EQ(r.frequency, 0);
    EXPECT_EQ(r.readCount, 0);
    EXPECT_EQ(g_reports[1].rssi, 300);
    EXPECT_EQ(g_reports[1].length, 12);
}

TEST(IndyPackets, InventoryNeedsMoreThanEightTagBytes) {
    // Eight is the edge: the same packet with nine or more tag bytes would reach the callback.
    PacketRun run(Packet(kPacketInventory, 0, InventoryBody(0x40, 0, Sequence(8))));
    EXPECT_EQ(run.result, kNothingDelivered);
    EXPECT_EQ(g_calls, 0);
}

TEST(IndyPackets, InventoryWithoutCallbackStillCounts) {
    const Bytes packet = Packet(kPacketInventory, 0, InventoryBody(0x40, 0, Sequence(12)));
    // PacketRun passes Collect as its callback, so this case goes through ParseOne with none. The
    // result tells what the packet held, not whether somebody was called.
    SpanSource source(packet);
    EXPECT_EQ(ParseOne(source, nullptr), kInventoryDelivered);
}

TEST(IndyPackets, TagAccessErrorsAreTraced) {
    struct Case {
        uint8_t flags;
        const char* errorLine;
    };
    // Bit 0 of the flags marks a failed access, and bit 1 tells that the tag itself sent an error
    // code. Without bit 1 the failure counts as a CRC error, although the code byte is traced as
    // 04 in both cases.
    const Case cases[] = {
        {0x03, "         ERROR: Tag backscattered error 0x00000004 on access\n"},
        {0x01, "         ERROR: Tag response failed CRC check\n"},
    };
    for (const auto& c : cases) {
        TagReport record{};
        // The success text is passed in so that the exact trace also proves that it is not printed
        // after an error.
        PacketRun run(Packet(kPacketTagAccess, c.flags, AccessBody(kAccessRead, 0x04)), &record,
                      "Read success\r\n");
        EXPECT_EQ(run.result, kNothingDelivered);
        EXPECT_EQ(
            run.trace,
            std::string(" TAG ACCESS     ms_ctr[00000120] cmd[00C2] err_code[04]\n") + c.errorLine);
        EXPECT_EQ(record.length, 0);
    }
}

TEST(IndyPackets, ReadDataSkipsThePaddingAndKeepsTheStreamAligned) {
    // The padding must be read though it is not stored: left in the input, its two bytes would be
    // taken for the start of the next header, and the command-end packet would be missed.
    TagReport record{};
    // Two data bytes and two padding bytes (flags bits 7..6 = 2).
    PacketRun run(
        Join({Packet(kPacketTagAccess, 0x80, AccessBody(kAccessRead, 0, {0xAB, 0xCD, 0, 0})),
              kCommandEnd}),
        &record, "Read success\r\n");
    EXPECT_EQ(run.result, kNothingDelivered) << "the command-end packet came last";
    EXPECT_EQ(run.trace,
              " TAG ACCESS     ms_ctr[00000120] cmd[00C2] err_code[00]\n"
              "                DATA[AB:CD]\n\n"
              "Read success\r\n"
              "CMD END         ms_ctr[00000030] status[00000000]\n");
    // Four bytes follow the fixed part and two of them are padding, so the length is 4 - 2 = 2.
    ASSERT_EQ(record.length, 2);
    EXPECT_EQ(record.data[0], 0xAB);
    EXPECT_EQ(record.data[1], 0xCD);
}

TEST(IndyPackets, AccessResults) {
    struct Case {
        const char* name;
        Bytes stream;
        int result;
        bool success;
    };
    // Flags 0xC0 announce three bytes of padding where no data follows. The length must then come
    // out as nothing, not as 0 - 3, which would be negative or huge. An access other than a read
    // or a write ends with no result and no success text.
    const Case cases[] = {
        {"write", Packet(kPacketTagAccess, 0, AccessBody(kAccessWrite, 0)), kAccessCompleted, true},
        {"read without data", Packet(kPacketTagAccess, 0, AccessBody(kAccessRead, 0)),
         kAccessCompleted, true},
        {"padding beyond the data", Packet(kPacketTagAccess, 0xC0, AccessBody(kAccessRead, 0)),
         kAccessCompleted, true},
        {"other access", Packet(kPacketTagAccess, 0, AccessBody(0xC5, 0)), kNothingDelivered,
         false},
    };
    for (const auto& c : cases) {
        TagReport record{};
        PacketRun run(c.stream, &record, "Write success\r\n");
        EXPECT_EQ(run.result, c.result) << c.name;
        // The data line is tied to bytes actually read, so a read that succeeds with none prints
        // the success text alone.
        EXPECT_EQ(run.trace.find("DATA["), std::string::npos) << c.name;
        EXPECT_EQ(run.trace.ends_with("Write success\r\n"), c.success) << c.name;
        EXPECT_EQ(record.length, 0) << c.name;
    }
}

TEST(IndyPackets, TracedOnlyTypesLeaveTheirBodyInTheInput) {
    const std::pair<uint16_t, const char*> cases[] = {
        {2, " ANT CYC BEG (parsing is not implemented)\n"},
        {3, " ANT BEGIN (parsing is not implemented)\n"},
        {4, " INV RND BEG (parsing is not implemented)\n"},
        {7, " ANT CYC END (parsing is not implemented)\n"},
        {8, " ANT END (parsing is not implemented)\n"},
        {9, " INV RND END (parsing is not implemented)\n"},
        {10, " INV CYC BEG (parsing is not implemented)\n"},
        {11, "INV CYC END (parsing is not implemented)\n"},
        {12, "CARRIER INFO (parsing is not implemented)\n"},
        {14, "CYCFG EVENT (parsing is not implemented)\n"},
    };
    // The texts are compared exactly, including the leading space that some have and others lack.
    // The eight body bytes must all be left, since these types print their line and read nothing
    // further.
    for (auto [type, text] : cases) {
        const Bytes packet = Packet(type, 0, Bytes(8, 0xFF));
        SpanSource source(packet);
        StdoutCapture capture;
        EXPECT_EQ(ParseOne(source, Collect), kNothingDelivered);
        EXPECT_EQ(capture.Text(), text);
        EXPECT_EQ(source.Left(), 8u) << type;
    }
    // The body is then read as a header: all 0xFF is a type above 14 and is ignored.
    PacketRun run(Join({Packet(2, 0, Bytes(8, 0xFF)), kCommandEnd}));
    EXPECT_EQ(run.trace,
              " ANT CYC BEG (parsing is not implemented)\n"
              "CMD END         ms_ctr[00000030] status[00000000]\n");
}

TEST(IndyPackets, UnknownTypesAreIgnored) {
    // Type 13 lies between types that are known, the others above them, and 0x1234 and 0xFFFF also
    // fill the high byte. The body would make a valid inventory record, so a type mistaken for an
    // inventory would show up as a call.
    for (uint16_t type : {13, 15, 0x1234, 0xFFFF}) {
        PacketRun run(Join({Packet(type, 0, InventoryBody(0x40, 0, Sequence(12))), kCommandEnd}));
        EXPECT_EQ(run.result, kNothingDelivered);
        EXPECT_EQ(g_calls, 0) << type;
    }
}

// Mends: a record's data is 512 bytes and its length 8 bits; the rest of a long body is read
// and dropped so that the next packet is found where it starts.
TEST(IndyPackets, LongInventoryBodyIsCutAndDrained) {
    // Of the 600 bytes 255 are kept, the most that an 8-bit length can tell, and the other 345
    // have to be drained. The second record comes out right just if exactly that many were taken.
    const Bytes tag = Sequence(600);
    PacketRun run(Join({Packet(kPacketInventory, 0, InventoryBody(0x40, -1, tag)),
                        Packet(kPacketInventory, 0, InventoryBody(0x41, -2, Sequence(16)))}));
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0].length, 255);
    EXPECT_EQ(Bytes(g_reports[0].data, g_reports[0].data + 255),
              Bytes(tag.begin(), tag.begin() + 255));
    // The record's buffer is longer than the length can tell, so the bytes behind the cut must be
    // zero instead of more of the tag.
    for (size_t i = 255; i < sizeof g_reports[0].data; ++i)
        ASSERT_EQ(g_reports[0].data[i], 0) << i;
    EXPECT_EQ(g_reports[1].length, 16);
    EXPECT_EQ(g_reports[1].signal, 0x41);
}

// A body of 1023 tag bytes or more is a corrupt length: read, it would swallow the packets that
// follow into a record of a tag that does not exist.
TEST(IndyPackets, HugeAnnouncedBodyDeliversNoRecord) {
    const struct {
        int bodyWords;
        bool delivered;
    } cases[] = {{258, true}, {259, false}, {0xFFFF, false}};  // 1020, 1024, 262128 tag bytes
    for (const auto& c : cases) {
        // Sixteen bytes make exactly two headers, of types 0xE3E2 and 0xEBEA. When the body is
        // refused, the loop passes over both and meets the following packet at its first byte.
        const Bytes tag = Sequence(16, 0xE0);  // read as headers, these decode to ignored types
        PacketRun run(Join({Packet(kPacketInventory, 0, InventoryBody(0x40, 0, tag), c.bodyWords),
                            Packet(kPacketInventory, 0, InventoryBody(0x41, 0, Sequence(12)))}));
        if (c.delivered) {
            ASSERT_EQ(g_reports.size(), 1u) << c.bodyWords;
            EXPECT_EQ(g_reports[0].signal, 0x40) << "the body takes in what follows";
            // The announced 1032 bytes are more than the stream holds, so the body takes in the
            // second packet too and runs to the end of the input.
            EXPECT_EQ(run.left, 0u);
        } else {
            ASSERT_EQ(g_reports.size(), 1u) << c.bodyWords;
            EXPECT_EQ(g_reports[0].signal, 0x41) << "only the packet that follows";
            EXPECT_EQ(Bytes(g_reports[0].data, g_reports[0].data + g_reports[0].length),
                      Sequence(12));
        }
    }
}

// What the tag did, as a command's run reports it beside its last packet.
TEST(IndyPackets, AccessOutcomeOfARun) {
    const Bytes ok = Packet(kPacketTagAccess, 0, AccessBody(kAccessWrite, 0));
    const Bytes crc = Packet(kPacketTagAccess, kFlagError, AccessBody(kAccessWrite, 0));
    // Here the flags and the code go together: the backscatter flag makes the parser report the
    // tag's own code, while the packet above has the error flag alone and leaves tagError at 0.
    const Bytes locked =
        Packet(kPacketTagAccess, kFlagError | kFlagBackscatterError, AccessBody(0xC4, 0x04));
    // A completed lock or kill counts as completed here, although the result of such a run is
    // kNothingDelivered: the outcome tells what the tag did, the result what was delivered. A
    // reply cut after 8 of its 12 fixed bytes counts as a failed CRC, not as a missing tag.
    const struct {
        const char* name;
        Bytes stream;
        int32_t result;
        int32_t tagError;
    } cases[] = {
        {"no tag-access packet", kCommandEnd, INDY_ACCESS_NO_TAG, 0},
        {"nothing at all", {}, INDY_ACCESS_NO_TAG, 0},
        {"completed", Join({ok, kCommandEnd}), INDY_ACCESS_COMPLETED, 0},
        {"completed lock or kill",
         Join({Packet(kPacketTagAccess, 0, AccessBody(0xC5, 0)), kCommandEnd}),
         INDY_ACCESS_COMPLETED, 0},
        {"reply failed its CRC", Join({crc, kCommandEnd}), INDY_ACCESS_CRC_ERROR, 0},
        {"tag error code", Join({locked, kCommandEnd}), INDY_ACCESS_TAG_ERROR, 0x04},
        {"the last access counts", Join({ok, locked, kCommandEnd}), INDY_ACCESS_TAG_ERROR, 0x04},
        {"cut inside the fixed part", Bytes(ok.begin(), ok.end() - 4), INDY_ACCESS_CRC_ERROR, 0},
    };
    for (const auto& c : cases) {
        SpanSource source(c.stream);
        StdoutCapture capture;
        // Made anew for each case, because a stream without a tag-access packet must leave it at
        // INDY_ACCESS_NO_TAG.
        AccessOutcome outcome;
        HandlePacketsUntilSilent(source, 1000, nullptr, nullptr, nullptr, &outcome);
        EXPECT_EQ(outcome.result, c.result) << c.name;
        EXPECT_EQ(outcome.tagError, c.tagError) << c.name;
    }
}

TEST(IndyPackets, InventoryBodyTooShortForItsFixedPartIsDropped) {
    // The fixed part is 12 bytes, and these bodies have 0, 4 and 8. They must be drained to their
    // announced end, or the good packet behind them would not be found.
    for (int words : {0, 1, 2}) {
        PacketRun run(Join({Packet(kPacketInventory, 0, Bytes(4 * words, 0x05), words),
                            Packet(kPacketInventory, 0, InventoryBody(0x40, 0, Sequence(16)))}));
        ASSERT_EQ(g_reports.size(), 1u) << words;
        EXPECT_EQ(g_reports[0].length, 16) << words;
    }
}

TEST(IndyPackets, LongReadDataIsCutAndDrained) {
    TagReport record;
    // Filled with a marker instead of zeros, so that bytes the parser writes beyond the data, or
    // fields it touches without need, can be told from those it left alone.
    std::memset(&record, 0xEE, sizeof record);
    const Bytes data = Sequence(400);
    PacketRun run(
        Join({Packet(kPacketTagAccess, 0, AccessBody(kAccessRead, 0, data)), kCommandEnd}),
        &record);
    EXPECT_EQ(record.length, 255);
    EXPECT_EQ(Bytes(record.data, record.data + 255), Bytes(data.begin(), data.begin() + 255));
    for (size_t i = 255; i < sizeof record.data; ++i)
        ASSERT_EQ(record.data[i], 0xEE) << i;
    // A read sets the data and the length; the read count keeps the marker, which shows that the
    // record is not cleared first.
    EXPECT_EQ(record.readCount, static_cast<int32_t>(0xEEEEEEEE));
    EXPECT_TRUE(run.trace.ends_with("CMD END         ms_ctr[00000030] status[00000000]\n"));
}

TEST(IndyPackets, ReadDataWithoutRecordIsDrained) {
    // With no record the 40 bytes have nowhere to go, and no data line is printed, but they must
    // still be consumed for the command-end packet to be traced.
    PacketRun run(
        Join({Packet(kPacketTagAccess, 0, AccessBody(kAccessRead, 0, Sequence(40))), kCommandEnd}));
    EXPECT_EQ(run.trace,
              " TAG ACCESS     ms_ctr[00000120] cmd[00C2] err_code[00]\n"
              "CMD END         ms_ctr[00000030] status[00000000]\n");
}

TEST(IndyPackets, TruncatedPacketsEndQuietly) {
    const Bytes whole = Packet(kPacketInventory, 0, InventoryBody(0x40, 0, Sequence(16)));
    for (size_t cut = 1; cut < whole.size(); ++cut) {
        PacketRun run(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        // The sum is the header, the fixed part and eight tag bytes, 28 in all. A cut at 28
        // delivers nothing, and from 29 on the record goes out with the tag bytes that did arrive.
        EXPECT_EQ(g_calls, cut > 8 + 12 + 8 ? 1 : 0) << cut;  // more than 8 tag bytes
        EXPECT_EQ(run.left, 0u) << cut;
    }
    TagReport record{};
    const Bytes access = Packet(kPacketTagAccess, 0, AccessBody(kAccessRead, 0, Sequence(8)));
    PacketRun run(Bytes(access.begin(), access.end() - 5), &record);
    // Of the eight data bytes the last five are missing, and the three that came are kept: the
    // length follows what was received, not what the header announced.
    EXPECT_EQ(record.length, 3);
}
