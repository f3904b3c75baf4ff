// The encoding station's field: fresh tags placed and taken out one at a time (now and then two),
// each with a TID of its own; writes to EPC memory that fail now and then; and selects that make
// only the chosen tag answer, by EPC as the AS3992 selects and by TID as the R2000 can.
#include <gtest/gtest.h>

#include <bitset>
#include <set>

#include "kestavi/kestavi.h"
#include "link_support.h"
#include "readersim/as3992_reader.h"
#include "readersim/indy_reader.h"
#include "readersim/pty_line.h"
#include "support/stdout_capture.h"
#include "tcp/tcp_support.h"

namespace {

using readersim::Access;
using readersim::kEpc;
using readersim::kTid;
using readersim::kUser;
using readersim::TagPopulation;
using readersim::WriteFault;

// The number under which the serial tests connect; the path of the pty line passed beside it
// differs from test to test.
constexpr int kPort = 13;
// Counts 16-bit words, so it is byte 4 of the bank: code that looks at the bank's bytes directly
// skips begin() + 4 to reach the same place.
constexpr uint8_t kFirstEpcWord = 2;  // behind the CRC and the PC
// Twelve bytes, so six words or 96 bits. TagPopulation::Write takes them as they are, while the
// library's write calls need them through Words().
const std::vector<uint8_t> kNewEpc{0x30, 0x14, 0x00, 0x00, 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0x00, 0x12, 0x34};

// Packs bytes into words with the high byte first, as the library's write calls are given them
// here: 0x30, 0x14 becomes 0x3014 and the last pair 0x1234. An odd byte at the end is dropped, and
// empty input gives no words.
std::vector<uint16_t> Words(const std::vector<uint8_t>& bytes) {
    std::vector<uint16_t> words;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        words.push_back(static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]));
    return words;
}

// XORs the bytes pair by pair and counts the ones, so 0x34 against 0x35 gives 1. Bytes beyond the
// shorter input are not counted.
size_t BitsApart(const Bytes& a, const Bytes& b) {
    size_t bits = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        bits += std::bitset<8>(a[i] ^ b[i]).count();
    return bits;
}

// Visible() gives indexes into tags(), and the TIDs keep its order. Comparing two results
// therefore compares the order of the tags as well as the set.
std::vector<Bytes> TidsInField(const TagPopulation& field) {
    std::vector<Bytes> tids;
    for (size_t i : field.Visible())
        tids.push_back(field.tags()[i].banks[kTid]);
    return tids;
}

// The start is the moment of the call, so two calls give scripts that run at different times.
// Tests that compare populations make one script and copy it.
readersim::EncodeScript Script(uint32_t seed) {
    return {.start = Clock::now(), .dwell = 1000ms, .gap = 500ms, .pairShare = 0.3, .seed = seed};
}

// Time is passed in through Advance(), so thirty placements run without waiting. The checks sit on
// both edges: a tag is there at `from` and still there 1 ms before `until`, but gone at `until`
// itself.
TEST(EncodeScript, EmptyOneOrTwoFreshTagsEmptyAgain) {
    const auto script = Script(7);
    TagPopulation field = TagPopulation::Demo(3);
    field.SetEncodeScript(script);
    EXPECT_TRUE(field.Visible().empty()) << "the demo tags are out of the field";
    std::set<Bytes> tids;
    std::set<size_t> sizes;
    for (size_t k = 0; k < 30; ++k) {
        SCOPED_TRACE(k);
        const auto placement = readersim::PlacementOf(script, k);
        field.Advance(placement.from - 1ms);
        EXPECT_TRUE(field.Visible().empty());
        field.Advance(placement.from);
        const auto placed = TidsInField(field);
        EXPECT_EQ(placed.size(), placement.tags);
        field.Advance(placement.until - 1ms);
        EXPECT_EQ(TidsInField(field), placed) << "the same tags for the whole dwell";
        for (size_t i : field.Visible()) {
            const auto& tag = field.tags()[i];
            // A factory EPC made of the TID.
            EXPECT_EQ(tag.Epc(), tag.banks[kTid]);
        }
        tids.insert(placed.begin(), placed.end());
        sizes.insert(placed.size());
        field.Advance(placement.until);
        EXPECT_TRUE(field.Visible().empty());
    }
    // Depends on the seed: among the 30 placements there must be at least one single and one pair.
    // Another seed or pairShare has to keep that true.
    EXPECT_EQ(sizes, (std::set<size_t>{1, 2})) << "singles and pairs";
    // With at least one tag in each of 30 placements, fewer than 30 different TIDs would mean that
    // one came back.
    EXPECT_GE(tids.size(), 30u) << "every TID its own";
}

