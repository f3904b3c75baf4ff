// The serial AS3992 exports against a simulated reader as harsh as real ones: a paced line, frames
// that stall, arrive damaged, cut short or late, a reader that checks every request, a field of
// tags that come and go with EPCs of every length, and a reader that will not stop sending.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "harsh_support.h"
#include "kestavi/kestavi.h"
#include "readersim/as3992_reader.h"
#include "readersim/pacer.h"
#include "readersim/pty_line.h"
#include "support/stdout_capture.h"

namespace {

constexpr uint32_t kBaud = 115200;
constexpr size_t kFieldTags = 17;  // as many 96-bit tags as fit one report
// Longest a call may take against any reader before it counts as a hang: the slowest answer rule
// (a 50-byte answer) plus room for a loaded machine.
constexpr auto kHangBound = 3s;

class HarshSerial : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("KESTAVI_COM8", line_->path().c_str(), 1);
        g_tags.Clear();
        ReaderInfo info{};
        info.portNumber = 8;
        info.baudRate = kBaud;
        ASSERT_EQ(as3992_connect(&info), 1);
        // The reader keeps the selection; the checks of being back in step read this tag.
        SelectFirstTag();
    }
    void TearDown() override {
        reader_.SetFaults({});
        as3992_disConnect();
    }
    void Faults(const readersim::As3992Faults& faults) { reader_.SetFaults(faults); }
    std::set<Bytes> Field() {
        return reader_.WithTags([](auto& tags) { return FieldTags(tags); });
    }
    // Runs continuous inventories back to back, as the program's worker does, until `reports`
    // callbacks came (or `wait` passed), then stops them from this thread. Returns how long the
    // stop took to end the last one.
    long long ContinuousRun(size_t reports, std::chrono::milliseconds wait = 5s) {
        std::atomic<bool> stopped{false};
        std::promise<void> ended;
        std::thread worker([&] {
            TagReport scratch{};
            while (!stopped)
                as3992_inventory(&scratch, RecordTags);
            ended.set_value();
        });
        g_tags.WaitForCalls(reports, wait);
        const auto stopAt = Clock::now();
        stopped = true;
        as3992_stop_inventory();
        auto end = ended.get_future();
        const bool ends = end.wait_for(kHangBound) == std::future_status::ready;
        // A worker that began one more inventory just as the stop went out needs another.
        while (end.wait_for(kHangBound) != std::future_status::ready)
            as3992_stop_inventory();
        const long long elapsed = MillisecondsSince(stopAt);
        worker.join();
        EXPECT_TRUE(ends) << "the inventory did not end after the stop";
        return elapsed;
    }
    // The field's tags share all but the last EPC byte: a select on that much picks the first
    // tag for access, and, since the reader's inventories go to the tags a select took in, leaves
    // every tag answering them.
    void SelectFirstTag() {
        Bytes pcEpc = reader_.WithTags([](auto& tags) { return tags.tags()[0].PcEpc(); });
        SelectParams params{};
        params.maskLength = static_cast<int32_t>(8 * (pcEpc.size() - 1));
        std::memcpy(params.mask, pcEpc.data(), pcEpc.size());
        ASSERT_EQ(as3992_select(params), 1);
    }
    // A read of the first tag's TID, once the reader is quiet: the proof that the link is back in
    // step. A read discards stale input before it asks; no other command looks for stale bytes.
    void ExpectTidRead() {
        ASSERT_TRUE(reader_.WaitUntilQuiet(5s));
        TagReport out{};
        ASSERT_EQ(as3992_read(2, 0, 2, 0, &out), 0);
        ASSERT_EQ(out.length, 4);
        EXPECT_EQ(out.data[0], 0xE2);
    }

    readersim::As3992Reader reader_{readersim::TagPopulation::Demo(kFieldTags)};
    std::unique_ptr<readersim::PtyLine> line_ = std::make_unique<readersim::PtyLine>(reader_);
};

TEST_F(HarshSerial, PacedLineAndRoundsThatTakeTime) {
    line_->SetByteRate(readersim::BytesPerSecondAt(kBaud));
    reader_.SetRoundTime(20ms);
    // One report of 17 tags is 249 bytes: about 22 ms on the wire behind the 20 ms round.
    TagReport scratch{};
    const auto start = Clock::now();
    EXPECT_EQ(as3992_inventoryOnce(&scratch, RecordTags), static_cast<int32_t>(kFieldTags));
    EXPECT_GE(MillisecondsSince(start), 35);
    EXPECT_EQ(DeliveredTags(), Field());

    g_tags.Clear();
    EXPECT_LT(ContinuousRun(20), 1500);
    EXPECT_TRUE(ForeignTags(Field()).empty());
    EXPECT_GE(g_tags.Calls(), 20u);
    ExpectTidRead();
}

