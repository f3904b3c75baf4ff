// The Indy R2000 exports against a harsh simulated reader: an inventory that streams until it is
// aborted, a paced line, EPCs of every length, and packets that stall, arrive damaged or cut.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "harsh_support.h"
#include "kestavi/kestavi.h"
#include "readersim/indy_reader.h"
#include "readersim/pacer.h"
#include "readersim/pty_line.h"
#include "support/stdout_capture.h"

namespace {

constexpr uint32_t kBaud = 115200;
constexpr auto kHangBound = 5s;
constexpr size_t kTagCrcBytes = 2;

// Inventory records carry the PC+EPC followed by the tag's CRC and the packet's padding.
std::vector<Bytes> UnknownRecords(const std::set<Bytes>& field) {
    std::vector<Bytes> unknown;
    for (const TagReport& r : g_tags.Items()) {
        Bytes record(r.data, r.data + r.length);
        bool known = false;
        for (const Bytes& tag : field)
            known |= record.size() >= tag.size() + kTagCrcBytes &&
                     std::equal(tag.begin(), tag.end(), record.begin()) &&
                     record.size() - tag.size() <= kTagCrcBytes + 3;
        if (!known) unknown.push_back(record);
    }
    return unknown;
}

class HarshIndy : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("KESTAVI_COM6", line_->path().c_str(), 1);
        line_->SetByteRate(readersim::BytesPerSecondAt(kBaud));
        g_tags.Clear();
        ReaderInfo info{};
        info.portNumber = 6;
        info.baudRate = kBaud;
        StdoutCapture quiet;
        ASSERT_EQ(indy_connect(&info), 1);
    }
    void TearDown() override { indy_disConnnect(); }
    std::set<Bytes> Field() {
        return reader_.WithTags([](auto& tags) { return FieldTags(tags); });
    }
    // Runs an inventory on its own thread; false when it did not end within the bound.
    bool Inventory() {
        auto run =
            std::async(std::launch::async, [] { return indy_inventory(nullptr, RecordTags); });
        return run.wait_for(kHangBound) == std::future_status::ready;
    }
    // Indy packets carry no frame check, so a host that lost its place is back in step only
    // once the reader has finished and the host has read up to the silence behind it.
    void ExpectBackInStep() {
        ASSERT_TRUE(reader_.WaitUntilIdle(20s));
        EXPECT_TRUE(Inventory());  // reads away what the damaged run left, up to the silence
        g_tags.Clear();
        EXPECT_TRUE(Inventory());
        EXPECT_EQ(UnknownRecords(Field()), std::vector<Bytes>{});
        EXPECT_EQ(g_tags.Calls(), RecordedTags());
        uint16_t serial[20] = {};
        EXPECT_NE(getSerialNumber(serial) & 0xFFFF, 0);
    }
    // A record is delivered only when more than 8 bytes of tag data arrive: the PC, the tag's
    // CRC and an EPC of at least 3 words.
    size_t RecordedTags() {
        return reader_.WithTags([](auto& tags) {
            size_t n = 0;
            for (size_t i : tags.Visible())
                n += tags.tags()[i].PcEpc().size() + kTagCrcBytes > 8 ? 1 : 0;
            return n;
        });
    }

    readersim::IndyReader reader_{readersim::TagPopulation::Assorted(31, 1.0, 3)};
    std::unique_ptr<readersim::PtyLine> line_ = std::make_unique<readersim::PtyLine>(reader_);
};

TEST_F(HarshIndy, StreamingInventoryEndsWhenAborted) {
    reader_.SetStreamUntilAbort(true);
    auto run = std::async(std::launch::async, [] { return indy_inventory(nullptr, RecordTags); });
    ASSERT_TRUE(g_tags.WaitForCalls(100, 10s)) << "the stream goes on round after round";
    const auto aborted = Clock::now();
    EXPECT_EQ(indy_abort(), 1);
    ASSERT_EQ(run.wait_for(kHangBound), std::future_status::ready);
    EXPECT_EQ(run.get(), 0);
    EXPECT_LT(MillisecondsSince(aborted), 2000);
    EXPECT_FALSE(reader_.Running());
    EXPECT_EQ(UnknownRecords(Field()), std::vector<Bytes>{});
    reader_.SetStreamUntilAbort(false);
    ExpectBackInStep();
}

TEST_F(HarshIndy, EpcsOfEveryLengthFromAFieldThatComesAndGoes) {
    auto population = readersim::TagPopulation::Assorted(31, 0.5, 9);
    reader_.WithTags([&](auto& tags) { tags = population; });
    std::set<size_t> roundSizes;
    for (int i = 0; i < 6; ++i) {
        const size_t before = g_tags.Calls();
        ASSERT_TRUE(Inventory());
        roundSizes.insert(g_tags.Calls() - before);
    }
    EXPECT_GT(roundSizes.size(), 1u) << "each round sees a different share of the field";
    EXPECT_EQ(UnknownRecords(Field()), std::vector<Bytes>{});
    std::set<size_t> lengths;
    for (const TagReport& r : g_tags.Items())
        lengths.insert(r.length);
    EXPECT_GT(lengths.size(), 10u);
}

TEST_F(HarshIndy, DamagedPacketsEndInSilenceAndTheLinkRecovers) {
    struct Case {
        const char* name;
        readersim::IndyFaults faults;
    };
    const Case cases[] = {
        {"stall in a header", {.stallAfter = 4, .stallMs = 300}},
        {"stall in a body", {.stallAfter = 14, .stallMs = 300}},
        {"bit error in a packet type", {.flipByte = 3, .flipMask = 0x01}},
        {"bit error in a body length", {.flipByte = 4, .flipMask = 0x04}},
        {"second packet cut in half", {.cutPacket = 1}},
        {"fifth packet cut in half", {.cutPacket = 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_tags.Clear();
        reader_.SetFaults(c.faults);
        EXPECT_TRUE(Inventory()) << "a damaged run ends in silence";
        reader_.SetFaults({});
        ExpectBackInStep();
    }
}

}  // namespace