// What is in the field must follow from the script and the time alone, not from the number of
// Advance() calls. One population gets there in 50 ms steps, the other in a single jump to
// placement 12.
TEST(EncodeScript, TheSameTagsHoweverOftenTheReaderLooks) {
    const auto script = Script(11);
    const auto late = readersim::PlacementOf(script, 12);
    TagPopulation stepped, jumped, other;
    stepped.SetEncodeScript(script);
    jumped.SetEncodeScript(script);
    for (auto at = script.start; at <= late.from; at += 50ms)
        stepped.Advance(at);
    // The loop may stop up to 50 ms short of the placement; this call brings both populations to
    // exactly the same moment.
    stepped.Advance(late.from);
    jumped.Advance(late.from);
    EXPECT_EQ(TidsInField(stepped), TidsInField(jumped));
    // Copied so that start, dwell and gap stay equal and only the seed can account for different
    // tags.
    auto otherScript = script;
    otherScript.seed = 12;
    other.SetEncodeScript(otherScript);
    other.Advance(late.from);
    EXPECT_NE(TidsInField(other), TidsInField(jumped));
}

TEST(EncodeScript, ABatchThatSharesOneFactoryEpc) {
    auto script = Script(3);
    script.sharedFactoryEpc = true;
    // Makes the first placement a pair, which the two indexes into Visible() below rely on.
    script.pairShare = 1.0;
    TagPopulation field;
    field.SetEncodeScript(script);
    field.Advance(readersim::PlacementOf(script, 0).from);
    ASSERT_EQ(field.Visible().size(), 2u);
    const auto& a = field.tags()[field.Visible()[0]];
    const auto& b = field.tags()[field.Visible()[1]];
    EXPECT_EQ(a.Epc(), Bytes(readersim::kFactoryEpc.begin(), readersim::kFactoryEpc.end()));
    EXPECT_EQ(a.Epc(), b.Epc());
    EXPECT_NE(a.banks[kTid], b.banks[kTid]);
}

// Indexes are handles that tests keep across changes, so Remove() must not shift them. Demo(2)
// fills 0 and 1, the placed tag gets 2, and after 1 is removed the tag at 2 still reads under that
// number.
TEST(PlacedTags, ATagTakenOutIsNoTagButKeepsItsPlace) {
    TagPopulation field = TagPopulation::Demo(2);
    const size_t placed = field.Place(readersim::MakeFactoryTag(1, 0));
    EXPECT_EQ(placed, 2u);
    EXPECT_EQ(field.Visible(), (std::vector<size_t>{0, 1, 2}));
    field.Remove(1);
    EXPECT_EQ(field.Visible(), (std::vector<size_t>{0, 2}));
    std::vector<uint8_t> out;
    EXPECT_EQ(field.Read(1, kTid, 0, 2, &out), Access::kNoTag);
    EXPECT_EQ(field.Write(1, kUser, 0, {1, 2}, 0), Access::kNoTag);
    EXPECT_EQ(field.Read(2, kTid, 0, 2, &out), Access::kOk);
}

// Outcomes of `count` four-word writes of kNewEpc's head to EPC memory, and the words left.
std::vector<Access> WriteOutcomes(const readersim::WriteFaults& faults, size_t count) {
    // A new population for each call starts the fault sequence from its beginning; that is what
    // makes the outcomes of two calls comparable.
    TagPopulation field = TagPopulation::Demo(1);
    field.SetWriteFaults(faults);
    std::vector<Access> outcomes;
    // Each pass writes all twelve bytes of kNewEpc, six words, to the same tag. Failed writes are
    // recorded and not repeated, so the result holds `count` entries in order of writing.
    for (size_t i = 0; i < count; ++i)
        outcomes.push_back(field.Write(0, kEpc, kFirstEpcWord, kNewEpc, 0));
    return outcomes;
}