TEST_F(HarshSerial, StallsLongerThanTheSilenceRules) {
    // Three tags make a 53-byte report, whose body must arrive within 10 ms a byte plus 50 ms
    // (540 ms); a header within 90 ms.
    reader_.WithTags([](auto& tags) {
        for (size_t i = 3; i < tags.tags().size(); ++i)
            tags.tags()[i].killed = true;
    });
    struct Case {
        const char* name;
        size_t stallAfter;
    };
    const Case cases[] = {{"inside the header", 2}, {"inside the body", 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_tags.Clear();
        Faults({.stallAfter = c.stallAfter, .stallMs = 700});
        const size_t sent = reader_.FramesSent();
        TagReport scratch{};
        auto start = Clock::now();
        {
            StdoutCapture quiet;
            EXPECT_EQ(as3992_inventoryOnce(&scratch, RecordTags), 0);
        }
        EXPECT_LT(MillisecondsSince(start), 1000) << "the silence rules end the read";
        EXPECT_TRUE(g_tags.Items().empty()) << "a report cut by silence delivers nothing";
        ASSERT_TRUE(reader_.WaitForFramesSent(sent + 1, 3s));
        Faults({});
        // The rest of the stalled frame waits in the input, where only a read looks for stale
        // bytes: it discards them before it asks, and is back in step.
        ExpectTidRead();
    }
}

TEST_F(HarshSerial, BitErrorsNeverBecomeTags) {
    const auto field = Field();
    // Flipped bits in the length byte, the signal byte, the entry count and inside an EPC.
    for (size_t at : {2u, 5u, 9u, 14u, 40u}) {
        SCOPED_TRACE(at);
        g_tags.Clear();
        Faults({.flipByte = at});
        TagReport scratch{};
        {
            StdoutCapture capture;
            as3992_inventoryOnce(&scratch, RecordTags);
            ContinuousRun(5, 1s);
        }
        EXPECT_EQ(ForeignTags(field), std::vector<Bytes>{});
        Faults({});
        ExpectTidRead();
    }
    // A damaged answer to a command is a checksum failure, not a result.
    Faults({.flipByte = 6});
    TagReport out{};
    EXPECT_EQ(as3992_read(2, 0, 2, 0, &out), 0xFE);
    Faults({.flipByte = 4});
    EXPECT_EQ(as3992_lock(0, 4, 0), -2);
}

TEST_F(HarshSerial, FramesCutInHalf) {
    const auto field = Field();
    Faults({.cutInHalf = true});
    TagReport scratch{};
    const auto start = Clock::now();
    {
        StdoutCapture capture;
        as3992_inventoryOnce(&scratch, RecordTags);
        EXPECT_EQ(as3992_Reset(), 0);
        EXPECT_EQ(as3992_lock(0, 4, 0), -1);
        TagReport out{};
        EXPECT_NE(as3992_read(2, 0, 2, 0, &out), 0);
        ContinuousRun(3, 1s);
    }
    EXPECT_LT(MillisecondsSince(start), 8000);
    EXPECT_EQ(ForeignTags(field), std::vector<Bytes>{});
    Faults({});
    ExpectTidRead();
    EXPECT_EQ(as3992_inventoryOnce(&scratch, RecordTags), static_cast<int32_t>(kFieldTags));
}

TEST_F(HarshSerial, LateAnswerLandsInFrontOfTheNext) {
    Faults({.lateMs = 300});
    const size_t sent = reader_.FramesSent();
    const auto start = Clock::now();
    EXPECT_EQ(as3992_lock(0, 4, 0), -1) << "the host gives up before the answer comes";
    EXPECT_LT(MillisecondsSince(start), 300);
    ASSERT_TRUE(reader_.WaitForFramesSent(sent + 1, 3s));
    Faults({});
    // The late lock answer now waits in front of whatever comes next. A reset takes it for its
    // own answer and finds no acknowledgement in it: a failure, not a false success.
    EXPECT_EQ(as3992_Reset(), 0);
    ASSERT_TRUE(reader_.WaitForFramesSent(sent + 2, 3s));
    // The reset's own acknowledgement is stale now; a read discards stale input before it asks,
    // so it is back in step.
    ExpectTidRead();
}

TEST_F(HarshSerial, StrictReaderFindsEveryRequestWellFormed) {
    Faults({.strict = true});
    SelectFirstTag();
    ExpectTidRead();
    const uint16_t words[2] = {0x1234, 0x5678};
    EXPECT_EQ(as3992_write(3, 0, 2, words, 0), 0);
    EXPECT_EQ(as3992_lock(0, 4, 0), 0);
    EXPECT_EQ(as3992_Reset(), 1);
    EXPECT_EQ(as3992_Reboot(), 1);
    const uint8_t record[12] = {1, 2, 3};
    EXPECT_EQ(as3992_AddTagRecord(record, sizeof record), 0);
    EXPECT_EQ(as3992_DelTagRecord(record, sizeof record), 0);
    EXPECT_EQ(as3992_DelAllTagRecord(0, 0), 0);
    TagRecordList list{};
    EXPECT_EQ(as3992_ReadTagRecord(&list), 0);
    BankReport bank{};
    EXPECT_EQ(as3992_callInventoryBank(2, 0, 2, &bank), 1);
    ReaderConfig config{};
    config.rfPower = 0xFF;
    EXPECT_EQ(as3992_config(&config, 7), 1);
    config.startFreq = 920625;
    config.endFreq = 921125;
    config.increment = 250;
    EXPECT_EQ(as3992_config(&config, 0), 1);
    TagReport scratch{};
    EXPECT_EQ(as3992_inventoryOnce(&scratch, RecordTags), static_cast<int32_t>(kFieldTags));
    ContinuousRun(3);
    EXPECT_EQ(reader_.Refused(), 0u);
}

TEST_F(HarshSerial, RequestsTooLongToCarryAreRefusedUnsent) {
    Faults({.strict = true});
    const size_t before = reader_.Requests().size();
    // 122 words need a length byte of 256; 121 is the most a write can carry.
    std::vector<uint16_t> words(122, 0xABCD);
    EXPECT_EQ(as3992_write(3, 0, 122, words.data(), 0), 0xFF);
    EXPECT_EQ(reader_.Requests().size(), before) << "nothing went out";
    EXPECT_EQ(reader_.Refused(), 0u);
    ExpectTidRead();
}

TEST(HarshSerialField, TagsThatComeAndGoWithEpcsOfEveryLength) {
    // Tags of 1 to 31 EPC words, each answering a round two times in three.
    auto population = readersim::TagPopulation::Assorted(31, 0.66, 5);
    const auto field = FieldTags(population);
    readersim::As3992Reader reader(population);
    reader.SetTagsPerReport(3);
    readersim::PtyLine line(reader);
    line.SetByteRate(readersim::BytesPerSecondAt(kBaud));
    setenv("KESTAVI_COM8", line.path().c_str(), 1);
    g_tags.Clear();
    ReaderInfo info{};
    info.portNumber = 8;
    info.baudRate = kBaud;
    ASSERT_EQ(as3992_connect(&info), 1);

    // Single rounds see a different share of the field each time.
    std::set<size_t> roundSizes;
    for (int i = 0; i < 10; ++i) {
        TagReport scratch{};
        roundSizes.insert(static_cast<size_t>(as3992_inventoryOnce(&scratch, RecordTags)));
    }
    EXPECT_GT(roundSizes.size(), 1u);

    std::thread worker([] {
        TagReport scratch{};
        as3992_inventory(&scratch, RecordTags);
    });
    g_tags.WaitForCalls(200, 10s);
    as3992_stop_inventory();
    worker.join();
    as3992_disConnect();
    EXPECT_EQ(ForeignTags(field), std::vector<Bytes>{});
    EXPECT_EQ(DeliveredTags(), field) << "every length from 16 to 496 bits came through";
}

TEST_F(HarshSerial, ReaderThatKeepsSendingCannotHoldACommand) {
    using Call = std::function<int32_t()>;
    const std::pair<const char*, Call> calls[] = {
        {"read",
         [] {
             TagReport out{};
             return as3992_read(2, 0, 2, 0, &out);
         }},
        {"bank inventory",
         [] {
             BankReport report{};
             return as3992_callInventoryBank(2, 0, 2, &report);
         }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        reader_.StreamUnasked();  // a stop frame of an earlier session got lost
        auto result = std::async(std::launch::async, call);
        const bool returned = result.wait_for(kHangBound) == std::future_status::ready;
        EXPECT_TRUE(returned) << "the call is held by the stream";
        // Silence releases a held call, so a failure here never hangs the test.
        Faults({.silent = true});
        result.get();
        as3992_stop_inventory();
        Faults({});
        ExpectTidRead();
    }
}

}  // namespace
