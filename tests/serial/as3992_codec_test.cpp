/*
 * Checks the AS3992 frame codec on byte arrays alone, with no port or reader involved. Requests
 * are built and compared with literal frames; answers are put together by small helpers, spoiled
 * one detail at a time and given to the parsers. The helpers append the checksum last, so a
 * changed byte still arrives with a sound checksum and the layout checks have to catch it. Parsers
 * fill a caller's record and report through their return value, and the tests pin both the codes
 * and what the record holds after a refusal.
 */
#include "as3992_codec.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace kestavi::as3992;
using Bytes8 = std::vector<uint8_t>;

namespace {

// Appends the checksum to an answer written without it.
Bytes8 WithChecksum(Bytes8 frame) {
    // A placeholder goes in first because FrameChecksum leaves the last byte out of its XOR;
    // without it the final payload byte would be skipped and then overwritten.
    frame.push_back(0);
    frame.back() = FrameChecksum(frame.data(), 0, frame.size());
    return frame;
}

// The frame (written without its checksum) with byte `at` changed, and a sound checksum.
Bytes8 Changed(Bytes8 frame, size_t at, uint8_t value) {
    // The frame is a copy, so the caller's good frame can serve many rows. `at` must lie within
    // the frame as it is before the checksum is added.
    frame[at] = value;
    return WithChecksum(frame);
}

// A row of a table of answers.
struct NamedAnswer {
    const char* name;
    Bytes8 answer;
};

// A report frame around the given tag entries, in a cleared 512-byte buffer.
std::array<uint8_t, 512> Report(const Bytes8& entries, int entryBytes = -1) {
    // The length byte counts the ten header bytes, the entries and the checksum: two 14-byte
    // entries give 28 + 11 = 39. Byte 9 holds the size of the entries unless entryBytes is 0 or
    // more, which lets a test announce a false size.
    Bytes8 frame{0x02,
                 0x00,
                 static_cast<uint8_t>(entries.size() + 11),
                 0x06,
                 0x00,
                 0x41,
                 0x31,
                 0x0C,
                 0x0E,
                 static_cast<uint8_t>(entryBytes < 0 ? entries.size() : entryBytes)};
    frame.insert(frame.end(), entries.begin(), entries.end());
    frame = WithChecksum(frame);
    // The zeroed space behind the frame lets a test pass sizes that differ from the frame's own
    // while reads stay inside the array.
    std::array<uint8_t, 512> buffer{};
    std::memcpy(buffer.data(), frame.data(), frame.size());
    return buffer;
}

// A status answer of `size` bytes, checksum included.
Bytes8 StatusAnswer(uint8_t status, size_t size) {
    // size also goes into the length byte. It must be at least 6, or the resize would cut the
    // status off before the checksum is added.
    Bytes8 answer{0x02, 0x00, static_cast<uint8_t>(size), 0x08, status};
    answer.resize(size - 1, 0x00);
    return WithChecksum(answer);
}

// The top five bits of the first PC byte count the words that follow: 0x30 >> 3 = 6 words, or 12
// bytes, which with the two PC bytes makes an entry of 14.
Bytes8 Entry(uint8_t pcFirstByte, uint8_t fill) {
    Bytes8 entry{pcFirstByte, 0x00};
    entry.resize(2 + 2 * (pcFirstByte >> 3), fill);
    return entry;
}

Bytes8 Concat(std::initializer_list<Bytes8> parts) {
    Bytes8 all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace

TEST(FrameChecksum, XorOfAllButTheLastByte) {
    // The bytes before the last reduce to 0xB7 after 0x19, and 0xB7 ^ 0xFA = 0x4D; the final byte
    // takes no part.
    const Bytes8 frame{0x03, 0xAA, 0x07, 0x19, 0x00, 0xFA, 0x00};
    EXPECT_EQ(FrameChecksum(frame.data(), 0, frame.size()), 0x4D);
    EXPECT_EQ(FrameChecksum(frame.data(), 3, 1), 0x19);  // one byte: the byte itself
    EXPECT_TRUE(ChecksumValid(Bytes8{0x03, 0xAA, 0x06, 0x02, 0x01, 0xAC}));
    EXPECT_FALSE(ChecksumValid(Bytes8{0x03, 0xAA, 0x06, 0x02, 0x01, 0xAD}));
    // An empty frame has no last byte to compare with and must be refused without being read.
    EXPECT_FALSE(ChecksumValid(Bytes8{}));
}

TEST(RequestFrames, AreByteExact) {
    SelectParams select{};
    // 112 bits are 14 mask bytes, but the select request leaves out the first two: it announces
    // 0x0C = 12 bytes and starts at 0xA2. The rising values make a wrong offset visible.
    select.maskLength = 112;
    for (int i = 0; i < 14; ++i)
        select.mask[i] = static_cast<uint8_t>(0xA0 + i);
    const uint16_t word = 0x1234;
    const uint8_t record[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

    struct Case {
        std::string name;
        Frame built;
        Bytes8 expected;
    };
    // These literals fix the byte order as well as the layout. Words, lock and kill values go out
    // high byte first, so 0x1234 becomes 0x12, 0x34. The third byte is the size of the whole frame
    // with its checksum: 0x0E = 14 for the one-word write.
    const Case cases[] = {
        {"hardware version",
         BuildVersionRequest(kVersionHardware),
         {0x03, 0xAA, 0x06, 0x02, 0x01, 0xAC}},
        {"software version",
         BuildVersionRequest(kVersionSoftware),
         {0x03, 0xAA, 0x06, 0x02, 0x00, 0xAD}},
        {"single round",
         BuildInventoryRequest(kInventorySingle),
         {0x03, 0xAA, 0x07, 0x05, 0x01, 0x02, 0xA8}},
        {"continuous",
         BuildInventoryRequest(kInventoryContinuous),
         {0x03, 0xAA, 0x07, 0x05, 0x01, 0x01, 0xAB}},
        {"stop", BuildInventoryRequest(kInventoryStop), {0x03, 0xAA, 0x07, 0x05, 0x01, 0x00, 0xAA}},
        {"reset", BuildResetRequest(kCmdReset), {0x03, 0xAA, 0x07, 0x18, 0x00, 0xFA, 0x4C}},
        {"reboot", BuildResetRequest(kCmdReboot), {0x03, 0xAA, 0x07, 0x19, 0x00, 0xFA, 0x4D}},
        {"read tag records", BuildReadTagRecordRequest(), {0x03, 0xAA, 0x06, 0x2F, 0x00, 0x80}},
        {"delete all records", BuildDelAllTagRecordRequest(), {0x03, 0xAA, 0x06, 0x35, 0x00, 0x9A}},
        {"select 96-bit EPC", BuildSelectRequest(select),
         WithChecksum({0x03, 0xAA, 0x12, 0x06, 0x0C, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9,
                       0xAA, 0xAB, 0xAC, 0xAD})},
        {"write one word", BuildWriteRequest(1, 2, 1, &word, 0),
         WithChecksum(
             {0x03, 0xAA, 0x0E, 0x07, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x12, 0x34})},
        {"read", BuildReadRequest(kCmdRead, 2, 0, 6),
         WithChecksum({0x03, 0xAA, 0x08, 0x09, 0x02, 0x00, 0x06})},
        {"lock", BuildLockRequest(4, 2, 0x11223344),
         WithChecksum({0x03, 0xAA, 0x0B, 0x0B, 0x04, 0x02, 0x11, 0x22, 0x33, 0x44})},
        {"kill", BuildKillRequest(0xCAFEBABE),
         WithChecksum({0x03, 0xAA, 0x0A, 0x0A, 0xCA, 0xFE, 0xBA, 0xBE, 0x00})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.built, c.expected) << c.name;

    Frame add = BuildTagRecordRequest(kCmdAddTagRecord, record, 12);
    // A tag record request is padded to 64 bytes whatever the record holds, and its third byte
    // stays 0x06 instead of counting the frame. The 12-byte record starts at index 5, so the
    // checksum lands at 5 + 12 = 17 and 64 - 18 = 46 zeros follow.
    ASSERT_EQ(add.size(), 64u);
    EXPECT_EQ(Bytes8(add.begin(), add.begin() + 5), (Bytes8{0x03, 0xAA, 0x06, 0x31, 0x0C}));
    EXPECT_EQ(add[17], FrameChecksum(add.data(), 0, 18));
    EXPECT_EQ(std::count(add.begin() + 18, add.end(), 0), 46);
}

TEST(RequestFrames, SelectNeverReadsPastTheMask) {
    SelectParams select{};
    // No mask, one byte (less than the two that are left out), far more bits than the mask holds,
    // and a negative count. Each has to end in a bounded frame whose length byte is still true.
    for (int32_t bits : {0, 8, 8 * 200, -64}) {
        select.maskLength = bits;
        Frame f = BuildSelectRequest(select);
        EXPECT_LE(f.size(), 6u + 62u) << bits;
        EXPECT_EQ(f[2], f.size()) << bits;
    }
}

TEST(Answers, VersionText) {
    // 40 characters and the terminator, the most a version text may fill.
    char text[41] = {};
    EXPECT_TRUE(TakeVersionAnswer(Bytes8{0x02, 0, 6, 0x03, 0, 0x55}, text));
    EXPECT_STREQ(text, "");

    Bytes8 longAnswer{0x02, 0, 50, 0x03, 0};
    longAnswer.resize(50, 'x');
    longAnswer.back() = 0x00;  // wrong checksum: not examined
    EXPECT_TRUE(TakeVersionAnswer(longAnswer, text));
    // The answer carries 50 - 6 = 44 characters, of which only the first 40 fit.
    EXPECT_EQ(std::string(text), std::string(40, 'x'));

    // Here the answer code is wrong, and in the next line the answer is one byte too short.
    EXPECT_FALSE(TakeVersionAnswer(Bytes8{0x02, 0, 6, 0x04, 0, 0}, text));
    EXPECT_FALSE(TakeVersionAnswer(Bytes8{0x02, 0, 5, 0x03, 0}, text));
}

TEST(Answers, ResetNeedsSixBytesValidChecksumAndStatusOne) {
    EXPECT_TRUE(IsAcknowledged(WithChecksum({0x02, 0, 6, 0x19, 0x01})));
    EXPECT_FALSE(IsAcknowledged(WithChecksum({0x02, 0, 6, 0x19, 0x00})));
    EXPECT_FALSE(IsAcknowledged(Bytes8{0x02, 0, 6, 0x19, 0x01, 0x00}));
    // Five bytes with a sound checksum: the size is refused on its own account.
    EXPECT_FALSE(IsAcknowledged(WithChecksum({0x02, 0, 6, 0x19})));
}

TEST(Answers, ReadResultCodes) {
    struct Case {
        Bytes8 answer;
        uint8_t code;
    };
    // No answer, a bad checksum and each status shown have their own code, so a caller can tell
    // silence from corruption and both from a refusal by the reader.
    const Case cases[] = {
        {{}, 0xFF},
        {{0x02, 0, 0x0B, 0x0A, 0x00, 0x02, 1, 2, 3, 4, 0x00}, 0xFE},
        {WithChecksum({0x02, 0, 6, 0x0A, 0x0A}), 0xFD},
        {WithChecksum({0x02, 0, 6, 0x0A, 0xFF}), 0xFC},
        {WithChecksum({0x02, 0, 6, 0x0A, 0x84}), 0xFB},
        {WithChecksum({0x02, 0, 6, 0x0A, 0x09}), 0xFA},
    };
    for (const auto& c : cases) {
        TagReport out{};
        EXPECT_EQ(ReadAnswerResult(c.answer, &out), c.code);
    }

    TagReport out{};
    ASSERT_EQ(ReadAnswerResult(
                  WithChecksum({0x02, 0, 0x0B, 0x0A, 0x00, 0x02, 0xD0, 0xD1, 0xD2, 0xD3}), &out),
              0);
    // The answer counts words, the record counts bytes: 2 words become 4.
    EXPECT_EQ(out.length, 4);
    EXPECT_EQ(Bytes8(out.data, out.data + 4), (Bytes8{0xD0, 0xD1, 0xD2, 0xD3}));

    // 127 words: 261 bytes, whose length byte says 5.
    Bytes8 longAnswer{0x02, 0, 5, 0x0A, 0x00, 127};
    // The length byte can hold only the low eight bits of the size, 261 - 256 = 5, so the check
    // against the bytes held has to compare modulo 256 or long reads would be refused.
    longAnswer.resize(6 + 254, 0xA5);
    TagReport longOut{};
    ASSERT_EQ(ReadAnswerResult(WithChecksum(longAnswer), &longOut), 0);
    EXPECT_EQ(longOut.length, 254);
}

// A checksum is one byte: noise and stale answers of other commands pass it often. Whatever the
// layout of a read answer fixes is checked first, and nothing is taken from an answer that breaks
// it.
TEST(Answers, ReadAnswerOutOfLayoutIsACorruptAnswer) {
    // Written without its checksum, which Changed adds; the length byte 0x0B = 11 already counts
    // it.
    const Bytes8 good{0x02, 0, 0x0B, 0x0A, 0x00, 0x02, 0xD0, 0xD1, 0xD2, 0xD3};
    // Each row passes the checksum, so only the layout can refuse it. Of twelve equal bytes the
    // first eleven XOR to that same byte, which matches the last, and a single byte is its own
    // checksum.
    const NamedAnswer cases[] = {
        {"line noise with a sound checksum", Bytes8(12, 0x55)},
        {"wrong start byte", Changed(good, 0, 0x03)},
        {"answer of another command", Changed(good, 3, 0x0C)},
        {"stale lock answer", WithChecksum({0x02, 0, 6, 0x0C, 0x00})},
        {"length byte longer than what is held", Changed(good, 2, 0x0C)},
        {"length byte shorter than what is held", Changed(good, 2, 0x0A)},
        {"more words announced than carried", Changed(good, 5, 0x03)},
        {"fewer words announced than carried", Changed(good, 5, 0x01)},
        {"no word count", WithChecksum({0x02, 0, 6, 0x0A, 0x00})},
        {"shorter than a status answer", WithChecksum({0x02, 0, 5, 0x0A})},
        {"a lone byte", {0x02}},
    };
    for (const auto& c : cases) {
        TagReport out{};
        EXPECT_EQ(ReadAnswerResult(c.answer, &out), 0xFE) << c.name;
        // A refused answer must leave the record as it was, so no length appears that a caller
        // could take for data.
        EXPECT_EQ(out.length, 0) << c.name;
    }
}

TEST(Answers, WriteLockKillResultCodes) {
    struct WriteCase {
        uint8_t status;
        uint8_t serial;
        uint8_t tcp;
    };
    // Serial and TCP results agree except for status 0x83, which is success on the serial line and
    // 0xFF over TCP. Status 0x04 counts as success on both.
    for (auto c : {WriteCase{0x00, 0, 0}, WriteCase{0x04, 0, 0}, WriteCase{0x83, 0, 0xFF},
                   WriteCase{0xFF, 0xFD, 0xFD}, WriteCase{0x09, 0xFC, 0xFC},
                   WriteCase{0x01, 0xFB, 0xFB}, WriteCase{0x55, 0xFF, 0xFF}}) {
        EXPECT_EQ(WriteAnswerResult(StatusAnswer(c.status, 7), true), c.serial) << int(c.status);
        EXPECT_EQ(WriteAnswerResult(StatusAnswer(c.status, 7), false), c.tcp) << int(c.status);
    }
    // A sound answer one byte short is 0xFF, as if none had come; the right size with a bad
    // checksum is 0xFE.
    EXPECT_EQ(WriteAnswerResult(StatusAnswer(0x00, 6), true), 0xFF);
    Bytes8 corrupt = StatusAnswer(0x00, 7);
    corrupt.back() ^= 1;
    EXPECT_EQ(WriteAnswerResult(corrupt, true), 0xFE);

    struct StatusCase {
        uint8_t status;
        int32_t lock;
        int32_t kill;
    };
    // Lock gives each of these failures its own number, while kill folds all three into -3.
    for (auto c : {StatusCase{0x00, 0, 0}, StatusCase{0x02, -5, -3}, StatusCase{0x84, -4, -3},
                   StatusCase{0x03, -3, -3}}) {
        EXPECT_EQ(LockAnswerResult(StatusAnswer(c.status, 6)), c.lock) << int(c.status);
        EXPECT_EQ(KillAnswerResult(StatusAnswer(c.status, 6)), c.kill) << int(c.status);
    }
    corrupt = StatusAnswer(0x00, 6);
    corrupt.back() ^= 1;
    EXPECT_EQ(LockAnswerResult(corrupt), -2);
    EXPECT_EQ(KillAnswerResult(corrupt), -2);
    // The size must be exactly six: one byte more is refused with -1 even though the checksum is
    // sound.
    EXPECT_EQ(LockAnswerResult(StatusAnswer(0x00, 7)), -1);
    EXPECT_EQ(KillAnswerResult(Bytes8{}), -1);
}

TEST(SerialReport, TwoTagsShareSignalAndFrequency) {
    auto frame = Report(Concat({Entry(0x30, 0x11), Entry(0x30, 0x22)}));
    std::array<TagReport, kMaxTagsPerReport> tags{};
    // Starts as true so that the check below proves the parser clears the flag on a good frame.
    bool crc = true;
    ASSERT_EQ(ParseSerialReport(frame.data(), frame[2], tags.data(), &crc), 2);
    EXPECT_FALSE(crc);
    for (const auto& tag : {tags[0], tags[1]}) {
        EXPECT_EQ(tag.length, 14);
        EXPECT_EQ(tag.signal, 0x41);
        // The three frequency bytes arrive lowest first: 0x31, 0x0C, 0x0E become 0x0E0C31.
        EXPECT_EQ(tag.frequency, 0x0E0C31);
        EXPECT_EQ(tag.row, 0);
        EXPECT_EQ(tag.readCount, 0);
    }
    EXPECT_EQ(tags[1].data[13], 0x22);
}

TEST(SerialReport, EntryCountRules) {
    struct Case {
        std::string name;
        Bytes8 entries;
        int entryBytes;
        int expected;
    };
    // A PC word of 0 announces no further words, so each entry is two bytes long and 60 of them
    // fill only 120. The parser must stop at 50, the room in the caller's array.
    Bytes8 many;
    for (int i = 0; i < 60; ++i)
        many.push_back(0x00), many.push_back(static_cast<uint8_t>(i));
    // Byte 9 is tested before an entry begins, not against its end: with 4 announced, the first
    // 14-byte entry is still taken whole and the second is not. The frame's real end is the harder
    // limit: 0xF8 announces 31 words, 64 bytes with the PC word, where only 4 are present, so
    // nothing is taken.
    const Case cases[] = {
        {"byte 9 zero", Entry(0x30, 1), 0, 0},
        {"byte 9 smaller than the first entry", Concat({Entry(0x30, 1), Entry(0x30, 2)}), 4, 1},
        {"more than fifty entries", many, 120, 50},
        // Byte 9 and the PC words claim more than the frame holds: only whole entries inside it.
        {"byte 9 beyond the frame", Concat({Entry(0x30, 1), Bytes8{0x30, 0x00, 0x01}}), 250, 1},
        {"PC announcing 31 words in a short frame", Bytes8{0xF8, 0x00, 0x01, 0x02}, 250, 0},
    };
    for (const auto& c : cases) {
        auto frame = Report(c.entries, c.entryBytes);
        std::array<TagReport, kMaxTagsPerReport> tags{};
        bool crc = false;
        EXPECT_EQ(ParseSerialReport(frame.data(), frame[2], tags.data(), &crc), c.expected)
            << c.name;
    }
}

TEST(SerialReport, DroppedReports) {
    std::array<TagReport, kMaxTagsPerReport> tags{};
    bool crc = false;
    auto frame = Report(Entry(0x30, 1));
    // The last byte of the frame is its checksum; inverting it leaves the entries intact.
    frame[frame[2] - 1] ^= 0xFF;
    EXPECT_EQ(ParseSerialReport(frame.data(), frame[2], tags.data(), &crc), -1);
    EXPECT_TRUE(crc);

    frame = Report({});
    EXPECT_EQ(ParseSerialReport(frame.data(), 10, tags.data(), &crc), -1);  // shorter than 11
    // A frame that is too short is dropped without counting as a checksum error, and the flag left
    // true by the previous call is cleared.
    EXPECT_FALSE(crc);

    // Fewer bytes than announced arrived: the missing bytes read as zero and fail the checksum.
    frame = Report(Entry(0x30, 1));
    EXPECT_EQ(ParseSerialReport(frame.data(), 15, tags.data(), &crc), -1);
}

TEST(TcpReport, FixedEntriesCountedFromBytesReceived) {
    // The serial parser would find no tags with byte 9 at 0; the TCP parser divides the received
    // bytes into 14-byte entries instead.
    auto frame = Report(Concat({Entry(0x30, 1), Entry(0x30, 2)}), 0);  // byte 9 is ignored
    ASSERT_EQ(frame[2], 39);
    std::array<TagReport, kMaxTagsPerReport> tags{};
    bool crc = false;
    ASSERT_EQ(ParseTcpReport(frame.data(), 39, tags.data(), &crc), 2);
    EXPECT_EQ(tags[0].length, 14);
    // Index 2 is the first byte after the PC word, so this shows that the second entry starts at
    // the right place.
    EXPECT_EQ(tags[1].data[2], 2);

    auto small = Report(Bytes8(13, 0));
    EXPECT_EQ(ParseTcpReport(small.data(), 24, tags.data(), &crc),
              -1);  // 20 bytes after the header
}

TEST(BankAnswer, FillsTheRecord) {
    BankReport report{};
    // The EPC length at index 4 decides where the bank length stands: 5 + 2 = index 7. The bank
    // bytes then run up to the checksum.
    Bytes8 good = WithChecksum({0x02, 0, 13, 0x26, 2, 0xE1, 0xE2, 4, 0xB1, 0xB2, 0xB3, 0xB4});
    ASSERT_TRUE(ParseBankAnswer(good, &report));
    EXPECT_EQ(report.epcLength, 2);
    EXPECT_EQ(Bytes8(report.epc, report.epc + 2), (Bytes8{0xE1, 0xE2}));
    EXPECT_EQ(report.bankLength, 4);
    EXPECT_EQ(Bytes8(report.bank, report.bank + 4), (Bytes8{0xB1, 0xB2, 0xB3, 0xB4}));

    // A reader that found no tag answers with both lengths 0.
    ASSERT_TRUE(ParseBankAnswer(WithChecksum({0x02, 0, 7, 0x26, 0, 0}), &report));
    // The record still held lengths 2 and 4 from the answer before, so an empty answer has to
    // overwrite them.
    EXPECT_EQ(report.epcLength, 0);
    EXPECT_EQ(report.bankLength, 0);
}

TEST(BankAnswer, AnswerOutOfLayoutIsRefused) {
    const Bytes8 good{0x02, 0, 13, 0x26, 2, 0xE1, 0xE2, 4, 0xB1, 0xB2, 0xB3, 0xB4};
    // The two lengths must fill the frame exactly. With EPC length 1 the byte 0xE2 is taken for
    // the bank length and points past the end; with bank length 3 one byte is left over. In the
    // 8-byte row the bank length would be at index 7, which is already the checksum.
    const NamedAnswer cases[] = {
        {"line noise with a sound checksum", Bytes8(12, 0x55)},
        {"wrong start byte", Changed(good, 0, 0x00)},
        {"answer of the request's own code", Changed(good, 3, 0x25)},
        {"length byte not counting what is held", Changed(good, 2, 14)},
        {"EPC length past the frame", Changed(good, 4, 250)},
        {"EPC length shorter than its field", Changed(good, 4, 1)},
        {"bank length past the frame", Changed(good, 7, 200)},
        {"bank length shorter than its field", Changed(good, 7, 3)},
        {"bank length where the checksum is", WithChecksum({0x02, 0, 8, 0x26, 2, 0xE1, 0xE2})},
        {"corrupt checksum", Bytes8{0x02, 0, 7, 0x26, 0, 0, 0x55}},
    };
    for (const auto& c : cases) {
        BankReport report{};
        EXPECT_FALSE(ParseBankAnswer(c.answer, &report)) << c.name;
        EXPECT_EQ(report.epcLength, 0) << c.name;
        EXPECT_EQ(report.bankLength, 0) << c.name;
    }
}

TEST(TagRecordAnswer, WalksEntriesWithinTheAnswer) {
    TagRecordList list{};
    // Byte 4 is the number of entries, and each entry is a length byte followed by its data. The
    // length byte of the frame is 0 here and no checksum is computed, yet the answer is accepted.
    // The value returned is the first entry's length, not the count.
    Bytes8 twoEntries{0x02, 0, 0, 0x30, 2, 12};
    twoEntries.insert(twoEntries.end(), 12, 0xAB);
    twoEntries.insert(twoEntries.end(), {4, 1, 2, 3, 4, 0x00});
    EXPECT_EQ(ParseTagRecordAnswer(twoEntries, &list), 12);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.entries[0].length, 12);
    EXPECT_EQ(list.entries[1].length, 4);
    EXPECT_EQ(list.entries[1].data[3], 4);

    TagRecordList untouched{};
    // 7 is a mark: neither an answer without entries (0) nor one that is too short (-1) may write
    // to the list.
    untouched.count = 7;
    EXPECT_EQ(ParseTagRecordAnswer(Bytes8{0x02, 0, 6, 0x30, 0, 0}, &untouched), 0);
    EXPECT_EQ(untouched.count, 7);
    EXPECT_EQ(ParseTagRecordAnswer(Bytes8{0x02, 0, 6, 0x30, 0}, &untouched), -1);

    // A 30-byte entry is cut to its 20-byte slot; a count beyond the answer stops at its end.
    Bytes8 longEntry{0x02, 0, 0, 0x30, 9, 30};
    longEntry.insert(longEntry.end(), 30, 0x5A);
    TagRecordList cut{};
    EXPECT_EQ(ParseTagRecordAnswer(longEntry, &cut), 30);
    EXPECT_EQ(cut.count, 1);
    // The announced length is kept although only 20 bytes were stored, so whoever copies the data
    // has to limit it to the slot.
    EXPECT_EQ(cut.entries[0].length, 30);
    EXPECT_EQ(cut.entries[0].data[19], 0x5A);
}