TEST(WriteFaults, TheSameSeedFailsTheSameWrites) {
    const readersim::WriteFaults faults{.share = 0.3, .seed = 5};
    const auto outcomes = WriteOutcomes(faults, 60);
    EXPECT_EQ(WriteOutcomes(faults, 60), outcomes);
    // A share of 0.3 over 60 writes gives about 18 failures; the bounds accept 7 to 35, leaving
    // room for the scatter of a seed.
    const auto failed = std::count(outcomes.begin(), outcomes.end(), Access::kWriteFailed);
    EXPECT_GT(failed, 6);
    EXPECT_LT(failed, 36);
    auto otherSeed = faults;
    otherSeed.seed = 6;
    EXPECT_NE(WriteOutcomes(otherSeed, 60), outcomes);
}

// With a share of 1.0 chance plays no part: the write to user memory succeeds only because the
// bank is exempt.
TEST(WriteFaults, OnlyEpcMemoryIsHit) {
    TagPopulation field = TagPopulation::Demo(1);
    field.SetWriteFaults({.share = 1.0});
    EXPECT_EQ(field.Write(0, kUser, 0, {1, 2, 3, 4}, 0), Access::kOk);
    EXPECT_EQ(field.Write(0, kEpc, kFirstEpcWord, {1, 2}, 0), Access::kWriteFailed);
}

TEST(WriteFaults, AFailedWriteLeavesAHeadOfTheWordsAtMost) {
    TagPopulation field = TagPopulation::Demo(1);
    field.SetWriteFaults({.share = 1.0, .seed = 9});
    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE(attempt);
        auto& epc = field.tags()[0].banks[kEpc];
        // A copy, because `epc` refers to the tag's own memory, which the write below may change.
        // It starts behind the CRC and the PC.
        const Bytes before(epc.begin() + 4, epc.end());
        Bytes wanted = kNewEpc;
        wanted[0] = static_cast<uint8_t>(attempt);  // differs from what any attempt left
        ASSERT_EQ(field.Write(0, kEpc, kFirstEpcWord, wanted, 0), Access::kWriteFailed);
        const Bytes after(epc.begin() + 4, epc.end());
        // Some words from the front, a word at a time, and nothing behind them.
        bool headOnly = false;
        // Tries each possible break between new and old words. With head 4, bytes 0 to 3 must come
        // from `wanted` and the rest from `before`; head 0 means that nothing was written. The
        // full length is not tried, since a failed write must not leave everything in place.
        for (size_t head = 0; head < after.size() && !headOnly; head += 2)
            headOnly = std::equal(after.begin(), after.begin() + head, wanted.begin()) &&
                       std::equal(after.begin() + head, after.end(), before.begin() + head);
        EXPECT_TRUE(headOnly);
        EXPECT_NE(after, wanted);
    }
}

// Drives the library's AS3992 calls over a pty line to a simulated reader. Tests change the
// reader's tags only through WithTags(). TearDown() disconnects while the line still exists, and
// gtest runs it even when the connect in SetUp() fails.
class EncodeOverSerial : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(ConnectSerial(Chip::kAs3992, kPort, line_.path())); }
    void TearDown() override { as3992_disConnect(); }
    // Two fresh tags in an otherwise empty field; their indexes.
    std::pair<size_t, size_t> PlaceTwo() {
        return reader_.WithTags([](TagPopulation& field) {
            for (size_t i : field.Visible())
                field.Remove(i);
            // The first index belongs to the tag made with (4, 0), the second to (4, 1). C++ does
            // not fix which argument is evaluated first, so tests must not expect the first index
            // to be the lower one.
            return std::pair(field.Place(readersim::MakeFactoryTag(4, 0)),
                             field.Place(readersim::MakeFactoryTag(4, 1)));
        });
    }
    // Returns a copy, a snapshot of that moment. Call it again after a write to see what the tag
    // holds then.
    readersim::Tag TagAt(size_t i) {
        return reader_.WithTags([i](TagPopulation& field) { return field.tags()[i]; });
    }
    // Passes on the library's result: 0 for success, and in the tests below 0xFD for a failed
    // write and 0xFC when no tag answers.
    int32_t WriteNewEpc() {
        const auto words = Words(kNewEpc);
        return as3992_write(kEpc, kFirstEpcWord, static_cast<uint8_t>(words.size()), words.data(),
                            0);
    }
    // Six words from word 2 are the 12 bytes of a 96-bit EPC. A failed read gives empty Bytes,
    // which cannot equal an EPC that a test expects.
    Bytes ReadEpc() {
        TagReport out{};
        if (as3992_read(kEpc, kFirstEpcWord, 6, 0, &out) != 0) return {};
        return Bytes(out.data, out.data + out.length);
    }

    // Must be declared before line_, which is constructed from it and destroyed first.
    readersim::As3992Reader reader_{TagPopulation::Demo(1)};
    readersim::PtyLine line_{reader_};
};

TEST_F(EncodeOverSerial, OnlyTheTagSelectedByItsEpcIsWrittenAndItsLeavingIsNoTag) {
    const auto [first, second] = PlaceTwo();
    const Bytes firstEpc = TagAt(first).Epc();
    ASSERT_EQ(as3992_select(SelectByEpc(TagAt(second))), 1);
    EXPECT_EQ(WriteNewEpc(), 0);
    EXPECT_EQ(TagAt(second).Epc(), kNewEpc);
    EXPECT_EQ(TagAt(first).Epc(), firstEpc) << "the other tag is not touched";
    EXPECT_EQ(ReadEpc(), kNewEpc);

    // The selection stays in force after its tag has gone. The first tag is still in the field but
    // must not answer in its place, so both calls below have to report no tag, each with its own
    // code.
    reader_.WithTags([second = second](TagPopulation& field) { field.Remove(second); });
    TagReport out{};
    EXPECT_EQ(as3992_read(kEpc, kFirstEpcWord, 6, 0, &out), 0xFA) << "no tag";
    EXPECT_EQ(WriteNewEpc(), 0xFC) << "no tag";
    EXPECT_EQ(TagAt(first).Epc(), firstEpc);
}

TEST_F(EncodeOverSerial, WriteFaultsAsTheHostSeesThem) {
    struct Case {
        const char* name;
        WriteFault kind;
        int32_t result;
        // Zero leaves the number of bits unchecked: a write that fails may have left some of its
        // words behind, so only a difference from kNewEpc is certain.
        size_t wrongBits;  // between what was written and what the tag holds
    };
    const Case cases[] = {
        {"a failure", WriteFault::kError, 0xFD, 0},
        {"success with a wrong bit", WriteFault::kWrongData, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets new tags, so nothing the previous case wrote can pass for a result of
        // this one.
        const auto [first, second] = PlaceTwo();
        reader_.WithTags(
            [&](TagPopulation& field) { field.SetWriteFaults({.share = 1.0, .kind = c.kind}); });
        ASSERT_EQ(as3992_select(SelectByEpc(TagAt(first))), 1);
        EXPECT_EQ(WriteNewEpc(), c.result);
        const Bytes held = TagAt(first).Epc();
        EXPECT_NE(held, kNewEpc);
        // Here the write reported 0 although one bit is wrong, so only reading the tag back shows
        // the host the damage.
        if (c.wrongBits != 0) {
            EXPECT_EQ(BitsApart(held, kNewEpc), c.wrongBits);
            EXPECT_EQ(ReadEpc(), held) << "the reader reads what the tag holds";
        }
        reader_.WithTags([](TagPopulation& field) { field.SetWriteFaults({}); });
    }
}

// Moves the script's start into the past instead of waiting. With dwell and gap of 20 s, placement
// 2 begins at 3 * 20 + 2 * 20 = 100 s and the case looks at 101 s, which leaves 19 s for the
// inventory before the tags go.
TEST_F(EncodeOverSerial, ASingleRoundSeesTheScriptedTagsOfTheMoment) {
    const auto dwell = 20s, gap = 20s;
    struct Case {
        const char* name;
        Clock::duration since;  // since the script started
        size_t placement;       // the placement in the field, or none
    };
    const Case cases[] = {
        {"empty at first", gap / 2, SIZE_MAX},
        {"the first placement", gap + 1s, 0},
        {"empty between", gap + dwell + 1s, SIZE_MAX},
        {"the third placement", 3 * gap + 2 * dwell + 1s, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const readersim::EncodeScript script{
            .start = Clock::now() - c.since, .dwell = dwell, .gap = gap, .pairShare = 0.5};
        // The tags the script brings at that placement, from a population of its own.
        std::set<Bytes> expected;
        // For the empty moments `expected` stays empty, so a single report would fail the case.
        if (c.placement != SIZE_MAX) {
            TagPopulation model;
            model.SetEncodeScript(script);
            model.Advance(readersim::PlacementOf(script, c.placement).from);
            // PC and EPC together, because that is what the inventory reports carry in their data.
            for (size_t i : model.Visible())
                expected.insert(model.tags()[i].PcEpc());
        }
        reader_.WithTags([&](TagPopulation& field) { field.SetEncodeScript(script); });
        // g_tags is shared by the tests and keeps earlier reports; without this the tags of the
        // previous case would count as seen.
        g_tags.Clear();
        TagReport scratch{};
        as3992_inventoryOnce(&scratch, RecordTags);
        std::set<Bytes> seen;
        for (const TagReport& r : g_tags.Items())
            seen.insert(Bytes(r.data, r.data + r.length));
        EXPECT_EQ(seen, expected);
    }
}

// An EPC mask would match both tags here, so the selection has to use the TID bank. Afterwards one
// tag must hold the new EPC and the other still the factory one.
TEST(EncodeOverIndy, OnlyTheTagSelectedByItsTidIsWritten) {
    // Two tags that left the factory with the same EPC: only their TIDs tell them apart.
    TagPopulation field;
    const size_t first = field.Place(readersim::MakeFactoryTag(8, 0, true));
    const size_t second = field.Place(readersim::MakeFactoryTag(8, 1, true));
    readersim::IndyReader reader(field);
    readersim::PtyLine line(reader);
    StdoutCapture trace;
    ASSERT_TRUE(ConnectSerial(Chip::kR2000, kPort, line.path()));
    const Bytes secondTid =
        reader.WithTags([&](TagPopulation& tags) { return tags.tags()[second].banks[kTid]; });
    SelectParams select{};
    select.bank = kTid;
    select.bitPointer = 0;
    // The mask is measured in bits and covers the whole TID from bit 0: a TID of 12 bytes would
    // give 96. A shorter mask could stop before the bits in which the two tags differ.
    select.maskLength = static_cast<int32_t>(8 * secondTid.size());
    std::copy(secondTid.begin(), secondTid.end(), select.mask);
    ASSERT_EQ(indy_select(select), 1);

    // The exports give the result of the run's last packet; the trace tells the tag's answer.
    const auto words = Words(kNewEpc);
    indy_write(kEpc, kFirstEpcWord, static_cast<uint16_t>(words.size()), words.data(), 0);
    TagReport out{};
    // The length is in words, hence half the number of bytes. Reading the TID under the same
    // selection shows which tag answered.
    indy_read(kTid, 0, static_cast<uint16_t>(secondTid.size() / 2), 0, &out);
    indy_disConnnect();
    const std::string text = trace.Text();
    EXPECT_NE(text.find("Write success"), std::string::npos) << text;
    EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
    EXPECT_EQ(Bytes(out.data, out.data + out.length), secondTid);
    reader.WithTags([&](TagPopulation& tags) {
        EXPECT_EQ(tags.tags()[second].Epc(), kNewEpc);
        EXPECT_EQ(tags.tags()[first].Epc(),
                  Bytes(readersim::kFactoryEpc.begin(), readersim::kFactoryEpc.end()));
    });
}

// The write's return value is not looked at; the evidence is the trace, which must contain the
// tag's error and no success line.
TEST(EncodeOverIndy, AFailedWriteIsAnErrorTheTagBackscatters) {
    TagPopulation field = TagPopulation::Demo(1);
    field.SetWriteFaults({.share = 1.0});
    readersim::IndyReader reader(field);
    readersim::PtyLine line(reader);
    StdoutCapture trace;
    ASSERT_TRUE(ConnectSerial(Chip::kR2000, kPort, line.path()));
    const auto words = Words(kNewEpc);
    indy_write(kEpc, kFirstEpcWord, static_cast<uint16_t>(words.size()), words.data(), 0);
    indy_disConnnect();
    const std::string text = trace.Text();
    EXPECT_NE(text.find("ERROR: Tag backscattered error 0x0000000B"), std::string::npos) << text;
    EXPECT_EQ(text.find("Write success"), std::string::npos) << text;
}

}  // namespace
